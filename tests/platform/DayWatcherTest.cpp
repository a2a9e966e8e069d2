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
