#include "platform/Scheduler.h"

#include "platform/Shared.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaret {

Scheduler& Scheduler::shared()
{
    if (auto* s = SharedSlot<Scheduler>::get())
        return *s;
    static QtScheduler system;
    return system;
}

Scheduler* Scheduler::setShared(Scheduler* scheduler)
{
    return SharedSlot<Scheduler>::set(scheduler);
}

QtScheduler::~QtScheduler()
{
    std::lock_guard lock(mutex_);
    for (auto& t : timers_)
        if (t)
            t->deleteLater();
}

TimerId QtScheduler::after(double seconds, std::function<void()> action)
{
    return start(seconds, false, std::move(action));
}

TimerId QtScheduler::every(double seconds, std::function<void()> action)
{
    return start(seconds, true, std::move(action));
}

namespace {
// QTimer takes an int of milliseconds (about 24.8 days); longer delays are waited out in steps.
constexpr qint64 kLongestStep = std::numeric_limits<int>::max();

qint64 delayMs(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    if (!(ms > 0))
        return 0; // negative or NaN: at once
    return ms >= 9.0e18 ? std::numeric_limits<qint64>::max() : qint64(ms);
}
} // namespace

TimerId QtScheduler::start(double seconds, bool repeating, std::function<void()> action)
{
    const qint64 period = delayMs(seconds);
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating && period <= kLongestStep);
    timer->setInterval(int(std::min(period, kLongestStep)));
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        timers_.insert(id, timer);
    }
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, id, repeating, period, remaining = period, timer, action = std::move(action)]() mutable {
        if (period > kLongestStep) {
            remaining -= timer->interval();
            if (remaining > 0) {
                timer->start(int(std::min(remaining, kLongestStep)));
                return;
            }
            remaining = period;
            if (repeating)
                timer->start(int(std::min(period, kLongestStep)));
            else
                timer->stop();
        }
        {
            // A cancel from another thread may still be on its way: it wins.
            std::lock_guard lock(mutex_);
            if (!timers_.contains(id))
                return;
            if (!repeating)
                timers_.remove(id);
        }
        if (!repeating)
            timer->deleteLater();
        action();
    });
    timer->start();
    return id;
}

void QtScheduler::cancel(TimerId id)
{
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = timers_.take(id);
    }
    if (!timer)
        return;
    // Stop and delete on the timer's own thread.
    QMetaObject::invokeMethod(timer, [timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }, Qt::AutoConnection);
}

} // namespace lumaret
