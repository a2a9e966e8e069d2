/*
 * Drives the main view's state object straight from C++, with no window or QML. Each test builds a
 * model over the kit's stores and a state over that model, changes pages, calls, calendar lists,
 * saved defaults or permissions on one side, and reads the state's answers on the other. Calendar
 * changes are announced through publishCalendar(), and permission changes are followed by
 * readPermissions() or one of the window triggers before the answers are checked. The counters in
 * the stores and the recorded events show which work an action caused.
 */
#include "MainWindowKit.h"

#include "foundation/AppSettings.h"
#include "mainwindow/MainViewState.h"
#include "platform/Defaults.h"

#include <QSignalSpy>

namespace lumaret::testing {
namespace {

using Page = MainWindowPage;

// The state is built on a reference to the model, and the model on the stores' services. They are
// therefore made in the order base fixture, model, view and taken down in the reverse order.
class ViewStateTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        model = std::make_unique<MainWindowModel>(stores.services());
        // Keeps the reported name of each setup step the model asks for, so a test can compare the
        // whole list and so notice an extra step as well as a missing one.
        model->onSetup = [this](const OnboardingFlow::Step& step) { setups << step.reported(); };
        // Ends without a value. The tests here look only at whether resuming is offered, not at
        // what it returns.
        model->onResume = [](ResumableCall) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        view = std::make_unique<MainViewState>(*model, nullptr, true);
    }
    void TearDown() override
    {
        // The view goes before the model it refers to, and both before the base fixture clears the
        // stores.
        view.reset();
        model.reset();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<MainViewState> view;
    QStringList setups;
};

TEST_F(ViewStateTest, TheRouterPicksTheMeetingAndItsFlags)
{
    stores.upcoming = {meetingOf("up")};
    stores.ended = {meetingOf("over")};

    model->setPage(Page::meeting("up"));
    EXPECT_EQ(view->routed(), "meeting");
    // A meeting page counts as part of Home in the sidebar.
    EXPECT_TRUE(view->homeOn());
    // An unknown key shows the home page; the page stays.
    model->setPage(Page::meeting("unknown"));
    EXPECT_EQ(view->routed(), "home");
    EXPECT_EQ(model->page(), Page::meeting("unknown"));

    // An ended meeting only while coached with its key.
    EXPECT_FALSE(view->meeting("over"));
    // An ended meeting needs both a coached call and a coached key equal to its own: with the key
    // "other" the lookup of "over" still finds nothing.
    model->setCoachedCall(QStringLiteral("c1"));
    model->setCoachedKey(QStringLiteral("other"));
    EXPECT_FALSE(view->meeting("over"));
    model->setCoachedKey(QStringLiteral("over"));
    // An assertion that stops the test, because the next line reads through the result.
    ASSERT_TRUE(view->meeting("over"));
    EXPECT_EQ(view->meeting("over")->key, "over");
    // Only the call is cleared and no new key is set, yet the ended meeting is no longer found.
    model->setCoachedCall(std::nullopt);
    EXPECT_FALSE(view->meeting("over"));

    // The three optional values are what goes into the model; the three booleans are the flags
    // expected for the meeting "up".
    struct Case {
        const char* name;
        std::optional<QString> coached, coachedKey, liveKey;
        bool live, isCoached, other;
    };
    // A coached call outranks the live one. In "coached here" the live call is "x", yet "up" reads
    // as live because it is the coached key; in "coached elsewhere, live here" the live call is
    // "up", yet its live flag is false and coachingOther is true. A coached call without a key
    // also counts as coaching another meeting.
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}, false, false, false},
        {"live here", {}, {}, QStringLiteral("up"), true, false, false},
        {"live elsewhere", {}, {}, QStringLiteral("x"), false, false, false},
        {"coached here", QStringLiteral("c"), QStringLiteral("up"), QStringLiteral("x"), true, true, false},
        {"coached elsewhere, live here", QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("up"), false, false, true},
        {"coached without key", QStringLiteral("c"), {}, QStringLiteral("up"), false, false, true},
    };
    for (const Case& c : cases) {
        // Each row sets all three inputs, so nothing carries over from the row before.
        model->setCoachedCall(c.coached);
        model->setCoachedKey(c.coachedKey);
        model->setLiveCall(c.liveKey ? std::optional(meetingOf(*c.liveKey)) : std::nullopt);
        const auto flags = view->meetingFlags("up");
        EXPECT_EQ(flags.live, c.live) << c.name;
        EXPECT_EQ(flags.coached, c.isCoached) << c.name;
        EXPECT_EQ(flags.coachingOther, c.other) << c.name;
    }
}

// A meeting page set before its meeting is listed (restored after an update restart, or while
// the meetings still load) shows the meeting as soon as the calendar lists it, and the home page
// again once it leaves the list.
TEST_F(ViewStateTest, AMeetingPageFollowsTheCalendarsLists)
{
    model->setPage(Page::meeting("later"));
    EXPECT_EQ(view->routed(), "home");

    // Created after setPage, so it counts only the signals that come from publishing the calendar.
    QSignalSpy routes(view.get(), &MainViewState::routedChanged);
    stores.upcoming = {meetingOf("later")};
    stores.publishCalendar();
    // At least one signal is asked for, not an exact number: what matters is that the view is told
    // to read the route again.
    EXPECT_GE(routes.count(), 1);
    EXPECT_EQ(view->routed(), "meeting");

    routes.clear();
    stores.upcoming.clear();
    stores.publishCalendar();
    EXPECT_GE(routes.count(), 1);
    EXPECT_EQ(view->routed(), "home");
    // The model's page never changed through both switches, and that is what lets the meeting come
    // back if it is listed again.
    EXPECT_EQ(model->page(), Page::meeting("later"));
}

TEST_F(ViewStateTest, SidebarSelectionAndResumeFollowThePage)
{
    struct Case {
        Page page;
        bool home, practice, settings;
    };
    // Exactly one sidebar entry is on for each page; meeting and call pages belong to Home.
    const std::vector<Case> cases{{Page::home(), true, false, false},   {Page::meeting("k"), true, false, false},
                                  {Page::call("c"), true, false, false}, {Page::practice(), false, true, false},
                                  {Page::settings(), false, false, true}};
    for (const Case& c : cases) {
        model->setPage(c.page);
        EXPECT_EQ(view->homeOn(), c.home) << c.page.caseName().toStdString();
        EXPECT_EQ(view->practiceOn(), c.practice);
        EXPECT_EQ(view->settingsOn(), c.settings);
    }
    // The page is still settings from the last row, so the offer to resume does not need the home
    // page. It goes once a call is coached.
    EXPECT_TRUE(view->resumeOffered());
    model->setCoachedCall(QStringLiteral("c"));
    EXPECT_FALSE(view->resumeOffered());
}

TEST_F(ViewStateTest, TourDoneDropsTheTourAndGoesHome)
{
    // Set before the page changes, because moving to the practice page is what makes the tour
    // here.
    model->makeTour = [](const QString&) { return new QObject; };
    model->setPage(Page::practice());
    ASSERT_TRUE(model->tour());
    // Drops the page view sent for practice, so the single one counted below is the one for going
    // home.
    clearEvents();
    view->tourDone();
    EXPECT_EQ(model->tour(), nullptr);
    EXPECT_EQ(model->page(), Page::home());
    EXPECT_EQ(pageViews(), 1u);
}

TEST_F(ViewStateTest, TheDrawerClosesOnEachPageChangeAndOffersNamesOnlyWhenDue)
{
    model->setPage(Page::call("c1"));
    // The number passed in comes back as the place the transcript focuses on.
    view->openTranscript(42);
    EXPECT_TRUE(view->showsTranscript());
    EXPECT_EQ(view->transcriptFocus(), 42.0);
    model->setPage(Page::call("c1")); // the same page: stays open
    EXPECT_TRUE(view->showsTranscript());
    model->setPage(Page::call("c2"));
    EXPECT_FALSE(view->showsTranscript());

    // Two speakers under generic names suggest turning names on, unless the feature is off.
    const std::vector<CallPageLine> lines{{1, "Speaker 1", 0, "Hi"}, {2, "Speaker 2", 3, "Hello"}};
    // The transcript is handed over first; the hint then depends on these lines together with the
    // speaker state that readPermissions() works out.
    view->setTranscript(lines);
    Defaults::shared().set(AppSettings::kSpeakerNamesKey, true);
    view->readPermissions();
    // The expected hint comes from the same rule the app uses, so this checks that the state
    // passes on its lines and speaker state, not the rule itself.
    const bool due = SpeakerNames::hint(lines, SpeakerNames::State::notAllowedYet);
    EXPECT_EQ(view->speakers(), SpeakerNames::State::notAllowedYet);
    EXPECT_EQ(view->namesHint(), due);
    // The lines stay as they were; turning the feature off is enough to remove the hint.
    Defaults::shared().set(AppSettings::kSpeakerNamesKey, false);
    view->readPermissions();
    EXPECT_EQ(view->speakers(), SpeakerNames::State::off);
    EXPECT_FALSE(view->namesHint());

    // Taking up the hint does two things: it records one offer event and asks the model for the
    // speakers step of the setup.
    view->namesHintChosen();
    const auto offers = events("norvane_speakers_offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].value("surface"), "transcript");
    EXPECT_EQ(offers[0].value("action"), "turn_on");
    EXPECT_EQ(setups, QStringList{"speakers"});
}

TEST_F(ViewStateTest, PermissionsAreReadFromTheSystem)
{
    // The first four fields are inputs, the last three the expected answers.
    struct Case {
        MicCapture::Authorization mic;
        bool namesOn, declined, trusted;
        QString microphone;
        bool asks;
        SpeakerNames::State speakers;
    };
    using A = MicCapture::Authorization;
    using S = SpeakerNames::State;
    // Denied and restricted both read as "denied". Speakers are off when names are off, on when
    // names are on and accessibility is trusted, and otherwise not allowed yet. The question is
    // asked only in that last state and only if it was not declined: row one asks, row two was
    // declined, row three already has the permission, row four has the feature off.
    const std::vector<Case> cases{
        {A::authorized, true, false, false, "granted", true, S::notAllowedYet},
        {A::notDetermined, true, true, false, "notAsked", false, S::notAllowedYet},
        {A::denied, true, false, true, "denied", false, S::on},
        {A::restricted, false, false, false, "denied", false, S::off},
    };
    for (const Case& c : cases) {
        microphone = c.mic;
        Defaults::shared().set(AppSettings::kSpeakerNamesKey, c.namesOn);
        Defaults::shared().set(MainViewState::kSpeakerNamesDeclinedKey, c.declined);
        accessibility().trusted = c.trusted;
        // The inputs are changed behind the state's back, so it has to be told to read them again.
        view->readPermissions();
        EXPECT_EQ(view->microphoneName(), c.microphone);
        // Compared with the platform's own answer, as this test does not set that permission.
        EXPECT_EQ(view->callAudio(), AudioPermission::callAudio());
        EXPECT_EQ(view->asksSpeakers(), c.asks) << c.microphone.toStdString();
        EXPECT_EQ(view->speakers(), c.speakers) << c.microphone.toStdString();
    }
}

TEST_F(ViewStateTest, TriggersRefreshWhatTheyShould)
{
    microphone = MicCapture::Authorization::denied;
    QSignalSpy reads(view.get(), &MainViewState::permissionsChanged);

    // Becoming active does all three: it starts the calendar, reads the permissions and refreshes
    // the recent calls.
    view->applicationBecameActive();
    EXPECT_EQ(stores.calendarStarts, 1);
    EXPECT_EQ(reads.count(), 1);
    EXPECT_EQ(view->microphoneName(), "denied");
    EXPECT_EQ(stores.refreshes, 1);

    // Becoming key only reads the permissions again; the other two counters stay at one.
    view->windowBecameKey();
    EXPECT_EQ(reads.count(), 2);
    EXPECT_EQ(stores.refreshes, 1);
    EXPECT_EQ(stores.calendarStarts, 1);

    // A new day concerns the calendar alone.
    view->dayChanged();
    EXPECT_EQ(stores.calendarStarts, 2);
    EXPECT_EQ(stores.refreshes, 1);

    // Starting and ending a coached call add two refreshes between them, from one to three.
    model->setCoachedCall(QStringLiteral("c1"));
    model->setCoachedCall(std::nullopt);
    EXPECT_EQ(stores.refreshes, 3);

    view->viewShown();
    EXPECT_EQ(stores.refreshes, 4);
    // With loading of recent calls turned off, showing the view must leave the counter at four.
    model->loadsRecent = false;
    view->viewShown();
    EXPECT_EQ(stores.refreshes, 4);
}

TEST_F(ViewStateTest, TheTipRowHeightKeepsTheLargest)
{
    view->reportRowHeight(40);
    // A later, smaller report must not shrink the height: after 40 and then 0 it stays 40.
    view->reportRowHeight(0);
    EXPECT_EQ(view->tipRowHeight(), 40);
    EXPECT_FALSE(view->goalTipSeen());
    Defaults::shared().set(MainViewState::kGoalTipSeenKey, true);
    // Read through a second state built after the flag was saved, as at a later launch.
    EXPECT_TRUE(MainViewState(*model, nullptr, true).goalTipSeen());
}

TEST_F(ViewStateTest, AnUnlistedCallsDeleteCarriesOnlyItsId)
{
    CallList::Call listed = rowOf("c1", "failed");
    listed.title = QStringLiteral("Pricing");
    stores.recent = {listed};
    view->askDelete(QStringLiteral("c1"));
    ASSERT_TRUE(view->deleting());
    // The listed row is carried whole, title and state included, not just its id.
    EXPECT_EQ(*view->deleting(), listed);
    view->cancelDelete();
    EXPECT_FALSE(view->isDeleting());
    EXPECT_TRUE(stores.deleted.isEmpty());

    view->askDelete(QStringLiteral("c9"));
    // The expected value is a default call with nothing but the id filled in, since "c9" is in no
    // list to take the rest from.
    CallList::Call bare;
    bare.callId = QStringLiteral("c9");
    EXPECT_EQ(*view->deleting(), bare);
    EXPECT_EQ(view->deleting()->state, "");
}

} // namespace
} // namespace lumaret::testing
