/*
 * Decides when a downloaded update may restart the program. downloadedForQuit() keeps the
 * updater's install action and starts a repeating watch; each turn of it asks restartIfIdle(),
 * which either returns or saves a restart record and calls run(). A request by the user goes
 * through installDownloaded() to installNow(), which skips the idle tests but not the one for a
 * coached call. Both paths save the record before run(), since the install action may end the
 * program. cycleFinished() drops the action and stops the watch.
 */
#include "shell/UpdateTiming.h"

#include "foundation/Analytics.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/WakeNotices.h"

#include <algorithm>

namespace lumaret {

namespace {
constexpr double kIdleRestartQuiet = 90;
constexpr double kQuietWithWindowOpen = 600;
constexpr double kOneDay = 86400;
constexpr double kSevenDays = 604800;

// Negative when `to` lies before `from`, as after the clock was set back.
double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}
} // namespace

// The last wake starts at the epoch, so until a wake is noted the time since it is huge and the
// idle time alone decides in restartIfIdle().
UpdateTiming::UpdateTiming()
    : downloadedAt_(Clock::shared().now())
    , lastWake_(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
{
}

UpdateTiming::~UpdateTiming()
{
    // The timer's callback holds `this`, so it must not outlive the object.
    Scheduler::shared().cancel(timer_);
}

void UpdateTiming::observeWakes(WakeNotices& notices)
{
    // wakeContext_ is the receiver, so the connection ends when that member is destroyed and the
    // lambda cannot run on a dead object.
    QObject::connect(&notices, &WakeNotices::woke, &wakeContext_, [this] { noteWake(); });
}

void UpdateTiming::noteWake()
{
    lastWake_ = Clock::shared().now();
}

std::optional<UpdateCheckRefusal> UpdateTiming::mayCheck(UpdateCheckKind kind)
{
    // A check of another kind passes even during a coached call.
    if (kind != UpdateCheckKind::scheduledBackground)
        return std::nullopt;
    if (!isCoaching())
        return std::nullopt;
    checkRefused = true;
    return UpdateCheckRefusal{kErrorDomain, 1, kRefusalText};
}

bool UpdateTiming::downloadedForQuit(const QString& displayVersion, std::function<void()> installNow)
{
    Log::write(QStringLiteral("update ") + displayVersion
               + QStringLiteral(" downloaded: installs when Norvane quits or this computer is idle"));
    // Compared before version_ is overwritten below: the same version announced again sends no
    // second event.
    if (displayVersion != version_)
        send(QStringLiteral("norvane_update_downloaded"), {{QStringLiteral("to_version"), displayVersion}});
    install_ = std::move(installNow);
    version_ = displayVersion;
    downloadedAt_ = Clock::shared().now();
    watch(kWatchWhileWaiting);
    return true;
}

void UpdateTiming::cycleFinished()
{
    install_ = nullptr;
    Scheduler::shared().cancel(timer_);
    timer_ = 0;
}

bool UpdateTiming::installDownloaded()
{
    if (!install_)
        return false;
    if (!isCoaching()) {
        installNow(QStringLiteral("asked"));
        return true;
    }
    if (!restartAsked)
        Log::write(QStringLiteral("update ") + version_ + QStringLiteral(" waits for the end of the call, then restarts"));
    restartAsked = true;
    return true;
}

void UpdateTiming::watch(double seconds)
{
    // Cancelled first so that one timer at most is running; timer_ holds only the latest id.
    Scheduler::shared().cancel(timer_);
    timer_ = Scheduler::shared().every(seconds, [this] { restartIfIdle(); });
}

void UpdateTiming::restartIfIdle()
{
    const std::optional<UpdateRestart::Situation> s = situation ? situation() : std::nullopt;
    if (!s)
        return;
    const QDateTime now = Clock::shared().now();
    // A wake counts like input. With 3600 s idle but a wake 20 s ago, quiet is 20 s and the
    // restart waits.
    const double quiet = std::min(secondsBetween(lastWake_, now), s->idle);
    const double age = secondsBetween(downloadedAt_, now);

    // These hold the update back however old it is; the conditions below give way with age.
    if (s->coaching || s->onMicrophone || s->meetingSoon || !s->onboardingDone || s->startOpen)
        return;
    if (s->displayHeldAwake && age < kSevenDays)
        return;
    // After a day an open panel no longer blocks, and an open window needs 90 s of quiet instead
    // of 600 s. With a window open and 200 s of quiet, an update 23 hours old waits and one 25
    // hours old restarts.
    if (age >= kOneDay) {
        if (quiet < kIdleRestartQuiet)
            return;
    } else {
        if (s->panelOpen)
            return;
        if (quiet < (s->windowOpen ? kQuietWithWindowOpen : kIdleRestartQuiet))
            return;
    }

    saveRecord(s->windowOpen, frontApp ? frontApp() : frontAppIdentifier());
    run(QStringLiteral("idle"));
}

void UpdateTiming::run(const QString& source)
{
    Log::write(QStringLiteral("update ") + version_ + QStringLiteral(": restarting to install (") + source + QLatin1Char(')'));
    send(QStringLiteral("norvane_update_restart"),
         {{QStringLiteral("to_version"), version_}, {QStringLiteral("from"), source}});
    // A restart that does not happen is tried again later.
    watch(kWatchAfterInstall);
    if (install_) {
        // The action may end this delegate's update cycle; run a copy.
        const std::function<void()> action = install_;
        // Called last, after watch(): if the action leads to cycleFinished(), the new watch is
        // cancelled with it instead of being started afterwards.
        action();
    }
}

void UpdateTiming::installNow(const QString& source)
{
    // The user asked: the window comes back after the restart, whatever was open.
    UpdateRestart::Record record;
    record.windowOpen = true;
    record.page = windowOpen() ? page() : MainWindowPage::home();
    UpdateRestart::save(record, Clock::shared().now(), Defaults::shared());
    run(source);
}

void UpdateTiming::saveRecord(bool windowOpen, std::optional<QString> front)
{
    UpdateRestart::Record record;
    record.windowOpen = windowOpen;
    record.front = std::move(front);
    record.page = windowOpen ? page() : MainWindowPage::home();
    UpdateRestart::save(record, Clock::shared().now(), Defaults::shared());
}

void UpdateTiming::send(const QString& event, const QJsonObject& properties)
{
    if (capture)
        capture(event, properties);
    else
        Analytics::shared().capture(event, properties);
}

} // namespace lumaret
