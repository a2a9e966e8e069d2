/*
 * Gives tests control over time, the system log and queued work, and helpers that pump the real Qt
 * event loop. FakeTime keeps one uptime counter, from which now() derives the wall clock and
 * against which timers fall due; advance() is what moves it. Wall clock steps change only an
 * offset, so they leave timers alone. ManualQueue holds work until runAll(), while waitUntil() and
 * requestsSettled() run on real time.
 */
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>

namespace lumaret::testing {

FakeTime::FakeTime(QDateTime start)
    : wallStart_(std::move(start))
{
}

QDateTime FakeTime::now() const
{
    std::lock_guard lock(mutex_);
    // Uptime starts at 1000, so that much is taken off. Rounding matters: 1000.3 - 1000.0 is
    // slightly below 0.3 and would be cut to 299 ms.
    return wallStart_.addMSecs(qint64(std::llround((wallOffset_ + uptime_ - 1000.0) * 1000.0)));
}

double FakeTime::uptime() const
{
    std::lock_guard lock(mutex_);
    return uptime_;
}

TimerId FakeTime::after(double seconds, std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    const TimerId id = next_++;
    timers_.emplace(id, Timer{uptime_ + std::max(0.0, seconds), 0, std::move(action)});
    return id;
}

TimerId FakeTime::every(double seconds, std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    const TimerId id = next_++;
    // An interval of 0 marks a one-shot timer, and a repeating one that never moved on would keep
    // advance() looping.
    const double interval = std::max(1e-6, seconds);
    timers_.emplace(id, Timer{uptime_ + interval, interval, std::move(action)});
    return id;
}

void FakeTime::cancel(TimerId id)
{
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

void FakeTime::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(mutex_);
        target = uptime_ + seconds;
    }
    while (true) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            auto best = timers_.end();
            // Searched afresh on each pass, since an action may add or cancel timers. Timers due
            // together fire in the order they were set, as only a clearly earlier one replaces the
            // best. With every(4) set at 1000, advance(10) fires at 1004 and 1008 and ends at
            // 1010.
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= target + 1e-9 && (best == timers_.end() || it->second.due < best->second.due - 1e-12))
                    best = it;
            if (best == timers_.end())
                break;
            uptime_ = std::max(uptime_, best->second.due);
            // Copied, so the action survives its timer being erased, here or by its own cancel().
            action = best->second.action;
            if (best->second.interval > 0)
                best->second.due += best->second.interval;
            else
                timers_.erase(best);
        }
        action();
    }
    std::lock_guard lock(mutex_);
    uptime_ = std::max(uptime_, target);
}

void FakeTime::setWallClock(const QDateTime& time)
{
    std::lock_guard lock(mutex_);
    wallStart_ = time;
    // Cancels the uptime elapsed so far: at uptime 1090 the offset becomes -90, and now() gives
    // exactly `time`. Earlier steps are dropped.
    wallOffset_ = 1000.0 - uptime_;
}

void FakeTime::stepWallClock(double seconds)
{
    std::lock_guard lock(mutex_);
    wallOffset_ += seconds;
}

void FakeTime::sleep(double seconds)
{
    // Uptime stops in a sleep, as CLOCK_MONOTONIC does; only the wall clock sees it.
    stepWallClock(seconds);
}

const std::vector<ClockJump>& clockJumps()
{
    static const std::vector<ClockJump> jumps{
        {"clock set forward 1 h", [](FakeTime& t) { t.stepWallClock(3600); }},
        {"clock set back 1 h", [](FakeTime& t) { t.stepWallClock(-3600); }},
        {"60 s asleep", [](FakeTime& t) { t.sleep(60); }},
    };
    return jumps;
}

size_t FakeTime::pendingTimers() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

bool FakeTime::isPending(TimerId id) const
{
    std::lock_guard lock(mutex_);
    return timers_.count(id) != 0;
}

ScopedFakeTime::ScopedFakeTime()
{
    previousClock_ = Clock::setShared(&time_);
    previousScheduler_ = Scheduler::setShared(&time_);
}

ScopedFakeTime::~ScopedFakeTime()
{
    Clock::setShared(previousClock_);
    Scheduler::setShared(previousScheduler_);
}

void RecordingSystemLog::write(const QString& text)
{
    std::lock_guard lock(mutex_);
    lines_.append(text);
}

QStringList RecordingSystemLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool RecordingSystemLog::contains(const QString& fragment) const
{
    std::lock_guard lock(mutex_);
    for (const QString& l : lines_)
        if (l.contains(fragment))
            return true;
    return false;
}

void RecordingSystemLog::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void ManualQueue::async(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
}

int ManualQueue::runAll()
{
    int ran = 0;
    while (true) {
        std::vector<std::function<void()>> batch;
        {
            // The lock is released before the work runs, because work that calls async() takes the
            // same non-recursive mutex. What it queues lands in the next batch.
            std::lock_guard lock(mutex_);
            batch.swap(work_);
        }
        if (batch.empty())
            return ran;
        for (auto& w : batch) {
            w();
            ++ran;
        }
    }
}

size_t ManualQueue::pending() const
{
    std::lock_guard lock(mutex_);
    return work_.size();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Real time, which FakeTime does not affect; `done` is checked first, so a condition
        // already met pumps no events.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void requestsSettled(int timeoutMs)
{
    auto open = [] {
        for (auto* reply : qApp->findChildren<QNetworkReply*>())
            if (!reply->isFinished())
                return true;
        return false;
    };
    waitUntil([&] { return !open(); }, timeoutMs);
    // Runs even after a timeout. Deferred deletions are sent explicitly, as processEvents() alone
    // may leave them pending, and repeated because one deletion can post further events.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lumaret::testing
