#include "shell/LaunchSwitches.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace lumaret {

const QStringList& LaunchSwitches::eight()
{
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
    static const QStringList list{kSnapshot, kOnboardingSnapshot, kOnboardingWalk, kStart};
    return list;
}

LaunchSwitches::LaunchSwitches(QStringList arguments) : arguments_(std::move(arguments)) { }

LaunchSwitches LaunchSwitches::fromMain(int argc, char** argv)
{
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
    if (!scheme.match(argument).hasMatch())
        return false;
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

QStringList LaunchSwitches::links() const
{
    QSet<qsizetype> values;
    for (const QString& s : withValue()) {
        const qsizetype at = arguments_.indexOf(s);
        if (at >= 0 && at + 1 < arguments_.size())
            values.insert(at + 1);
    }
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

} // namespace lumaret
