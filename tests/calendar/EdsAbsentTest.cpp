// The calendar store where no calendar service answers (the bus address leads nowhere).
#include "platform/EdsCalendarStore.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace lumaret;

TEST(EdsAbsentTest, NoCalendarServiceMeansDeniedAndNothingToRead)
{
    lumaret::testing::systemLog().clear();
    QTemporaryDir dir;
    const QString grant = dir.filePath(QStringLiteral("calendar-access"));
    EdsCalendarStore store(grant);

    EXPECT_EQ(store.authorization(), CalendarStore::Authorization::denied);
    EXPECT_FALSE(QCoro::waitFor(store.requestAccess()));
    EXPECT_FALSE(QFile::exists(grant));
    EXPECT_TRUE(store.calendars().empty());
    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(store.events(from, from.addDays(7), {QStringLiteral("work")}).empty());
    // Said once, not at every read.
    EXPECT_EQ(lumaret::testing::systemLog().lines().filter(QStringLiteral("no calendar service")).size(), 1);
}
