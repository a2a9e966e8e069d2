#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// The program's launch switches, read from its arguments (the program path first). A switch
// counts when an argument equals it exactly; a switch that takes a value takes the argument right
// after its first occurrence, whatever that argument is, and has none when it is the last one.
class LaunchSwitches {
public:
    static inline const QString kSnapshot = QStringLiteral("--snapshot");
    static inline const QString kMainSnapshot = QStringLiteral("--main-snapshot");
    static inline const QString kOnboardingSnapshot = QStringLiteral("--onboarding-snapshot");
    static inline const QString kOnboardingWalk = QStringLiteral("--onboarding-walk");
    static inline const QString kStart = QStringLiteral("--start");
    static inline const QString kDemo = QStringLiteral("--demo");
    static inline const QString kPanelSizing = QStringLiteral("--panel-sizing");
    static inline const QString kMeetingPage = QStringLiteral("--meeting-page");
    static inline const QString kHelp = QStringLiteral("--help");

    // Any of these switches analytics off and skips the update warning; none of them is sent to
    // a running instance.
    static const QStringList& eight();
    // Any of these keeps the program off the desktop's task lists.
    static const QStringList& prohibiting();
    // The switches followed by a path or prefix.
    static const QStringList& withValue();

    explicit LaunchSwitches(QStringList arguments);
    static LaunchSwitches fromMain(int argc, char** argv);

    const QStringList& arguments() const { return arguments_; }
    bool has(const QString& name) const;
    // The argument after the first occurrence of `name`; none when absent or last.
    std::optional<QString> value(const QString& name) const;

    bool anyOfEight() const;
    bool prohibited() const;

    // What the launch does with them.
    std::optional<QString> snapshotPath() const { return value(kSnapshot); }
    std::optional<QString> walkPrefix() const { return value(kOnboardingWalk); }
    std::optional<QString> onboardingSnapshotPath() const { return value(kOnboardingSnapshot); }
    std::optional<QString> startPrefix() const { return value(kStart); }
    bool demo() const { return has(kDemo); }
    bool start() const { return has(kStart); }
    // "--start" or "--onboarding-walk": the main window stays closed at launch.
    bool keepMainWindowClosed() const { return has(kStart) || has(kOnboardingWalk); }

    // The render that ends the launch at once, tested in this order; none when the launch goes on.
    enum class Render { none, snapshot, walk, onboardingSnapshot };
    Render render() const;

    // Arguments that are links (they start with a URL scheme), other than a switch or a switch's
    // value: the addresses the program is opened with.
    QStringList links() const;
    static bool isLink(const QString& argument);

    // "--help" is given (not as a switch's value).
    bool help() const;
    // The first argument that looks like a switch ("-" and more) and is neither the program's
    // own, nor a switch's value, nor one of the toolkit's options (such as "-platform").
    std::optional<QString> unknown() const;
    // What `lumaret --help` prints: every switch, with its arguments, and how links are handed
    // over. Ends with a line break.
    static QString usage();

private:
    // The positions of the arguments taken as a switch's value.
    QList<qsizetype> valuePositions() const;
    QStringList arguments_; // without the program path
};

} // namespace lumaret
