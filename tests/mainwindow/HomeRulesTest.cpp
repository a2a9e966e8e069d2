// The home page's rules on fake time in Berlin: the sections and the coach button, the setup
// card and the offer with their reports, the coming-up meetings with their rows and the goal
// tip, and the past calls' status lines.
#include "HomeKit.h"

#include <type_traits>
#include <utility>

namespace lumaret::testing {
namespace {

using Item = HomeSetup::Item;
using Status = HomeSetup::Status;
using Step = OnboardingFlow::Step;
using GoalLine = HomeSetup::GoalLine;
using Summary = CallHistory::Summary;

// One past-call row as the list view reads it: each role's value by its name.
QVariantMap shownRow(const PastCalls& rows, int row)
{
    // Going through roleNames() ties the tests to the names the view binds to. A name the model
    // does not offer reads back as an invalid QVariant, which toBool() turns into false and
    // toString() into an empty text, so a renamed role has to be renamed in the expectations as
    // well.
    QVariantMap out;
    const auto names = rows.roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), rows.data(rows.index(row), it.key()));
    return out;
}

// ---- the pure rules ----

TEST(HomeSetupRules, UnfinishedStepsAndTheStepEachOpens)
{
    // The inputs are positional: signed in, calendar connected, microphone, call audio, whether
    // call audio can be checked, and whether the speaker names are still to be offered.
    struct Case {
        const char* name;
        HomeSetup::Inputs in;
        std::vector<Item> items;
    };
    // The two permissions differ. A microphone not yet asked for is an open item whatever the
    // fifth input says, while call audio not yet asked for counts only if it can be checked. Once
    // call audio is denied it counts even when it cannot be checked, as the third case shows.
    const std::vector<Case> cases = {
        {"all done", {true, true, Status::granted, Status::granted, true, false}, {}},
        {"signed out", {false, true, Status::granted, Status::notAsked, false, false}, {Item::account}},
        {"everything missing", {false, false, Status::denied, Status::denied, false, true},
         {Item::account, Item::calendar, Item::microphone, Item::callAudio, Item::speakers}},
        {"call audio not asked, checkable", {true, true, Status::granted, Status::notAsked, true, false}, {Item::callAudio}},
        {"call audio not asked, not checkable", {true, true, Status::granted, Status::notAsked, false, false}, {}},
        {"microphone not asked", {true, true, Status::notAsked, Status::granted, false, false}, {Item::microphone}},
        {"only the names", {true, true, Status::granted, Status::granted, false, true}, {Item::speakers}},
    };
    // Whole lists are compared, so the order counts too: account, calendar, microphone, call
    // audio, speakers.
    for (const Case& c : cases)
        EXPECT_EQ(HomeSetup::items(c.in), c.items) << c.name;

    // A step depends on the row pressed and on the inputs, since one row can lead to different
    // steps.
    struct StepCase {
        const char* name;
        HomeSetup::Inputs in;
        Item item;
        Step step;
    };
    // Signed out comes first: the microphone and names rows then lead to the welcome step, even
    // with the microphone denied. When signed in, a denied permission leads to the turned-down
    // step for that permission, and one not yet asked for leads to its own asking step.
    const std::vector<StepCase> steps = {
        {"signed out, any row", {false, true, Status::denied, Status::denied, true, true}, Item::microphone, Step::welcome()},
        {"signed out, names", {false, true, Status::granted, Status::granted, true, true}, Item::speakers, Step::welcome()},
        {"account", {true, false, Status::granted, Status::granted, true, false}, Item::account, Step::welcome()},
        {"calendar", {true, false, Status::granted, Status::granted, true, false}, Item::calendar, Step::calendar()},
        {"microphone denied", {true, true, Status::denied, Status::granted, true, false}, Item::microphone,
         Step::turnedDown(OnboardingFlow::Permission::microphone)},
        {"microphone not asked", {true, true, Status::notAsked, Status::granted, true, false}, Item::microphone, Step::microphone()},
        {"call audio denied", {true, true, Status::granted, Status::denied, true, false}, Item::callAudio,
         Step::turnedDown(OnboardingFlow::Permission::callAudio)},
        {"call audio not asked", {true, true, Status::granted, Status::notAsked, true, false}, Item::callAudio, Step::callAudio()},
        {"names", {true, true, Status::granted, Status::granted, true, true}, Item::speakers, Step::speakers()},
    };
    for (const StepCase& c : steps)
        EXPECT_EQ(HomeSetup::step(c.item, c.in), c.step) << c.name;
}

// These rules are pure too, but they depend on the local day, so they need the fixture's Berlin
// zone and its fixed clock. The tests without a fixture must not depend on the zone.
class HomeDays : public HomeTest {};

TEST_F(HomeDays, LabelsCountLocalDaysAndGroupsKeepFirstSeenOrder)
{
    const QDateTime now = time->now(); // Monday 2 March, 10:00 in Berlin
    struct Case {
        QDateTime date;
        QString label;
    };
    // The label goes by calendar days, not by hours from now. 23:59 on the 2nd lies almost 14
    // hours ahead and is still "Today", while 00:30 on the 3rd, half an hour later, is "Tomorrow".
    // Midnight at the start of the 2nd is ten hours past and also "Today". Yesterday has no word
    // of its own and shows as a date.
    const std::vector<Case> cases = {
        {at(2, 0, 0), "Today"},
        {at(2, 23, 59), "Today"},
        {at(3, 0, 30), "Tomorrow"},
        {at(4, 9), "Wed 4 Mar"},
        {at(1, 21), "Sun 1 Mar"},        // begun yesterday evening, still running
        {QDateTime(QDate(2026, 3, 2), QTime(23, 30), Qt::UTC), "Tomorrow"}, // 00:30 in Berlin
        {QDateTime(), QString()},        // unreadable: no label to group by, nothing breaks
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeSetup::day(c.date, now), c.label) << c.date.toString(Qt::ISODate).toStdString();

    // The third call returns to a day already seen after another day came between, so grouping
    // only neighbours would give four groups instead of three. Within a group the calls keep their
    // incoming order, which puts "c" second under "Today".
    const auto groups = HomeSetup::byDay({meeting("a", at(2, 11)), meeting("b", at(3, 9)), meeting("c", at(2, 15)),
                                          meeting("d", at(5, 9))},
                                         now);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].day, "Today");
    ASSERT_EQ(groups[0].calls.size(), 2u);
    EXPECT_EQ(groups[0].calls[1].title, "c");
    EXPECT_EQ(groups[1].day, "Tomorrow");
    EXPECT_EQ(groups[2].day, "Thu 5 Mar");
    // Hour and minute are both padded to two digits.
    EXPECT_EQ(HomeSetup::time(at(2, 9, 5)), "09:05");
}

TEST_F(HomeDays, GoalLines)
{
    const QDateTime now = time->now();
    struct Case {
        const char* name;
        std::optional<QString> goal;
        QDateTime start;
        bool onCalendar;
        bool signedIn;
        GoalLine line;
    };
    // 259200 seconds are exactly 72 hours. At that moment a signed-in user gets no line for a
    // meeting without a goal, and one second later in the calendar the offer to add one appears,
    // so the limit itself belongs to the near side. A blank goal counts as no goal. Signed out,
    // the offer appears even for a meeting one hour away. A written goal shows at either distance,
    // and a call off the calendar gets no line even if it has a goal.
    const std::vector<Case> cases = {
        {"off the calendar", QStringLiteral("Close"), at(2, 11), false, true, GoalLine::none()},
        {"a goal, trimmed", QStringLiteral("  Agree the price\n"), at(20, 11), true, true, GoalLine::goal("Agree the price")},
        {"a blank goal, soon", QStringLiteral(" \n "), now.addSecs(259200), true, true, GoalLine::none()},
        {"no goal, just past 72 h", std::nullopt, now.addSecs(259201), true, true, GoalLine::addGoal()},
        {"no goal, signed out, soon", std::nullopt, at(2, 11), true, false, GoalLine::addGoal()},
    };
    for (const Case& c : cases) {
        CustomerCall m = meeting("m", c.start, true, c.goal);
        // The start of each meeting varies against a fixed now, so the outcome does not depend on
        // when the test runs.
        EXPECT_EQ(HomeSetup::goalLine(m, c.onCalendar, c.signedIn, now), c.line) << c.name;
    }
}

TEST_F(HomeDays, PastCallStatusLines)
{
    const QDateTime now = time->now();
    TypeQuestion open{QStringLiteral("open"), QStringLiteral("customer"), std::nullopt};
    // The end lies ten minutes back, within the 30 minutes in which notes are awaited, so the
    // state alone decides whether a case counts as analyzing. The id is "c" throughout, which the
    // `ended` column relies on.
    const auto call = [&](const QString& state, bool oneSided = false, std::optional<TypeQuestion> q = std::nullopt) {
        CallList::Call c = rowOf(QStringLiteral("c"), state);
        c.oneSided = oneSided;
        c.typeQuestion = q;
        c.endedAt = now.addSecs(-600).toString(Qt::ISODateWithMs);
        return c;
    };
    // `ended` is the id of the call that just ended in this window: "c" means the row under test,
    // "x" some other call. The status lists its text, then dim, emphasis and tint.
    struct Case {
        const char* name;
        CallList::Call call;
        std::optional<Summary> summary;
        std::optional<QString> ended;
        HomeSetup::PastStatus status;
    };
    // The order of precedence is what these rows fix. An open question replaces everything else,
    // then a one-sided recording replaces the headline's text but keeps its emphasis. A missing
    // summary and a summary without a note both leave the line empty, while an empty headline is a
    // result of its own, "No evidence". A failed call dims its line unless it is one-sided. An
    // active call counts as being analyzed only if it is the one that just ended here.
    const std::vector<Case> cases = {
        {"open question beats all", call("complete", true, open), Summary::headline(""), std::nullopt,
         {"Customer call or other? Open to answer", false, false, "amber"}},
        {"one-sided with a headline", call("complete", true), Summary::headline("Won"), std::nullopt,
         {"Only your side recorded", false, true, ""}},
        {"no summary yet", call("complete"), std::nullopt, std::nullopt, {"", false, false, ""}},
        {"no note", call("complete"), Summary::noNote("too short"), std::nullopt, {"", false, false, ""}},
        {"headline", call("complete"), Summary::headline("Budget agreed"), std::nullopt, {"Budget agreed", false, true, ""}},
        {"empty headline", call("complete"), Summary::headline(""), std::nullopt, {"No evidence", true, false, ""}},
        {"failed", call("failed"), std::nullopt, std::nullopt, {"No notes", true, false, ""}},
        {"failed, one-sided", call("failed", true), std::nullopt, std::nullopt, {"No notes", false, false, ""}},
        {"finalising", call("finalising"), std::nullopt, std::nullopt, {"Analyzing the call…", false, false, "sky"}},
        {"active, just ended here", call("active"), std::nullopt, QStringLiteral("c"), {"Analyzing the call…", false, false, "sky"}},
        {"active, another", call("active"), std::nullopt, QStringLiteral("x"), {"No notes", true, false, ""}},
        {"closed question", call("complete", false, TypeQuestion{"answered", QStringLiteral("customer"), std::nullopt}),
         Summary::headline("Won"), std::nullopt, {"Won", false, true, ""}},
    };
    for (const Case& c : cases) {
        // The fields are checked one by one so that a failure names both the case and the field.
        const auto s = HomeSetup::status(c.call, c.summary, c.ended, now);
        EXPECT_EQ(s.detail, c.status.detail) << c.name;
        EXPECT_EQ(s.dim, c.status.dim) << c.name;
        EXPECT_EQ(s.emphasis, c.status.emphasis) << c.name;
        EXPECT_EQ(s.tint, c.status.tint) << c.name;
    }

    // The notes stop being awaited 30 minutes after the end; without an end, three hours after the start.
    CallList::Call late = call("finalising");
    // 2400 seconds are 40 minutes, ten past the limit. The two questions now part: the call still
    // counts as saving, because that goes by its state, but it no longer counts as analyzing,
    // because that also goes by the clock. The status line follows the second and falls back to
    // the dimmed "No notes".
    late.endedAt = now.addSecs(-2400).toString(Qt::ISODate);
    EXPECT_TRUE(HomeSetup::isSaving(late, std::nullopt));
    EXPECT_FALSE(HomeSetup::isAnalyzing(late, std::nullopt, now));
    EXPECT_EQ(HomeSetup::status(late, std::nullopt, std::nullopt, now).detail, "No notes");
    EXPECT_TRUE(HomeSetup::status(late, std::nullopt, std::nullopt, now).dim);
    late.endedAt.reset();
    // The sum is -8940 seconds, a start 2 hours 29 minutes ago, which is inside the three hours
    // allowed when no end is known.
    late.startedAt = now.addSecs(-10800 + 1800 + 60).toString(Qt::ISODate);
    EXPECT_TRUE(HomeSetup::isAnalyzing(late, std::nullopt, now));
    late.startedAt = QStringLiteral("yesterday");
    EXPECT_TRUE(HomeSetup::isAnalyzing(late, std::nullopt, now)) << "no time at all: still awaited";
    // An interrupted call is saving only while it is the one that just ended here; the state alone
    // is not enough, unlike "finalising" above.
    EXPECT_FALSE(HomeSetup::isSaving(call("interrupted"), std::nullopt));
    EXPECT_TRUE(HomeSetup::isSaving(call("interrupted"), QStringLiteral("c")));
}

TEST(HomeSetupRules, LengthsAndTimes)
{
    // The texts are kept optional and unparsed, as a history row carries them, so that missing and
    // unreadable times can be told apart from valid ones.
    struct Case {
        const char* name;
        std::optional<QString> start, end;
        std::optional<double> paused;
        std::optional<QString> length;
    };
    // The length is end minus start minus the paused time, in minutes, and at least one. With 600
    // seconds paused, 1800 - 600 leaves 1200 seconds, or 20 minutes. With 5000 seconds paused in a
    // ten-minute call the difference is negative and still shows "1 min". That floor does not
    // apply when the end lies before the start: then there is no length, as with a missing or
    // unreadable end.
    const std::vector<Case> cases = {
        {"50 seconds", "2026-03-02T09:00:00Z", "2026-03-02T09:00:50Z", std::nullopt, "1 min"},
        {"fractions", "2026-03-02T09:00:00.250Z", "2026-03-02T09:42:10.000Z", std::nullopt, "42 min"},
        {"paused longer than the call", "2026-03-02T09:00:00Z", "2026-03-02T09:10:00Z", 5000.0, "1 min"},
        {"paused", "2026-03-02T09:00:00Z", "2026-03-02T09:30:00Z", 600.0, "20 min"},
        {"no end", "2026-03-02T09:00:00Z", std::nullopt, std::nullopt, std::nullopt},
        {"end before start", "2026-03-02T09:00:00Z", "2026-03-02T08:00:00Z", std::nullopt, std::nullopt},
        {"unreadable end", "2026-03-02T09:00:00Z", "soon", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CallList::Call call = rowOf("c");
        // The three fields are set in each case, also to nothing, so that no default from rowOf()
        // can influence the length.
        call.startedAt = c.start;
        call.endedAt = c.end;
        call.pausedS = c.paused;
        EXPECT_EQ(HomeSetup::length(call), c.length) << c.name;
    }
}

TEST(HomeSetupRules, ACoachedCallFromItsHistoryRow)
{
    // Given in UTC, because only offsets from this moment are checked and the zone plays no part.
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    struct Case {
        const char* name;
        std::optional<QString> title, participant, company;
        QString wantTitle, wantParticipant;
        std::optional<QString> wantCompany;
    };
    // "Call" stands in only when title, participant and company are all blank. With a participant
    // or company the title is taken as it is, with its spaces, and may even be empty, because the
    // row then has people to show. Participant and company are trimmed in either case, and a
    // company of spaces becomes none.
    const std::vector<Case> cases = {
        {"nothing usable", QStringLiteral("  "), std::nullopt, QStringLiteral(" "), "Call", "", std::nullopt},
        {"no title", std::nullopt, std::nullopt, std::nullopt, "Call", "", std::nullopt},
        {"title only, trimmed", QStringLiteral(" Demo \n"), std::nullopt, std::nullopt, "Demo", "", std::nullopt},
        {"with people, title as is", QStringLiteral(" Demo "), QStringLiteral(" Dana \n"), QStringLiteral(" Acme "),
         " Demo ", "Dana", QStringLiteral("Acme")},
        {"company only, no title", std::nullopt, std::nullopt, QStringLiteral("Acme"), "", "", QStringLiteral("Acme")},
    };
    for (const Case& c : cases) {
        CallList::Call row = rowOf("c9", "active");
        row.title = c.title;
        row.participant = c.participant;
        row.company = c.company;
        // The key is the caller's and is passed through unchanged, so the meeting can be compared
        // with other rows by it.
        const CustomerCall m = HomeSetup::coached(row, "call|c9", now);
        EXPECT_EQ(m.title, c.wantTitle) << c.name;
        EXPECT_EQ(m.participant, c.wantParticipant) << c.name;
        EXPECT_EQ(m.company, c.wantCompany) << c.name;
        EXPECT_EQ(m.key, "call|c9");
        // The history row's own times are not used: the meeting starts now and is given one hour.
        EXPECT_EQ(m.start, now);
        EXPECT_EQ(m.end, now.addSecs(3600));
        EXPECT_TRUE(m.isCustomer);
        EXPECT_EQ(m.customerSource, "rule");
        EXPECT_EQ(m.calendar, "mac");
        EXPECT_FALSE(m.app);
    }
}

// ---- the page's state ----

class HomeStateTest : public HomeTest {};

TEST_F(HomeStateTest, TheLiveOrCoachedCallAboveTheList)
{
    finished();
    // Has to come after finished(), which connects the calendar. Without a calendar the call on
    // top gets the "today" section checked below; with one, that section has no rows.
    stores.connected = false;
    const CustomerCall zoom = noticed("us.zoom.xos", at(2, 9, 55));
    // Differs from the noticed call in one point only, so the participant alone is what keeps it
    // off the top.
    CustomerCall withPeople = zoom;
    withPeople.participant = QStringLiteral("Dana");
    // The opposite check: the participant is cleared below, which leaves the missing app as the
    // reason that this one stays off.
    CustomerCall noApp = meeting("plain", at(2, 9, 30));
    noApp.participant.clear();
    const CustomerCall listed = meeting("listed", at(2, 11));
    stores.upcoming = {listed};
    // The history knows the coached call by its id, with a title of spaces, so it can be shown
    // only under a substitute title.
    CallList::Call entry = rowOf("c7", "active");
    entry.title = QStringLiteral("  ");
    stores.recent = {entry};
    make();

    struct Case {
        const char* name;
        std::optional<CustomerCall> live;
        std::optional<QString> coachedCall, coachedKey;
        std::vector<CustomerCall> list;
        std::optional<QString> topKey; // none: nothing on top
    };
    // Without coaching, a live call goes on top only if it has an app and no participant. Once a
    // call is coached it takes that place, and the noticed call shows only if it is the coached
    // one itself. A coached meeting already in the list given is not repeated on top, but it is
    // put there when that list leaves it out. With no key, the id is looked up in the history:
    // "c7" gives a row, "c8" is in neither place and gives none.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
        {"a noticed call", zoom, std::nullopt, std::nullopt, {}, zoom.key},
        {"a call with a participant", withPeople, std::nullopt, std::nullopt, {}, std::nullopt},
        {"a call without an app", noApp, std::nullopt, std::nullopt, {}, std::nullopt},
        {"coached meeting in the list", zoom, QStringLiteral("c7"), listed.key, {listed}, std::nullopt},
        {"coached: the noticed call", zoom, QStringLiteral("c7"), zoom.key, {listed}, zoom.key},
        {"coached meeting off the list", zoom, QStringLiteral("c7"), listed.key, {}, listed.key},
        {"coached, key unknown: from history", zoom, QStringLiteral("c7"), std::nullopt, {listed}, QStringLiteral("call|c7")},
        {"coached, unknown anywhere", std::nullopt, QStringLiteral("c8"), std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Model state carries over between cases, so each one sets the three values, including the
        // empty ones.
        model->setLiveCall(c.live);
        model->setCoachedCall(c.coachedCall);
        model->setCoachedKey(c.coachedKey);
        // The list is an argument and is separate from stores.upcoming, which holds the same
        // meeting throughout. This lets a case leave a meeting out of the list while the calendar
        // still knows it.
        const auto top = home->onTop(c.list);
        ASSERT_LE(top.size(), 1u) << c.name;
        EXPECT_EQ(top.empty() ? std::nullopt : std::optional(top[0].key), c.topKey) << c.name;
    }
    // The coached call known only to the history shows as "Call".
    model->setCoachedCall(QStringLiteral("c7"));
    // Without a key, one is made from the call's id: "c7" becomes "call|c7".
    model->setCoachedKey(std::nullopt);
    EXPECT_EQ(home->coachedKey(), "call|c7");
    ASSERT_TRUE(home->coachedNow());
    EXPECT_EQ(home->coachedNow()->title, "Call");
    EXPECT_EQ(home->topmost(), "today");
    ASSERT_EQ(home->topRowsValue().size(), 1);
    const QVariantMap row = home->topRowsValue()[0].toMap();
    // This tint marks a coached call; a call that is live but not coached gets "teal" in the tests
    // below.
    EXPECT_EQ(row["liveTint"], "#FF6B63");
    EXPECT_EQ(row["goalKind"], "none") << "not on the calendar";
    EXPECT_EQ(row["menu"], "");
    // The coached call is not among the past calls until coaching ends.
    EXPECT_EQ(home->pastCalls()->count(), 0);
    model->setCoachedCall(std::nullopt);
    ASSERT_EQ(home->pastCalls()->count(), 1);
    EXPECT_EQ(shownRow(*home->pastCalls(), 0)["callId"], "c7");
}

TEST_F(HomeStateTest, TheCoachButton)
{
    make();
    // The three callbacks write to one list, so the check at the end covers which one ran, in what
    // order and with which meeting.
    std::vector<QString> calls;
    model->onStartLive = [&](const CustomerCall& c) { calls.push_back("live " + c.key + " " + c.title); };
    model->onOpenStart = [&] { calls.push_back("open"); };
    model->onStopCoaching = [&] { calls.push_back("stop"); };

    // With neither a live nor a coached call the button opens the start page instead of starting a
    // call.
    EXPECT_EQ(home->coachMode(), HomeState::CoachMode::start);
    home->coach();

    CustomerCall zoom = noticed("us.zoom.xos", at(2, 9, 55));
    model->setLiveCall(zoom);
    EXPECT_EQ(home->coachMode(), HomeState::CoachMode::live);
    EXPECT_EQ(home->coachName(), zoom.label()) << "no title: the label";
    home->coach();

    // The live meeting as the calendar lists it now.
    CustomerCall m = meeting("Renewal", at(2, 10));
    // The copy keeps the key and changes only the title. The button's name comes from the live
    // copy, trimmed, while the meeting handed to onStartLive is the calendar's, found by the key.
    // That is why "Renewal (old)" is shown but "Renewal" is started.
    CustomerCall stale = m;
    stale.title = QStringLiteral("  Renewal (old)  ");
    stores.upcoming = {m};
    model->setLiveCall(stale);
    EXPECT_EQ(home->coachName(), "Renewal (old)");
    home->coach();

    // The live call is still set here, so this also shows that coaching takes precedence over it.
    model->setCoachedCall(QStringLiteral("c1"));
    EXPECT_EQ(home->coachMode(), HomeState::CoachMode::coaching);
    home->coach();
    // The noticed call has no title, hence the text that ends in a space after its key.
    EXPECT_EQ(calls, (std::vector<QString>{"open", "live " + zoom.key + " ", "live " + m.key + " Renewal", "stop"}));

    // Unset callbacks do nothing.
    model->onStopCoaching = nullptr;
    home->coach();
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(HomeStateTest, SectionsAndTheOneTopmostHeading)
{
    std::vector<Step> opened;
    // `card` is the number of rows on the setup card; zero means there is no card.
    struct Case {
        const char* name;
        bool signedIn, connected, names;
        std::optional<QString> coached;
        QString topmost;
        bool offer;
        int card;
    };
    // The offer exists only while the speaker names are the single open item and no call is
    // coached. As soon as another item is open, the names move to the card as one more row, which
    // gives two rows in the last case. The heading on top goes to the card if it has rows, else to
    // the offer, else to the meetings.
    const std::vector<Case> cases = {
        {"no calendar: its own row", true, false, false, std::nullopt, "card", false, 1},
        {"setup finished", true, true, false, std::nullopt, "meetings", false, 0},
        {"signed out", false, true, false, std::nullopt, "card", false, 1},
        {"only the names", true, true, true, std::nullopt, "offer", false + true, 0},
        {"only the names, coached", true, true, true, QStringLiteral("c1"), "meetings", false, 0},
        {"names and account", false, true, true, std::nullopt, "card", false, 2},
    };
    for (const Case& c : cases) {
        // Sign-in, calendar and the names setting are put in place before make(), so that each
        // page starts out from the state of its case.
        signIn(c.signedIn);
        stores.connected = c.connected;
        Defaults::shared().set(QStringLiteral("speakerNames"), c.names);
        make();
        model->setCoachedCall(c.coached);
        EXPECT_EQ(home->offer(), c.offer) << c.name;
        EXPECT_EQ(int(home->card().size()), c.card) << c.name;
        EXPECT_EQ(home->topmost(), c.topmost) << c.name;
        // The page refers to the view that the next make() replaces, so it is dropped first.
        home.reset();
    }
    // The card's rows as the view reads them; the button opens at the step for the row.
    signIn(true);
    stores.connected = false;
    // Denied rather than not asked, so that the microphone's row has to open the turned-down step.
    microphone = MicCapture::Authorization::denied;
    Defaults::shared().set(QStringLiteral("speakerNames"), true);
    make();
    model->onSetup = [&](const Step& s) { opened.push_back(s); };
    const QVariantList card = home->cardValue();
    // Calendar, microphone and names are open, in the order of HomeSetup::items(). The names are a
    // row here and not the separate offer, since other items are open too.
    ASSERT_EQ(card.size(), 3);
    EXPECT_EQ(card[0].toMap()["title"], "Calendar");
    EXPECT_EQ(card[1].toMap()["line"], "So Norvane hears you.");
    EXPECT_EQ(card[2].toMap()["title"], "Who is talking");
    EXPECT_EQ(card[2].toMap()["button"], "Turn on");
    // The view passes back the item number it read from the row. Opening the second row before the
    // first shows that the step follows that number and not the position or the order of presses.
    home->open(card[1].toMap()["item"].toInt());
    home->open(card[0].toMap()["item"].toInt());
    EXPECT_EQ(opened, (std::vector<Step>{Step::turnedDown(OnboardingFlow::Permission::microphone), Step::calendar()}));
}

TEST_F(HomeStateTest, ReportsGoOutOncePerLaunchAndNotNowIsForGood)
{
    finished();
    Defaults::shared().set(QStringLiteral("speakerNames"), true);
    make();
    ASSERT_TRUE(home->offer());
    // The offer is reported as shown twice and the card once, yet each of the two events checked
    // below goes out a single time. The setup event lists the open items as flags, and only the
    // names are open here.
    home->offerShown();
    home->offerShown();
    home->cardShown();
    auto setup = events("norvane_home_setup_shown");
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].value("speakers"), true);
    EXPECT_EQ(setup[0].value("account"), false);
    EXPECT_EQ(setup[0].value("call_audio"), false);
    auto offers = events("norvane_speakers_offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].value("action"), "shown");
    EXPECT_EQ(offers[0].value("surface"), "home");

    std::vector<Step> opened;
    model->onSetup = [&](const Step& s) { opened.push_back(s); };
    // Turning on opens the speakers step and reports it, but does not by itself settle the offer.
    home->speakersTurnOn();
    EXPECT_EQ(opened, std::vector<Step>{Step::speakers()});
    home->speakersNotNow();
    // The refusal is stored in the settings, which is what keeps the offer away beyond this page
    // object.
    EXPECT_EQ(Defaults::shared().boolean(QStringLiteral("speakerNamesDeclined")), true);
    offers = events("norvane_speakers_offer");
    // The one "shown" comes first, followed by one event for each button pressed.
    ASSERT_EQ(offers.size(), 3u);
    EXPECT_EQ(offers[1].value("action"), "turn_on");
    EXPECT_EQ(offers[2].value("action"), "not_now");
    EXPECT_FALSE(home->offer()) << "the permissions were read again";

    // A fresh view of the same launch does not bring it back nor report again.
    home.reset();
    // The page goes before the view it refers to. The model stays and resetReports() is not
    // called, so as far as the reports are concerned this is still the same launch.
    view.reset();
    view = std::make_unique<MainViewState>(*model, &AuthSession::shared(), true);
    home = std::make_unique<HomeState>(*view);
    EXPECT_FALSE(home->offer());
    EXPECT_EQ(events("norvane_home_setup_shown").size(), 1u);
}

TEST_F(HomeStateTest, TheFilterFallsBackOnlyForCustomerCalls)
{
    finished();
    const CustomerCall other = meeting("standup", at(2, 11), false);
    stores.upcoming = {other};
    make();
    // The filter starts at customer calls, and the only meeting is not one, so the page lists
    // everything instead of nothing. The choice itself does not change: chosen() still says
    // "customer", and fellBack() marks the difference. There is no text for an empty list, as a
    // row is shown.
    EXPECT_EQ(home->listed(), HomeState::Meetings::all);
    EXPECT_EQ(home->listedName(), "All meetings");
    EXPECT_EQ(home->chosen(), "customer");
    EXPECT_TRUE(home->fellBack());
    EXPECT_EQ(home->emptyText(), "");
    EXPECT_FALSE(home->isDim(other)) << "dimming follows the user's own filter";

    // Now "all" is the user's own choice, so the same meeting in the same list is dimmed.
    model->show(HomeState::Meetings::all);
    EXPECT_FALSE(home->fellBack());
    EXPECT_TRUE(home->isDim(other));
    model->setLiveCall(other);
    EXPECT_FALSE(home->isDim(other)) << "a live row never dims";
    EXPECT_EQ(home->liveTint(other), "teal");
    model->setLiveCall(std::nullopt);

    // A filter that matches lists its meetings directly, here the single one.
    model->show(HomeState::Meetings::other);
    EXPECT_EQ(home->filtered().size(), 1u);
    model->show(HomeState::Meetings::customer);
    // There is no publish() after this: the page has to read the meetings from the store each time
    // it is asked. A copy kept from before would still fall back here. With no meetings left there
    // is nothing to fall back to, so the name and the text for the empty list follow the chosen
    // filter again.
    stores.upcoming.clear();
    EXPECT_EQ(home->listedName(), "Customer calls");
    EXPECT_EQ(home->emptyText(), "No customer calls in the next 7 days.");
    model->show(HomeState::Meetings::other);
    EXPECT_EQ(home->emptyText(), "No other meetings in the next 7 days.");
    model->show(HomeState::Meetings::all);
    EXPECT_EQ(home->emptyText(), "No meetings in the next 7 days.");
}

TEST_F(HomeStateTest, FiveShownThenShowMoreAndTheCallOnTopDoesNotCount)
{
    finished();
    // Five meetings tomorrow, from 9:00 to 13:00: exactly as many as the collapsed list shows, so
    // there is nothing to expand yet.
    for (int i = 0; i < 5; ++i)
        stores.upcoming.push_back(meeting(QStringLiteral("m%1").arg(i), at(3, 9 + i)));
    make();
    EXPECT_EQ(home->rows().size(), 5u);
    EXPECT_EQ(home->moreText(), "");

    // The sixth meeting is the first to be held back. The number of rows stays at five and only
    // the button's text changes.
    stores.upcoming.push_back(meeting("m5", at(4, 9)));
    EXPECT_EQ(home->rows().size(), 5u);
    EXPECT_EQ(home->moreText(), "Show more");
    // The sixth coached: put on top of the collapsed list, not counted.
    model->setCoachedCall(QStringLiteral("c1"));
    // The key alone identifies the coached meeting; the history has no call "c1". The collapsed
    // list is then one coached row and the five ordinary ones, six in all.
    model->setCoachedKey(stores.upcoming[5].key);
    auto rows = home->rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].key, stores.upcoming[5].key);
    home->toggleMore();
    EXPECT_EQ(home->moreText(), "Show less");
    // Expanded, there are six rows again but in calendar order: the coached one moves from the
    // first place to its own, the last, and keeps its tint.
    rows = home->rows();
    ASSERT_EQ(rows.size(), 6u) << "shown in place, not repeated";
    EXPECT_EQ(rows[5].key, stores.upcoming[5].key);
    EXPECT_EQ(home->liveTint(rows[5]), "#FF6B63");
}

TEST_F(HomeStateTest, ANoticedCallSharesTodayWithTheMeetingsOfToday)
{
    finished();
    stores.upcoming = {meeting("later", at(2, 15)), meeting("tomorrow", at(3, 9))};
    make();
    // Begun ten minutes before the fixed now and not on the calendar, so it has no row of its own
    // in stores.upcoming.
    model->setLiveCall(noticed("us.zoom.xos", at(2, 9, 50)));
    const QVariantList groups = home->groupsValue();
    // Two groups and not three: the noticed call joins the "Today" group ahead of the later
    // meeting instead of opening a group of its own.
    ASSERT_EQ(groups.size(), 2);
    const QVariantList today = groups[0].toMap()["rows"].toList();
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(groups[0].toMap()["day"], "Today");
    EXPECT_EQ(today[0].toMap()["liveTint"], "teal");
    EXPECT_EQ(today[0].toMap()["menu"], "") << "off the calendar: no menu";
    // The divider belongs above a row, so the first row of a group has none and the next one has.
    EXPECT_FALSE(today[0].toMap()["divider"].toBool());
    EXPECT_TRUE(today[1].toMap()["divider"].toBool());
    EXPECT_EQ(today[1].toMap()["title"], "later");
    EXPECT_EQ(today[1].toMap()["people"], "Dana Reyes, Acme");
    // The menu offers the opposite of the present mark; this meeting is a customer call.
    EXPECT_EQ(today[1].toMap()["menu"], "Mark as other meeting");
    EXPECT_EQ(home->topRowsValue().size(), 0) << "with a calendar, no Today section of its own";
}

TEST_F(HomeStateTest, RowsOpenTheirPageOrPrepareAndMarkThroughTheClassifier)
{
    finished();
    // Not a customer call, so marking it must switch it to one: that is the `true` expected at the
    // end.
    const CustomerCall listed = meeting("listed", at(2, 15), false);
    stores.upcoming = {listed};
    make();
    std::vector<QString> prepared;
    model->onPrepare = [&](const CustomerCall& c) { prepared.push_back(c.key); };
    home->clickRow(listed.key);
    // A meeting on the calendar has a page of its own to open.
    EXPECT_EQ(model->page(), MainWindowPage::meeting(listed.key));

    const CustomerCall zoom = noticed("us.zoom.xos", at(2, 9, 50));
    model->setLiveCall(zoom);
    // The noticed call has no such page, so a click hands it to onPrepare.
    home->clickRow(zoom.key);
    EXPECT_EQ(prepared, std::vector<QString>{zoom.key});
    // Marking needs a meeting from the calendar. This call does nothing, and only the one after it
    // reaches the classifier.
    home->markRow(zoom.key);
    home->markRow(listed.key);
    EXPECT_EQ(stores.marked, (std::vector<std::pair<QString, bool>>{{listed.key, true}}));
}

TEST_F(HomeStateTest, TheGoalTipNeedsEveryConditionAndGoesForGood)
{
    finished();
    // The tip waits for onboarding to be done; the other conditions are met by the stores as they
    // stand, and each is broken in turn below.
    Defaults::shared().set(HomeState::kOnboardingDoneKey, true);
    // Gives a meeting that qualifies: a customer call with a goal and with a note saying that the
    // goal was written for the user.
    const auto written = [&](const QString& id, const QDateTime& start, bool customer = true) {
        CustomerCall m = meeting(id, start, customer, QStringLiteral("Agree next steps"));
        m.goalNote = QStringLiteral("Written by Norvane from the invite");
        return m;
    };
    // The same as the others except for the note, so the note is the reason it is passed over
    // although it comes first.
    CustomerCall typed = written("typed", at(2, 11));
    typed.goalNote = QStringLiteral("Typed by you");
    stores.upcoming = {typed, written("first", at(2, 12)), written("second", at(2, 13))};
    make();
    ASSERT_EQ(home->tippedKey(), stores.upcoming[1].key) << "the first qualifying row only";
    stores.publish();
    EXPECT_EQ(events("norvane_tip_shown").size(), 1u);
    stores.publish();
    EXPECT_EQ(events("norvane_tip_shown").size(), 1u) << "once while it stays";

    // Each condition is broken on its own and then restored. Seeing the tip come back proves that
    // the change was the cause, and that the next case starts with every condition met.
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    };
    // None of these changes is published, so the conditions have to be evaluated each time the key
    // is asked for. A single past call is enough to end the tip, because it is meant for a history
    // that is loaded and empty.
    const std::vector<Case> cases = {
        {"onboarding not done", [] { Defaults::shared().set(HomeState::kOnboardingDoneKey, false); },
         [] { Defaults::shared().set(HomeState::kOnboardingDoneKey, true); }},
        {"history not loaded", [&] { stores.loaded = false; }, [&] { stores.loaded = true; }},
        {"a past call", [&] { stores.recent = {rowOf("c1")}; }, [&] { stores.recent.clear(); }},
        {"not customers", [&] { for (auto& m : stores.upcoming) m.isCustomer = false; },
         [&] { for (auto& m : stores.upcoming) m.isCustomer = true; }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_FALSE(home->tippedKey()) << c.name;
        c.undo();
        EXPECT_TRUE(home->tippedKey()) << c.name;
    }

    // A click on the tipped row dismisses it via "row", then opens the meeting.
    home->clickRow(stores.upcoming[1].key);
    EXPECT_EQ(model->page(), MainWindowPage::meeting(stores.upcoming[1].key));
    // The dismissal is kept both in the view state and in the settings, the second under a key
    // that later launches can read.
    EXPECT_TRUE(view->goalTipSeen());
    EXPECT_EQ(Defaults::shared().boolean(MainViewState::kGoalTipSeenKey), true);
    const auto dismissed = events("norvane_tip_dismissed");
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0].value("via"), "row");
    EXPECT_EQ(dismissed[0].value("tip"), "home_goal");
    // The second written meeting still meets the conditions, but the tip does not move on to it.
    EXPECT_FALSE(home->tippedKey());
}

TEST_F(HomeStateTest, PastCallsListAndDeleteUnlessSaving)
{
    make();
    EXPECT_EQ(home->pastEmpty(), "Sign in to see your calls.");
    // The text follows the session without the page being built again.
    signIn(true);
    EXPECT_EQ(home->pastEmpty(), "After your first call, it shows here.");

    CallList::Call odd = rowOf("odd");
    // The row must still appear and show a date although its start cannot be read.
    odd.startedAt = QStringLiteral("not a date");
    odd.title = QStringLiteral("Renewal");
    odd.participant = QStringLiteral("Dana");
    CallList::Call saving = rowOf("saving", "finalising");
    stores.recent = {odd, saving};
    stores.summaries = {{"odd", Summary::headline("Budget agreed")}};
    // The past calls are rows of a list model that is brought up to date when told, unlike the
    // meeting lists, so a change in the history has to be published before it shows.
    stores.publish();
    const PastCalls& rows = *home->pastCalls();
    ASSERT_EQ(rows.count(), 2);
    const QVariantMap first = shownRow(rows, 0);
    EXPECT_EQ(first["day"], "2") << "an unreadable start is today";
    EXPECT_EQ(first["month"], "Mar");
    EXPECT_EQ(first["title"], "Renewal");
    EXPECT_EQ(first["people"], "Dana");
    EXPECT_EQ(first["detail"], "Budget agreed");
    EXPECT_EQ(first["trailing"], "");
    // As in the meeting groups, the divider starts with the second row.
    EXPECT_FALSE(first["divider"].toBool());
    EXPECT_TRUE(shownRow(rows, 1)["divider"].toBool());
    // A call being finalised cannot be deleted; the page enforces that below as well, not just the
    // row's flag.
    EXPECT_FALSE(shownRow(rows, 1)["deletable"].toBool());

    home->deletePast("saving");
    EXPECT_FALSE(view->isDeleting());
    home->deletePast("odd");
    // The call is placed in the view's deleting(); the history still has the row, which the lines
    // below go on using.
    ASSERT_TRUE(view->isDeleting());
    EXPECT_EQ(view->deleting()->callId, "odd");
    home->openPast("odd");
    EXPECT_EQ(model->page(), MainWindowPage::call("odd"));
    home->wantSummary("odd");
    // An id not in the history is ignored, so the store is asked for one summary only.
    home->wantSummary("gone");
    EXPECT_EQ(stores.wanted, QStringList{"odd"});
}

} // namespace
} // namespace lumaret::testing

namespace lumaret::testing {
namespace {

// What the past-call rows told their view, one text per signal: "changed 3-3", "inserted 0-0".
class RowSignals {
public:
    // The receiver of the connections is a member, so they end with this object and the lambdas
    // cannot run on a recorder that is gone.
    explicit RowSignals(PastCalls& rows)
    {
        // Both ends of a range are inclusive, as Qt reports them: "changed 3999-3999" is a single
        // row.
        QObject::connect(&rows, &PastCalls::dataChanged, &context_,
                         [this](const QModelIndex& a, const QModelIndex& b) { note("changed", a.row(), b.row()); });
        QObject::connect(&rows, &PastCalls::rowsInserted, &context_,
                         [this](const QModelIndex&, int a, int b) { note("inserted", a, b); });
        QObject::connect(&rows, &PastCalls::rowsRemoved, &context_,
                         [this](const QModelIndex&, int a, int b) { note("removed", a, b); });
        // No case expects a reset, so a model that rebuilt its whole list would fail even if the
        // final rows were right.
        QObject::connect(&rows, &PastCalls::modelReset, &context_, [this] { seen_ << QStringLiteral("reset"); });
    }
    // Empties the list while returning it, so each case sees only the signals since the one
    // before.
    QStringList take() { return std::exchange(seen_, {}); }

private:
    void note(const char* what, int a, int b) { seen_ << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(a).arg(b); }
    QObject context_;
    QStringList seen_;
};

// Ids count from 1 and rows from 0, so "c4000" stands at row 3999. The same start for all of them
// keeps the dates from making a difference.
std::vector<CallList::Call> numbered(int count)
{
    std::vector<CallList::Call> out;
    for (int i = 1; i <= count; ++i) {
        CallList::Call c = rowOf(QStringLiteral("c%1").arg(i));
        c.title = QStringLiteral("Call %1").arg(i);
        c.startedAt = QStringLiteral("2026-02-27T14:00:00Z");
        out.push_back(c);
    }
    return out;
}

// A long history changes a row at a time: each change tells the view only the rows it touched,
// so a summary arriving redraws one row, not thousands.
TEST_F(HomeStateTest, PastCallRowsChangeOnlyWhereTheHistoryDid)
{
    signIn(true);
    // Filled before make(), and the recorder is connected after it, so the first load of 5000 rows
    // is not among the signals.
    stores.recent = numbered(5000);
    make();
    PastCalls& rows = *home->pastCalls();
    ASSERT_EQ(rows.count(), 5000);
    RowSignals seen(rows);

    // The trailing underscore is needed because Qt defines `signals` as a macro.
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList signals_;
    };
    CallList::Call fresh = rowOf("new");
    // The cases build on one another, so their order matters. The new call pushes c1 from row 0 to
    // row 1, where it gains a divider: hence "changed 1-1" after the insertion. Coaching the new
    // call takes it out of the list, c1 is first again and loses the divider, and the end of
    // coaching reverses both. By then c5 and c6 stand at rows 5 and 6, and their swap is told as
    // two rows removed and inserted again, not as a move.
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, {}},
        {"a summary arrives", [&] { stores.summaries["c4000"] = Summary::headline("They want a pilot"); }, {"changed 3999-3999"}},
        {"a summary goes", [&] { stores.summaries.clear(); }, {"changed 3999-3999"}},
        {"a new call on top", [&] { stores.recent.insert(stores.recent.begin(), fresh); },
         {"inserted 0-0", "changed 1-1"}},
        {"a call deleted", [&] { stores.recent.erase(stores.recent.begin() + 2500); }, {"removed 2500-2500"}},
        {"a call's question answered", [&] {
             stores.recent[10].typeQuestion = TypeQuestion{QStringLiteral("open"), QStringLiteral("other"), std::nullopt};
         }, {"changed 10-10"}},
        {"the newest call coached", [&] { model->setCoachedCall(QStringLiteral("new")); },
         {"removed 0-0", "changed 0-0"}},
        {"coaching ends", [&] { model->setCoachedCall(std::nullopt); }, {"inserted 0-0", "changed 1-1"}},
        {"two calls swap", [&] { std::swap(stores.recent[5], stores.recent[6]); }, {"removed 5-6", "inserted 5-6"}},
    };
    for (const Case& c : cases) {
        c.change();
        // Coaching changes reach the rows through the model as well, and this call follows in
        // those cases too. The expected text therefore covers both together: publishing again must
        // not repeat a signal.
        stores.publish();
        EXPECT_EQ(seen.take(), c.signals_) << c.name;
    }
    // One call was added and one deleted, which leaves the count where it began. The rows checked
    // next make sure that the contents match the signals and not just the number.
    ASSERT_EQ(rows.count(), 5000);
    EXPECT_EQ(shownRow(rows, 10)["detail"], "Customer call or other? Open to answer");
    EXPECT_EQ(shownRow(rows, 0)["callId"], "new");
    EXPECT_FALSE(shownRow(rows, 0)["divider"].toBool());
    EXPECT_TRUE(shownRow(rows, 1)["divider"].toBool());
    // After the swap c6 is ahead of c5, so it is the one at row 5.
    EXPECT_EQ(shownRow(rows, 5)["callId"], "c6");

    // A call listed twice (a broken answer) is found at its first row and shown at both.
    stores.recent = {rowOf("twice"), rowOf("other"), rowOf("twice", "failed")};
    stores.publish();
    // The repeated id is not merged away: three entries give three rows.
    ASSERT_EQ(rows.count(), 3);
    home->deletePast("twice");
    ASSERT_TRUE(view->isDeleting());
    // The two entries differ in state, which tells them apart. "complete" is the first one's, so
    // the lookup by id stopped there.
    EXPECT_EQ(view->deleting()->state, "complete");
    // The last row shows the text for its own failed state, so rows are read by position and not
    // through the id.
    EXPECT_EQ(shownRow(rows, 2)["detail"], "No notes");

    // Signing out empties the history; the rows follow.
    stores.recent.clear();
    stores.publish();
    EXPECT_EQ(rows.count(), 0);
}

// The services hand out the stores' lists where they lie; a reader that returns a copy would
// leave a dangling reference, so it is refused at compile time.
static_assert(std::is_constructible_v<InPlace<std::vector<int>>, std::function<const std::vector<int>&()>>);
// Before C++23 a std::function returning a const reference accepts a callable that returns by
// value, and the reference then refers to a temporary already destroyed. InPlace has to refuse it
// itself, while the line above makes sure that a reader returning a reference still passes. A
// lambda's deduced return type is a value, so such a reader has to spell out `-> const auto&`.
static_assert(!std::is_constructible_v<InPlace<std::vector<int>>, std::function<std::vector<int>()>>);

} // namespace
} // namespace lumaret::testing
