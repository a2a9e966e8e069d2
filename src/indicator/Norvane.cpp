/*
 * Computes a dial's look from its state and a time, with no memory between calls: needle angle,
 * ring and ripple strength, halo kind and colours. Periodic motions come from the time itself, so
 * frames may be asked for at any spacing.
 */
#include "indicator/Norvane.h"

#include "indicator/Palette.h"

#include <cmath>
#include <numbers>

namespace lumaret::Norvane {

namespace {
constexpr double pi = std::numbers::pi;

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Swings 5 degrees each way in 5 s: 5 at t = 1.25, -5 at t = 3.75.
double sway(double t)
{
    return 5.0 * std::sin(2.0 * pi * t / 5.0);
}
} // namespace

bool isActive(State state)
{
    return state != State::idle && state != State::searching;
}

// Truncates rather than floors: -0.25 stays -0.25.
double frac(double x)
{
    return x - std::trunc(x);
}

double angle(State state, double heading, double t)
{
    switch (state) {
    case State::idle:
    case State::onTrack:
        return 0.0;
    case State::searching:
    case State::analyzing:
        // One turn in 4 s: t = 5 gives frac(1.25) = 0.25, so 90 degrees.
        return frac(t * 0.25) * 360.0;
    case State::working:
        return frac(t / 2.4) * 360.0;
    case State::listening:
    case State::hearing:
        return sway(t);
    case State::changeApproach:
        return heading + sway(t);
    }
    return 0.0;
}

// The cosine is -1 at 0.5 s and 1.5 s, so the cut at 1.5 s falls where the opacity has already
// reached 0. With no time known the ring stays at 0.85.
double ringOpacity(std::optional<double> elapsed)
{
    const double e = elapsed.value_or(0.0);
    if (e >= 1.5)
        return 0.0;
    return (std::cos(2.0 * pi * e) * 0.5 + 0.5) * 0.85;
}

Ripple ripple(int i, double t)
{
    const double p = frac(t / 2.6 + i * 0.5);
    return {1.0 + 0.5 * p, (1.0 - p) * 0.4};
}

Halo halo(State state, bool speaking)
{
    switch (state) {
    case State::hearing:
    case State::working:
    case State::analyzing:
        return Halo::ripples;
    case State::changeApproach:
        return speaking ? Halo::ripples : Halo::none;
    case State::onTrack:
        return Halo::ring;
    default:
        return Halo::none;
    }
}

QColor haloColor(State state)
{
    return state == State::analyzing || state == State::onTrack ? Palette::teal() : Palette::sky();
}

QColor face(State state)
{
    return isActive(state) ? Palette::brand() : Palette::idle();
}

QColor needleTip(State state)
{
    switch (state) {
    case State::idle:
    case State::searching:
        return Palette::steel();
    case State::changeApproach:
        return Palette::amber();
    case State::onTrack:
    case State::analyzing:
        return Palette::teal();
    default:
        return Qt::white;
    }
}

QColor needleTail(State state)
{
    return isActive(state) ? withAlpha(Qt::white, 0.35) : withAlpha(Palette::steel(), 0.4);
}

} // namespace lumaret::Norvane
