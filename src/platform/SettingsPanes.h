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

    static SettingsPanes& shared();
    static SettingsPanes* setShared(SettingsPanes* panes);
};

// Starts the first installed settings program of a fixed table, without a shell; the pane name
// only selects a row and never reaches a command line. Logs a line when none is installed.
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
