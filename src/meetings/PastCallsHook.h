#pragma once

#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// What meeting preparation reads of the user's past calls. The call history, built above it,
// installs itself at launch; until then no meeting has a last call. Main thread only.
class PastCallsHook {
public:
    // A meeting's last call and, when they are held, its details with the user's note edits
    // applied.
    struct LastCallNotes {
        CallList::Call call;
        std::optional<CallDetail> notes;
    };

    virtual ~PastCallsHook() = default;

    // The latest completed past call with the same customer as the meeting.
    virtual std::optional<CallList::Call> lastCall(const CustomerCall& meeting) const = 0;
    // That call with its held details; none when the meeting has no last call.
    virtual std::optional<LastCallNotes> lastCallNotes(const CustomerCall& meeting) const = 0;
    // The question to ask next learnt from a past call; none when none is known or it is empty.
    virtual std::optional<QString> askNextQuestion(const QString& callId) const = 0;
    // Has the details of the meetings' last calls fetched in the background. Returns at once.
    virtual void prepare(const std::vector<CustomerCall>& meetings) = 0;
    // The details of the call are held.
    virtual bool holdsDetails(const QString& callId) const = 0;

    static PastCallsHook& shared();
    // Installs `calls` (not owned); nullptr returns to one without past calls. Returns the previous.
    static PastCallsHook* setShared(PastCallsHook* calls);
};

class NoPastCalls final : public PastCallsHook {
public:
    std::optional<CallList::Call> lastCall(const CustomerCall&) const override { return std::nullopt; }
    std::optional<LastCallNotes> lastCallNotes(const CustomerCall&) const override { return std::nullopt; }
    std::optional<QString> askNextQuestion(const QString&) const override { return std::nullopt; }
    void prepare(const std::vector<CustomerCall>&) override { }
    bool holdsDetails(const QString&) const override { return false; }
};

} // namespace lumaret
