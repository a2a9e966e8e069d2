#pragma once

#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"

#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace lumaret::testing {

// A clock and scheduler driven by the test: advance() moves time forward and fires every timer
// that falls due, in order, on the calling thread.
class FakeTime final : public Clock, public Scheduler {
public:
    explicit FakeTime(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    double uptime() const override;
    TimerId after(double seconds, std::function<void()> action) override;
    TimerId every(double seconds, std::function<void()> action) override;
    void cancel(TimerId id) override;

    // Moves time forward by `seconds`, firing due timers at their own times.
    void advance(double seconds);
    // Jumps the wall clock only (a clock set by the user); uptime and timers stay.
    void setWallClock(const QDateTime& time);
    // A wall step of `seconds` (negative: set back), as setWallClock().
    void stepWallClock(double seconds);
    // The machine sleeps `seconds`: the wall clock moves on, uptime stops and no timer fires.
    void sleep(double seconds);
    size_t pendingTimers() const;
    bool isPending(TimerId id) const;

private:
    struct Timer {
        double due;
        double interval; // 0 for one-shot
        std::function<void()> action;
    };
    mutable std::recursive_mutex mutex_;
    QDateTime wallStart_;
    double wallOffset_ = 0; // wall = wallStart_ + wallOffset_ + uptime_
    double uptime_ = 1000.0;
    TimerId next_ = 1;
    std::map<TimerId, Timer> timers_;
};

// What may happen to a running machine's clocks: a wall step forward, one back, a sleep.
struct ClockJump {
    const char* name;
    std::function<void(FakeTime&)> apply;
};
const std::vector<ClockJump>& clockJumps();

// Installs the fake as the shared clock and scheduler for its lifetime.
class ScopedFakeTime {
public:
    ScopedFakeTime();
    ~ScopedFakeTime();
    FakeTime& operator*() { return time_; }
    FakeTime* operator->() { return &time_; }

private:
    FakeTime time_;
    Clock* previousClock_;
    Scheduler* previousScheduler_;
};

// Keeps every system-log line for assertions.
class RecordingSystemLog final : public SystemLog {
public:
    void write(const QString& text) override;
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Collects work until the test runs it.
class ManualQueue final : public SerialQueue {
public:
    explicit ManualQueue(QString label = QStringLiteral("manual")) : label_(std::move(label)) { }
    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override { work(); }
    QString label() const override { return label_; }
    // Runs queued work (and work it queues) until none is left; returns how many ran.
    int runAll();
    size_t pending() const;

private:
    QString label_;
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> work_;
};

// Pumps the Qt event loop until `done` is true or `timeoutMs` of real time passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Waits until every network reply under the application has finished, then runs the deletions
// that were left pending: coroutines still awaiting a reply when the application goes would
// otherwise never resume and never free their frames.
void requestsSettled(int timeoutMs = 5000);

} // namespace lumaret::testing
