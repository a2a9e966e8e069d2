#include "platform/Scheduler.h"

#include "platform/Shared.h"

#include <cmath>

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

TimerId QtScheduler::start(double seconds, bool repeating, std::function<void()> action)
{
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(std::max(0, int(std::lround(seconds * 1000.0))));
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        timers_.insert(id, timer);
    }
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, timer, action = std::move(action)] {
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
