#include "platform/DayWatcher.h"

#include "support/FakeTime.h"
#include "support/ScopedTimeZone.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using testing::ScopedFakeTime;
using testing::ScopedTimeZone;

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

// Where the clocks go forward at midnight, the new day begins at 01:00 and 00:00 never comes;
// where a zone skips a whole date, the day after begins instead. Either way the watcher, in the
// system's zone as the main window's is, sleeps the day before through and wakes once, as the
// next day that exists begins.
TEST(DayWatcher, WakesOnceWhereTheNextMidnightOrTheNextDateDoesNotExist)
{
    struct Case {
        const char* zone;
        QDate before; // a day of 24 h, after which `next` begins
        QDate next;
    };
    const Case cases[] = {
        {"America/Santiago", QDate(2026, 9, 5), QDate(2026, 9, 6)},
        {"America/Havana", QDate(2026, 3, 7), QDate(2026, 3, 8)},
        {"Asia/Beirut", QDate(2026, 3, 28), QDate(2026, 3, 29)},
        // Samoa moved across the date line: 29 December 2011 ended at 24:00 UTC-10, which was
        // 00:00 UTC+14 on the 31st.
        {"Pacific/Apia", QDate(2011, 12, 29), QDate(2011, 12, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone local(c.zone);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        ASSERT_EQ(zone.id(), QByteArray(c.zone));
        ASSERT_FALSE(QDateTime(c.before.addDays(1), QTime(0, 0), zone).isValid()) << "midnight exists";
        ScopedFakeTime time;
        time->setWallClock(c.before.startOfDay(zone));
        CountingScheduler counting(*time);
        DayWatcher watcher;
        QSignalSpy changes(&watcher, &DayWatcher::dayChanged);
        watcher.start();
        EXPECT_DOUBLE_EQ(watcher.secondsToMidnight(), 24 * 3600.0);

        time->advance(24 * 3600 - 1);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(watcher.day(), c.before);
        EXPECT_EQ(counting.armed, 1) << "wakes during the day before";
        time->advance(2);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(watcher.day(), c.next);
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
