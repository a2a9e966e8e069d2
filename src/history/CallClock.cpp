#include "history/CallClock.h"

#include <cmath>
#include <cstdint>

namespace lumaret {

QString CallClock::clock(double seconds)
{
    // Converting a value outside int64's range (or NaN) is undefined: such times read as none.
    const double whole = std::trunc(seconds);
    const bool usable = std::isfinite(whole) && whole > 0 && whole < 9223372036854775808.0;
    const std::int64_t total = usable ? static_cast<std::int64_t>(whole) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace lumaret
