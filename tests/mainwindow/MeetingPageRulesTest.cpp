// The meeting page's rules without rendering: roles and initials, the hover rule, committing a
// typed company and typed names, the focus rule, the coach button, the refresh control over
// fake time, the notes block's texts, the date, and the customer switch over the classifier.
#include "calendar/CallClassifier.h"
#include "mainwindow/CustomerSwitch.h"
#include "mainwindow/MeetingPageState.h"
#include "mainwindow/PeopleRoles.h"
#include "meetings/MeetingsKit.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Each test pushes input through MeetingPageState's setters and actions, then compares its getters
// with what reached the page's owner. Page stands in for that owner: it wires the bindings to
// plain strings and the actions to a log, so the order of entries in calls is the order in which
// the state acted. The fixture pins the fake wall clock to one instant, and meeting times, waits
// and rests are set as offsets from it. A Page or a notes section reads that clock when it is
// made, so the clock has to be set first.
const QDateTime kNow(QDate(2026, 3, 2), QTime(13, 0), Qt::LocalTime);

CustomerCall::Guest guestOf(const QString& email, const QString& name, bool outside = true)
{
    return CustomerCall::Guest{email, name, true, outside};
}

// Starts an hour after kNow by default, so 14:00 to 14:30. That is outside the 600 s before the
// start in which the coach button shows, so a test that needs the button has to move the time or
// the start.
CustomerCall meeting(const QDateTime& start = kNow.addSecs(3600))
{
    CustomerCall call;
    call.key = CustomerCall::meetingKey(QStringLiteral("ev"), start);
    call.title = QStringLiteral("Pricing review");
    call.start = start;
    call.end = start.addSecs(1800);
    call.company = QStringLiteral("Client Co");
    call.guests = {guestOf("ann@client.test", "Ann Lee"), guestOf("bo@client.test", "Bo Berg")};
    // Derived from the guest list, so it has to come after the guests are filled in.
    call.participant = CustomerCall::who(call.guests);
    call.isCustomer = true;
    call.series = QStringLiteral("ev");
    return call;
}

// The parameters are ordered by how often the tests set them, not as NotesSection takes them:
// refreshed comes last here but goes before waitUntil there. The section gets the clock's time at
// this call, so one made after time->advance() starts from the later moment.
NotesSection sectionOf(const std::optional<QString>& mine, const std::optional<MeetingContextEntry>& entry = std::nullopt,
                       const std::optional<QDateTime>& waitUntil = std::nullopt, bool coached = false,
                       const std::optional<QDateTime>& refreshed = std::nullopt)
{
    return NotesSection(mine, entry, refreshed, waitUntil, false, coached, false, Clock::shared().now());
}

// A page with recording actions.
struct Page {
    MeetingPageState state;
    QString goal;
    QString notes;
    QStringList calls;

    // The lambdas capture this, so a Page must stay where it was built: a copy's callbacks would
    // still write into the first one's strings and log.
    explicit Page(const CustomerCall& call = meeting())
    {
        state.bindings.goal = [this] { return goal; };
        state.bindings.setGoal = [this](const QString& g) { goal = g; };
        state.bindings.notes = [this] { return notes; };
        state.bindings.setNotes = [this](const QString& n) { notes = n; };
        auto& a = state.actions;
        a.onBack = [this] { calls << "back"; };
        a.onStart = [this] { calls << "start"; };
        a.onSwitch = [this] { calls << "switch"; };
        a.onStop = [this] { calls << "stop"; };
        a.onRename = [this](const CustomerCall::Guest& g, const QString& n) { calls << "rename " + g.email + "=" + n; };
        a.onCompany = [this](const QString& n) { calls << "company=" + n; };
        // A fixed answer, and onRole below only logs, so picking a role does not change what
        // roleOf() gives afterwards.
        a.role = [](const CustomerCall::Guest&) { return PersonRole::prospect; };
        a.onRole = [this](const CustomerCall::Guest& g, PersonRole r) { calls << "role " + g.email + "=" + rawValue(r); };
        a.onEditNotes = [this] { calls << "edit"; };
        a.onRefreshNotes = [this] { calls << "refresh"; };
        state.setCall(call);
        state.setNow(Clock::shared().now());
    }
};

class MeetingPageRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        time->setWallClock(kNow);
    }
    // Being a member, the fake clock is in place before SetUp sets it and stays until the fixture
    // is destroyed.
    ScopedFakeTime time;
};

} // namespace

// Initials are the upper-cased first characters of the first two words, where spaces and hyphens
// part words but a tab does not. A leading bracket is skipped, so "(Delta) Alpha Beta" gives "DA",
// unless the word holds nothing else: "((" gives "(". A name without words gives "?". The emoji
// case needs its whole surrogate pair taken, not one QChar.
TEST(MeetingPageRoles, InitialsTitlesRawValuesAndTints)
{
    const std::vector<std::pair<QString, QString>> names{
        {"Alpha Beta Gamma", "AB"}, {"Alpha Beta (Delta)", "AB"}, {"alpha-beta", "AB"}, {"alpha", "A"},
        {"Alpha  Beta", "AB"}, {"(Delta) Alpha Beta", "DA"}, {"élan vital", "ÉV"}, {"Alpha\tBeta", "A"},
        {"", "?"}, {" - ", "?"}, {"(", "("}, {"((", "("}, {"3M Team", "3T"},
        {QStringLiteral("\U0001F600 Smile"), QStringLiteral("\U0001F600S")}};
    for (const auto& [name, initials] : names)
        EXPECT_EQ(PeopleRoles::initials(name), initials) << name.toStdString();

    EXPECT_EQ(PeopleRoles::all(), (QStringList{"customer", "prospect", "coworker", "other"}));
    QStringList titles;
    for (const QString& raw : PeopleRoles::all())
        titles << PeopleRoles::titleOf(raw);
    EXPECT_EQ(titles, (QStringList{"Customer", "Prospect", "Coworker", "Other"}));
    // Raw values match exactly: a capital or a space on either side is enough to give no role.
    for (const char* text : {"Customer", " customer", "customer ", "boss", ""})
        EXPECT_FALSE(personRole(QString::fromUtf8(text))) << text;

    EXPECT_EQ(tint(PersonRole::customer), QColor("#3FD4C6"));
    EXPECT_EQ(tint(PersonRole::prospect), QColor("#8FA3E0"));
    EXPECT_EQ(tint(PersonRole::coworker), QColor("#C9CDD4"));
    EXPECT_EQ(tint(PersonRole::other), QColor("#8E939C"));
}

// highlighted() goes by the row under the pointer and falls back to the preview value when there
// is none. That is why Ann, lit by the preview, goes dark while Bo is under the pointer and lights
// up again once his row is left.
TEST_F(MeetingPageRules, HoverUnderWinsAndLeavingClearsOnlyItsOwnRow)
{
    Page p;
    const QString ann = "ann@client.test", bo = "bo@client.test";
    EXPECT_FALSE(p.state.highlighted(ann));
    p.state.setPreviewHovered(ann);
    EXPECT_TRUE(p.state.highlighted(ann));
    EXPECT_FALSE(p.state.highlighted(bo));

    // The pointer enters Bo's row before it has left Ann's: Ann's leaving keeps Bo.
    p.state.enterRow(ann);
    p.state.enterRow(bo);
    p.state.leaveRow(ann);
    EXPECT_EQ(p.state.under(), bo);
    EXPECT_TRUE(p.state.highlighted(bo));
    EXPECT_FALSE(p.state.highlighted(ann));
    p.state.leaveRow(bo);
    EXPECT_FALSE(p.state.under());
    EXPECT_TRUE(p.state.highlighted(ann)); // back to the preview value
}

// The typed text is trimmed of spaces and tabs and compared with the stored company, a missing one
// counting as empty. So "  " over no company reports nothing, while "" over "Client Co" reports an
// empty name. A line break is not trimmed: "Line\n" goes out with it.
TEST_F(MeetingPageRules, CompanyCommitsTrimmedAndOnlyWhenChanged)
{
    struct Case {
        std::optional<QString> stored;
        QString typed;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Client Co"), " \tClient Co  ", {}},
        {QStringLiteral("Client Co"), "", {"company="}},
        {QStringLiteral("Client Co"), " New Co\t", {"company=New Co"}},
        {std::nullopt, "  ", {}},
        {std::nullopt, "Line\n", {"company=Line\n"}},
    };
    for (const Case& c : cases) {
        CustomerCall call = meeting();
        call.company = c.stored;
        Page p(call);
        p.state.setFocus("company");
        p.state.setCompany(c.typed);
        EXPECT_EQ(p.state.company(), c.typed);
        p.state.setFocus("");
        EXPECT_EQ(p.calls, c.expected) << c.typed.toStdString();
        // Leaving the field drops the typed text whether or not it was reported. The action here
        // only logs and the call keeps its old company, so the page shows the stored value again.
        EXPECT_FALSE(p.state.typedCompany());
        EXPECT_EQ(p.state.company(), c.stored.value_or(QString()));
    }

    // Back, start, switch and leaving each commit first; stop does not.
    Page p;
    // No focus is set in this part, so each commit comes from the action itself and not from a
    // field losing the focus.
    p.state.setCompany("A");
    p.state.back();
    p.state.setCompany("B");
    // An hour ahead the button would not be shown; telling the page that the start has come brings
    // it within its time.
    p.state.setNow(meeting().start);
    p.state.pressCoach();
    // The third flag says another call is being coached. Pressing the button then raises the
    // switch question, and "switch" is logged once that is confirmed.
    p.state.setFlags(false, false, true);
    p.state.setCompany("C");
    p.state.pressCoach();
    EXPECT_TRUE(p.state.switching());
    p.state.confirmSwitch();
    EXPECT_FALSE(p.state.switching());
    p.state.setCompany("D");
    p.state.leave();
    p.state.setFlags(true, true, true);
    p.state.setCompany("E");
    p.state.pressCoach();
    EXPECT_EQ(p.calls, (QStringList{"company=A", "back", "company=B", "start", "company=C", "switch", "company=D", "stop"}));
    // Stopping leaves the text in the field, still typed and unreported. The press counted as a
    // stop although the other-call flag is set too: being coached comes first.
    EXPECT_EQ(p.state.typedCompany(), QString("E"));
}

TEST_F(MeetingPageRules, TypedNamesStayAndCommitTrimmedOnReturnOrFocusLoss)
{
    Page p;
    const QString ann = "ann@client.test";
    // No entry: nothing. Blank or the calendar's own name: nothing.
    p.state.rename(ann);
    p.state.setName(ann, " \t ");
    p.state.rename(ann);
    p.state.setName(ann, " Ann Lee ");
    p.state.rename(ann);
    EXPECT_TRUE(p.calls.isEmpty());

    p.state.setName(ann, "\tAnn Lee-Berg ");
    p.state.rename(ann);
    // Unlike the company, a typed name stays after its commit, and untrimmed; trimming applies to
    // what is reported.
    EXPECT_EQ(p.state.nameOf(ann), "\tAnn Lee-Berg ");
    EXPECT_EQ(p.state.nameOf("bo@client.test"), "Bo Berg");

    // Focus leaving a name field commits that guest's entry; an unknown address does nothing.
    p.state.setFocus("name:" + ann);
    p.state.setFocus("name:nobody@x.test");
    p.state.setFocus("goal");
    // Two equal entries: one from rename() above, one from the focus leaving Ann's field. The
    // typed name is kept and still differs from the calendar's "Ann Lee", so each commit reports
    // it again.
    EXPECT_EQ(p.calls, (QStringList{"rename ann@client.test=Ann Lee-Berg", "rename ann@client.test=Ann Lee-Berg"}));

    // Roles are passed on as picked, the current one included; an unknown raw value is not.
    p.calls.clear();
    EXPECT_EQ(p.state.roleOf(ann), "prospect");
    p.state.pickRole(ann, "prospect");
    p.state.pickRole(ann, "Customer");
    p.state.pickRole(ann, "coworker");
    EXPECT_EQ(p.calls, (QStringList{"role ann@client.test=prospect", "role ann@client.test=coworker"}));
}

TEST_F(MeetingPageRules, FocusRuleAndTypingStates)
{
    Page p;
    p.goal = "Learn the budget";
    p.state.setGoalSource(QStringLiteral("From the invite."));
    p.state.clickGoal();
    // The click alone counts as typing, before any field has the focus; the focus moving from the
    // goal to the notes is what ends it.
    EXPECT_TRUE(p.state.typingGoal());
    EXPECT_FALSE(p.state.goalSourceShown());
    p.state.setFocus("goal");
    p.state.setFocus("notes");
    EXPECT_FALSE(p.state.editingGoal());
    EXPECT_FALSE(p.state.typingGoal());
    EXPECT_TRUE(p.state.goalSourceShown());
    EXPECT_TRUE(p.state.typingNotes());

    // A click on the notes reports the edit before the editor opens; the status line hides.
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("# Plan\nAsk about seats")));
    // Focus on the notes counts as typing and would hide the status line, so it is cleared before
    // the line is checked.
    p.state.setFocus("");
    EXPECT_TRUE(p.state.statusShown());
    p.state.clickNotes();
    EXPECT_EQ(p.calls, QStringList{"edit"});
    EXPECT_TRUE(p.state.editingNotes());
    EXPECT_FALSE(p.state.statusShown());
    p.state.setFocus("notes");
    p.state.setFocus("company");
    EXPECT_FALSE(p.state.editingNotes());

    // The pull button clears the focus (committing the company) and ends the notes edit.
    p.state.setCompany("Other Co");
    p.state.clickNotes();
    // Drops the "edit" that clickNotes just logged. The focus is still on the company here, so its
    // commit falls to pull(), which has to report it before the refresh.
    p.calls.clear();
    p.state.pull();
    EXPECT_EQ(p.state.focus(), "");
    EXPECT_FALSE(p.state.editingNotes());
    EXPECT_EQ(p.calls, (QStringList{"company=Other Co", "refresh"}));

    // A preview draws a field as typed in without focus.
    Page q;
    q.state.setPreview("notes");
    EXPECT_TRUE(q.state.typingNotes());
    EXPECT_EQ(q.state.focus(), "");
}

// The button shows from 600 s before the start until just before the end. A call begun 1800 s ago
// and lasting 1800 s ends at now and is hidden; one second longer and it shows. A coached call
// keeps its button past the end, as in the case that ended 5400 s ago, so coaching can still be
// stopped. The label does not depend on whether the button shows.
TEST_F(MeetingPageRules, CoachButtonRuleAndLabels)
{
    struct Case {
        qint64 startsIn; // seconds after now
        qint64 lasts;
        bool coached, other;
        bool shown;
        QString label;
    };
    const std::vector<Case> cases{
        {601, 1800, false, false, false, "Start coaching"},
        {600, 1800, false, false, true, "Start coaching"},
        {-1800, 1800, false, false, false, "Start coaching"}, // ended at now
        {-1800, 1801, false, false, true, "Start coaching"},
        {-7200, 1800, true, false, true, "Stop coaching"},
        {0, 1800, true, true, true, "Stop coaching"},
        {0, 1800, false, true, true, "Switch to this call"},
    };
    for (const Case& c : cases) {
        const CustomerCall call = [&] {
            CustomerCall m = meeting(kNow.addSecs(c.startsIn));
            // meeting() sets the end 1800 s after the start, so the case's own length has to
            // replace it.
            m.end = m.start.addSecs(c.lasts);
            return m;
        }();
        Page p(call);
        p.state.setFlags(c.coached, c.coached, c.other);
        EXPECT_EQ(p.state.coachShown(), c.shown) << c.startsIn << " " << c.lasts;
        EXPECT_EQ(p.state.coachLabel(), c.label) << c.startsIn;
    }
}

TEST_F(MeetingPageRules, RefreshControlFollowsTimeOnlyWhileTimed)
{
    Page p;
    // 0.2 s left shows 1; at the moment itself the button is back, enabled.
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("n"), kNow.addMSecs(2200)));
    // The seconds left are rounded up: 2.2 gives 3, then 1.2 gives 2 and 0.2 gives 1, so the count
    // does not reach 0 while there is still time to wait. The page follows the fake clock by
    // itself here, with no setNow().
    EXPECT_EQ(p.state.refreshShown(), "count");
    EXPECT_EQ(p.state.waitText(), "Try again in 3 s");
    time->advance(1);
    EXPECT_EQ(p.state.waitText(), "Try again in 2 s");
    time->advance(1);
    EXPECT_EQ(p.state.waitText(), "Try again in 1 s");
    EXPECT_EQ(MeetingPageState::waitFor(kNow.addMSecs(200), kNow), "Try again in 1 s");
    p.calls.clear();
    p.state.pull(); // no clicks on a count
    EXPECT_TRUE(p.calls.isEmpty());
    // 2.1 s have passed of 2.2, so the count is still up; the next tenth reaches the moment
    // exactly and brings the button.
    time->advance(0.1);
    EXPECT_EQ(p.state.refreshShown(), "count");
    time->advance(0.1);
    EXPECT_EQ(p.state.refreshShown(), "button");
    EXPECT_TRUE(p.state.pullEnabled());

    // Resting: the button, enabled once the time is reached.
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("n"), std::nullopt, false, Clock::shared().now().addSecs(-298)));
    EXPECT_EQ(p.state.refreshShown(), "button");
    // Refreshed 298 s ago, the button is drawn but off, and pull() does nothing. Two seconds
    // later, at 300 s, it is on.
    EXPECT_FALSE(p.state.pullEnabled());
    p.state.pull();
    EXPECT_TRUE(p.calls.isEmpty());
    time->advance(2);
    EXPECT_TRUE(p.state.pullEnabled());

    // Writing: disabled. Coached: locked. No context: nothing. No more ticks.
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("n", "writing")));
    EXPECT_EQ(p.state.refreshShown(), "button");
    EXPECT_FALSE(p.state.pullEnabled());
    // An unchanged revision after five seconds shows that no timer goes on updating the page once
    // there is nothing to count.
    const int revision = p.state.revision();
    time->advance(5);
    EXPECT_EQ(p.state.revision(), revision);
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("n"), std::nullopt, true));
    EXPECT_EQ(p.state.refreshShown(), "locked");
    p.state.setNotesSection(sectionOf(std::nullopt));
    EXPECT_EQ(p.state.refreshShown(), "none");
}

TEST_F(MeetingPageRules, NotesTextsTitleAndDate)
{
    Page p;
    // Only white space: the placeholder. The first section while folded; See more only with it.
    p.state.setNotesSection(sectionOf(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(p.state.notesBlank());
    EXPECT_FALSE(p.state.seeMoreShown());
    p.state.setNotesSection(sectionOf(std::nullopt, serviceEntry("# One\nfirst\n# Two\nsecond")));
    // An ASSERT, because firstSection is dereferenced below and is there only when "See more"
    // shows.
    ASSERT_TRUE(p.state.seeMoreShown());
    EXPECT_EQ(p.state.seeMoreText(), "See more");
    EXPECT_EQ(p.state.notesShown(), *p.state.notesSection().firstSection);
    EXPECT_NE(p.state.notesShown(), p.state.notesSection().text);

    // The sizing text counts a last empty line.
    for (const auto& [notes, sizing] : std::vector<std::pair<QString, QString>>{{"", " "}, {"a\n", "a\n "}, {"a", "a"}}) {
        // The state reads the notes through its binding, so changing the Page's string is enough.
        // "a\n" gains a space after the break to give the last line something to measure, while
        // "a" stays as it is.
        p.notes = notes;
        EXPECT_EQ(p.state.sizingText(), sizing);
    }

    // A meeting without a title shows its people; today reads "Today".
    CustomerCall call = meeting(QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::LocalTime));
    call.title.clear();
    p.state.setCall(call);
    EXPECT_EQ(p.state.title(), call.people());
    EXPECT_EQ(p.state.dateText(), "Today · 14:00 – 14:30");
    call.start = QDateTime(QDate(2026, 3, 3), QTime(9, 5), Qt::LocalTime);
    call.end = call.start.addSecs(3600);
    // Weekday and month names depend on the machine's locale, so the expected text is built with
    // the same QLocale instead of being written out.
    EXPECT_EQ(MeetingPageState::when(call), QLocale().toString(call.start, "ddd d MMM") + " · 09:05 – 10:05");
}

// set() compares with the value the switch was made with: true on a customer meeting stores
// nothing, while false adds one override holding false. The classifier is declared before the
// binding that writes to it, so it outlives it.
TEST_F(MeetingPageRules, CustomerSwitchWritesOnlyADifferentValue)
{
    CallClassifier classifier;
    CustomerCall call = meeting();
    const CustomerSwitch binding = customerSwitch(classifier, call);
    EXPECT_TRUE(binding.value);
    binding.set(true);
    EXPECT_TRUE(classifier.overrides().empty());
    binding.set(false);
    ASSERT_EQ(classifier.overrides().size(), 1u);
    EXPECT_FALSE(classifier.overrides().begin()->second);
    // The value read stays the one it was made with.
    EXPECT_TRUE(binding.value);
}
