#pragma once

#include "calendar/CustomerCall.h"

#include <QString>

#include <vector>

namespace lumaret {

// What the calendar side asks of the meeting ledger (offered, answered, missed and coached
// meetings), which meeting preparation installs at launch. Until then nothing is recorded.
// Main thread only.
class MeetingLedgerHook {
public:
    virtual ~MeetingLedgerHook() = default;

    // Creates or updates one entry per upcoming calendar meeting and saves.
    virtual void track(const std::vector<CustomerCall>& upcoming) = 0;
    // Every 30 s: settles the meetings that started without an offer and reports.
    virtual void tick() = 0;
    // Drops the unsettled entries of a calendar source ("mac" or "google").
    virtual void forget(const QString& calendar) = 0;

    static MeetingLedgerHook& shared();
    // Installs `ledger` (not owned); nullptr returns to one that records nothing.
    static MeetingLedgerHook* setShared(MeetingLedgerHook* ledger);
};

class NoMeetingLedger final : public MeetingLedgerHook {
public:
    void track(const std::vector<CustomerCall>&) override { }
    void tick() override { }
    void forget(const QString&) override { }
};

} // namespace lumaret
