#pragma once

#include <QColor>

#include <optional>

namespace lumaret::Norvane {

// The dial's states. Active means neither idle nor searching.
enum class State { idle, searching, listening, hearing, changeApproach, onTrack, analyzing, working };

bool isActive(State state);

// x minus its integer part, keeping the sign of x.
double frac(double x);

// Needle angle in degrees at t (seconds since 2001-01-01), positive clockwise, 0 straight up.
// Every dial computes from the same t, so all dials on screen move in the same phase.
double angle(State state, double heading, double t);

// The on-track ring's opacity `elapsed` seconds after the call went on track (absent: no time
// known): two fades out and in, gone after 1.5 s.
double ringOpacity(std::optional<double> elapsed);

// Ripple i (0 or 1) at t: scale about the centre relative to the dial and opacity.
struct Ripple {
    double scale;
    double opacity;
};
Ripple ripple(int i, double t);

// What shows behind the dial.
enum class Halo { none, ripples, ring };
Halo halo(State state, bool speaking);
// Colour of the ripples or the ring.
QColor haloColor(State state);

QColor face(State state);
QColor needleTip(State state);
QColor needleTail(State state);

// The on-track ring is this much larger than the face, in points.
inline constexpr double ringGrowth = 7.0;
inline constexpr double ringLineWidth = 1.5;

} // namespace lumaret::Norvane
