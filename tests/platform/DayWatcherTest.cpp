#include "platform/DayWatcher.h"

#include "support/FakeTime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using testing::ScopedFakeTime;

// The fake clock starts 2026-03-02 09:00 UTC; in UTC+2 that is 11:00, 13 h before midnight.
const QTimeZone kZone(7200);

TEST(DayWatcher, FiresAtEachLocalMidnightOnly)
{
    ScopedFakeTime time;
    DayWatcher watcher(kZone);
    QSignalSpy changes(&watcher, &DayWatcher::dayChanged);
    watcher.start();
    EXPECT_DOUBLE_EQ(watcher.secondsToMidnight(), 13 * 3600.0);

    time->advance(13 * 3600 - 1);
    EXPECT_EQ(changes.count(), 0);
    time->advance(2);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(watcher.day(), QDate(2026, 3, 3));

    // Re-armed for the next midnight, with exactly one timer waiting.
    EXPECT_EQ(time->pendingTimers(), 1u);
    time->advance(24 * 3600);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(watcher.day(), QDate(2026, 3, 4));
}

TEST(DayWatcher, ChecksCatchAClockThatJumpedAndReportOnce)
{
    ScopedFakeTime time;
    DayWatcher watcher(kZone);
    QSignalSpy changes(&watcher, &DayWatcher::dayChanged);
    watcher.start();

    watcher.check(); // same day
    EXPECT_EQ(changes.count(), 0);

    // Woken from sleep two days later: the wall clock moved, the timers did not.
    time->setWallClock(QDateTime(QDate(2026, 3, 4), QTime(8, 0), Qt::UTC));
    WakeNotices wakes;
    watcher.observeWakes(wakes);
    emit wakes.woke();
    watcher.check();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(watcher.day(), QDate(2026, 3, 4));
    EXPECT_EQ(time->pendingTimers(), 1u);
}

// Counts the timers armed through it; the fake runs them.
class CountingScheduler final : public Scheduler {
public:
    explicit CountingScheduler(Scheduler& inner) : inner_(inner), previous_(Scheduler::setShared(this)) { }
    ~CountingScheduler() override { Scheduler::setShared(previous_); }
    TimerId after(double seconds, std::function<void()> action) override
    {
        ++armed;
        return inner_.after(seconds, std::move(action));
    }
    TimerId every(double seconds, std::function<void()> action) override
    {
        ++armed;
        return inner_.every(seconds, std::move(action));
    }
    void cancel(TimerId id) override { inner_.cancel(id); }
    int armed = 0;

private:
    Scheduler& inner_;
    Scheduler* previous_;
};

// Where the clocks go forward at midnight, the new day begins at 01:00 and 00:00 never comes:
// the watcher sleeps the day through and wakes once, as the new day begins.
TEST(DayWatcher, WakesOnceWhereTheNewDaysMidnightDoesNotExist)
{
    struct Case {
        const char* zone;
        QDate before; // noon of this day is 12 h before the next day begins
    };
    const Case cases[] = {
        {"America/Santiago", QDate(2026, 9, 5)},
        {"America/Havana", QDate(2026, 3, 7)},
        {"Asia/Beirut", QDate(2026, 3, 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        ASSERT_FALSE(QDateTime(c.before.addDays(1), QTime(0, 0), zone).isValid()) << "midnight exists";
        ScopedFakeTime time;
        time->setWallClock(QDateTime(c.before, QTime(12, 0), zone));
        CountingScheduler counting(*time);
        DayWatcher watcher(zone);
        QSignalSpy changes(&watcher, &DayWatcher::dayChanged);
        watcher.start();
        EXPECT_DOUBLE_EQ(watcher.secondsToMidnight(), 12 * 3600.0);

        time->advance(12 * 3600 - 1);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(counting.armed, 1);
        time->advance(2);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(watcher.day(), c.before.addDays(1));
        EXPECT_EQ(counting.armed, 2);
    }
}

TEST(DayWatcher, GoneWatcherLeavesNoTimer)
{
    ScopedFakeTime time;
    {
        DayWatcher watcher(kZone);
        watcher.start();
        EXPECT_EQ(time->pendingTimers(), 1u);
    }
    EXPECT_EQ(time->pendingTimers(), 0u);
    time->advance(2 * 24 * 3600);
}

} // namespace
} // namespace lumaret
