/*
 * Turns the state of a waiting update and of the current call into a menu item, an action or a
 * deferred install. UpdateTiming holds the flags for a restart asked for and a check refused, and
 * catchUpAfterCall() settles both once no call is coached and no start is under way. The updater
 * is fetched through a function, so it need not exist until a path uses it.
 */
#include "shell/AppUpdates.h"

#include "foundation/Log.h"
#include "platform/Updater.h"
#include "shell/UpdateTiming.h"

#include <QMetaObject>

namespace lumaret {

AppUpdates::AppUpdates(UpdateTiming& timing, std::function<Updater&()> updater)
    : timing_(timing)
    , updater_(std::move(updater))
{
}

AppUpdates::~AppUpdates()
{
    Scheduler::shared().cancel(afterCallAgain_);
}

AppUpdates::MenuItem AppUpdates::updateMenuItem()
{
    if (!timing_.updateWaits())
        return {QStringLiteral("Check for Updates\u2026"), updater_().canCheckForUpdates()};
    if (!isCoaching())
        return {QStringLiteral("Restart to Update"), true};
    if (timing_.restartAsked)
        return {QStringLiteral("Updating After This Call"), false};
    return {QStringLiteral("Restart to Update After This Call"), true};
}

void AppUpdates::checkForUpdates()
{
    // A downloaded update that installs ends the matter here; otherwise a version named by the
    // refusal takes precedence over an ordinary check.
    if (timing_.installDownloaded())
        return;
    activate();
    if (const std::optional<QString> required = requiredVersion())
        updater_().newerVersionNeeded(*required);
    else
        updater_().checkForUpdates();
}

void AppUpdates::catchUpAfterCall()
{
    // A direct call can arrive while a retry is pending; dropping that one first keeps at most one
    // timer.
    Scheduler::shared().cancel(afterCallAgain_);
    afterCallAgain_ = 0;

    const bool coaching = isCoaching();
    const bool starting = !coaching && (startIsOpen() || isStarting() || resuming());
    if (coaching)
        return; // the end of that call brings the next catch-up
    if (!starting) {
        if (timing_.updateWaits()) {
            // Copied because the flag is cleared before the install starts. With an update already
            // waiting, the refused check is dropped, not run.
            const bool asked = timing_.restartAsked;
            timing_.checkRefused = false;
            timing_.restartAsked = false;
            if (asked)
                timing_.installNow(QStringLiteral("asked_after_call"));
        } else {
            const bool refused = timing_.checkRefused;
            timing_.checkRefused = false;
            timing_.restartAsked = false;
            if (refused) {
                Log::write(QStringLiteral("checking for updates: the check due during the call"));
                updater_().checkInBackground();
            }
        }
        return;
    }
    // Reached only while a start is under way. The flags stay set, so the retry finds the same
    // work; with neither set, no timer is needed.
    if (timing_.checkRefused || timing_.restartAsked)
        afterCallAgain_ = Scheduler::shared().after(kCatchUpRetry, [this] {
            afterCallAgain_ = 0;
            catchUpAfterCall();
        });
}

void AppUpdates::warnCannotUpdate(UpdateRestart::CannotUpdate reason)
{
    Log::write(QStringLiteral("can't update from here: ") + UpdateRestart::caseName(reason));
    // With context_ as receiver, Qt drops the queued call if this object is destroyed first, so
    // the captured pointer stays valid.
    QMetaObject::invokeMethod(
        &context_,
        [this, reason] {
            activate();
            alert(Alert{UpdateRestart::kCannotUpdateMessage, UpdateRestart::cannotUpdateText(reason), {QStringLiteral("OK")}});
        },
        Qt::QueuedConnection);
}

std::optional<UpdateRestart::CannotUpdate> AppUpdates::checkCopyCanUpdate(
    const QString& programPath, const std::function<std::optional<bool>(const QString&)>& readOnly)
{
    // An updater that leaves the program's files alone updates whatever mount they sit on.
    if (!updater_().installsInPlace())
        return std::nullopt;
    const std::optional<UpdateRestart::CannotUpdate> reason = UpdateRestart::cannotUpdate(programPath, readOnly);
    if (reason)
        warnCannotUpdate(*reason);
    return reason;
}

} // namespace lumaret
