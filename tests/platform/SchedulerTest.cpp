#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "support/FakeTime.h"

#include <QThread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <memory>

#include <atomic>

using namespace lumaret;
using lumaret::testing::FakeTime;

TEST(FakeTime, FiresInOrderAtTheirTimes)
{
    FakeTime t;
    std::vector<std::pair<QString, double>> fired;
    const double start = t.uptime();
    t.after(2.0, [&] { fired.push_back({"b", t.uptime() - start}); });
    t.after(0.5, [&] { fired.push_back({"a", t.uptime() - start}); });
    const TimerId rep = t.every(1.0, [&] { fired.push_back({"r", t.uptime() - start}); });
    const TimerId gone = t.after(1.5, [&] { fired.push_back({"x", 0}); });
    t.cancel(gone);
    t.advance(3.0);
    t.cancel(rep);
    t.advance(5.0);
    std::vector<std::pair<QString, double>> expected{{"a", 0.5}, {"r", 1.0}, {"b", 2.0}, {"r", 2.0}, {"r", 3.0}};
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first) << i;
        EXPECT_NEAR(fired[i].second, expected[i].second, 1e-9) << i;
    }
}

TEST(FakeTime, TimerScheduledFromTimerFiresInSameAdvance)
{
    FakeTime t;
    int count = 0;
    t.after(1, [&] { ++count; t.after(1, [&] { ++count; }); });
    t.advance(2);
    EXPECT_EQ(count, 2);
}

TEST(QtScheduler, OneShotRepeatingAndCancel)
{
    QtScheduler s;
    std::atomic<int> once{0}, repeated{0}, cancelled{0};
    s.after(0.01, [&] { ++once; });
    TimerId rep = s.every(0.005, [&] { ++repeated; });
    TimerId c = s.after(0.02, [&] { ++cancelled; });
    s.cancel(c);
    ASSERT_TRUE(lumaret::testing::waitUntil([&] { return once == 1 && repeated >= 3; }));
    s.cancel(rep);
    const int seen = repeated;
    lumaret::testing::waitUntil([] { return false; }, 50);
    EXPECT_EQ(repeated, seen);
    EXPECT_EQ(cancelled, 0);
}

TEST(QtScheduler, LongDelaysDoNotFireAtOnce)
{
    // Delays whose milliseconds do not fit a timer interval must wait, not fire at once.
    QtScheduler s;
    std::atomic<int> far{0}, near{0};
    const TimerId month = s.after(30 * 86400.0, [&] { ++far; });
    const TimerId weekly = s.every(40 * 86400.0, [&] { ++far; });
    s.after(0.01, [&] { ++near; });
    ASSERT_TRUE(lumaret::testing::waitUntil([&] { return near == 1; }));
    EXPECT_EQ(far, 0);
    s.cancel(month);
    s.cancel(weekly);
}

// A cancelled timer goes at once with its action (a deleteLater after the event loop has ended
// would never run); a timer cancelled from its own action is not freed under it.
TEST(QtScheduler, ACancelReleasesTheActionAtOnceButNeverUnderItself)
{
    QtScheduler s;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    const TimerId id = s.after(60, [held] { ++*held; });
    held.reset();
    s.cancel(id);
    EXPECT_TRUE(watch.expired());

    auto own = std::make_shared<int>(0);
    std::weak_ptr<int> ownWatch = own;
    TimerId self = 0;
    std::atomic<int> runs{0};
    self = s.every(0.001, [&, own] {
        ++runs;
        s.cancel(self);
        ++*own; // the action is still alive here
    });
    own.reset();
    ASSERT_TRUE(lumaret::testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return runs == 1 && ownWatch.expired();
    }));
    EXPECT_EQ(runs, 1);
}

TEST(ThreadQueue, RunsInOrderOffTheMainThread)
{
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    {
        ThreadQueue q("com.veltrana.lumaret.test");
        for (int i = 0; i < 100; ++i)
            q.async([&, i] {
                order.push_back(i);
                if (isMainThread())
                    offMain = false;
            });
        q.sync([] {});
        EXPECT_EQ(order.size(), 100u);
    }
    EXPECT_TRUE(offMain);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// The last holder of a queue may be work running on it (its owner let go meanwhile): releasing it
// there ends the thread after that work instead of the thread waiting for itself.
TEST(ThreadQueue, ReleasedByItsOwnWork)
{
    auto queue = std::make_shared<ThreadQueue>("com.veltrana.lumaret.test");
    std::atomic<bool> released{false};
    std::weak_ptr<ThreadQueue> weak = queue;
    std::promise<void> ownerGone;
    queue->async([held = queue, gone = ownerGone.get_future().share(), &released]() mutable {
        gone.wait();
        held.reset(); // the last reference, released on the queue's own thread
        released = true;
    });
    queue.reset();
    ownerGone.set_value();
    ASSERT_TRUE(lumaret::testing::waitUntil([&] { return released.load(); }));
    EXPECT_TRUE(weak.expired());
    QCoreApplication::processEvents(); // the finished thread is deleted on the main thread
}

TEST(ThreadQueue, TimersFireOnTheQueue)
{
    ThreadQueue q("com.veltrana.lumaret.tick");
    QtScheduler s;
    std::atomic<QThread*> firedOn{nullptr};
    QThread* queueThread = nullptr;
    q.sync([&] {
        queueThread = QThread::currentThread();
        s.after(0.001, [&] { firedOn = QThread::currentThread(); });
    });
    ASSERT_TRUE(lumaret::testing::waitUntil([&] { return firedOn.load() != nullptr; }));
    EXPECT_EQ(firedOn.load(), queueThread);
}
