/*
 * Supplies wall time and monotonic uptime from the system, through whichever clock is installed.
 */
#include "platform/Clock.h"

#include "platform/Shared.h"

#include <time.h>

namespace lumaret {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

double SystemClock::uptime() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5.25.
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Clock& Clock::shared()
{
    if (auto* c = SharedSlot<Clock>::get())
        return *c;
    // Built at the first call that finds none installed.
    static SystemClock system;
    return system;
}

Clock* Clock::setShared(Clock* clock)
{
    return SharedSlot<Clock>::set(clock);
}

} // namespace lumaret
