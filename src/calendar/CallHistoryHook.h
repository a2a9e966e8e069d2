#pragma once

#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// What the calendar side asks of the call history, which is built above it and installs itself
// at launch. Until then nothing is known of past calls. Main thread only.
class CallHistoryHook {
public:
    virtual ~CallHistoryHook() = default;

    // Loads the past calls while signed in, empties the list while signed out. Never throws.
    virtual QCoro::Task<> refresh() = 0;
    // The upcoming customer meetings: finds each one's last call and learns what to ask next
    // from it in the background. Returns at once.
    virtual void prepare(const std::vector<CustomerCall>& meetings) = 0;
    // The latest completed past call with the same customer as the meeting.
    virtual std::optional<CallList::Call> lastCall(const CustomerCall& meeting) const = 0;
    // The question to ask next learnt from a past call; empty when none is known.
    virtual QString askNext(const QString& callId) const = 0;

    // Run after the past calls or their details changed.
    std::function<void()> onChange;

    static CallHistoryHook& shared();
    // Installs `history` (not owned); nullptr returns to one that knows no calls.
    static CallHistoryHook* setShared(CallHistoryHook* history);
};

class NoCallHistory final : public CallHistoryHook {
public:
    QCoro::Task<> refresh() override;
    void prepare(const std::vector<CustomerCall>&) override { }
    std::optional<CallList::Call> lastCall(const CustomerCall&) const override { return std::nullopt; }
    QString askNext(const QString&) const override { return {}; }
};

} // namespace lumaret
