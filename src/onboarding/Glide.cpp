/*
 * Moves value towards target in timer steps, working each one out from the time elapsed and not
 * from the step before. A late or lost tick therefore changes how many frames are seen, not where
 * the glide ends.
 */
#include "onboarding/Glide.h"

#include "indicator/Fade.h"
#include "indicator/Motion.h"
#include "indicator/Timeline.h"
#include "platform/Clock.h"

namespace lumaret {

Glide::Glide(QObject* parent)
    : QObject(parent)
{
}

Glide::~Glide()
{
    stopTimer();
}

void Glide::setTarget(double target)
{
    if (target == target_)
        return;
    target_ = target;
    emit targetChanged();
    if (!complete_ || duration_ <= 0 || Motion::reduceMotion()) {
        stopTimer();
        setValue(target_);
        return;
    }
    // A target changed in mid-glide starts from where the value is now, so nothing jumps; the
    // running timer is kept and only its start time moves.
    from_ = value_;
    startedAt_ = Clock::shared().uptime();
    if (!timer_)
        timer_ = Scheduler::shared().every(Timeline::interval, [this] { step(); });
}

void Glide::setDuration(double seconds)
{
    if (seconds == duration_)
        return;
    duration_ = seconds;
    emit durationChanged();
}

void Glide::componentComplete()
{
    complete_ = true;
    setValue(target_);
}

void Glide::step()
{
    const double elapsed = Clock::shared().uptime() - startedAt_;
    // Tested before the division below, so a duration set to 0 during a glide ends it.
    if (elapsed >= duration_) {
        stopTimer();
        setValue(target_);
        return;
    }
    setValue(from_ + (target_ - from_) * Fade::easeInOut(elapsed / duration_));
}

void Glide::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged();
}

void Glide::stopTimer()
{
    if (timer_)
        Scheduler::shared().cancel(timer_);
    timer_ = 0;
}

} // namespace lumaret
