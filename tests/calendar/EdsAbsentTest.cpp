// The calendar store where no calendar service answers (the bus address leads nowhere).
#include "platform/EdsCalendarStore.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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

// The grant is kept only once it reached the disk: where the disk is full, no grant file is left
// (an empty one would read as a grant), access is not given, and why is said; with room again it
// is kept.
TEST(EdsAbsentTest, AGrantThatCannotReachTheDiskIsNotKept)
{
    using lumaret::testing::FullDisk;
    for (const auto& c : lumaret::testing::fullDiskCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FullDisk disk(dir.filePath(QStringLiteral("config")), c.way);
        if (!disk.readyFor(c.name))
            continue;
        const QString grant = disk.folder() + QStringLiteral("/calendar-access");
        QStringList notes;
        EdsCalendarStore store(grant, [&notes](const QString& line) { notes << line; });
        disk.fill();
        const bool granted = QCoro::waitFor(store.requestAccess());
        disk.free();
        EXPECT_FALSE(granted);
        EXPECT_FALSE(QFile::exists(grant));
        EXPECT_EQ(store.authorization(), CalendarStore::Authorization::notDetermined);
        EXPECT_EQ(notes.filter(QStringLiteral("calendar grant")),
                  QStringList{QStringLiteral("could not keep the calendar grant in %1 (%2)").arg(grant, c.why)});

        EXPECT_TRUE(QCoro::waitFor(store.requestAccess()));
        EXPECT_EQ(store.authorization(), CalendarStore::Authorization::fullAccess);
    }
}
