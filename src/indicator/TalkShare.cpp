#include "indicator/TalkShare.h"

#include <algorithm>
#include <cmath>

namespace lumaret {

int TalkShare::customerPercent(double customerShare)
{
    // Whatever the share was measured from, the ring shows 0-100 % and the two add up to 100.
    return int(std::lround(std::clamp(customerShare, 0.0, 1.0) * 100.0));
}

int TalkShare::youPercent(double customerShare)
{
    return 100 - customerPercent(customerShare);
}

bool TalkShare::low(double customerShare)
{
    return customerShare < 0.5;
}

QString TalkShare::help(double customerShare)
{
    return QStringLiteral("Customer %1% \u00B7 You %2%").arg(customerPercent(customerShare)).arg(youPercent(customerShare));
}

} // namespace lumaret
