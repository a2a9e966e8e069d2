#include "calendar/CallHistoryHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

using Installed = InstalledHook<CallHistoryHook, NoCallHistory>;

CallHistoryHook& CallHistoryHook::shared()
{
    return Installed::get();
}

CallHistoryHook* CallHistoryHook::setShared(CallHistoryHook* history)
{
    return Installed::set(history);
}

QCoro::Task<> NoCallHistory::refresh()
{
    co_return;
}

} // namespace lumaret
