/*
 * Answers questions about the launch arguments by scanning the stored list afresh for each query,
 * so nothing is cached and the queries can come in any order. A switch is matched as a whole
 * argument, and its value is whatever follows its first occurrence. valuePositions() turns that
 * rule into indexes which links(), help() and unknown() skip, so that a value taken this way is
 * not also read as a link, a call for help or a stray switch.
 */
#include "shell/LaunchSwitches.h"

#include <QRegularExpression>
#include <QUrl>

namespace lumaret {

const QStringList& LaunchSwitches::eight()
{
    // Built once, on the first call, and returned by reference from then on, so the loops and
    // lookups over it copy nothing.
    static const QStringList list{kSnapshot, kMainSnapshot, kOnboardingSnapshot, kOnboardingWalk,
                                  kStart,    kDemo,         kPanelSizing,        kMeetingPage};
    return list;
}

const QStringList& LaunchSwitches::prohibiting()
{
    static const QStringList list{kSnapshot, kOnboardingSnapshot, kMainSnapshot, kPanelSizing};
    return list;
}

const QStringList& LaunchSwitches::withValue()
{
    // A switch missing here has no claim on the next argument: after "--main-snapshot" the
    // following argument is still examined by links() and unknown().
    static const QStringList list{kSnapshot, kOnboardingSnapshot, kOnboardingWalk, kStart};
    return list;
}

LaunchSwitches::LaunchSwitches(QStringList arguments) : arguments_(std::move(arguments)) { }

LaunchSwitches LaunchSwitches::fromMain(int argc, char** argv)
{
    // Counting starts at 1 because argv[0] is the program path, which arguments_ must not hold:
    // every index here counts from the first real argument.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return LaunchSwitches(arguments);
}

bool LaunchSwitches::has(const QString& name) const
{
    return arguments_.contains(name);
}

std::optional<QString> LaunchSwitches::value(const QString& name) const
{
    const qsizetype at = arguments_.indexOf(name);
    // With the single argument "--start", at is 0 and 0 + 1 reaches the size 1, so has() is true
    // while value() has nothing to give.
    if (at < 0 || at + 1 >= arguments_.size())
        return std::nullopt;
    return arguments_.at(at + 1);
}

bool LaunchSwitches::anyOfEight() const
{
    for (const QString& s : eight())
        if (has(s))
            return true;
    return false;
}

bool LaunchSwitches::prohibited() const
{
    for (const QString& s : prohibiting())
        if (has(s))
            return true;
    return false;
}

LaunchSwitches::Render LaunchSwitches::render() const
{
    // The tests ask for the value, not the switch: "--snapshot" as the last argument has no path
    // and falls through to the next test. With both a snapshot path and a walk prefix, the
    // snapshot wins.
    if (snapshotPath())
        return Render::snapshot;
    if (walkPrefix())
        return Render::walk;
    if (onboardingSnapshotPath())
        return Render::onboardingSnapshot;
    return Render::none;
}

bool LaunchSwitches::isLink(const QString& argument)
{
    // A scheme of at least two characters, so that nothing like a drive letter passes.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // The pattern wants a letter, at least one more scheme character and then a colon: "C:/calls"
    // fails, "ab:x" passes on to the URL parser.
    if (!scheme.match(argument).hasMatch())
        return false;
    // Strict mode makes the parser refuse malformed text instead of repairing it, so an argument
    // that merely begins like a link is left out.
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

QList<qsizetype> LaunchSwitches::valuePositions() const
{
    QList<qsizetype> values;
    for (const QString& s : withValue()) {
        // Just the first occurrence counts, as in value(). For "--snapshot a --snapshot b" the
        // result holds position 1 alone, and "b" is treated as an ordinary argument.
        const qsizetype at = arguments_.indexOf(s);
        if (at >= 0 && at + 1 < arguments_.size())
            values << at + 1;
    }
    return values;
}

QStringList LaunchSwitches::links() const
{
    const QList<qsizetype> values = valuePositions();
    QStringList found;
    for (qsizetype i = 0; i < arguments_.size(); ++i) {
        const QString& a = arguments_.at(i);
        if (values.contains(i) || eight().contains(a))
            continue;
        if (isLink(a))
            found << a;
    }
    return found;
}

bool LaunchSwitches::help() const
{
    const QList<qsizetype> values = valuePositions();
    // A plain has(kHelp) would not do: in "--snapshot --help" the second argument is the path, at
    // position 1, and must not bring up the help text.
    for (qsizetype i = 0; i < arguments_.size(); ++i)
        if (arguments_.at(i) == kHelp && !values.contains(i))
            return true;
    return false;
}

std::optional<QString> LaunchSwitches::unknown() const
{
    // The toolkit reads these itself, with one or two dashes; those in the first list take the
    // next argument as their value, and any of them may carry it after "=".
    static const QStringList toolkitWithValue{
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("display"),
        QStringLiteral("geometry"), QStringLiteral("style"), QStringLiteral("stylesheet")};
    static const QStringList toolkitOther{QStringLiteral("qmljsdebugger"), QStringLiteral("reverse"),
                                          QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                          QStringLiteral("dograb"), QStringLiteral("sync"),
                                          QStringLiteral("dialogs"), QStringLiteral("fontengine")};
    const QList<qsizetype> values = valuePositions();
    for (qsizetype i = 0; i < arguments_.size(); ++i) {
        const QString& a = arguments_.at(i);
        // A lone "-" is shorter than two characters and passes as an ordinary argument. The
        // program's own switches are compared whole, so "--snapshot=a.png" is not one of them and
        // ends up reported as unknown.
        if (values.contains(i) || a.size() < 2 || !a.startsWith(QLatin1Char('-')) || eight().contains(a) || a == kHelp)
            continue;
        // Reduces the argument to the bare option name: "--platform=xcb" loses its dashes, has "="
        // at index 8 and is cut to "platform".
        QString option = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (equals >= 0)
            option.truncate(equals);
        if (toolkitWithValue.contains(option)) {
            // Without "=" the value is the next argument; stepping over it keeps a value that
            // begins with a dash from being reported as a switch.
            if (equals < 0)
                ++i;
            continue;
        }
        // The argument is returned as it was typed, with its dashes and any "=" part, not the
        // shortened name used for the lookup.
        if (!toolkitOther.contains(option))
            return a;
    }
    return std::nullopt;
}

QString LaunchSwitches::usage()
{
    // This text is not derived from the switch constants or lists, so a new or changed switch has
    // to be entered here by hand.
    return QStringLiteral(
        "Usage: lumaret [SWITCH] [LINK]\n"
        "\n"
        "Veltrana Norvane coaches you live during customer calls.\n"
        "\n"
        "Without switches the program starts, or, when it already runs for you, hands over to the\n"
        "running copy and ends: that copy brings its main window up, or acts on the LINK given\n"
        "(the return link of the Google sign-in, which the browser passes on this way).\n"
        "\n"
        "Switches that draw the views (no sign-in needed; each turns product analytics off and runs\n"
        "a copy of its own beside a running one):\n"
        "  --snapshot PATH             write the indicator gallery as a PNG to PATH, then quit\n"
        "  --onboarding-snapshot PATH  write the onboarding gallery as a PNG to PATH, then quit\n"
        "  --onboarding-walk PREFIX    walk through onboarding, one PNG per step (PREFIX-0.png,\n"
        "                              PREFIX-1.png, ...), print \"walked through onboarding\", quit\n"
        "  --start [PREFIX]            open the quick-start panel 0.5 s after launch; with PREFIX,\n"
        "                              also write a PNG of every visible window 1.5 s later\n"
        "                              (PREFIX-0.png, ...); runs until quit\n"
        "  --demo                      play the demo cycle in the indicator panel; runs until quit\n"
        "  --main-snapshot, --panel-sizing, --meeting-page\n"
        "                              accepted; draw nothing\n"
        "A switch that needs a PATH or PREFIX and comes last draws nothing.\n"
        "\n"
        "  --help                      print this text and quit\n");
}

} // namespace lumaret
