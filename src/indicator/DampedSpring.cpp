#include "indicator/DampedSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumaret {

namespace {
constexpr double omega0 = 2.0 * std::numbers::pi / DampedSpring::response;
constexpr double decay = DampedSpring::dampingFraction * omega0;
const double omegaD = omega0 * std::sqrt(1.0 - DampedSpring::dampingFraction * DampedSpring::dampingFraction);
// Below a hundredth of a degree and a tenth of a degree a second nothing moves on screen.
constexpr double restOffset = 0.01;
constexpr double restVelocity = 0.1;
} // namespace

// Under-damped solution of x'' + 2ζω₀x' + ω₀²x = 0 with x(0) = x0, x'(0) = v0.
double DampedSpring::value(double t) const
{
    const double tau = std::max(0.0, t - start_);
    const double b = (v0_ + decay * x0_) / omegaD;
    return std::exp(-decay * tau) * (x0_ * std::cos(omegaD * tau) + b * std::sin(omegaD * tau));
}

double DampedSpring::velocity(double t) const
{
    const double tau = std::max(0.0, t - start_);
    const double b = (v0_ + decay * x0_) / omegaD;
    const double c = std::cos(omegaD * tau);
    const double s = std::sin(omegaD * tau);
    return std::exp(-decay * tau) * ((b * omegaD - decay * x0_) * c - (x0_ * omegaD + decay * b) * s);
}

void DampedSpring::kick(double t, double jump)
{
    const double x = value(t);
    const double v = velocity(t);
    start_ = t;
    x0_ = x + jump;
    v0_ = v;
}

bool DampedSpring::isSettled(double t) const
{
    // The envelope bounds every later offset, so once it is small the spring stays at rest.
    const double tau = std::max(0.0, t - start_);
    const double b = (v0_ + decay * x0_) / omegaD;
    const double envelope = std::exp(-decay * tau) * std::hypot(x0_, b);
    return envelope < restOffset && std::abs(velocity(t)) < restVelocity;
}

} // namespace lumaret
