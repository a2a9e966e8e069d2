#include "meetings/PastCallsHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

namespace {
using Installed = InstalledHook<PastCallsHook, NoPastCalls>;
}

PastCallsHook& PastCallsHook::shared()
{
    return Installed::get();
}

PastCallsHook* PastCallsHook::setShared(PastCallsHook* calls)
{
    return Installed::set(calls);
}

} // namespace lumaret
