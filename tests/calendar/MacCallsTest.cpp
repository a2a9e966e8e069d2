// This computer's calendar events as customer calls, over a scripted calendar store.
#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleCalendar.h"
#include "calendar/ManyGuests.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::signInAs;
using Type = CalendarParticipant::Type;
using Status = CalendarParticipant::Status;

namespace {

// A fixed start on a whole second in UTC, so that expected keys and sort orders do not depend on
// the clock or time zone of the machine.
const QDateTime nine(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The address goes in as a mailto link because that is the form from which the watcher reads an
// e-mail address. Without a name the watcher has to derive one from the address.
CalendarParticipant person(const QString& address, std::optional<QString> name = std::nullopt,
                           Status status = Status::accepted, Type type = Type::person)
{
    CalendarParticipant p;
    p.url = QStringLiteral("mailto:") + address;
    p.name = std::move(name);
    p.status = status;
    p.type = type;
    return p;
}

// The flag is what makes this attendee the user; the address then tells which domain counts as the
// user's own.
CalendarParticipant me(Status status = Status::accepted, const QString& address = QStringLiteral("me@acme.com"))
{
    CalendarParticipant p = person(address, QStringLiteral("Max Power"), status);
    p.isCurrentUser = true;
    return p;
}

// An hour-long event whose three identifiers all differ, so a test can tell from the resulting
// series which of them was used. Two events in one test need different ids unless they are meant
// to be the same meeting.
CalendarEvent event(std::vector<CalendarParticipant> attendees, const QString& id = QStringLiteral("evt-1"),
                    const QDateTime& start = nine)
{
    CalendarEvent e;
    e.calendarId = QStringLiteral("work");
    e.attendees = std::move(attendees);
    e.start = start;
    e.end = start.addSecs(3600);
    e.title = QStringLiteral("Pricing");
    e.externalIdentifier = id;
    e.eventIdentifier = id + QStringLiteral("/occurrence");
    e.calendarItemIdentifier = QStringLiteral("work/") + id;
    return e;
}

// The domain handed in as that of the signed-in account. It counts when the user's own entry on
// the event gives no usable domain.
const QString ownDomain = QStringLiteral("acme.com");

// Calls the conversion directly, without a store or a selection of calendars. The set holds the
// user's further addresses, which are not guests; passing no domain stands for an account that
// supplies none.
std::optional<CustomerCall> convert(const CalendarEvent& e, const QSet<QString>& mine = {},
                                    const std::optional<QString>& domain = ownDomain)
{
    return CalendarWatcher::customerCall(e, domain, mine);
}

// The id fills the first two fields, and the type decides whether the calendar is read when the
// user has made no choice.
StoreCalendar calendar(const QString& id, StoreCalendar::Type type = StoreCalendar::Type::local)
{
    return StoreCalendar{id, id, type, QStringLiteral("local-stub"), QStringLiteral("On This Computer")};
}

// The signed-in account and the Google account are shared by the whole process, so they are
// cleared on both sides of each test.
class MacCallsTest : public ::testing::Test {
protected:
    // Defaults are reset as well, because a calendar selection stored by an earlier test would
    // change which calendars are read.
    void SetUp() override
    {
        lumaret::testing::resetDefaults();
        signInAs(std::nullopt);
        GoogleCalendar::shared().setAccount(std::nullopt);
    }
    // Tests that run later in the same process must not inherit these accounts; stored defaults
    // are left to the next SetUp.
    void TearDown() override
    {
        signInAs(std::nullopt);
        GoogleCalendar::shared().setAccount(std::nullopt);
    }
};

} // namespace

// Each row changes one condition of an otherwise valid meeting and checks just whether a call
// results.
TEST_F(MacCallsTest, OnlyMeetingsOfTheUserWithOthersAreMeetings)
{
    struct Case {
        const char* what;
        CalendarEvent event;
        bool meeting;
        // Rows pass no value here to take the account's domain away as a fallback.
        std::optional<QString> domain = ownDomain;
    };
    CalendarEvent allDay = event({me(), person(QStringLiteral("ann@globex.com"))});
    allDay.allDay = true;
    CalendarEvent noList = event({});
    // No list at all is a separate case from an empty list, which is what event({}) creates.
    noList.attendees.reset();
    // Neither attendee is the user, so the meeting counts as the user's through the organizer
    // alone.
    CalendarEvent byOrganizer = event({person(QStringLiteral("ann@globex.com")), person(QStringLiteral("bob@globex.com"))});
    byOrganizer.organizer = me();
    CalendarEvent notMyOrganizer = byOrganizer;
    // The address stays the same, so the row shows that the flag decides who the user is, not the
    // address.
    notMyOrganizer.organizer->isCurrentUser = false;
    CalendarEvent noStart = event({me(), person(QStringLiteral("ann@globex.com"))});
    noStart.start.reset();
    CalendarParticipant meWithoutAddress = me();
    // Still marked as the user but without an address: the domain must come from the account, and
    // without one there is no call.
    meWithoutAddress.url.clear();

    // Of the answers tried, just declining removes the meeting; pending and tentative keep it. The
    // row with the board room has two attendees and so passes the count, but the room is no guest
    // and nobody is left to meet.
    const std::vector<Case> cases = {
        {"a meeting", event({me(), person(QStringLiteral("ann@globex.com"))}), true},
        {"all-day", allDay, false},
        {"no attendee list", noList, false},
        {"under two attendees", event({me()}), false},
        {"nobody is the user", event({person(QStringLiteral("ann@globex.com")), person(QStringLiteral("bob@globex.com"))}), false},
        {"the user only as organizer", byOrganizer, true},
        {"an organizer who is not the user", notMyOrganizer, false},
        {"declined by the user", event({me(Status::declined), person(QStringLiteral("ann@globex.com"))}), false},
        {"not answered yet", event({me(Status::pending), person(QStringLiteral("ann@globex.com"))}), true},
        {"tentative", event({me(Status::tentative), person(QStringLiteral("ann@globex.com"))}), true},
        {"the user's domain from the account", event({meWithoutAddress, person(QStringLiteral("ann@globex.com"))}), true},
        {"no domain for the user at all", event({meWithoutAddress, person(QStringLiteral("ann@globex.com"))}), false, std::nullopt},
        {"a user address without a dot and no account domain",
         event({me(Status::accepted, QStringLiteral("me@localhost")), person(QStringLiteral("ann@globex.com"))}), false, std::nullopt},
        {"no guest left", event({me(), person(QStringLiteral("board@rooms.acme.com"), QStringLiteral("Board"), Status::unknown, Type::room)}), false},
        {"no start", noStart, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.event, {}, c.domain).has_value(), c.meeting) << c.what;
}

// Twelve attendees go in and three guests come out, in the order of the list. The other nine each
// leave for a reason of their own.
TEST_F(MacCallsTest, GuestsAreTheOtherPeopleWithMailAddresses)
{
    CalendarParticipant upper = person(QStringLiteral("Ann.Lee@Globex.com"));
    // The scheme is matched in either case and the address is lowercased. The name is then built
    // from the part before the @, so "ann.lee" becomes "Ann Lee".
    upper.url = QStringLiteral("MAILTO:Ann.Lee@Globex.com");
    CalendarParticipant phone = person(QStringLiteral("x"));
    // A link with another scheme carries no e-mail address, so this attendee is dropped.
    phone.url = QStringLiteral("tel:+15551234");
    // Besides the user and the phone number, what falls away is the room, the resource, the group,
    // the address without an @, the domain without a dot, the sales inbox and the Google resource
    // address. The last is marked as a person, so its domain must give it away. An unknown type
    // stays a guest.
    const CalendarEvent e = event({
        me(),
        upper,
        person(QStringLiteral("colleague@acme.com"), QStringLiteral("Col League")),
        person(QStringLiteral("room@rooms.acme.com"), QStringLiteral("Room"), Status::unknown, Type::room),
        person(QStringLiteral("gear@acme.com"), QStringLiteral("Gear"), Status::unknown, Type::resource),
        person(QStringLiteral("team@globex.com"), QStringLiteral("Team"), Status::unknown, Type::group),
        person(QStringLiteral("unknown.kind@initech.com"), std::nullopt, Status::pending, Type::unknown),
        phone,
        person(QStringLiteral("nobody")),
        person(QStringLiteral("local@intranet")),
        person(QStringLiteral("c_abc123@resource.calendar.google.com"), QStringLiteral("Big Room")),
        person(QStringLiteral("sales@acme.com"), QStringLiteral("Sales inbox")),
    });
    // The sales inbox is dropped because it is passed here as one of the user's addresses;
    // otherwise it would count as a colleague.
    const auto call = convert(e, {QStringLiteral("sales@acme.com")});
    ASSERT_TRUE(call);

    ASSERT_EQ(call->guests.size(), 3u);
    EXPECT_EQ(call->guests[0], (CustomerCall::Guest{QStringLiteral("ann.lee@globex.com"), QStringLiteral("Ann Lee"), false, true}));
    EXPECT_EQ(call->guests[1], (CustomerCall::Guest{QStringLiteral("colleague@acme.com"), QStringLiteral("Col League"), true, false}));
    EXPECT_EQ(call->guests[2], (CustomerCall::Guest{QStringLiteral("unknown.kind@initech.com"), QStringLiteral("Unknown Kind"), false, true}));
    EXPECT_TRUE(call->isCustomer);
    // The colleague is a guest but is not named here, because with outside guests present the
    // participant text lists those alone.
    EXPECT_EQ(call->participant, QStringLiteral("Ann Lee, Unknown Kind"));
    // Two outside companies have one guest each, and the first in the list gives its name.
    EXPECT_EQ(call->company, QStringLiteral("Globex"));
    EXPECT_EQ(call->ownCompany, QStringLiteral("Acme"));
}

// An invitation of thousands: what the guests decide is decided over all of them, the outside ones
// are kept first, the names count every guest, and the cut is logged once per meeting.
TEST_F(MacCallsTest, AnInvitationWithThousandsOfGuestsDecidesOverAllAndKeepsTheOtherSide)
{
    // The number keeps the addresses distinct and shows up in the derived names: guest0 becomes
    // "Guest0".
    const auto guests = [](int count, const char* domain) {
        std::vector<CalendarParticipant> list;
        for (int i = 0; i < count; ++i)
            list.push_back(person(QStringLiteral("guest%1@%2").arg(i).arg(QLatin1String(domain))));
        return list;
    };
    // Takes the first list by value and appends to that copy. The order is kept, which matters
    // because the cases depend on who stands beyond the bound.
    const auto join = [](std::vector<CalendarParticipant> a, const std::vector<CalendarParticipant>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The bound counts guests and not attendees; the expected log lines below put it at 200.
    const int limit = int(CustomerCall::kGuestLimit);

    // The user, 250 colleagues, then one customer.
    lumaret::testing::systemLog().clear();
    // The customer is guest 251 of 251. Keeping the first 200 in list order would lose her and
    // make the meeting look internal.
    lumaret::testing::expectCustomerAfterColleagues(convert(event(join(
        join({me()}, guests(250, "acme.com")), {person(QStringLiteral("ann.lee@globex.com"), QStringLiteral("Ann Lee"))}))));

    // 5000 guests of one customer, the user last.
    lumaret::testing::expectThousandsCounted(convert(event(join(guests(5000, "globex.com"), {me()}), QStringLiteral("evt-2"))));

    // 5000 colleagues: no customer call, and every colleague counted.
    const auto inside = convert(event(join({me()}, guests(5000, "acme.com")), QStringLiteral("evt-3")));
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->isCustomer);
    EXPECT_EQ(inside->company, std::nullopt);
    // 4800 guests were left out, but all of them are colleagues, so none counts as outside.
    EXPECT_EQ(inside->outsideLeftOut, 0u);
    // Two names are written out and the other 5000 − 2 = 4998 are counted, including those that
    // were not kept.
    EXPECT_EQ(inside->label(), QStringLiteral("Guest0, Guest1 +4998"));

    // Read again (every few seconds): the cuts are not logged again.
    convert(event(join(guests(5000, "globex.com"), {me()}), QStringLiteral("evt-2")));
    // Four conversions with a cut give three lines. The two equal lines belong to evt-2 and evt-3;
    // the second reading of evt-2 adds none, so what was logged is remembered across conversions
    // by meeting.
    EXPECT_EQ(lumaret::testing::systemLog().lines(),
              (QStringList{QStringLiteral("calendar event: 251 guests sent, kept 200, dropped 51"),
                           QStringLiteral("calendar event: 5000 guests sent, kept 200, dropped 4800"),
                           QStringLiteral("calendar event: 5000 guests sent, kept 200, dropped 4800")}));

    // At the bound all stay, unlogged.
    lumaret::testing::systemLog().clear();
    // There are 201 attendees here, but the user is no guest, so exactly 200 guests remain and
    // nothing is cut.
    const auto atBound = convert(event(join(guests(limit, "globex.com"), {me()}), QStringLiteral("evt-4")));
    EXPECT_EQ(atBound->guests.size(), CustomerCall::kGuestLimit);
    EXPECT_EQ(atBound->guestsLeftOut, 0u);
    EXPECT_TRUE(lumaret::testing::systemLog().lines().isEmpty());
}

// The calendar server passes any length on: the texts of an event are held to the backend's bounds.
TEST_F(MacCallsTest, LongTextsOfTheCalendarAreHeldToTheirBounds)
{
    // About a million characters, far above the bounds, used for the guest's name, the title and
    // the notes alike.
    const QString huge(1024 * 1024, QChar('x'));
    CalendarEvent e = event({me(), person(QStringLiteral("ann@globex.com"), huge)});
    e.title = huge;
    e.notes = huge;
    const auto call = convert(e);
    ASSERT_TRUE(call);
    // The size equals the bound although the title ends in an ellipsis, so the ellipsis is counted
    // within the bound and not added to it.
    EXPECT_EQ(call->title.size(), TextBound::kName);
    EXPECT_EQ(call->notes->size(), TextBound::kNotes);
    EXPECT_EQ(call->guests.at(0).name.size(), TextBound::kName);
    EXPECT_TRUE(call->title.endsWith(kEllipsis));
}

// Sharing a domain makes a colleague, except at a personal mail provider, where the same domain
// says nothing about a common employer.
TEST_F(MacCallsTest, OutsideIsAnotherDomainOrTheSamePersonalMailDomain)
{
    struct Case {
        const char* what;
        QString mine;
        QString guest;
        bool outside;
    };
    // Domains are compared whole: eu.acme.com is not acme.com, so its guest is outside. With one
    // guest per row, that guest alone decides whether the call is a customer call.
    const std::vector<Case> cases = {
        {"another company", QStringLiteral("me@acme.com"), QStringLiteral("ann@globex.com"), true},
        {"a colleague", QStringLiteral("me@acme.com"), QStringLiteral("ann@acme.com"), false},
        {"a subdomain is another domain", QStringLiteral("me@acme.com"), QStringLiteral("ann@eu.acme.com"), true},
        {"the same personal mail", QStringLiteral("me@gmail.com"), QStringLiteral("friend@gmail.com"), true},
        {"personal mail of a company user", QStringLiteral("me@acme.com"), QStringLiteral("friend@gmail.com"), true},
    };
    for (const Case& c : cases) {
        // The account's domain remains acme.com in all rows; what varies is the address on the
        // user's own entry.
        const auto call = convert(event({me(Status::accepted, c.mine), person(c.guest)}));
        ASSERT_TRUE(call) << c.what;
        ASSERT_EQ(call->guests.size(), 1u) << c.what;
        EXPECT_EQ(call->guests[0].outside, c.outside) << c.what;
        EXPECT_EQ(call->isCustomer, c.outside) << c.what;
    }

    // An internal meeting: the colleague is the participant, no company.
    const auto internal = convert(event({me(), person(QStringLiteral("ann@acme.com"), QStringLiteral("Ann"))}));
    ASSERT_TRUE(internal);
    // With no outside guest to name, the participant falls back to the colleague.
    EXPECT_EQ(internal->participant, QStringLiteral("Ann"));
    EXPECT_EQ(internal->company, std::nullopt);
    // Personal mail names no company, for the guest or the user.
    const auto personal = convert(event({me(Status::accepted, QStringLiteral("me@gmail.com")), person(QStringLiteral("friend@gmail.com"))}));
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->company, std::nullopt);
    // The helper still passes acme.com as the account's domain. That no company results shows that
    // the address on the event takes precedence over the account.
    EXPECT_EQ(personal->ownCompany, std::nullopt);
}

TEST_F(MacCallsTest, TheRecordCarriesTheEventAndItsKeys)
{
    // The start lies 900 ms after the full second. The key must use the second that has begun, so
    // rounding to the nearest would give another key, while the start itself keeps its
    // milliseconds.
    CalendarEvent e = event({me(), person(QStringLiteral("ann@globex.com"), QStringLiteral("Ann"))}, QStringLiteral("uid-42"),
                            nine.addMSecs(900));
    e.notes = QStringLiteral("Agenda: Review the pricing proposal");
    e.hasRecurrenceRules = true;
    // Spaces and tabs around the user's own name are expected to be trimmed away.
    e.attendees->front().name = QStringLiteral(" Max Power\t");
    const auto call = convert(e);
    ASSERT_TRUE(call);
    // The key joins the series identifier and the start in seconds, which tells the occurrences of
    // a repeating meeting apart.
    EXPECT_EQ(call->key, QStringLiteral("uid-42|%1").arg(nine.toSecsSinceEpoch()));
    EXPECT_EQ(call->series, QStringLiteral("uid-42"));
    EXPECT_EQ(call->title, QStringLiteral("Pricing"));
    EXPECT_EQ(call->start, nine.addMSecs(900));
    EXPECT_EQ(call->end, nine.addMSecs(900).addSecs(3600));
    EXPECT_EQ(call->goal, QStringLiteral("Review the pricing proposal"));
    EXPECT_EQ(call->notes, e.notes);
    EXPECT_EQ(call->selfName, QStringLiteral("Max Power"));
    EXPECT_TRUE(call->repeats);
    // A fresh conversion leaves these three without a value, although a goal was found in the
    // notes.
    EXPECT_EQ(call->app, std::nullopt);
    EXPECT_EQ(call->goalNote, std::nullopt);
    EXPECT_EQ(call->goalSource, std::nullopt);
    EXPECT_EQ(call->customerSource, QStringLiteral("rule"));
    EXPECT_EQ(call->calendar, QStringLiteral("mac"));

    // Identifier fallbacks: the event's, then the item's; an empty one counts as none.
    e.externalIdentifier = QString();
    // The external identifier is present but empty here, and must be passed over like a missing
    // one. An empty series would otherwise be shared by unrelated events.
    EXPECT_EQ(convert(e)->series, QStringLiteral("uid-42/occurrence"));
    // With this one gone too, the calendar item's identifier is the last one left.
    e.eventIdentifier.reset();
    EXPECT_EQ(convert(e)->series, QStringLiteral("work/uid-42"));

    // No title, no end, a blank own name.
    e.title.reset();
    // Without an end the call is taken to last 30 minutes, the 1800 seconds expected below.
    e.end.reset();
    e.attendees->front().name = QStringLiteral(" ");
    const auto bare = convert(e);
    ASSERT_TRUE(bare);
    // A missing title becomes an empty text, whereas a blank own name becomes no value.
    EXPECT_EQ(bare->title, QString());
    EXPECT_EQ(bare->end, bare->start.addSecs(1800));
    EXPECT_EQ(bare->selfName, std::nullopt);
}

// The series identifier is the same for all three weeks, while the start in the key moves on by
// 604800 seconds from one week to the next.
TEST_F(MacCallsTest, OccurrencesOfASeriesShareTheSeriesNotTheKey)
{
    std::vector<CustomerCall> calls;
    for (int week = 0; week < 3; ++week)
        calls.push_back(*convert(event({me(), person(QStringLiteral("ann@globex.com"))}, QStringLiteral("weekly"), nine.addDays(7 * week))));
    EXPECT_EQ(calls[0].series, calls[1].series);
    EXPECT_EQ(calls[1].series, calls[2].series);
    EXPECT_NE(calls[0].key, calls[1].key);
    EXPECT_NE(calls[1].key, calls[2].key);
}

// A room is no guest, yet its name must still be known to the goal, or a line that merely says
// where and with whom would pass for a purpose.
TEST_F(MacCallsTest, RoomsAndTheUserLendTheirNamesToTheInviteGoal)
{
    CalendarEvent e = event({
        me(),
        person(QStringLiteral("harbor@rooms.acme.com"), QStringLiteral("Harbor Suite"), Status::unknown, Type::room),
        person(QStringLiteral("ann@globex.com"), QStringLiteral("Ann")),
    });
    // With a title present, the goal could fall back to it and hide what happens to the notes.
    e.title.reset();
    e.notes = QStringLiteral("Harbor Suite with Max Power");
    EXPECT_EQ(convert(e)->goal, std::nullopt);
    // Without those names the same line is a goal.
    e.notes = QStringLiteral("Harbour Suites with Maxine Powers");
    // The words differ slightly from the names of the room and the user, so they are not taken out
    // and the whole line stays.
    EXPECT_EQ(convert(e)->goal, QStringLiteral("Harbour Suites with Maxine Powers"));
}

// The static helpers are checked directly, since their odd inputs are hard to see through a whole
// event.
TEST_F(MacCallsTest, AddressAndNameHelpers)
{
    struct CompanyCase {
        QString domain;
        std::optional<QString> company;
    };
    // The company is the label before the ending. In acme.co.uk and uni.ac.jp the second-level
    // label is skipped as part of the ending, but co.uk has nothing in front of it, so "Co"
    // remains. Empty labels from stray dots are ignored, and a single label or a personal mail
    // domain gives no company.
    for (const CompanyCase& c : std::vector<CompanyCase>{
             {QStringLiteral("acme.com"), QStringLiteral("Acme")},
             {QStringLiteral("mail.acme.com"), QStringLiteral("Acme")},
             {QStringLiteral("acme.co.uk"), QStringLiteral("Acme")},
             {QStringLiteral("co.uk"), QStringLiteral("Co")},
             {QStringLiteral("uni.ac.jp"), QStringLiteral("Uni")},
             {QStringLiteral("initech.io"), QStringLiteral("Initech")},
             {QStringLiteral("localhost"), std::nullopt},
             {QStringLiteral("gmail.com"), std::nullopt},
             {QStringLiteral("..acme..com."), QStringLiteral("Acme")},
         })
        EXPECT_EQ(CalendarWatcher::company(c.domain), c.company) << c.domain.toStdString();
    // Pins the size of the list; adding or removing a personal mail domain means changing this
    // number too.
    EXPECT_EQ(CalendarWatcher::personalDomains().size(), 17);

    struct DomainCase {
        QString email;
        std::optional<QString> domain;
    };
    for (const DomainCase& c : std::vector<DomainCase>{
             {QStringLiteral("ann@Globex.COM"), QStringLiteral("globex.com")},
             {QStringLiteral("odd@name@acme.org"), QStringLiteral("acme.org")},
             {QStringLiteral("ann@localhost"), std::nullopt},
             {QStringLiteral("no-at.example.com"), std::nullopt},
         })
        EXPECT_EQ(CalendarWatcher::domain(c.email), c.domain) << c.email.toStdString();

    struct NameCase {
        std::optional<QString> name;
        QString email;
        QString expected;
    };
    // A blank name, or one that just repeats the address, counts as missing. The part before the @
    // is then split at dots, underscores and hyphens and capitalised, accented letters included.
    // When that part is empty the whole address is used, so "@acme.com" becomes "Acme Com".
    for (const NameCase& c : std::vector<NameCase>{
             {std::nullopt, QStringLiteral("jane.doe@acme.com"), QStringLiteral("Jane Doe")},
             {std::nullopt, QStringLiteral("j_smith-jones@acme.com"), QStringLiteral("J Smith Jones")},
             {QStringLiteral(" \t"), QStringLiteral("ann@acme.com"), QStringLiteral("Ann")},
             {QStringLiteral("ann@acme.com"), QStringLiteral("ann@acme.com"), QStringLiteral("Ann")},
             {QStringLiteral("  Ann Lee "), QStringLiteral("x@acme.com"), QStringLiteral("Ann Lee")},
             {std::nullopt, QStringLiteral("@acme.com"), QStringLiteral("Acme Com")},
             {std::nullopt, QStringLiteral("\u00e9lodie.martin@acme.fr"), QStringLiteral("\u00c9lodie Martin")},
         }) {
        CalendarParticipant p;
        p.name = c.name;
        EXPECT_EQ(CalendarWatcher::name(p, c.email), c.expected) << c.email.toStdString();
    }

    CalendarParticipant p = person(QStringLiteral("Ann@Globex.com"));
    EXPECT_EQ(CalendarWatcher::email(p), QStringLiteral("ann@globex.com"));
    p.url = QStringLiteral("mailto:nobody");
    // Having the mailto scheme is not enough without an @, and the next case shows that an @ is
    // not enough without the scheme.
    EXPECT_EQ(CalendarWatcher::email(p), std::nullopt);
    p.url = QStringLiteral("https://acme.com/@ann");
    EXPECT_EQ(CalendarWatcher::email(p), std::nullopt);
}

TEST_F(MacCallsTest, OwnAddressesAreTheAccountsThatAreAddresses)
{
    // Holds because SetUp has cleared both accounts.
    EXPECT_TRUE(CalendarWatcher::ownAddresses().isEmpty());
    signInAs(QStringLiteral(" Me@Acme.com\t"));
    GoogleCalendar::shared().setAccount(QStringLiteral("Sales@Acme.com"));
    // Both come out trimmed and lowercased, the form guest addresses take, so that the two can be
    // compared directly.
    EXPECT_EQ(CalendarWatcher::ownAddresses(), (QSet<QString>{QStringLiteral("me@acme.com"), QStringLiteral("sales@acme.com")}));

    // A label that is a name, and the Google account without an e-mail.
    signInAs(QStringLiteral("Grace"));
    GoogleCalendar::shared().setAccount(QStringLiteral("Google"));
    // Account labels are not necessarily addresses; taking "Grace" or "Google" as one would put
    // entries in the set that match no guest.
    EXPECT_TRUE(CalendarWatcher::ownAddresses().isEmpty());
}

// The whole path from the store to sorted calls: choosing calendars, reading the window,
// converting the events and ordering the result. The fake store records which calendars and which
// window it was asked for.
TEST_F(MacCallsTest, MacCallsReadTheSelectedCalendarsWithTheUsersAddresses)
{
    FakeCalendarStore store;
    // One calendar of each of four types. With no choice stored, the local and the remote one are
    // read, the subscription and the birthdays are not.
    store.calendarList = {calendar(QStringLiteral("work")), calendar(QStringLiteral("holidays"), StoreCalendar::Type::subscription),
                          calendar(QStringLiteral("birthdays"), StoreCalendar::Type::birthday),
                          calendar(QStringLiteral("team"), StoreCalendar::Type::remote)};
    // The user is not marked on this one; the signed-in account gives the domain, and the
    // Google account is not a guest.
    CalendarParticipant organizerMe = me();
    // Carries the user's address but not the flag, so just the signed-in account can keep this
    // entry from becoming a guest.
    CalendarParticipant unmarked = person(QStringLiteral("me@acme.com"));
    CalendarEvent later = event({person(QStringLiteral("ann@globex.com")), unmarked, person(QStringLiteral("sales@acme.com"))},
                                QStringLiteral("later"), nine.addSecs(3600));
    later.organizer = organizerMe;
    // Without an address on the organizer, the user's domain has to come from the signed-in
    // account.
    later.organizer->url.clear();
    CalendarEvent first = event({me(), person(QStringLiteral("bob@initech.com"))}, QStringLiteral("first"));
    CalendarEvent same = event({me(), person(QStringLiteral("cy@initech.com"))}, QStringLiteral("same"));
    // The user alone is no meeting, so this event must disappear from the result.
    CalendarEvent internal = event({me()}, QStringLiteral("alone"));
    CalendarEvent fromHolidays = event({me(), person(QStringLiteral("dee@globex.com"))}, QStringLiteral("holiday"));
    fromHolidays.calendarId = QStringLiteral("holidays");
    // The latest event stands first, so the expected order can come about only by sorting.
    store.eventList = {later, first, same, internal, fromHolidays};

    signInAs(QStringLiteral("me@acme.com"));
    GoogleCalendar::shared().setAccount(QStringLiteral("sales@acme.com"));
    CalendarWatcher watcher(store);
    ASSERT_EQ(watcher.access(), CalendarWatcher::Access::granted);

    const QDateTime from = nine.addSecs(-10800);
    const QDateTime to = nine.addDays(7);
    std::vector<CustomerCall> calls = watcher.macCalls(from, to);
    ASSERT_EQ(store.calendarsAskedFor.size(), 1u);
    EXPECT_EQ(store.calendarsAskedFor[0], (QStringList{QStringLiteral("work"), QStringLiteral("team")}));
    // The window reaches the store exactly as it was passed in, from three hours before nine to
    // seven days after.
    EXPECT_EQ(store.windows[0], std::make_pair(from, to));
    ASSERT_EQ(calls.size(), 3u);
    // Sorted by start; equal starts keep the store's order.
    EXPECT_EQ(calls[0].series, QStringLiteral("first"));
    EXPECT_EQ(calls[1].series, QStringLiteral("same"));
    EXPECT_EQ(calls[2].series, QStringLiteral("later"));
    // Of the three attendees, the unmarked user and the Google account's address are both removed
    // as the user's own.
    ASSERT_EQ(calls[2].guests.size(), 1u);
    EXPECT_EQ(calls[2].guests[0].email, QStringLiteral("ann@globex.com"));
    EXPECT_EQ(calls[2].ownCompany, QStringLiteral("Acme"));

    // The user's choice: a subscription switched on, a calendar switched off.
    Defaults::shared().set(CalendarWatcher::kSelectionKey,
                           QVariantMap{{QStringLiteral("holidays"), true}, {QStringLiteral("work"), false}});
    // The same watcher sees the new choice, so the selection is read again on this call. The team
    // calendar is not in the map and keeps its default, which is on.
    calls = watcher.macCalls(from, to);
    EXPECT_EQ(store.calendarsAskedFor.back(), (QStringList{QStringLiteral("holidays"), QStringLiteral("team")}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].series, QStringLiteral("holiday"));

    // A selection that is not a map of booleans counts as none.
    Defaults::shared().set(CalendarWatcher::kSelectionKey,
                           QVariantMap{{QStringLiteral("holidays"), true}, {QStringLiteral("work"), QStringLiteral("no")}});
    // One value of the wrong type discards the whole map: the valid choice for the holidays is
    // lost too, and the defaults apply again.
    watcher.macCalls(from, to);
    EXPECT_EQ(store.calendarsAskedFor.back(), (QStringList{QStringLiteral("work"), QStringLiteral("team")}));

    // Nothing selected: the store is not asked.
    Defaults::shared().set(CalendarWatcher::kSelectionKey,
                           QVariantMap{{QStringLiteral("work"), false}, {QStringLiteral("team"), false}});
    // The holidays and birthdays are off by default, so switching off the other two leaves no
    // calendar. The count is taken before the call to show that no further request follows.
    const size_t asked = store.calendarsAskedFor.size();
    EXPECT_TRUE(watcher.macCalls(from, to).empty());
    EXPECT_EQ(store.calendarsAskedFor.size(), asked);
}

// Covers both states without access: not asked yet, and denied.
TEST_F(MacCallsTest, WithoutAccessThereAreNoMacCalls)
{
    FakeCalendarStore store;
    store.calendarList = {calendar(QStringLiteral("work"))};
    // This event would become a call if access were granted, so an empty result can be put down to
    // the missing access.
    store.eventList = {event({me(), person(QStringLiteral("ann@globex.com"))})};
    for (auto [authorization, access] : {std::pair{CalendarStore::Authorization::notDetermined, CalendarWatcher::Access::notAsked},
                                         std::pair{CalendarStore::Authorization::denied, CalendarWatcher::Access::denied}}) {
        // Set before the watcher is made, so that it starts out with this authorization.
        store.access = authorization;
        CalendarWatcher watcher(store);
        EXPECT_EQ(watcher.access(), access);
        EXPECT_TRUE(watcher.macCalls(nine.addDays(-1), nine.addDays(1)).empty());
    }
    // Checked after both rounds: without access the store is not even asked for events, rather
    // than asked and its answer dropped.
    EXPECT_TRUE(store.windows.empty());
}
