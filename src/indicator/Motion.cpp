/*
 * Turns a time or a progress into a strength, scale or opacity; nothing is remembered between
 * calls but the easing curve, built once.
 */
#include "indicator/Motion.h"

#include "indicator/Norvane.h"
#include "platform/MotionPreference.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

#include <cmath>
#include <numbers>

namespace lumaret {

namespace {
constexpr double liveRingPeriod = 2.4;
} // namespace

// At 0.35 s the cosine is 0, so the strength is 0.5.
double Motion::pulse(double t)
{
    return (1.0 - std::cos(std::numbers::pi * t / 0.7)) / 2.0;
}

double Motion::easeOut(double progress)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

// At 3.6 s the second round is half done. A negative time stands at the start of the first.
double Motion::liveRingScale(double elapsed)
{
    return 1.0 + 1.2 * easeOut(Norvane::frac(std::max(0.0, elapsed) / liveRingPeriod));
}

double Motion::liveRingOpacity(double elapsed)
{
    return 0.5 * (1.0 - easeOut(Norvane::frac(std::max(0.0, elapsed) / liveRingPeriod)));
}

bool Motion::reduceMotion()
{
    return MotionPreference::shared().reduceMotion();
}

} // namespace lumaret
