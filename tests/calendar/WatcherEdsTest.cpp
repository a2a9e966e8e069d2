// The calendar watcher over a private Evolution Data Server: a meeting another program writes
// after watching began reaches the lists through the store's change notice, and is offered when
// it starts on the fake clock.
#include "calendar/EdsWriter.h"
#include "calendar/PrivateEds.h"
#include "platform/EdsCalendarStore.h"

#include "WatcherKit.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Starts at 09:20 UTC on the fake clock's first day.
const char* const pricing = "BEGIN:VEVENT\r\n"
                            "UID:pricing-call\r\n"
                            "DTSTAMP:20260301T000000Z\r\n"
                            "DTSTART:20260302T092000Z\r\n"
                            "DTEND:20260302T100000Z\r\n"
                            "SUMMARY:Pricing\r\n"
                            "ORGANIZER;CN=Me:mailto:me@acme.com\r\n"
                            "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:mailto:me@acme.com\r\n"
                            "ATTENDEE;CN=Ann Lee;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:mailto:ann@globex.com\r\n"
                            "END:VEVENT\r\n";

class WatcherEdsTest : public WatcherTest {
protected:
    static void SetUpTestSuite()
    {
        eds = new PrivateEds({{QStringLiteral("work"), QStringLiteral("Work")}}, {{QStringLiteral("me"), QStringLiteral("me@acme.com")}});
        if (eds->running())
            eds->useForThisProcess();
    }
    static void TearDownTestSuite()
    {
        delete eds;
        eds = nullptr;
    }

    static inline PrivateEds* eds = nullptr;
};

} // namespace

TEST_F(WatcherEdsTest, AMeetingWrittenByAnotherProgramIsListedAndOffered)
{
    if (!eds->running())
        GTEST_SKIP() << eds->error().toStdString();
    EdsWriter writer(QStringLiteral("work"));
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();

    QTemporaryDir grant;
    EdsCalendarStore calendars(grant.filePath(QStringLiteral("calendar-access")));
    CalendarWatcher watcher(calendars, *classifier, google);
    EXPECT_EQ(watcher.access(), CalendarWatcher::Access::notAsked);
    QStringList offered;
    watcher.onCallStarting = [&](const CustomerCall& call) { offered << call.key; };

    // The grant starts watching; nothing is listed yet.
    QCoro::waitFor(watcher.requestAccess());
    ASSERT_EQ(watcher.access(), CalendarWatcher::Access::granted);
    ASSERT_TRUE(watcher.watching());
    EXPECT_TRUE(watcher.upcoming().empty());
    EXPECT_EQ(watcher.calendarCount(), int(calendars.calendars().size()));

    ASSERT_TRUE(writer.create(pricing)) << writer.error().toStdString();
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 20), Qt::UTC);
    const QString key = keyOf(QStringLiteral("pricing-call"), start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.upcoming().empty(); }, 10000));
    ASSERT_EQ(watcher.upcoming().size(), 1u);
    const CustomerCall listed = watcher.upcoming()[0];
    EXPECT_EQ(listed.key, key);
    EXPECT_TRUE(listed.isCustomer);
    EXPECT_EQ(listed.participant, QStringLiteral("Ann Lee"));
    EXPECT_EQ(listed.company, QStringLiteral("Globex"));
    EXPECT_EQ(services->history.prepared.back(), QStringList{key});

    // Offered on the check that finds it within a minute of its start, and only then.
    time->advance(1110);
    EXPECT_TRUE(offered.isEmpty());
    time->advance(60);
    EXPECT_EQ(offered, QStringList{key});
    time->advance(300);
    EXPECT_EQ(offered.size(), 1);
}
