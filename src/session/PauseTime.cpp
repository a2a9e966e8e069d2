#include "session/PauseTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaret {

namespace {
// The running part of a pause: negative (a clock that went back) or not a number counts 0.
double runningPart(double at, double pausedSince, double since)
{
    const double part = at - std::max(pausedSince, since);
    return part > 0 ? part : 0;
}
} // namespace

void PauseTime::startPause(double at)
{
    if (!pausedSince)
        pausedSince = at;
}

void PauseTime::endPause(double at)
{
    if (!pausedSince)
        return;
    ended += runningPart(at, *pausedSince, since);
    pausedSince.reset();
}

void PauseTime::restart(double at)
{
    since = at;
    ended = 0;
}

qint64 PauseTime::ms(double at) const
{
    const double running = pausedSince ? runningPart(at, *pausedSince, since) : 0;
    const double total = (ended + running) * 1000.0;
    if (!(total > 0))
        return 0;
    if (total >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return std::llround(total);
}

} // namespace lumaret
