/*
 * Passes reading and replacing the shared past calls on to InstalledHook, with NoPastCalls as its
 * stand-by type.
 */
#include "meetings/PastCallsHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

PastCallsHook& PastCallsHook::shared()
{
    return InstalledHook<PastCallsHook, NoPastCalls>::get();
}

PastCallsHook* PastCallsHook::setShared(PastCallsHook* calls)
{
    return InstalledHook<PastCallsHook, NoPastCalls>::set(calls);
}

} // namespace lumaret
