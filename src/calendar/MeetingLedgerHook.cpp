#include "calendar/MeetingLedgerHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

using Installed = InstalledHook<MeetingLedgerHook, NoMeetingLedger>;

MeetingLedgerHook& MeetingLedgerHook::shared()
{
    return Installed::get();
}

MeetingLedgerHook* MeetingLedgerHook::setShared(MeetingLedgerHook* ledger)
{
    return Installed::set(ledger);
}

} // namespace lumaret
