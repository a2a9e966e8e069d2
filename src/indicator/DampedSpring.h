#pragma once

namespace lumaret {

// A unit-mass damped spring pulling an offset back to 0, as a pure function of time: the
// needle's swing into a new heading or state, with its overshoot, on top of the dial's own motion.
// Response 0.6 s and damping fraction 0.45: stiffness (2π/0.6)², damping 4π·0.45/0.6.
class DampedSpring {
public:
    static constexpr double response = 0.6;
    static constexpr double dampingFraction = 0.45;

    // The offset and its velocity at time t (seconds, any fixed origin; t before the last kick
    // reads as the kick's moment).
    double value(double t) const;
    double velocity(double t) const;
    // Adds `jump` to the offset at time t, keeping the velocity (a change while still swinging
    // carries on from where the needle is).
    void kick(double t, double jump);
    // The offset and velocity are too small to see from t on.
    bool isSettled(double t) const;

private:
    double start_ = 0.0;
    double x0_ = 0.0;
    double v0_ = 0.0;
};

} // namespace lumaret
