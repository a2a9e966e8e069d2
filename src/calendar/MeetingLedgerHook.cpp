/*
 * Gives callers one shared place to reach the meeting ledger, kept by InstalledHook with
 * NoMeetingLedger as the stand-by type.
 */
#include "calendar/MeetingLedgerHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

MeetingLedgerHook& MeetingLedgerHook::shared()
{
    return InstalledHook<MeetingLedgerHook, NoMeetingLedger>::get();
}

MeetingLedgerHook* MeetingLedgerHook::setShared(MeetingLedgerHook* ledger)
{
    return InstalledHook<MeetingLedgerHook, NoMeetingLedger>::set(ledger);
}

} // namespace lumaret
