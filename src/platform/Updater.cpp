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
    checking_ = false;
    delegate_.cycleFinished();
}

void PackageManagedUpdater::checkInBackground()
{
    if (checking_)
        return;
    checking_ = true;
    const bool allowed = !delegate_.mayCheck(UpdateCheckKind::scheduledBackground);
    if (allowed)
        Defaults::shared().set(kLastCheckTimeKey, Clock::shared().now());
    checking_ = false;
    if (allowed)
        delegate_.cycleFinished();
}

} // namespace lumaret
