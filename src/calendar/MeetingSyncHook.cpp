#include "calendar/MeetingSyncHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

using Installed = InstalledHook<MeetingSyncHook, NoMeetingSync>;

MeetingSyncHook& MeetingSyncHook::shared()
{
    return Installed::get();
}

MeetingSyncHook* MeetingSyncHook::setShared(MeetingSyncHook* sync)
{
    return Installed::set(sync);
}

} // namespace lumaret
