/*
 * Gives access to the installed call history through a single InstalledHook instantiation, so
 * shared and setShared work on the same hook.
 */
#include "calendar/CallHistoryHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

CallHistoryHook& CallHistoryHook::shared()
{
    return InstalledHook<CallHistoryHook, NoCallHistory>::get();
}

CallHistoryHook* CallHistoryHook::setShared(CallHistoryHook* history)
{
    return InstalledHook<CallHistoryHook, NoCallHistory>::set(history);
}

QCoro::Task<> NoCallHistory::refresh()
{
    // Makes the function a coroutine that finishes without loading anything.
    co_return;
}

} // namespace lumaret
