#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lumaret {

// Brings the desktop's settings forward on a pane where the user can grant the program
// something by hand. The panes: "Privacy_Microphone", "Privacy_AudioCapture",
// "Privacy_Calendars", "Privacy_Accessibility", and "InternetAccounts" (adding an online account).
class SettingsPanes {
public:
    virtual ~SettingsPanes() = default;
    // Unknown panes open nothing.
    virtual void open(const QString& pane) = 0;

    // Told when no settings program could show a pane, with what the user can open by hand
    // instead (for sound: "your desktop’s sound settings or pavucontrol"). The shell sets it at
    // launch to say so in an alert and log it; unset, a line goes to the system log.
    std::function<void(const QString& pane, const QString& byHand)> unopened;

    static SettingsPanes& shared();
    static SettingsPanes* setShared(SettingsPanes* panes);
};

// Starts the first installed settings program of a fixed table, without a shell; the pane name
// only selects a row and never reaches a command line. When none can be started it tells
// `unopened` what to open by hand.
class DesktopSettingsPanes final : public SettingsPanes {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };
    // Where a program is installed (empty when it is not), and starting one; replaceable in tests.
    using Finder = std::function<QString(const QString& program)>;
    using Starter = std::function<bool(const QString& path, const QStringList& arguments)>;

    DesktopSettingsPanes();
    DesktopSettingsPanes(Finder finder, Starter starter);

    void open(const QString& pane) override;

    // The settings programs that can show `pane`, in order of preference.
    static std::vector<Command> commands(const QString& pane);
    // What the user can open by hand when none of them starts; empty for an unknown pane.
    static QString byHand(const QString& pane);

private:
    Finder finder_;
    Starter starter_;
};

// For tests: records the panes asked for.
class RecordingSettingsPanes final : public SettingsPanes {
public:
    void open(const QString& pane) override { opened.append(pane); }
    QStringList opened;
};

} // namespace lumaret
