#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <mutex>

namespace lumaret {

using TimerId = quint64;

// One-shot and repeating timers. A timer fires on the thread that created it (which must run an
// event loop: the main thread or a SerialQueue). Id 0 is never handed out, so it can mean "none".
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual TimerId after(double seconds, std::function<void()> action) = 0;
    virtual TimerId every(double seconds, std::function<void()> action) = 0;
    // Cancelling an unknown, fired or already cancelled timer does nothing. Safe from any thread.
    virtual void cancel(TimerId id) = 0;

    static Scheduler& shared();
    static Scheduler* setShared(Scheduler* scheduler);
};

class QtScheduler final : public Scheduler {
public:
    ~QtScheduler() override;
    TimerId after(double seconds, std::function<void()> action) override;
    TimerId every(double seconds, std::function<void()> action) override;
    void cancel(TimerId id) override;

private:
    TimerId start(double seconds, bool repeating, std::function<void()> action);
    std::mutex mutex_;
    TimerId next_ = 1;
    QHash<TimerId, QPointer<QTimer>> timers_;
};

} // namespace lumaret
