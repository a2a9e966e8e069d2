#pragma once

#include "foundation/AppSettings.h"

#include "calendar/CustomerCall.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <map>
#include <optional>

namespace lumaret {

// Turns a starting call into an offer to coach it, stops coaching when the meeting app of the
// coached call leaves its call, and keeps the main window's live-call card in step with the calls
// in progress. Everything it reaches is a hook the launch fills. Main thread only.
class CallOffers {
public:
    struct Hooks {
        // The coaching controller: whether it is idle, the app whose audio it captures, and stop.
        std::function<bool()> idle = [] { return true; };
        std::function<QString()> coachedApp = [] { return QString(); };
        std::function<void(const QString& reason)> stop = [](const QString&) { };
        // The calendar watcher.
        std::function<std::optional<CustomerCall>()> meetingNow = [] { return std::optional<CustomerCall>(); };
        std::function<bool(const CustomerCall&)> offerOnce = [](const CustomerCall&) { return true; };
        // The call detector's calls in progress with their start.
        std::function<std::map<QString, QDateTime>()> live = [] { return std::map<QString, QDateTime>(); };
        // The meeting ledger's record of an offer, the prompt, and the start of an accepted one.
        std::function<void(const CustomerCall&, const QString& via)> ledgerOffered = [](const CustomerCall&, const QString&) { };
        std::function<void(const CustomerCall&, std::function<void()> onStart)> prompt =
            [](const CustomerCall&, std::function<void()>) { };
        std::function<void(const CustomerCall&, const QString& via)> start = [](const CustomerCall&, const QString&) { };
        // The main window's live-call card.
        std::function<std::optional<CustomerCall>()> liveCall = [] { return std::optional<CustomerCall>(); };
        std::function<void(const std::optional<CustomerCall>&)> setLiveCall = [](const std::optional<CustomerCall>&) { };
        // The update catch-up after a coached call.
        std::function<void()> catchUpAfterCall = [] { };
        // The log and product analytics; the program's own unless replaced.
        std::function<void(const QString&)> log;
        std::function<void(const QString&, const QJsonObject&)> capture;
    };

    static inline const QString& kLocalDevelopmentKey = AppSettings::kLocalDevelopmentKey;
    static inline const QString& kCallOffersOffKey = AppSettings::kCallOffersOffKey;
    static inline const QString& kCoachAllCallsKey = AppSettings::kCoachAllCallsKey;

    explicit CallOffers(Hooks hooks);
    ~CallOffers();
    CallOffers(const CallOffers&) = delete;
    CallOffers& operator=(const CallOffers&) = delete;

    Hooks hooks;

    // A call noticed by its microphone use: no participant and a meeting app.
    static bool noticed(const CustomerCall& call);

    // `via` is the ledger's route: "calendar" or "detected".
    void offer(const CustomerCall& call, const QString& via);
    void callStarted(const QString& app);
    void callEnded(const QString& app);
    void updateLive();
    // Runs the update catch-up on the next turn of the main loop.
    void coachingEnded();

private:
    void log(const QString& line) const;
    void capture(const QString& event, const QJsonObject& properties) const;

    // Cancels a pending catch-up turn when destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumaret
