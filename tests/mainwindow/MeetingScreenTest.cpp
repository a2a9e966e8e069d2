// The meeting screen over the real pre-call notes store against the backend's stand-in and a
// real classifier on in-memory user defaults: the notes' first save, reset, pull and replace,
// refusals and waits reaching the page, the goal rules, and the classifier bindings.
#include "calendar/CallClassifier.h"
#include "calendar/MeetingNotes.h"
#include "mainwindow/MeetingScreen.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingsKit.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"
#include "platform/Defaults.h"
#include "support/FakeTime.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

class MeetingScreenTest : public MeetingsBackendTest {
protected:
    void SetUp() override
    {
        MeetingsBackendTest::SetUp();
        signInAs(QStringLiteral("me@acme.com"));
        contexts = std::make_unique<MeetingContexts>(Defaults::shared());
        classifier = std::make_unique<CallClassifier>();
        call = meetingAt("ev", Clock::shared().now().addSecs(3 * 3600));
        call.goal = QStringLiteral("Learn the budget");
        call.goalNote = QStringLiteral("From the invite.");
        call.company = QStringLiteral("Client Co");
        call.guests = {CustomerCall::Guest{"ann@client.test", "Ann Lee", true, true}};
        call.isCustomer = true;
    }
    void TearDown() override
    {
        screen.reset();
        // Let a pull's poll run out before the store goes.
        backend.contexts = QJsonArray{context(call.key, "ready")};
        if (contexts && !contexts->polling().isEmpty()) {
            time->advance(5);
            waitUntil([&] { return contexts->polling().isEmpty(); });
        }
        QCoreApplication::processEvents();
        classifier.reset();
        contexts.reset();
        signInAs(std::nullopt);
    }

    // Opens the screen and lets its page-shown fetch land.
    MeetingScreen& open(MeetingScreen::Flags flags = {})
    {
        MeetingStores stores;
        stores.contexts = contexts.get();
        stores.classifier = classifier.get();
        stores.setGoal = [this](const QString& goal, const QString& key) { goals << key + "=" + goal; };
        MeetingScreen::Actions actions;
        actions.onStart = [this] { goals << "start"; };
        actions.onSwitch = [this] { goals << "switch"; };
        screen = std::make_unique<MeetingScreen>(call, flags, stores, actions);
        EXPECT_TRUE(waitUntil([&] { return backend.count("POST", kContexts) > fetchesBefore; }));
        EXPECT_TRUE(waitUntil([&] { return contexts->entries().count(call.key) > 0; }));
        QCoreApplication::processEvents();
        return *screen;
    }
    void serviceNotesReady(const QString& notes = QStringLiteral("# Plan\nAsk about seats"))
    {
        backend.contexts = QJsonArray{context(call.key, "ready", serviceNotes(notes, "2026-03-02T08:00:00Z"))};
    }
    MeetingPageState& page() { return *screen->page(); }
    std::optional<QString> stored() { return MeetingScreen::storedNotes(call.key); }
    // Runs a pull as the page's button does and waits for its answer.
    void pressPull(int refreshesBefore)
    {
        page().pull();
        ASSERT_TRUE(waitUntil([&] { return backend.count("POST", kRefresh) > refreshesBefore; }));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MeetingContexts> contexts;
    std::unique_ptr<CallClassifier> classifier;
    std::unique_ptr<MeetingScreen> screen;
    CustomerCall call;
    QStringList goals;
    int fetchesBefore = 0;
};

} // namespace

TEST_F(MeetingScreenTest, OpeningWithoutTypingStoresNothingThenTheFirstEditKeepsTheServiceNotes)
{
    serviceNotesReady();
    open();
    EXPECT_EQ(page().notesSection().source, QString("norvane"));
    EXPECT_FALSE(screen->mine());

    // The editor opens on the shown notes; nothing is stored until they change.
    page().clickNotes();
    EXPECT_TRUE(screen->opened());
    EXPECT_EQ(screen->notes(), "# Plan\nAsk about seats");
    page().setNotes(screen->notes());
    page().setFocus("notes");
    page().setFocus("");
    EXPECT_FALSE(stored());
    EXPECT_FALSE(screen->mine());

    // The first change: the service's notes are marked copied and stored, then the new text.
    page().setNotes("# Plan\nAsk about seats and dates");
    EXPECT_EQ(stored(), QString("# Plan\nAsk about seats and dates"));
    EXPECT_EQ(screen->mine(), stored());
    EXPECT_EQ(contexts->entries().at(call.key).copiedAt, QString("2026-03-02T08:00:00Z"));
    EXPECT_EQ(page().notesSection().source, QString("user"));
    EXPECT_EQ(page().statusLine(), "Your notes");
    EXPECT_TRUE(page().canReset());

    // Emptied notes stay the user's own.
    page().setNotes("");
    EXPECT_EQ(stored(), QString(""));
    EXPECT_EQ(screen->mine(), QString(""));
    EXPECT_TRUE(page().notesBlank());
    EXPECT_TRUE(page().notesSection().replaces);

    // Reset: back to the service's notes, none of the user's.
    page().resetNotes();
    EXPECT_FALSE(screen->mine());
    EXPECT_EQ(page().notesSection().text, "# Plan\nAsk about seats");
}

TEST_F(MeetingScreenTest, OwnNotesAskBeforeAPullAndReplaceDropsThem)
{
    serviceNotesReady();
    MeetingNotes::set(QStringLiteral("My own plan"), call.key);
    open();
    ASSERT_EQ(screen->mine(), QString("My own plan"));
    ASSERT_TRUE(page().notesSection().asksFirst);

    // The question; "Keep mine" only closes it.
    page().pull();
    EXPECT_TRUE(screen->replacing());
    EXPECT_EQ(screen->replaceTitle(), "Replace your notes with Norvane’s new version?");
    screen->keepMine();
    EXPECT_FALSE(screen->replacing());
    EXPECT_EQ(backend.count("POST", kRefresh), 0);
    EXPECT_EQ(screen->mine(), QString("My own plan"));

    // "Replace": a pull with replace true; once accepted the user's notes are gone.
    backend.contexts = QJsonArray{context(call.key, "writing")};
    page().pull();
    screen->replace();
    EXPECT_FALSE(screen->replacing());
    ASSERT_TRUE(waitUntil([&] { return !screen->mine().has_value(); }));
    ASSERT_EQ(backend.count("POST", kRefresh), 1);
    EXPECT_EQ(backend.requests("POST", kRefresh).at(0).json().object().value("replace").toBool(), true);
    EXPECT_EQ(page().notesSection().refresh.kind, NotesSection::Refresh::Kind::writing);
    EXPECT_EQ(page().statusLine(), "Writing notes from your earlier calls…");
    EXPECT_FALSE(page().pullEnabled());
}

TEST_F(MeetingScreenTest, PullsWithoutAskingAndRefusalsReachThePage)
{
    serviceNotesReady();
    open();

    // No own notes: at once, without replacing.
    backend.script("POST", kRefresh, {PeerAnswer::json(429, QJsonObject{{"retry_after", 42}})});
    pressPull(0);
    ASSERT_TRUE(waitUntil([&] { return page().refreshShown() == "count"; }));
    EXPECT_FALSE(backend.requests("POST", kRefresh).at(0).json().object().value("replace").toBool());
    EXPECT_EQ(page().waitText(), "Try again in 42 s");
    time->advance(41.5);
    EXPECT_EQ(page().waitText(), "Try again in 1 s");
    time->advance(0.5);
    EXPECT_EQ(page().refreshShown(), "button");
    EXPECT_TRUE(page().pullEnabled());

    // Own notes emptied: replaced at once, without the question.
    MeetingNotes::set(QStringLiteral("x"), call.key);
    screen->setCall(call); // rebuilds; mine is read at creation and after saves only
    page().clickNotes();
    page().setNotes("");
    ASSERT_EQ(screen->mine(), QString(""));
    backend.script("POST", kRefresh, {PeerAnswer::json(409, QJsonObject{})});
    pressPull(1);
    EXPECT_FALSE(screen->replacing());
    ASSERT_TRUE(waitUntil([&] { return page().refreshShown() == "none"; }));
    EXPECT_TRUE(backend.requests("POST", kRefresh).at(1).json().object().value("replace").toBool());
    EXPECT_EQ(screen->mine(), QString("")); // refused: nothing else happens

    // Not known to the service: locked, with its own line.
    serviceNotesReady();
    contexts->update({Wire::fromJson<MeetingContext>(context(call.key, "ready", serviceNotes("n", "2026-03-02T08:00:00Z")))});
    backend.script("POST", kRefresh, {PeerAnswer::json(404, QJsonObject{})});
    pressPull(2);
    ASSERT_TRUE(waitUntil([&] { return page().refreshShown() == "locked"; }));
}

TEST_F(MeetingScreenTest, GoalIsStoredAsTypedAndFollowsTheRecordUntilEdited)
{
    open();
    EXPECT_EQ(screen->goal(), "Learn the budget");
    EXPECT_TRUE(page().goalSourceShown());
    EXPECT_EQ(page().goalSourceText(), "From the invite.");

    // An incoming goal replaces an untouched field.
    CustomerCall updated = call;
    updated.goal = QStringLiteral("Learn the timeline");
    screen->setCall(updated);
    EXPECT_EQ(screen->goal(), "Learn the timeline");
    EXPECT_TRUE(goals.isEmpty());

    // Typing stores every change that differs from the record; the source line goes.
    page().setGoal("Learn the timeline");
    page().setGoal("Learn the timeline!");
    page().setGoal("Learn the timeline!!");
    EXPECT_EQ(goals, (QStringList{call.key + "=Learn the timeline!", call.key + "=Learn the timeline!!"}));
    EXPECT_FALSE(page().goalSourceShown());

    // Edited: a goal written elsewhere leaves it alone. Start stores it once more, then starts.
    updated.goal = QStringLiteral("Service goal");
    screen->setCall(updated);
    EXPECT_EQ(screen->goal(), "Learn the timeline!!");
    goals.clear();
    page().setNow(call.start);
    page().pressCoach();
    EXPECT_EQ(goals, (QStringList{call.key + "=Learn the timeline!!", "start"}));

    // An absent goal counts as empty on both sides.
    CustomerCall none = call;
    none.goal.reset();
    none.goalNote = QStringLiteral("x");
    screen->setCall(none); // the field was edited: stays
    EXPECT_EQ(screen->goal(), "Learn the timeline!!");
}

TEST_F(MeetingScreenTest, TheClassifierBindingsAndTheCoachButtonOnTime)
{
    open();
    const CustomerCall::Guest ann = call.guests.front();

    // Customer switch: the current value writes nothing; the other one marks the meeting.
    page().setCustomer(true);
    EXPECT_TRUE(classifier->overrides().empty());
    page().setCustomer(false);
    EXPECT_EQ(classifier->overrides().size(), 1u);

    // Names, company and roles reach the classifier's stores.
    page().setName(ann.email, "  Ann Lee-Berg ");
    page().rename(ann.email);
    EXPECT_EQ(classifier->typedNames().at(ann.email), "Ann Lee-Berg");
    page().setCompany(" Client Group ");
    page().commitCompany();
    ASSERT_FALSE(classifier->companies().empty());
    for (const auto& [key, name] : classifier->companies())
        EXPECT_EQ(name, "Client Group") << key.toStdString();
    EXPECT_EQ(page().roleOf(ann.email), "customer");
    page().pickRole(ann.email, "coworker");
    EXPECT_EQ(page().roleOf(ann.email), "coworker");
    EXPECT_EQ(classifier->roles().at(ann.email), "coworker");

    // The page left open shows the coach button from 600 s before the start to the end.
    EXPECT_FALSE(page().coachShown());
    time->advance(3 * 3600 - 601);
    EXPECT_FALSE(page().coachShown());
    time->advance(1);
    EXPECT_TRUE(page().coachShown());
    time->advance(600 + 1800);
    EXPECT_FALSE(page().coachShown());
}

TEST_F(MeetingScreenTest, ExpandingAndTheLockWhileCoached)
{
    serviceNotesReady("# One\nfirst\n# Two\nsecond");
    open(MeetingScreen::Flags{true, true, false});
    EXPECT_EQ(page().refreshShown(), "locked");
    ASSERT_TRUE(page().seeMoreShown());
    page().toggleExpanded();
    EXPECT_TRUE(contexts->expanded().contains(call.key));
    EXPECT_EQ(page().seeMoreText(), "See less");
    EXPECT_EQ(page().notesShown(), "# One\nfirst\n# Two\nsecond");
    page().toggleExpanded();
    EXPECT_FALSE(contexts->expanded().contains(call.key));
}
