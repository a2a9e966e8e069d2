#pragma once

// A recording stand-in for the past calls meeting preparation reads: look-ups answer from tables
// the test fills, prepare() calls are kept. Header-only, so only the tests that use it link the
// meetings library.

#include "meetings/PastCallsHook.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <vector>

namespace lumaret::testing {

class FakePastCalls final : public PastCallsHook {
public:
    std::optional<CallList::Call> lastCall(const CustomerCall& meeting) const override
    {
        const auto it = lastCalls.find(meeting.key);
        return it == lastCalls.end() ? std::nullopt : std::optional<CallList::Call>(it->second);
    }
    std::optional<LastCallNotes> lastCallNotes(const CustomerCall& meeting) const override
    {
        const auto call = lastCall(meeting);
        if (!call)
            return std::nullopt;
        const auto it = details.find(call->callId);
        return LastCallNotes{*call, it == details.end() ? std::nullopt : std::optional<CallDetail>(it->second)};
    }
    std::optional<QString> askNextQuestion(const QString& callId) const override
    {
        const auto it = questions.find(callId);
        return it == questions.end() || it->second.isEmpty() ? std::nullopt : std::optional<QString>(it->second);
    }
    void prepare(const std::vector<CustomerCall>& meetings) override
    {
        QStringList keys;
        for (const CustomerCall& meeting : meetings)
            keys << meeting.key;
        prepared.push_back(keys);
    }
    bool holdsDetails(const QString& callId) const override { return details.count(callId) > 0; }

    std::map<QString, CallList::Call> lastCalls; // by meeting key
    std::map<QString, CallDetail> details;       // by call id, edits applied
    std::map<QString, QString> questions;        // by call id
    std::vector<QStringList> prepared;
};

// Installs a FakePastCalls for its lifetime.
class ScopedFakePastCalls {
public:
    ScopedFakePastCalls() : previous_(PastCallsHook::setShared(&calls_)) { }
    ~ScopedFakePastCalls() { PastCallsHook::setShared(previous_); }
    FakePastCalls& operator*() { return calls_; }
    FakePastCalls* operator->() { return &calls_; }

private:
    FakePastCalls calls_;
    PastCallsHook* previous_;
};

} // namespace lumaret::testing
