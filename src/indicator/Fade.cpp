/*
 * Eases an opacity towards 0 or 1 with a repeating timer on the shared scheduler. A change of
 * target notes the opacity reached and the uptime, and each tick works the opacity out afresh from
 * those, so a late tick costs smoothness but not time. Until the component is complete, changes
 * jump straight to their end.
 */
#include "indicator/Fade.h"

#include "indicator/Motion.h"
#include "indicator/Timeline.h"
#include "platform/Clock.h"

#include <algorithm>

namespace lumaret {

Fade::Fade(QObject* parent)
    : QObject(parent)
{
}

Fade::~Fade()
{
    // The timer's closure holds a bare `this`, so the timer must not outlive the object.
    stopTimer();
}

double Fade::easeInOut(double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    // Two parabolas that meet at 0.5: a progress of 0.25 gives 0.125, one of 0.75 gives 0.875.
    return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
}

void Fade::setShown(bool shown)
{
    if (shown == shown_)
        return;
    const bool wasPresent = present();
    shown_ = shown;
    emit shownChanged();
    if (!complete_ || duration_ <= 0 || Motion::reduceMotion()) {
        stopTimer();
        setOpacity(shown_ ? 1.0 : 0.0);
    } else {
        // Turned round midway, the fade goes on from the opacity it has reached, without a jump.
        from_ = opacity_;
        start();
    }
    if (present() != wasPresent)
        emit presentChanged();
}

void Fade::replay()
{
    if (!shown_ || !complete_ || duration_ <= 0 || Motion::reduceMotion())
        return;
    from_ = 0.0;
    setOpacity(0.0);
    start();
}

void Fade::start()
{
    startedAt_ = Clock::shared().uptime();
    if (!timer_)
        timer_ = Scheduler::shared().every(Timeline::interval, [this] { step(); });
}

void Fade::setDuration(double seconds)
{
    if (seconds == duration_)
        return;
    duration_ = seconds;
    emit durationChanged();
}

void Fade::setCurve(Curve curve)
{
    if (curve == curve_)
        return;
    curve_ = curve;
    emit curveChanged();
}

void Fade::componentComplete()
{
    complete_ = true;
    setOpacity(shown_ ? 1.0 : 0.0);
}

void Fade::step()
{
    const double target = shown_ ? 1.0 : 0.0;
    // A fade that starts part way covers only the rest of the way, at the same pace.
    const double span = std::abs(target - from_) * duration_;
    const double elapsed = Clock::shared().uptime() - startedAt_;
    // Also keeps a zero span from the division below. Turning back towards 1 at opacity 0.4 with a
    // duration of 0.2 gives a span of 0.12 seconds.
    if (span <= 0 || elapsed >= span) {
        // Stopped before the signal goes out, so a fade that a listener starts in answer keeps its
        // timer.
        stopTimer();
        setOpacity(target);
        return;
    }
    const double progress = elapsed / span;
    setOpacity(from_ + (target - from_) * (curve_ == EaseOut ? Motion::easeOut(progress) : easeInOut(progress)));
}

void Fade::setOpacity(double opacity)
{
    if (opacity == opacity_)
        return;
    const bool wasPresent = present();
    opacity_ = opacity;
    emit opacityChanged();
    if (present() != wasPresent)
        emit presentChanged();
}

void Fade::stopTimer()
{
    if (timer_)
        Scheduler::shared().cancel(timer_);
    timer_ = 0;
}

} // namespace lumaret
