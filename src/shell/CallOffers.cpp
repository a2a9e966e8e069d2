/*
 * Offers coaching when an app's call starts, stops it when that app's call ends, and keeps the
 * shown live call current. Everything outside is reached through hooks, and offer() is the common
 * path for detected and calendar calls: it logs, records the event, tells the ledger and then
 * prompts. Coaching starts only if the prompt runs the callback it is given.
 */
#include "shell/CallOffers.h"

#include "foundation/Analytics.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Scheduler.h"

namespace lumaret {

namespace {
bool isOn(const QString& key)
{
    // A setting that was never stored counts as off.
    return Defaults::shared().boolean(key).value_or(false);
}
} // namespace

CallOffers::CallOffers(Hooks h) : hooks(std::move(h)) { }

CallOffers::~CallOffers()
{
    *alive_ = false;
}

bool CallOffers::noticed(const CustomerCall& call)
{
    // An app with no participant marks a call known only from its audio; a calendar call may carry
    // an app too, so the app alone does not decide.
    return call.participant.isEmpty() && call.app.has_value();
}

void CallOffers::log(const QString& line) const
{
    if (hooks.log)
        hooks.log(line);
    else
        Log::write(line);
}

void CallOffers::capture(const QString& event, const QJsonObject& properties) const
{
    if (hooks.capture)
        hooks.capture(event, properties);
    else
        Analytics::shared().capture(event, properties);
}

void CallOffers::offer(const CustomerCall& call, const QString& via)
{
    if (!hooks.idle() || isOn(kLocalDevelopmentKey) || isOn(kCallOffersOffKey))
        return;
    const bool byMicrophone = noticed(call);
    // Never the title: it is the user's private calendar text.
    log(QStringLiteral("offered to coach: ")
        + (byMicrophone ? QStringLiteral("a call noticed by its microphone use") : QStringLiteral("a calendar call")));
    QJsonObject properties{{QStringLiteral("source"), byMicrophone ? QStringLiteral("detected") : QStringLiteral("calendar")}};
    if (call.app)
        properties.insert(QStringLiteral("audio_app"), *call.app);
    capture(QStringLiteral("norvane_call_offered"), properties);
    hooks.ledgerOffered(call, via);
    const QString route = byMicrophone ? QStringLiteral("offer_detected") : QStringLiteral("offer_calendar");
    // The callback holds its own copies of the start hook, call and route, so it can run after
    // offer() has returned without touching this object.
    auto start = hooks.start;
    hooks.prompt(call, [start, call, route] { start(call, route); });
}

void CallOffers::callStarted(const QString& app)
{
    if (!hooks.idle())
        return;
    const std::optional<CustomerCall> meeting = hooks.meetingNow();
    if (!meeting) {
        const std::map<QString, QDateTime> live = hooks.live();
        const auto entry = live.find(app);
        // If the app is not in the live list, the call is taken to begin now.
        const QDateTime since = entry != live.end() ? entry->second : Clock::shared().now();
        offer(CustomerCall::detected(app, since), QStringLiteral("detected"));
        return;
    }
    // The meeting keeps its calendar identity; only the ledger hears how it was noticed.
    if ((meeting->isCustomer || isOn(kCoachAllCallsKey)) && hooks.offerOnce(*meeting))
        offer(*meeting, QStringLiteral("detected"));
}

void CallOffers::callEnded(const QString& app)
{
    // Another app's call ending must not stop the coached one.
    if (hooks.idle() || hooks.coachedApp() != app)
        return;
    log(QStringLiteral("the call in %1 ended: coaching stops").arg(Log::outside(app)));
    hooks.stop(QStringLiteral("meeting_ended"));
}

void CallOffers::updateLive()
{
    const std::map<QString, QDateTime> live = hooks.live();
    // The calendar is consulted only when some app has a live call.
    const std::optional<CustomerCall> now = live.empty() ? std::nullopt : hooks.meetingNow();
    const std::optional<CustomerCall> call = CustomerCall::live(live, now);
    if (call != hooks.liveCall())
        hooks.setLiveCall(call);
}

void CallOffers::coachingEnded()
{
    // This task is not cancelled on destruction, so it checks the flag before touching the hooks.
    // The zero delay lets the caller finish first.
    std::weak_ptr<bool> alive = alive_;
    Scheduler::shared().after(0, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            hooks.catchUpAfterCall();
    });
}

} // namespace lumaret
