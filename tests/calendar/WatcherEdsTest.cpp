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

    // A watcher over the private server, granted access; what it offers is in `offered`.
    struct Watching {
        explicit Watching(WatcherEdsTest& test)
            : calendars(grant.filePath(QStringLiteral("calendar-access")))
            , watcher(calendars, *test.classifier, test.google)
        {
            watcher.onCallStarting = [this](const CustomerCall& call) { offered << call.key; };
        }
        EdsWriter writer{QStringLiteral("work")};
        QTemporaryDir grant;
        EdsCalendarStore calendars;
        CalendarWatcher watcher;
        QStringList offered;
    };

    static inline PrivateEds* eds = nullptr;
};

} // namespace

TEST_F(WatcherEdsTest, AMeetingWrittenByAnotherProgramIsListedAndOffered)
{
    if (!eds->running())
        GTEST_SKIP() << eds->error().toStdString();
    Watching w(*this);
    auto& [writer, grant, calendars, watcher, offered] = w;
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
    EXPECT_EQ(watcher.access(), CalendarWatcher::Access::notAsked);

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

// What the calendar server passes on unbounded: a customer listed after 250 colleagues, and a
// title of a megabyte without a space. The meeting is a customer call with the customer's company
// and name, offered at its start, and its title is held to the bound of the backend's titles.
TEST_F(WatcherEdsTest, ACustomerAfterManyColleaguesIsACustomerCallAndLongTextsAreHeld)
{
    if (!eds->running())
        GTEST_SKIP() << eds->error().toStdString();
    Watching w(*this);
    auto& [writer, grant, calendars, watcher, offered] = w;
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
    QCoro::waitFor(watcher.requestAccess());
    ASSERT_EQ(watcher.access(), CalendarWatcher::Access::granted);

    // At 09:40, after the meeting another test of this server may have written.
    QByteArray event = "BEGIN:VEVENT\r\nUID:review-call\r\nDTSTAMP:20260301T000000Z\r\n"
                       "DTSTART:20260302T094000Z\r\nDTEND:20260302T100000Z\r\n";
    event += "SUMMARY:" + QByteArray(1024 * 1024, 'T') + "\r\n";
    event += "ORGANIZER;CN=Me:mailto:me@acme.com\r\nATTENDEE;CN=Me;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:mailto:me@acme.com\r\n";
    for (int i = 0; i < 250; ++i)
        event += "ATTENDEE;CN=Colleague " + QByteArray::number(i) + ";CUTYPE=INDIVIDUAL:mailto:colleague" + QByteArray::number(i)
            + "@acme.com\r\n";
    event += "ATTENDEE;CN=Ann Lee;CUTYPE=INDIVIDUAL:mailto:ann@globex.com\r\nEND:VEVENT\r\n";
    ASSERT_TRUE(writer.create(event.constData())) << writer.error().toStdString();

    const QString key = keyOf(QStringLiteral("review-call"), QDateTime(QDate(2026, 3, 2), QTime(9, 40), Qt::UTC));
    const auto find = [&]() -> std::optional<CustomerCall> {
        for (const CustomerCall& call : watcher.upcoming())
            if (call.key == key)
                return call;
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return find().has_value(); }, 20000));
    const CustomerCall listed = *find();
    EXPECT_TRUE(listed.isCustomer);
    EXPECT_EQ(listed.company, QStringLiteral("Globex"));
    EXPECT_EQ(listed.participant, QStringLiteral("Ann Lee"));
    ASSERT_EQ(listed.guests.size(), CustomerCall::kGuestLimit);
    EXPECT_EQ(listed.guests.back().email, QStringLiteral("ann@globex.com")) << "the customer is among the guests kept";
    EXPECT_EQ(listed.guestsLeftOut, 251 - CustomerCall::kGuestLimit);
    EXPECT_EQ(listed.title.size(), TextBound::kName);

    time->advance(2370);
    EXPECT_TRUE(offered.contains(key)) << offered.join(' ').toStdString();
}
