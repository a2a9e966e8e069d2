/*
 * Turns a dial's inputs and a clock into the frame its view reads. A new state or heading goes
 * through change(), which kicks a spring so that the needle swings; the other inputs and the
 * clock's ticks lead straight to recompute(). That picks the tick rate, starts or stops the clock,
 * then works out the frame and signals it.
 */
#include "indicator/NorvaneTimeline.h"

#include "indicator/Motion.h"

#include <optional>

namespace lumaret {

namespace {
// States whose needle sways a few degrees, and those whose needle turns round.
bool sways(Norvane::State s)
{
    return s == Norvane::State::listening || s == Norvane::State::hearing || s == Norvane::State::changeApproach;
}
bool turns(Norvane::State s)
{
    return s == Norvane::State::searching || s == Norvane::State::analyzing || s == Norvane::State::working;
}
} // namespace

NorvaneTimeline::NorvaneTimeline(QObject* parent)
    : QObject(parent)
    , reduceMotion_(Motion::reduceMotion())
{
    connect(&clock_, &Timeline::tChanged, this, &NorvaneTimeline::recompute);
    recompute();
}

// A number outside the enum is ignored, which keeps the cast below valid.
void NorvaneTimeline::setState(int state)
{
    if (state < int(Norvane::State::idle) || state > int(Norvane::State::working) || state == int(state_))
        return;
    change(Norvane::State(state), heading_);
}

void NorvaneTimeline::setHeading(double heading)
{
    if (heading == heading_)
        return;
    change(state_, heading);
}

void NorvaneTimeline::setSpeaking(bool speaking)
{
    if (speaking == speaking_)
        return;
    speaking_ = speaking;
    emit inputsChanged();
    recompute();
}

// Validity is compared as well as the time, since it decides whether the ring has an elapsed time
// at all.
void NorvaneTimeline::setSince(const QDateTime& since)
{
    if (since == since_ && since.isValid() == since_.isValid())
        return;
    since_ = since;
    emit inputsChanged();
    recompute();
}

void NorvaneTimeline::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    emit inputsChanged();
    recompute();
}

void NorvaneTimeline::classBegin()
{
    building_ = true;
}

// Works out the first frame from the state and heading that change() only stored while building.
void NorvaneTimeline::componentComplete()
{
    building_ = false;
    recompute();
}

void NorvaneTimeline::change(Norvane::State state, double heading)
{
    if (building_) {
        state_ = state;
        heading_ = heading;
        emit inputsChanged();
        return;
    }
    // Both angles must use one fresh t, and the old one must be taken before state_ and heading_
    // are overwritten. Going from listening to changeApproach at heading 30, the sway cancels out
    // and the spring gets exactly -30.
    clock_.update();
    const double t = clock_.t();
    const double from = Norvane::angle(state_, heading_, t);
    const double to = Norvane::angle(state, heading, t);
    spring_.kick(t, from - to);
    state_ = state;
    heading_ = heading;
    emit inputsChanged();
    recompute();
}

void NorvaneTimeline::recompute()
{
    // Keep ticking while something moves and can be seen. Starting the clock reads it, which may
    // recompute from inside; the frame below is then simply computed again.
    const auto sinceOnTrack = [this](double t) {
        return since_.isValid() ? std::optional<double>(t - Timeline::referenceSeconds(since_)) : std::nullopt;
    };
    {
        const double t = clock_.t();
        // With no time known, 2.0 stands in for the elapsed seconds: past the 1.5 s fade, so a
        // steady ring does not keep the clock running.
        const bool fast = !spring_.isSettled(t) || turns(state_) || (ring() && sinceOnTrack(t).value_or(2.0) < 1.5);
        const bool rippling = !reduceMotion_ && ripples();
        const bool swaying = !reduceMotion_ && sways(state_);
        // The fastest motion sets the rate, so a swing during ripples still gets the short
        // interval.
        clock_.setTick(fast ? Timeline::interval : rippling ? Timeline::slowInterval : swayInterval);
        clock_.setRunning(shown_ && (fast || rippling || swaying));
    }
    // Read again, because starting the clock may have moved it on.
    const double t = clock_.t();
    // With less motion the sway and the ripples stand where they start.
    const double slowT = reduceMotion_ ? 0.0 : t;
    // Only swaying states take the halted time; a turning needle keeps turning even with less
    // motion.
    angle_ = Norvane::angle(state_, heading_, sways(state_) ? slowT : t) + (spring_.isSettled(t) ? 0.0 : spring_.value(t));
    ringOpacity_ = Norvane::ringOpacity(sinceOnTrack(t));
    ripple0_ = Norvane::ripple(0, slowT);
    ripple1_ = Norvane::ripple(1, slowT);
    emit frameChanged();
}

} // namespace lumaret
