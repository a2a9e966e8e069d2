/*
 * Gives callers one shared place to reach the pre-call contexts, kept by InstalledHook with
 * NoMeetingContexts as the stand-by type.
 */
#include "calendar/MeetingContextsHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

MeetingContextsHook& MeetingContextsHook::shared()
{
    return InstalledHook<MeetingContextsHook, NoMeetingContexts>::get();
}

MeetingContextsHook* MeetingContextsHook::setShared(MeetingContextsHook* contexts)
{
    return InstalledHook<MeetingContextsHook, NoMeetingContexts>::set(contexts);
}

} // namespace lumaret
