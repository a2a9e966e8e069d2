#include "indicator/TalkShare.h"

#include <cmath>

namespace lumaret {

int TalkShare::customerPercent(double customerShare)
{
    return int(std::lround(customerShare * 100.0));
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
