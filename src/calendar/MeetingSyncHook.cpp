/*
 * Gives callers one shared place to reach the record upload, kept by InstalledHook with
 * NoMeetingSync as the stand-by type.
 */
#include "calendar/MeetingSyncHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

MeetingSyncHook& MeetingSyncHook::shared()
{
    return InstalledHook<MeetingSyncHook, NoMeetingSync>::get();
}

MeetingSyncHook* MeetingSyncHook::setShared(MeetingSyncHook* sync)
{
    return InstalledHook<MeetingSyncHook, NoMeetingSync>::set(sync);
}

} // namespace lumaret
