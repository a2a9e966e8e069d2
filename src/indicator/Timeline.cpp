/*
 * One repeating Scheduler timer drives the clock, and its id doubles as the running state, zero
 * meaning stopped. Each tick lands in update(), which signals only when the time read differs.
 */
#include "indicator/Timeline.h"

#include "platform/Clock.h"

namespace lumaret {

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceMsecs = 978307200000LL;
} // namespace

Timeline::Timeline(QObject* parent)
    : QObject(parent)
    , t_(now())
{
}

Timeline::~Timeline()
{
    // The timer's callback captures this, so it must not outlive the object.
    if (timer_)
        Scheduler::shared().cancel(timer_);
}

double Timeline::referenceSeconds(const QDateTime& date)
{
    // 1500 ms past the reference gives 1.5; earlier dates come out negative.
    return double(date.toMSecsSinceEpoch() - referenceMsecs) / 1000.0;
}

double Timeline::now()
{
    return referenceSeconds(Clock::shared().now());
}

void Timeline::setRunning(bool running)
{
    if (running == this->running())
        return;
    if (running) {
        timer_ = Scheduler::shared().every(tick_, [this] { update(); });
        // Refreshes t at once, since it may have gone stale while stopped.
        update();
    } else {
        Scheduler::shared().cancel(timer_);
        timer_ = 0;
    }
    emit runningChanged();
}

void Timeline::setSlow(bool slow)
{
    setTick(slow ? slowInterval : interval);
}

void Timeline::setTick(double seconds)
{
    if (seconds == tick_)
        return;
    const bool wasSlow = this->slow();
    tick_ = seconds;
    // Going from 0.1 to 0.2 also signals, as only exactly slowInterval counts as slow.
    if (slow() != wasSlow)
        emit slowChanged();
    if (!timer_)
        return;
    Scheduler::shared().cancel(timer_);
    timer_ = Scheduler::shared().every(tick_, [this] { update(); });
}

void Timeline::update()
{
    const double t = now();
    if (t == t_)
        return;
    t_ = t;
    emit tChanged();
}

} // namespace lumaret
