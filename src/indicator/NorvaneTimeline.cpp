#include "indicator/NorvaneTimeline.h"

#include <optional>

namespace lumaret {

NorvaneTimeline::NorvaneTimeline(QObject* parent)
    : QObject(parent)
{
    connect(&clock_, &Timeline::tChanged, this, &NorvaneTimeline::recompute);
    recompute();
}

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

void NorvaneTimeline::setSince(const QDateTime& since)
{
    if (since == since_ && since.isValid() == since_.isValid())
        return;
    since_ = since;
    emit inputsChanged();
    recompute();
}

void NorvaneTimeline::classBegin()
{
    building_ = true;
}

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
    // Keep ticking while the dial moves or the needle still swings. Starting the clock reads it,
    // which may recompute from inside; the frame below is then simply computed again.
    clock_.setRunning(state_ != Norvane::State::idle || !spring_.isSettled(clock_.t()));
    const double t = clock_.t();
    angle_ = Norvane::angle(state_, heading_, t) + (spring_.isSettled(t) ? 0.0 : spring_.value(t));
    const std::optional<double> elapsed =
        since_.isValid() ? std::optional<double>(t - Timeline::referenceSeconds(since_)) : std::nullopt;
    ringOpacity_ = Norvane::ringOpacity(elapsed);
    ripple0_ = Norvane::ripple(0, t);
    ripple1_ = Norvane::ripple(1, t);
    emit frameChanged();
}

} // namespace lumaret
