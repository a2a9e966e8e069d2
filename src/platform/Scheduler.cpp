#include "platform/Scheduler.h"

#include "platform/Shared.h"

#include <QThread>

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

namespace {
// Timers whose handler runs on this thread right now: deleting one of them would free the
// handler under itself.
thread_local QList<const QTimer*> tFiring;

// Deletes a timer at once where that is safe: a deleteLater posted after the event loop has
// ended never runs, and the timer with its action would outlive the program's teardown.
void release(QTimer* timer)
{
    timer->stop();
    if (timer->thread() == QThread::currentThread() && !tFiring.contains(timer))
        delete timer;
    else
        timer->deleteLater();
}
} // namespace

QtScheduler::~QtScheduler()
{
    QList<QPointer<QTimer>> left;
    {
        std::lock_guard lock(mutex_);
        left = timers_.values();
        timers_.clear();
    }
    for (auto& t : left) {
        if (!t)
            continue;
        if (t->thread() == QThread::currentThread())
            release(t);
        else
            t->deleteLater();
    }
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
        tFiring.append(timer);
        action();
        tFiring.removeOne(timer);
        if (!repeating)
            release(timer);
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
    if (timer->thread() == QThread::currentThread()) {
        release(timer);
        return;
    }
    // Stop and delete on the timer's own thread.
    QMetaObject::invokeMethod(timer, [timer] {
        if (timer)
            release(timer);
    }, Qt::QueuedConnection);
}

} // namespace lumaret
