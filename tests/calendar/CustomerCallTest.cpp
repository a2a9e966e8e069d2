/*
 * Checks CustomerCall as a plain value: how one is built from calendar data or from an app that
 * was noticed, how its people become a short text, how two are compared and stored, and which one
 * counts as live. Two helpers build the calendar records, and callWith gets its participant text
 * from CustomerCall::who, so a change to that rule shows in these records too. The last test turns
 * to CalendarReader, whose shared instance is replaced by a fake within a scope and must come back
 * afterwards.
 */
#include "calendar/CalendarReader.h"
#include "calendar/CustomerCall.h"
#include "support/FakeCalendar.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace lumaret;
using Guest = CustomerCall::Guest;

namespace {

Guest guestNamed(const QString& name, bool outside)
{
    return Guest{name.toLower() + QStringLiteral("@example.com"), name, true, outside};
}

CustomerCall callWith(std::vector<Guest> guests, std::optional<QString> company = std::nullopt)
{
    CustomerCall call;
    // The key repeats the seconds of the start set below, 09:00 UTC on 2 March 2026, so the two
    // have to be changed together.
    call.key = QStringLiteral("evt-1|1772442000");
    call.title = QStringLiteral("Weekly sync");
    call.start = QDateTime::fromSecsSinceEpoch(1772442000, Qt::UTC);
    call.end = call.start.addSecs(1800);
    // This reads the guests before they are moved into the call below; after the move the list
    // would no longer hold them reliably.
    call.participant = CustomerCall::who(guests);
    call.company = company;
    call.guests = std::move(guests);
    call.series = QStringLiteral("evt-1");
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

// Fills the optionals and sets both flags, so that resetting or clearing one in the equality test
// is a real change. Two different guests are needed as well: swapping two equal ones would leave
// the record the same.
CustomerCall fullRecord()
{
    CustomerCall c = callWith({guestNamed("Ann", true), guestNamed("Bob", false)}, QStringLiteral("Acme"));
    c.ownCompany = QStringLiteral("Veltrana");
    c.goal = QStringLiteral("Agree on the pilot");
    c.app = QStringLiteral("us.zoom.xos");
    c.selfName = QStringLiteral("Me");
    c.isCustomer = true;
    c.repeats = true;
    c.notes = QStringLiteral("Agenda");
    c.goalNote = QStringLiteral("From the invite");
    c.goalSource = QStringLiteral("invite");
    return c;
}

} // namespace

// Only the key loses the 900 ms. The start still equals the full `since`, and the end is counted
// from that same instant, 3600 seconds on.
TEST(CustomerCall, DetectedCallDropsTheFractionOfItsStartAndLastsAnHour)
{
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(1772442000900LL, Qt::UTC);
    const CustomerCall call = CustomerCall::detected(QStringLiteral("us.zoom.xos"), since);

    EXPECT_EQ(call.key, QStringLiteral("mic|us.zoom.xos|1772442000"));
    EXPECT_EQ(call.title, QString());
    EXPECT_EQ(call.start, since);
    EXPECT_EQ(call.end, since.addSecs(3600));
    EXPECT_EQ(call.participant, QString());
    EXPECT_FALSE(call.company || call.ownCompany || call.goal || call.selfName || call.notes
                 || call.goalNote || call.goalSource);
    EXPECT_EQ(call.app, QStringLiteral("us.zoom.xos"));
    EXPECT_TRUE(call.guests.empty());
    EXPECT_TRUE(call.isCustomer);
    EXPECT_EQ(call.series, QString());
    EXPECT_FALSE(call.repeats);
    EXPECT_EQ(call.customerSource, QStringLiteral("rule"));
    EXPECT_EQ(call.calendar, QStringLiteral("mac"));
}

// Rounding down would turn -999 ms into -1 and -1500 ms into -2; truncation gives 0 and -1. The
// consequence is that -999 ms and 999 ms share the key "id|0".
TEST(CustomerCall, KeySecondsAreTruncatedTowardZeroAlsoBefore1970)
{
    struct Case {
        qint64 msecs;
        QString key;
    } cases[] = {
        {0, QStringLiteral("id|0")},
        {999, QStringLiteral("id|0")},
        {-999, QStringLiteral("id|0")}, // toward zero, not down
        {-1000, QStringLiteral("id|-1")},
        {-1500, QStringLiteral("id|-1")},
        {-86400000LL * 365, QStringLiteral("id|-31536000")},
        {1772442000900LL, QStringLiteral("id|1772442000")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomerCall::meetingKey(QStringLiteral("id"), QDateTime::fromMSecsSinceEpoch(c.msecs, Qt::UTC)),
                  c.key)
            << c.msecs;
    // The start is read back from the text after the last "|".
    const QString key = CustomerCall::detected(QStringLiteral("a.b"), QDateTime::fromSecsSinceEpoch(-5, Qt::UTC)).key;
    EXPECT_EQ(key, QStringLiteral("mic|a.b|-5"));
    EXPECT_EQ(key.section(QLatin1Char('|'), -1), QStringLiteral("-5"));
}

// One outside guest is enough to leave out the colleagues, and the names keep the order of the
// guest list.
TEST(CustomerCall, WhoNamesOutsideGuestsElseEveryone)
{
    EXPECT_EQ(CustomerCall::who({}), QString());
    EXPECT_EQ(CustomerCall::who({guestNamed("Ann", false), guestNamed("Bob", false)}), QStringLiteral("Ann, Bob"));
    EXPECT_EQ(CustomerCall::who({guestNamed("Ann", false), guestNamed("Bob", true), guestNamed("Cy", true)}),
              QStringLiteral("Bob, Cy"));
}

TEST(CustomerCall, ShortKeepsTwoNamesAndCountsTheRest)
{
    EXPECT_EQ(CustomerCall::shortened(QStringLiteral("Ann, Bob")), QStringLiteral("Ann, Bob"));
    EXPECT_EQ(CustomerCall::shortened(QStringLiteral("Ann, Bob, Cy")), QStringLiteral("Ann, Bob +1"));
    EXPECT_EQ(CustomerCall::shortened(QStringLiteral("Ann, Bob, Cy, Dee")), QStringLiteral("Ann, Bob +2"));
    // Only ", " separates; other punctuation is part of a name.
    EXPECT_EQ(CustomerCall::shortened(QStringLiteral("Ann,Bob,Cy")), QStringLiteral("Ann,Bob,Cy"));
    EXPECT_EQ(CustomerCall::shortened(QString()), QString());
}

// The " +N" counts against the limit. "Anna Smith, Ben Jones +1" is exactly 24 characters and fits
// 24; at 20 it is too long, so one more name goes and "Anna Smith +2" remains. When even the first
// name with its count is too long, as with 25 characters against a limit of 10, the count is
// dropped and the text is cut, which may leave a space at the end.
TEST(CustomerCall, FittingDropsNamesFromTheEndThenCutsCharacters)
{
    struct Case {
        QString names;
        int limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("Anna Smith, Ben Jones, Carl Young"), 20, QStringLiteral("Anna Smith +2")},
        {QStringLiteral("Anna Smith, Ben Jones, Carl Young"), 33, QStringLiteral("Anna Smith, Ben Jones, Carl Young")},
        {QStringLiteral("Anna Smith, Ben Jones, Carl Young"), 24, QStringLiteral("Anna Smith, Ben Jones +1")},
        {QStringLiteral("Alexandra Konstantinou, Ben"), 10, QStringLiteral("Alexandra ")},
        {QStringLiteral("Alexandra Konstantinou"), 5, QStringLiteral("Alexa")},
        {QStringLiteral("Ann"), 0, QString()},
        {QString(), 0, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomerCall::fitting(c.names, c.limit), c.expected) << c.names.toStdString() << " " << c.limit;
}

TEST(CustomerCall, FittingCountsUserPerceivedCharacters)
{
    // "é" as e + combining acute and a family emoji of seven code points are one character each.
    const QString combined = QStringLiteral("Rene\u0301e");
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    EXPECT_EQ(CustomerCall::fitting(combined, 5), combined);
    // A cut by QChar would stop after the bare "e" and lose its accent; counted by character, the
    // accent stays with its letter.
    EXPECT_EQ(CustomerCall::fitting(combined, 4), QStringLiteral("Rene\u0301"));
    EXPECT_EQ(CustomerCall::fitting(family + QStringLiteral("ab"), 3), family + QStringLiteral("ab"));
    EXPECT_EQ(CustomerCall::fitting(family + QStringLiteral("ab"), 1), family);
    // The family counts as one and " +2" as three, which just fills the limit of 4.
    EXPECT_EQ(CustomerCall::fitting(family + QStringLiteral(", Bob, Cy"), 4), family + QStringLiteral(" +2"));
}

TEST(CustomerCall, PeopleShowsTwoNamesTheCountAndTheCompany)
{
    EXPECT_EQ(callWith({guestNamed("A", true), guestNamed("B", true), guestNamed("C", true), guestNamed("D", true)},
                      QStringLiteral("Acme")).people(),
              QStringLiteral("A, B +2 (Acme)"));
    EXPECT_EQ(callWith({guestNamed("Ann", true), guestNamed("Bob", true), guestNamed("Cy", true)}, QStringLiteral("Acme")).people(),
              QStringLiteral("Ann, Bob +1 (Acme)"));
    EXPECT_EQ(callWith({guestNamed("Ann", false), guestNamed("Bob", false)}).people(), QStringLiteral("Ann, Bob"));
    // Ann is outside, so "Me" is left out by the same rule that who follows.
    EXPECT_EQ(callWith({guestNamed("Me", false), guestNamed("Ann", true)}).people(), QStringLiteral("Ann"));

    // Without guests the text comes from label(), which puts the company after a comma instead of
    // in brackets. The participant is set by hand because callWith derives an empty one from an
    // empty list.
    CustomerCall noGuests = callWith({}, QStringLiteral("Acme"));
    noGuests.participant = QStringLiteral("Ann, Bob, Cy");
    EXPECT_EQ(noGuests.people(), noGuests.label());
    const CustomerCall noticed = CustomerCall::detected(QStringLiteral("us.zoom.xos"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(noticed.people(), QStringLiteral("Call in Zoom"));
}

TEST(CustomerCall, LabelOfNoticedAndCalendarCalls)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(CustomerCall::detected(QStringLiteral("us.zoom.xos"), now).label(), QStringLiteral("Call in Zoom"));
    EXPECT_EQ(CustomerCall::detected(QStringLiteral("com.google.Chrome"), now).label(), QStringLiteral("Call in Chrome"));
    // An app id without a known name is shown as it is.
    EXPECT_EQ(CustomerCall::detected(QStringLiteral("linux.jitsi"), now).label(), QStringLiteral("Call in linux.jitsi"));

    CustomerCall call = callWith({}, QStringLiteral("Acme"));
    call.participant = QStringLiteral("Ann, Bob, Cy");
    EXPECT_EQ(call.label(), QStringLiteral("Ann, Bob +1, Acme"));
    call.company.reset();
    EXPECT_EQ(call.label(), QStringLiteral("Ann, Bob +1"));
    // A participant wins over the app.
    call.app = QStringLiteral("us.zoom.xos");
    EXPECT_EQ(call.label(), QStringLiteral("Ann, Bob +1"));
}

// Each entry changes one thing in a copy of the full record, so a field left out of the comparison
// fails under its own name. The start moves by a single millisecond, which the key would not show:
// equality is finer than the key.
TEST(CustomerCall, EqualOnlyWhenAllNineteenFieldsAre)
{
    const CustomerCall base = fullRecord();
    EXPECT_EQ(base, fullRecord());

    const std::vector<std::pair<const char*, std::function<void(CustomerCall&)>>> changes = {
        {"key", [](CustomerCall& c) { c.key += QLatin1Char('x'); }},
        {"title", [](CustomerCall& c) { c.title += QLatin1Char('x'); }},
        {"start", [](CustomerCall& c) { c.start = c.start.addMSecs(1); }},
        {"end", [](CustomerCall& c) { c.end = c.end.addSecs(1); }},
        {"participant", [](CustomerCall& c) { c.participant += QLatin1Char('x'); }},
        {"company", [](CustomerCall& c) { c.company.reset(); }},
        {"ownCompany", [](CustomerCall& c) { c.ownCompany = QStringLiteral("Other"); }},
        {"goal", [](CustomerCall& c) { c.goal.reset(); }},
        {"app", [](CustomerCall& c) { c.app.reset(); }},
        {"guests", [](CustomerCall& c) { c.guests.pop_back(); }},
        {"guest order", [](CustomerCall& c) { std::swap(c.guests[0], c.guests[1]); }},
        {"guest email", [](CustomerCall& c) { c.guests[0].email += QLatin1Char('x'); }},
        {"guest name", [](CustomerCall& c) { c.guests[0].name += QLatin1Char('x'); }},
        {"guest named", [](CustomerCall& c) { c.guests[0].named = !c.guests[0].named; }},
        {"guest outside", [](CustomerCall& c) { c.guests[0].outside = !c.guests[0].outside; }},
        {"selfName", [](CustomerCall& c) { c.selfName.reset(); }},
        {"isCustomer", [](CustomerCall& c) { c.isCustomer = false; }},
        {"series", [](CustomerCall& c) { c.series += QLatin1Char('x'); }},
        {"repeats", [](CustomerCall& c) { c.repeats = false; }},
        {"notes", [](CustomerCall& c) { c.notes = QString(); }},
        {"goalNote", [](CustomerCall& c) { c.goalNote = QStringLiteral("Typed by you"); }},
        {"goalSource", [](CustomerCall& c) { c.goalSource = QStringLiteral("user"); }},
        {"customerSource", [](CustomerCall& c) { c.customerSource = QStringLiteral("user"); }},
        {"calendar", [](CustomerCall& c) { c.calendar = QStringLiteral("google"); }},
    };
    for (const auto& [field, change] : changes) {
        // A fresh copy for each change keeps an earlier change from hiding a field that is not
        // compared.
        CustomerCall other = base;
        change(other);
        EXPECT_FALSE(other == base) << field;
    }
    // An absent optional and an empty text differ.
    CustomerCall emptyNotes = base;
    emptyNotes.notes = QString();
    CustomerCall noNotes = base;
    noNotes.notes.reset();
    EXPECT_NE(emptyNotes, noNotes);
}

TEST(CustomerCall, StoredFormKeepsEveryField)
{
    const CustomerCall call = fullRecord();
    const QByteArray text = Plain::encode(call);
    EXPECT_EQ(Plain::decode<CustomerCall>(text), call);
    // The round trip alone would still pass if a field were renamed on both sides; looking into
    // the text pins the stored name.
    EXPECT_TRUE(text.contains("\"goalNote\":\"From the invite\""));
}

TEST(CustomerCall, LiveCallIsTheMeetingNowElseTheAppNoticedLast)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1772442000, Qt::UTC);
    const CustomerCall meetingNow = callWith({guestNamed("Ann", true)});

    EXPECT_EQ(CustomerCall::live({}, std::nullopt), std::nullopt);
    // A meeting in the calendar is not live by itself; some app has to have been noticed too.
    EXPECT_EQ(CustomerCall::live({}, meetingNow), std::nullopt);

    const std::map<QString, QDateTime> apps{{QStringLiteral("us.zoom.xos"), t0.addSecs(30)},
                                            {QStringLiteral("com.google.Chrome"), t0}};
    // Zoom was noticed 30 seconds after Chrome and wins, and its own time becomes the start of the
    // call.
    EXPECT_EQ(CustomerCall::live(apps, std::nullopt), CustomerCall::detected(QStringLiteral("us.zoom.xos"), t0.addSecs(30)));
    EXPECT_EQ(CustomerCall::live(apps, meetingNow), meetingNow);

    const std::map<QString, QDateTime> tie{{QStringLiteral("com.google.Chrome"), t0},
                                           {QStringLiteral("us.zoom.xos"), t0},
                                           {QStringLiteral("com.microsoft.teams2"), t0}};
    // With equal times the id that sorts last in the map is taken, so the answer does not depend
    // on the order in which the apps were added.
    EXPECT_EQ(CustomerCall::live(tie, std::nullopt)->app, QStringLiteral("us.zoom.xos"));
}

TEST(CalendarReader, KnowsNoMeetingsUntilACalendarIsInstalled)
{
    // Kept as a reference so that its address can be compared once the fake is gone.
    CalendarReader& none = CalendarReader::shared();
    EXPECT_TRUE(none.upcoming().empty());
    EXPECT_TRUE(none.ended().empty());
    EXPECT_TRUE(none.meetingsAround(QStringLiteral("Ann")).empty());

    {
        lumaret::testing::ScopedFakeCalendar calendar;
        EXPECT_EQ(&CalendarReader::shared(), &*calendar);
        calendar->around[QStringLiteral("Ann")] = {callWith({guestNamed("Ann", true)})};
        // The spy listens to the instance that is shared at this moment, so it has to be made
        // after the fake is installed and before anything is published.
        QSignalSpy changed(&CalendarReader::shared(), &CalendarReader::listsChanged);
        calendar->publish({callWith({guestNamed("Bob", true)})}, {});
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(CalendarReader::shared().upcoming().size(), 1u);
        EXPECT_EQ(CalendarReader::shared().meetingsAround(QStringLiteral("Ann")).size(), 1u);
        // The fake notes each name it is asked for, which shows that the lookup went through to
        // it, and just once.
        EXPECT_EQ(calendar->asked, QStringList{QStringLiteral("Ann")});
    }
    EXPECT_EQ(&CalendarReader::shared(), &none);
}
