/*
 * Answers update checks without looking for a new version: a user's check shows the delegate's
 * refusal or an up-to-date text, and a repeating timer's check records its time when allowed. Both
 * share one flag that keeps checks from overlapping.
 */
#include "platform/Updater.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Scheduler.h"

namespace lumaret {

PackageManagedUpdater::PackageManagedUpdater(UpdaterDelegate& delegate, std::function<void(const QString&)> alert)
    : delegate_(delegate)
    , alert_(std::move(alert))
{
    timer_ = Scheduler::shared().every(kCheckInterval, [this] { checkInBackground(); });
}

PackageManagedUpdater::~PackageManagedUpdater()
{
    // The timer's callback holds a pointer to this object, so it must not outlast it.
    Scheduler::shared().cancel(timer_);
}

void PackageManagedUpdater::checkForUpdates()
{
    if (checking_)
        return;
    checking_ = true;
    const std::optional<UpdateCheckRefusal> refused = delegate_.mayCheck(UpdateCheckKind::user);
    if (alert_)
        alert_(refused ? refused->description : kUpToDateText);
    // Cleared before the delegate hears of the end, so a check started from cycleFinished() is not
    // dropped.
    checking_ = false;
    delegate_.cycleFinished();
}

QString PackageManagedUpdater::newerVersionText(const QString& minVersion)
{
    const QString version = minVersion.isEmpty() ? QStringLiteral("a newer version of Veltrana Norvane")
                                                 : QStringLiteral("Veltrana Norvane %1 or later").arg(minVersion);
    return QStringLiteral("The coach needs %1. Update it where you got it: pull its source and run "
                          "scripts/run again.")
        .arg(version);
}

void PackageManagedUpdater::newerVersionNeeded(const QString& minVersion)
{
    if (alert_)
        alert_(newerVersionText(minVersion));
}

void PackageManagedUpdater::checkInBackground()
{
    if (checking_)
        return;
    checking_ = true;
    // mayCheck() returns a refusal or nothing, so empty means allowed. A refused background check
    // records no time and skips cycleFinished(); a user's check calls it either way.
    const bool allowed = !delegate_.mayCheck(UpdateCheckKind::scheduledBackground);
    if (allowed)
        Defaults::shared().set(kLastCheckTimeKey, Clock::shared().now());
    checking_ = false;
    if (allowed)
        delegate_.cycleFinished();
}

} // namespace lumaret
