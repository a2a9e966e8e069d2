// The calendar store over a private Evolution Data Server: real registry, real calendar
// backend, events written by a second client as another program would.
#include <libecal/libecal.h>

#include "calendar/CalendarWatcher.h"
#include "calendar/EdsWriter.h"
#include "calendar/PrivateEds.h"
#include "platform/Defaults.h"
#include "platform/EdsCalendarStore.h"
#include "support/FakeTime.h"
#include "support/ScopedTimeZone.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>

using namespace lumaret;
using lumaret::testing::EdsWriter;
using lumaret::testing::PrivateEds;
using lumaret::testing::Stopped;
using lumaret::testing::ScopedFakeTime;

namespace {

// The window covers March 2026 in UTC, the month of the ordinary events below. The clock-change
// events lie in 2027 and so never appear in a read of this window.
const QDateTime windowStart(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime windowEnd(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC);

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

// COUNT=3 gives 2, 9 and 16 March at 15:00 UTC. Jane has no CUTYPE and an address in mixed case,
// while the organizer has the address of the account the server is set up with; the tests rely on
// each of these.
const char* const weekly = "BEGIN:VEVENT\r\n"
                           "UID:weekly-review\r\n"
                           "DTSTAMP:20260301T000000Z\r\n"
                           "DTSTART:20260302T150000Z\r\n"
                           "DTEND:20260302T153000Z\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=3\r\n"
                           "SUMMARY:Acme | Security review\r\n"
                           "ORGANIZER;CN=Me:mailto:me@acme.com\r\n"
                           "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:mailto:me@acme.com\r\n"
                           "ATTENDEE;CN=Jane Doe;PARTSTAT=NEEDS-ACTION:mailto:Jane@Globex.com\r\n"
                           "END:VEVENT\r\n";

// Berlin is one hour ahead of UTC on 5 March, so the meeting runs from 09:00 to 10:00 UTC. The
// room is an attendee like the people and differs from them by its CUTYPE, and there is
// deliberately no ORGANIZER line.
const char* const withRoom = "BEGIN:VEVENT\r\n"
                             "UID:room-meeting\r\n"
                             "DTSTAMP:20260301T000000Z\r\n"
                             "DTSTART;TZID=Europe/Berlin:20260305T100000\r\n"
                             "DTEND;TZID=Europe/Berlin:20260305T110000\r\n"
                             "SUMMARY:Pricing\r\n"
                             "DESCRIPTION:Agenda: Review the pricing proposal\r\n"
                             "ATTENDEE;CN=Me;PARTSTAT=TENTATIVE:mailto:me@acme.com\r\n"
                             "ATTENDEE;CN=Board Room;CUTYPE=ROOM:mailto:board@rooms.acme.com\r\n"
                             "ATTENDEE;CN=Bob;CUTYPE=INDIVIDUAL;PARTSTAT=ACCEPTED:mailto:bob@initech.com\r\n"
                             "END:VEVENT\r\n";

// Another person has accepted, so when this event gives no customer call, the reason is the user's
// own refusal and not a lack of guests.
const char* const declined = "BEGIN:VEVENT\r\n"
                             "UID:declined-meeting\r\n"
                             "DTSTAMP:20260301T000000Z\r\n"
                             "DTSTART:20260306T120000Z\r\n"
                             "DTEND:20260306T130000Z\r\n"
                             "SUMMARY:Declined\r\n"
                             "ATTENDEE;PARTSTAT=DECLINED:mailto:me@acme.com\r\n"
                             "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@globex.com\r\n"
                             "END:VEVENT\r\n";

// The end date of an all-day event is exclusive, so this one covers 4 March alone. It has an
// outside guest, which leaves the missing time of day as the reason it is no meeting.
const char* const allDay = "BEGIN:VEVENT\r\n"
                           "UID:offsite\r\n"
                           "DTSTAMP:20260301T000000Z\r\n"
                           "DTSTART;VALUE=DATE:20260304\r\n"
                           "DTEND;VALUE=DATE:20260305\r\n"
                           "SUMMARY:Offsite\r\n"
                           "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@acme.com\r\n"
                           "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@globex.com\r\n"
                           "END:VEVENT\r\n";

// This one is not seeded with the others; a test writes it while a store is watching. It has no
// attendees, so it cannot become a customer call, and no test here removes it from the server
// again.
const char* const later = "BEGIN:VEVENT\r\n"
                          "UID:added-later\r\n"
                          "DTSTAMP:20260301T000000Z\r\n"
                          "DTSTART:20260320T090000Z\r\n"
                          "DTEND:20260320T093000Z\r\n"
                          "SUMMARY:Added later\r\n"
                          "END:VEVENT\r\n";

// A calendar file as another program may leave it: an event without a start, one whose start
// is not a time, bytes that are not UTF-8, and one plain event.
const char* const oddFile = "BEGIN:VCALENDAR\r\n"
                            "VERSION:2.0\r\n"
                            "PRODID:-//Lumaret tests//EN\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:no-start\r\n"
                            "DTSTAMP:20260301T000000Z\r\n"
                            "SUMMARY:No start\r\n"
                            "ATTENDEE:mailto:me@acme.com\r\n"
                            "ATTENDEE:mailto:ann@globex.com\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:garbage-start\r\n"
                            "DTSTAMP:20260301T000000Z\r\n"
                            "DTSTART:not-a-time\r\n"
                            "SUMMARY:Garbage start\r\n"
                            "ATTENDEE:mailto:me@acme.com\r\n"
                            "ATTENDEE:mailto:ann@globex.com\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:bad-bytes\r\n"
                            "DTSTAMP:20260301T000000Z\r\n"
                            "DTSTART:20260310T100000Z\r\n"
                            "DTEND:20260310T110000Z\r\n"
                            "SUMMARY:Bad \xff\xfe bytes\r\n"
                            "DESCRIPTION:<p>Agenda: Review the pricing &amp; <b>packaging</b></p>\r\n"
                            "ATTENDEE;CN=\xc3:mailto:me@acme.com\r\n"
                            "ATTENDEE:mailto:ann@globex.com\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:fine\r\n"
                            "DTSTAMP:20260301T000000Z\r\n"
                            "DTSTART:20260311T100000Z\r\n"
                            "DTEND:20260311T110000Z\r\n"
                            "SUMMARY:Fine\r\n"
                            "ATTENDEE:mailto:me@acme.com\r\n"
                            "ATTENDEE:mailto:ann@globex.com\r\n"
                            "END:VEVENT\r\n"
                            "END:VCALENDAR\r\n";

// Times without a zone, and times the clocks skip or pass twice, around the 2027 changes: New
// York goes forward at 02:00 on 14 March and back at 02:00 on 7 November; Lord Howe Island, half
// an hour either way, forward at 02:00 on 3 October and back at 02:00 on 4 April.
QByteArray timed(const char* uid, const char* start, const char* end)
{
    // The start and end bring their own separator, because parameters stand between the property
    // name and the value: ":20270314T150000" for a time without a zone,
    // ";TZID=America/New_York:20270314T023000" for one with a zone.
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART" + start
        + "\r\nDTEND" + end + "\r\nSUMMARY:Edge\r\nEND:VEVENT\r\n";
}
// The entries without a TZID have no fixed instant: the same stored text is read once per process
// zone by the test, and each zone gives another UTC time. The zoned pair repeats the New York
// cases with the zone named in the event.
const QByteArray edgeTimes[] = {
    timed("floating", ":20270314T150000", ":20270314T153000"),
    timed("floating-skipped", ":20270314T023000", ":20270314T030000"),
    timed("floating-repeated", ":20271107T013000", ":20271107T020000"),
    timed("zoned-skipped", ";TZID=America/New_York:20270314T023000", ";TZID=America/New_York:20270314T030000"),
    timed("zoned-repeated", ";TZID=America/New_York:20271107T013000", ";TZID=America/New_York:20271107T020000"),
    timed("half-hour-skipped", ":20271003T021500", ":20271003T030000"),
    timed("half-hour-repeated", ":20270404T014500", ":20270404T021500"),
};

// The server, the writer and the seeded events are shared by the whole suite, while every test
// gets its own store, grant folder and fake clock. What a test writes to the server is therefore
// seen by the tests after it, so a test has to undo its change or, like the one that adds an
// event, leave something the others do not count.
class EdsCalendarStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PrivateEds::Calendar odd{QStringLiteral("odd"), QStringLiteral("Imported")};
        // The contents go in before the server starts, as a file it finds there, because the
        // writer adds its events to the other calendar.
        odd.contents = oddFile;
        eds = new PrivateEds({{QStringLiteral("work"), QStringLiteral("Work")}, odd},
                             {{QStringLiteral("me"), QStringLiteral("me@acme.com")}});
        // When the server did not start, the writer stays null; SetUp has to look at running()
        // before it touches the writer.
        if (!eds->running())
            return;
        // The writer is given a calendar id and no bus address, so the process has to be pointed
        // at the private server first.
        eds->useForThisProcess();
        writer = new EdsWriter(QStringLiteral("work"));
        if (!writer->ok())
            return;
        // create() stands on the left of && so that it still runs after an earlier event has
        // failed; the other way round, the first failure would skip all the rest.
        for (const char* event : {weekly, withRoom, declined, allDay})
            seeded = writer->create(event) && seeded;
        for (const QByteArray& event : edgeTimes)
            seeded = writer->create(event.constData()) && seeded;
    }
    static void TearDownTestSuite()
    {
        // The writer is a client of the server and goes first. When the server never started it is
        // null, and deleting null does nothing.
        delete writer;
        writer = nullptr;
        delete eds;
        eds = nullptr;
    }

    // The order matters. A machine where the private server cannot start skips the test, and only
    // after that may the writer be used; a server that runs but did not take the events is a
    // failure, not a skip.
    void SetUp() override
    {
        if (!eds->running())
            GTEST_SKIP() << eds->error().toStdString();
        ASSERT_TRUE(writer->ok()) << writer->error().toStdString();
        ASSERT_TRUE(seeded) << writer->error().toStdString();
        grant = std::make_unique<QTemporaryDir>();
        store = std::make_unique<EdsCalendarStore>(grant->filePath(QStringLiteral("calendar-access")));
    }

    void grantAccess()
    {
        // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes
        // on.
        ASSERT_TRUE(QCoro::waitFor(store->requestAccess()));
        ASSERT_EQ(store->authorization(), CalendarStore::Authorization::fullAccess);
    }

    // Looks until a look starts no read (what one read finds may ask for another), and
    // answers from the last read.
    template <class Look>
    auto settled(Look look)
    {
        // The first look usually starts a read and answers from what was known before, so its
        // result is thrown away. The wait runs the event loop until that read is over, then the
        // next look shows whether another one began. Five rounds bound the loop, and the last look
        // outside it gives the answer.
        for (int looks = 0; looks < 5; ++looks) {
            look();
            if (!store->reading())
                break;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !store->reading(); }, 30000));
        }
        return look();
    }
    std::vector<CalendarEvent> read(const QDateTime& from, const QDateTime& to, const QString& calendar)
    {
        return settled([&] { return store->events(from, to, {calendar}); });
    }

    // Filters by the external identifier, which the occurrences of a series share; the event
    // identifier differs from one occurrence to the next and would not find them together.
    std::vector<CalendarEvent> eventsOf(const QString& uid)
    {
        std::vector<CalendarEvent> result;
        for (const CalendarEvent& event : read(windowStart, windowEnd, QStringLiteral("work")))
            if (event.externalIdentifier == uid)
                result.push_back(event);
        return result;
    }

    static inline PrivateEds* eds = nullptr;
    static inline EdsWriter* writer = nullptr;
    // It stays true when the writer could not be made, since nothing was tried; SetUp therefore
    // checks the writer itself first.
    static inline bool seeded = true;
    // Reads time out only when a test moves the clock.
    ScopedFakeTime time;
    std::unique_ptr<QTemporaryDir> grant;
    // Declared last and so destroyed first, while the grant folder and the fake clock still exist.
    std::unique_ptr<EdsCalendarStore> store;
};

// Gives null both for an event without an attendee list and for an address that is not on it. The
// pointer leads into the event's own list, so it is good only as long as that event lives and its
// list is unchanged.
const CalendarParticipant* attendee(const CalendarEvent& event, const QString& url)
{
    if (!event.attendees)
        return nullptr;
    auto found = std::find_if(event.attendees->begin(), event.attendees->end(),
                              [&](const CalendarParticipant& p) { return p.url.compare(url, Qt::CaseInsensitive) == 0; });
    return found == event.attendees->end() ? nullptr : &*found;
}

} // namespace

TEST_F(EdsCalendarStoreTest, AccessIsNotDeterminedUntilRequestedAndTheGrantIsKept)
{
    EXPECT_EQ(store->authorization(), CalendarStore::Authorization::notDetermined);
    EXPECT_TRUE(store->calendars().empty());
    EXPECT_TRUE(store->events(windowStart, windowEnd, {QStringLiteral("work")}).empty());

    grantAccess();

    // A second store on the same path has access without asking, so the grant lives in the file
    // and not in the first store's memory.
    EdsCalendarStore again(grant->filePath(QStringLiteral("calendar-access")));
    EXPECT_EQ(again.authorization(), CalendarStore::Authorization::fullAccess);
}

TEST_F(EdsCalendarStoreTest, CalendarsCarryTheirTypeAndAccount)
{
    grantAccess();
    const std::vector<StoreCalendar> calendars = settled([&] { return store->calendars(); });

    auto work = std::find_if(calendars.begin(), calendars.end(), [](const StoreCalendar& c) { return c.id == QLatin1String("work"); });
    ASSERT_NE(work, calendars.end());
    EXPECT_EQ(work->title, QStringLiteral("Work"));
    EXPECT_EQ(work->type, StoreCalendar::Type::local);
    EXPECT_EQ(work->sourceId, QStringLiteral("local-stub"));
    EXPECT_FALSE(work->sourceTitle.isEmpty());

    // This calendar is not among those the fixture asked for; it is looked up by title because the
    // test has no id of its own for it.
    auto birthdays = std::find_if(calendars.begin(), calendars.end(),
                                  [](const StoreCalendar& c) { return c.title == QLatin1String("Birthdays & Anniversaries"); });
    ASSERT_NE(birthdays, calendars.end());
    EXPECT_EQ(birthdays->type, StoreCalendar::Type::birthday);
}

TEST_F(EdsCalendarStoreTest, AWeeklyEventGivesOneOccurrencePerWeekOfOneSeries)
{
    grantAccess();
    const std::vector<CalendarEvent> occurrences = eventsOf(QStringLiteral("weekly-review"));
    ASSERT_EQ(occurrences.size(), 3u);

    QSet<QString> ids;
    for (size_t i = 0; i < occurrences.size(); ++i) {
        const CalendarEvent& event = occurrences[i];
        // The index counts weeks: 0, 1 and 2 give the 2nd, 9th and 16th.
        EXPECT_EQ(event.start, at(2 + 7 * int(i), 15));
        EXPECT_EQ(event.end, at(2 + 7 * int(i), 15, 30));
        EXPECT_TRUE(event.hasRecurrenceRules);
        EXPECT_FALSE(event.allDay);
        EXPECT_EQ(event.title, QStringLiteral("Acme | Security review"));
        ASSERT_TRUE(event.eventIdentifier);
        // Collected to show that the three occurrences have three different identifiers, although
        // they share one UID.
        ids.insert(*event.eventIdentifier);

        const CalendarParticipant* me = attendee(event, QStringLiteral("mailto:me@acme.com"));
        ASSERT_NE(me, nullptr);
        EXPECT_TRUE(me->isCurrentUser);
        EXPECT_EQ(me->type, CalendarParticipant::Type::person);
        EXPECT_EQ(me->status, CalendarParticipant::Status::accepted);
        const CalendarParticipant* jane = attendee(event, QStringLiteral("mailto:jane@globex.com"));
        ASSERT_NE(jane, nullptr);
        EXPECT_FALSE(jane->isCurrentUser);
        // Without a CUTYPE the type stays unknown and is not taken for a person, even though the
        // iCalendar default is an individual.
        EXPECT_EQ(jane->type, CalendarParticipant::Type::unknown);
        EXPECT_EQ(jane->status, CalendarParticipant::Status::pending);
        EXPECT_EQ(jane->name, QStringLiteral("Jane Doe"));
        ASSERT_TRUE(event.organizer);
        EXPECT_TRUE(event.organizer->isCurrentUser);
    }
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(EdsCalendarStoreTest, RoomsDeclinesAllDayEventsAndZonesAreReadAsTheyAre)
{
    grantAccess();

    const std::vector<CalendarEvent> room = eventsOf(QStringLiteral("room-meeting"));
    ASSERT_EQ(room.size(), 1u);
    EXPECT_FALSE(room[0].hasRecurrenceRules);
    // An event that does not repeat needs nothing to tell occurrences apart, so its identifier is
    // the bare UID.
    EXPECT_EQ(room[0].eventIdentifier, QStringLiteral("room-meeting"));
    EXPECT_EQ(room[0].start, at(5, 9)); // 10:00 in Berlin in winter
    EXPECT_EQ(room[0].end, at(5, 10));
    EXPECT_EQ(room[0].notes, QStringLiteral("Agenda: Review the pricing proposal"));
    EXPECT_FALSE(room[0].organizer);
    const CalendarParticipant* board = attendee(room[0], QStringLiteral("mailto:board@rooms.acme.com"));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->type, CalendarParticipant::Type::room);
    EXPECT_EQ(board->name, QStringLiteral("Board Room"));
    const CalendarParticipant* me = attendee(room[0], QStringLiteral("mailto:me@acme.com"));
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->status, CalendarParticipant::Status::tentative);

    const std::vector<CalendarEvent> no = eventsOf(QStringLiteral("declined-meeting"));
    // The store still hands out a declined event; leaving it out is up to the code that turns
    // events into customer calls.
    ASSERT_EQ(no.size(), 1u);
    const CalendarParticipant* decliner = attendee(no[0], QStringLiteral("mailto:me@acme.com"));
    ASSERT_NE(decliner, nullptr);
    EXPECT_TRUE(decliner->isCurrentUser);
    EXPECT_EQ(decliner->status, CalendarParticipant::Status::declined);

    const std::vector<CalendarEvent> offsite = eventsOf(QStringLiteral("offsite"));
    ASSERT_EQ(offsite.size(), 1u);
    EXPECT_TRUE(offsite[0].allDay);
}

// Floating times are read in the zone the process runs in (TZ), not the machine's; a time the
// clocks skip is read with the offset from before the skip, one they pass twice is the first.
TEST_F(EdsCalendarStoreTest, FloatingSkippedAndRepeatedTimesAreReadAsTheStandardSays)
{
    const auto utc = [](int year, int month, int day, int hour, int minute) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    };
    struct Case {
        const char* zone;
        const char* uid;
        QDateTime start;
        QDateTime end;
    };
    // In New York, 02:30 on 14 March does not exist; read at the winter offset of five hours it is
    // 07:30 UTC. The end, 03:00 in summer time, would be 07:00 UTC, so 08:00 is expected, which
    // keeps the half hour. On 7 November 01:30 comes twice, and the first, in summer time, is
    // 05:30 UTC. The end at 02:00 is already winter time, 07:00 UTC, so the event really lasts 90
    // minutes.
    const std::vector<Case> cases = {
        {"America/New_York", "floating", utc(2027, 3, 14, 19, 0), utc(2027, 3, 14, 19, 30)},
        // 02:30 is 03:30 of summer time; the end, 03:00 of summer time, would come before it.
        {"America/New_York", "floating-skipped", utc(2027, 3, 14, 7, 30), utc(2027, 3, 14, 8, 0)},
        {"America/New_York", "floating-repeated", utc(2027, 11, 7, 5, 30), utc(2027, 11, 7, 7, 0)},
        {"America/New_York", "zoned-skipped", utc(2027, 3, 14, 7, 30), utc(2027, 3, 14, 8, 0)},
        {"America/New_York", "zoned-repeated", utc(2027, 11, 7, 5, 30), utc(2027, 11, 7, 7, 0)},
        {"Asia/Kathmandu", "floating", utc(2027, 3, 14, 9, 15), utc(2027, 3, 14, 9, 45)},
        // A zone's own time does not follow the process's.
        {"Asia/Kathmandu", "zoned-skipped", utc(2027, 3, 14, 7, 30), utc(2027, 3, 14, 8, 0)},
        {"Australia/Lord_Howe", "floating", utc(2027, 3, 14, 4, 0), utc(2027, 3, 14, 4, 30)},
        {"Australia/Lord_Howe", "half-hour-skipped", utc(2027, 10, 2, 15, 45), utc(2027, 10, 2, 16, 0)},
        {"Australia/Lord_Howe", "half-hour-repeated", utc(2027, 4, 3, 14, 45), utc(2027, 4, 3, 15, 45)},
    };
    const QString grantFile = grant->filePath(QStringLiteral("calendar-access"));
    // Asked once, through the fixture's store, to write the grant file; the stores made in the
    // loop find it there.
    grantAccess();
    // Lord Howe shows that the shift need not be an hour. 02:15 on 3 October is skipped and read
    // at +10:30, which is 15:45 UTC the day before; the end at 03:00 is summer time at +11:00,
    // 16:00 UTC, and needs no correction because it still follows the start. On 4 April the first
    // 01:45 is at +11:00, 14:45 UTC, and the end at 02:15 is at +10:30, 15:45 UTC.
    for (const char* zone : {"America/New_York", "Asia/Kathmandu", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        // Must come before the new store is made, and ends with this round of the loop.
        lumaret::testing::ScopedTimeZone local(zone);
        // A store of its own, which opens the calendar in this zone.
        store = std::make_unique<EdsCalendarStore>(grantFile);
        // The whole of 2027 in UTC takes in all the clock changes of the three zones and none of
        // the events seeded for 2026.
        const std::vector<CalendarEvent> events = read(utc(2027, 1, 1, 0, 0), utc(2028, 1, 1, 0, 0), QStringLiteral("work"));
        for (const Case& c : cases) {
            if (qstrcmp(c.zone, zone) != 0)
                continue;
            SCOPED_TRACE(c.uid);
            const auto found = std::find_if(events.begin(), events.end(),
                                            [&](const CalendarEvent& e) { return e.externalIdentifier == c.uid; });
            ASSERT_NE(found, events.end());
            EXPECT_EQ(found->start, c.start);
            EXPECT_EQ(found->end, c.end);
        }
    }
}

TEST_F(EdsCalendarStoreTest, EventsBecomeCustomerCallsThroughTheRealStore)
{
    grantAccess();
    // A calendar set to false in the selection is left out, so the guests in the imported file do
    // not add calls here.
    Defaults::shared().set(CalendarWatcher::kSelectionKey, QVariantMap{{QStringLiteral("odd"), false}});
    const std::vector<CustomerCall> calls = settled([&] { return CalendarWatcher(*store).macCalls(windowStart, windowEnd); });
    // The defaults are shared by the whole process. The key is removed before the first ASSERT,
    // which would otherwise end the test and leave the selection to the tests after it.
    Defaults::shared().remove(CalendarWatcher::kSelectionKey);

    // The weekly review three times, the meeting with a room once; the declined and the all-day
    // event are no meetings.
    ASSERT_EQ(calls.size(), 4u);
    const std::vector<QDateTime> weeklyStarts = {at(2, 15), at(9, 15), at(16, 15)};
    std::vector<CustomerCall> weekly;
    for (const CustomerCall& call : calls)
        if (call.series == QLatin1String("weekly-review"))
            weekly.push_back(call);
    ASSERT_EQ(weekly.size(), 3u);
    for (size_t i = 0; i < weekly.size(); ++i) {
        // The key carries the start of the occurrence, so the three meetings of one series have
        // three keys.
        EXPECT_EQ(weekly[i].key, QStringLiteral("weekly-review|%1").arg(weeklyStarts[i].toSecsSinceEpoch()));
        EXPECT_TRUE(weekly[i].repeats);
        EXPECT_TRUE(weekly[i].isCustomer);
        EXPECT_EQ(weekly[i].participant, QStringLiteral("Jane Doe"));
        // Globex appears only in the domain of Jane's address. Acme is the user's own domain and
        // also the first part of the title, and what follows the bar becomes the goal.
        EXPECT_EQ(weekly[i].company, QStringLiteral("Globex"));
        EXPECT_EQ(weekly[i].ownCompany, QStringLiteral("Acme"));
        EXPECT_EQ(weekly[i].goal, QStringLiteral("Security review"));
        EXPECT_EQ(weekly[i].selfName, QStringLiteral("Me"));
    }

    // Calls come in order of their start: 2, 5, 9 and 16 March, which puts the meeting with the
    // room second.
    const CustomerCall& room = calls[1];
    EXPECT_EQ(room.key, QStringLiteral("room-meeting|%1").arg(at(5, 9).toSecsSinceEpoch()));
    // Of the three attendees, the user and the room are no guests, which leaves Bob.
    ASSERT_EQ(room.guests.size(), 1u);
    EXPECT_EQ(room.guests[0].email, QStringLiteral("bob@initech.com"));
    EXPECT_EQ(room.goal, QStringLiteral("Review the pricing proposal"));
    EXPECT_FALSE(room.repeats);
}

TEST_F(EdsCalendarStoreTest, OddEventsCostOnlyThemselves)
{
    grantAccess();
    // The server drops the events without a usable start; bytes that are not text are replaced.
    const std::vector<CalendarEvent> events = read(windowStart, windowEnd, QStringLiteral("odd"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].externalIdentifier, QStringLiteral("bad-bytes"));
    // Each of the two bytes that are not UTF-8 becomes a replacement character of its own, and the
    // text around them is kept.
    EXPECT_EQ(events[0].title, QStringLiteral("Bad \uFFFD\uFFFD bytes"));
    EXPECT_EQ(events[1].externalIdentifier, QStringLiteral("fine"));

    Defaults::shared().set(CalendarWatcher::kSelectionKey, QVariantMap{{QStringLiteral("work"), false}});
    const std::vector<CustomerCall> calls = settled([&] { return CalendarWatcher(*store).macCalls(windowStart, windowEnd); });
    Defaults::shared().remove(CalendarWatcher::kSelectionKey);
    ASSERT_EQ(calls.size(), 2u);
    // The entity is decoded and the markup removed. The first of the two spaces stood after the
    // ampersand, the second takes the place of the opening bold tag.
    EXPECT_EQ(calls[0].goal, QStringLiteral("Review the pricing &  packaging"));
    EXPECT_EQ(calls[1].series, QStringLiteral("fine"));

    // A window reaching before 1970 reads from 1970 on; one that lies wholly before it reads nothing.
    const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(-100000000, Qt::UTC);
    // The start lies about three years before 1970, yet both events of March 2026 are found, so
    // the early start neither fails the read nor empties it.
    EXPECT_EQ(read(longAgo, windowEnd, QStringLiteral("odd")).size(), 2u);
    EXPECT_TRUE(read(longAgo, longAgo.addDays(1), QStringLiteral("odd")).empty());
}

TEST_F(EdsCalendarStoreTest, AnotherProgramsWriteTellsTheObservers)
{
    grantAccess();
    // Reading opens the calendar and starts watching it.
    const size_t before = read(windowStart, windowEnd, QStringLiteral("work")).size();
    int changes = 0;
    // Added after the first read has settled, so that read's own change is not taken for the one
    // the writer causes.
    store->addObserver([&] { ++changes; });

    ASSERT_TRUE(writer->create(later)) << writer->error().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    // Asked directly, without waiting for another read: once the observers have been told, the new
    // event has to be in the answer already.
    EXPECT_EQ(store->events(windowStart, windowEnd, {QStringLiteral("work")}).size(), before + 1);
}

TEST_F(EdsCalendarStoreTest, ACalendarSwitchedOffInTheRegistryIsGone)
{
    grantAccess();
    // The calendar is read while it is still on, so that there are opened events which the store
    // has to let go of.
    ASSERT_EQ(read(windowStart, windowEnd, QStringLiteral("odd")).size(), 2u);
    int changes = 0;
    store->addObserver([&] { ++changes; });

    ASSERT_TRUE(writer->setEnabled(QStringLiteral("odd"), false)) << writer->error().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    const std::vector<StoreCalendar> calendars = store->calendars();
    EXPECT_TRUE(std::none_of(calendars.begin(), calendars.end(), [](const StoreCalendar& c) { return c.id == QLatin1String("odd"); }));
    EXPECT_TRUE(store->events(windowStart, windowEnd, {QStringLiteral("odd")}).empty());

    // Set back before the calendar is switched on again; otherwise the wait below would end at
    // once on the count from switching it off. Switching it on also leaves the shared server as
    // the other tests expect it.
    changes = 0;
    ASSERT_TRUE(writer->setEnabled(QStringLiteral("odd"), true)) << writer->error().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    EXPECT_EQ(store->events(windowStart, windowEnd, {QStringLiteral("odd")}).size(), 2u);
}

// Sends one hand-over message from another thread and says whether the answer came within 1 s.
bool handOverAnswered(const QString& serverName)
{
    // A plain bool is enough: the client writes it before it ends, and it is read only after the
    // join.
    bool answered = false;
    std::atomic<bool> done = false;
    // The client needs its own thread because it blocks while it waits, and the answer comes from
    // the main thread, whose event loop runs in the wait below. On one thread the two would wait
    // for each other.
    std::thread client([&] {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(1000)) {
            socket.write("open\n");
            socket.flush();
            answered = socket.waitForReadyRead(1000) && socket.readAll() == "ok\n";
        }
        done = true;
    });
    // The client thread is joined either way; `answered` says whether it got its answer.
    (void)QTest::qWaitFor([&] { return done.load(); }, 5000);
    client.join();
    return answered;
}

TEST_F(EdsCalendarStoreTest, AHungCalendarServerNeitherFreezesTheProgramNorLosesTheMeetings)
{
    lumaret::testing::systemLog().clear();
    grantAccess();
    // This read is the measure for the rest of the test. It must not be empty, or an answer that
    // lost the meetings would compare equal to it.
    const std::vector<CalendarEvent> good = read(windowStart, windowEnd, QStringLiteral("work"));
    ASSERT_FALSE(good.empty());
    int changes = 0;
    store->addObserver([&] { ++changes; });

    // The program's hand-over: a local socket the main thread answers.
    QLocalServer handOver;
    // The process id in the name keeps test programs that run side by side from listening on the
    // same socket.
    ASSERT_TRUE(handOver.listen(QStringLiteral("lumaret-eds-hand-over-%1").arg(QCoreApplication::applicationPid())));
    QObject::connect(&handOver, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = handOver.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("ok\n");
        });
    });

    const std::vector<pid_t> servers = PrivateEds::calendarServers(eds->busAddress());
    ASSERT_FALSE(servers.empty());
    // The processes are halted, not ended: the connection stays open and calls simply get no
    // answer, which is harder to notice than a server that is gone.
    Stopped stopped(servers);

    // Half a minute on, a look reads again: it answers at once with the last good read, and
    // the main thread keeps serving while the server does not answer.
    time->advance(EdsCalendarStore::kFreshFor);
    EXPECT_EQ(store->events(windowStart, windowEnd, {QStringLiteral("work")}), good);
    EXPECT_TRUE(store->reading());
    EXPECT_TRUE(handOverAnswered(handOver.fullServerName()));
    // Checked again after the hand-over, to show that its answer came while the read was still
    // hanging and not because it had finished.
    EXPECT_TRUE(store->reading());

    // Ten seconds without an answer: that read has failed, the meetings read before stay.
    time->advance(EdsCalendarStore::kReadTimeout);
    // The registry is not stopped: a change it told of meanwhile (the tail of an earlier test's
    // switching a calendar off and on, when the machine is busy) starts the next read as the hung
    // one is given up. That one is given up in its turn; a read never abandoned would still be on.
    if (store->reading())
        time->advance(EdsCalendarStore::kReadTimeout);
    EXPECT_FALSE(store->reading());
    EXPECT_EQ(store->readFailure(), QStringLiteral("the calendar service did not answer in 10 s"));
    // The failure told the observers once. If a second read was given up above, it failed in the
    // same way and told them nothing new.
    EXPECT_EQ(changes, 1);
    // The next look tries again, and waits without the main thread.
    EXPECT_EQ(store->events(windowStart, windowEnd, {QStringLiteral("work")}), good);
    EXPECT_TRUE(store->reading());
    EXPECT_TRUE(handOverAnswered(handOver.fullServerName()));

    // The server goes on: the abandoned read's late answer is dropped, the read waiting since
    // is taken.
    stopped.resume();
    // This waits in real time while the fake clock stands still, so the read under way cannot
    // reach its timeout, however slow the machine is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->reading(); }, 30000));
    EXPECT_EQ(store->readFailure(), std::nullopt);
    EXPECT_EQ(store->events(windowStart, windowEnd, {QStringLiteral("work")}), good);
    // The second change is the recovery: the observers are told that reading works again, although
    // the meetings are the same as before.
    EXPECT_EQ(changes, 2);
    // One line for the whole outage, whether one read was given up or two; the log was cleared at
    // the start so that earlier tests do not count.
    const QStringList failures =
        lumaret::testing::systemLog().lines().filter(QStringLiteral("could not read the calendars on this computer"));
    EXPECT_EQ(failures, QStringList({QStringLiteral("could not read the calendars on this computer: "
                                                    "the calendar service did not answer in 10 s")}));
}
