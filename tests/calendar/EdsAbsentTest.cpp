// The calendar store where no calendar service answers (the bus address leads nowhere).
#include "platform/EdsCalendarStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace lumaret;

// Not reaching the service is no refusal: access is the user's, the calendars just cannot be
// read for now, and the reason is logged.
TEST(EdsAbsentTest, NoCalendarServiceMeansUnreadableNotDenied)
{
    lumaret::testing::systemLog().clear();
    QTemporaryDir dir;
    const QString grant = dir.filePath(QStringLiteral("calendar-access"));
    EdsCalendarStore store(grant);

    EXPECT_EQ(store.authorization(), CalendarStore::Authorization::notDetermined);
    EXPECT_TRUE(QCoro::waitFor(store.requestAccess()));
    EXPECT_TRUE(QFile::exists(grant));
    EXPECT_EQ(store.authorization(), CalendarStore::Authorization::fullAccess);

    int changes = 0;
    store.addObserver([&] { ++changes; });
    EXPECT_TRUE(store.calendars().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.reading(); }, 10000));
    ASSERT_TRUE(store.readFailure());
    EXPECT_TRUE(store.readFailure()->startsWith(QStringLiteral("no calendar service: "))) << store.readFailure()->toStdString();
    EXPECT_EQ(changes, 1);

    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(store.events(from, from.addDays(7), {QStringLiteral("work")}).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.reading(); }, 10000));
    EXPECT_TRUE(store.calendars().empty());
    // Said once, not at every read.
    EXPECT_EQ(lumaret::testing::systemLog().lines().filter(QStringLiteral("no calendar service")).size(), 1);
    EXPECT_EQ(changes, 1);
}
