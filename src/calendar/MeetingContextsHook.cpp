#include "calendar/MeetingContextsHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

using Installed = InstalledHook<MeetingContextsHook, NoMeetingContexts>;

MeetingContextsHook& MeetingContextsHook::shared()
{
    return Installed::get();
}

MeetingContextsHook* MeetingContextsHook::setShared(MeetingContextsHook* contexts)
{
    return Installed::set(contexts);
}

} // namespace lumaret
