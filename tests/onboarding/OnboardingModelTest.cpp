// The onboarding model: subscriptions on the next turn, the finding poll on the fake clock, the
// permission answers and their analytics, restarts and the calendar-found display rules.

#include "OnboardingKit.h"

#include "audio/AudioPermission.h"

using namespace lumaret;
using namespace lumaret::testing;
using Step = OnboardingFlow::Step;

namespace {

// Drives a real OnboardingModel over scripted services. Tests set the script's fields, build the
// model at a chosen step, then move it by turning the event loop, advancing the fake clock or
// calling what a button would call. Outcomes are read back as step names, recorded analytics
// events and the count of requests to come to the front. Script, events and that count belong to
// the fixture, so they carry over between models built in the same test.
class ModelTest : public OnboardingTest { };

TEST_F(ModelTest, SignedInAtWelcomeMovesToCalendarOnTheNextTurnAndComesToFront)
{
    // Set before the model exists and with no signal emitted, so the move can come only from the
    // model's own first look at the state, one turn after construction.
    script.auth = AuthSession::State::signedIn;
    auto model = make(Step::welcome());
    EXPECT_EQ(model->stepName(), "welcome");
    turn();
    EXPECT_EQ(model->stepName(), "calendar");
    EXPECT_EQ(steps(), (QStringList{"welcome", "calendar"}));
    EXPECT_EQ(fronts, 1);
    const QJsonObject first = events(QStringLiteral("norvane_onboarding_step")).front();
    // isDouble is Qt's check for a JSON number, integers included, so this pins the type as well
    // as the value.
    EXPECT_TRUE(first.value(QStringLiteral("flow")).isDouble());
    EXPECT_EQ(first.value(QStringLiteral("flow")).toInt(), 2);
}

TEST_F(ModelTest, ConnectedCalendarSkipsThePickerWithoutComingToFront)
{
    // Granted access makes connected() true from the start. The model still reports the picker
    // before leaving it, but does not ask for the front, unlike a connection that arrives later.
    script.access = CalendarWatcher::Access::granted;
    auto model = make(Step::calendar());
    EXPECT_EQ(model->stepName(), "calendar");
    turn();
    EXPECT_EQ(model->stepName(), "finding_calls");
    EXPECT_EQ(steps(), (QStringList{"calendar", "finding_calls"}));
    EXPECT_EQ(fronts, 0);
}

TEST_F(ModelTest, GoogleAccountArrivingOnThePickerMovesOnAndComesToFront)
{
    auto model = make(Step::calendar());
    // Uses up the model's first look while nothing is connected, so the later move must come from
    // accountChanged.
    turn();
    EXPECT_EQ(model->stepName(), "calendar");
    script.googleAccount = QStringLiteral("ana@example.com");
    emit script.signals_.accountChanged();
    EXPECT_EQ(model->stepName(), "calendar") << "acts on the next turn";
    turn();
    EXPECT_EQ(model->stepName(), "finding_calls");
    EXPECT_EQ(fronts, 1);
}

TEST_F(ModelTest, FindingPollMovesOnAtTheFirstCheckAfterTheMinimumWhenFetched)
{
    script.access = CalendarWatcher::Access::granted;
    auto model = make(Step::findingCalls());
    // No Google account is set, so googleFetched staying false does not hold the poll back. The
    // step holds at 1.0 and 1.19 seconds and changes at 1.20.
    time->advance(1.0);
    EXPECT_EQ(model->stepName(), "finding_calls");
    time->advance(0.19);
    EXPECT_EQ(model->stepName(), "finding_calls");
    time->advance(0.01);
    EXPECT_EQ(model->stepName(), "calendar_found");
}

TEST_F(ModelTest, FindingPollWithGoogleWaitsForItsFirstReadThenTimesOut)
{
    script.access = CalendarWatcher::Access::granted; // Google decides once an account is there
    script.googleAccount = QStringLiteral("ana@example.com");
    auto model = make(Step::findingCalls());
    // googleFetched never turns true, so the time limit alone ends the wait: still finding at 4.8
    // seconds, gone at 5.0.
    time->advance(4.8);
    EXPECT_EQ(model->stepName(), "finding_calls");
    time->advance(0.2);
    EXPECT_NE(model->stepName(), "finding_calls");
    EXPECT_FALSE(model->findingRuns());
}

TEST_F(ModelTest, FindingPollEndsSilentlyWhenTheStepChanges)
{
    script.access = CalendarWatcher::Access::granted;
    auto model = make(Step::findingCalls());
    time->advance(0.4);
    model->restart(Step::microphone());
    // Drops the steps reported by construction and restart. The 6 seconds that follow outlast the
    // 5 second limit, so a poll still alive would move the step or report one.
    clearEvents();
    time->advance(6);
    EXPECT_EQ(model->stepName(), "microphone");
    EXPECT_TRUE(steps().isEmpty());
}

TEST_F(ModelTest, RestartAtTheSameStepRunsNothingButClearsRefusalAndMarking)
{
    // A meeting that is not a customer's would be offered for marking if entry ran, so an empty
    // list proves that it did not.
    script.upcoming = {meeting("a", false)};
    auto model = make(Step::calendarFound());
    model->restart(Step::calendarFound()); // entering picks the list
    EXPECT_TRUE(model->meetingsToMark().empty()) << "no entry action for the step showing";
    model->restart(Step::calendar());
    // The script copies answer into access when asked, so connectMac ends in a refusal one turn
    // later.
    script.answer = CalendarWatcher::Access::denied;
    model->connectMac();
    turn();
    ASSERT_TRUE(model->calendarRefused());
    clearEvents();
    model->restart(Step::calendar());
    EXPECT_FALSE(model->calendarRefused());
    EXPECT_TRUE(steps().isEmpty());
    // make() passed endsOnTour as true; after restarts given only a step it reads false.
    EXPECT_FALSE(model->flow().endsOnTour);
}

TEST_F(ModelTest, MicrophoneAnswers)
{
    {
        // A microphone already denied leads straight to the refused screen, with no permission
        // event and no request for the front.
        microphone = MicCapture::Authorization::denied;
        auto model = make(Step::microphone());
        model->allowMicrophone();
        EXPECT_EQ(model->stepName(), "turned_down_microphone");
        EXPECT_TRUE(events(QStringLiteral("norvane_permission")).empty());
        EXPECT_EQ(fronts, 0);
    }
    {
        microphone = MicCapture::Authorization::authorized;
        auto model = make(Step::microphone());
        model->allowMicrophone();
        // The denied case above recorded no permission event, so this list holds the second
        // model's answer alone.
        EXPECT_EQ(permissions(), QStringList{"microphone true"});
        EXPECT_NE(model->stepName(), "microphone");
        EXPECT_EQ(fronts, 1);
    }
}

TEST_F(ModelTest, CallAudioThatCannotBeCheckedCountsGrantedAndItsAllowSkips)
{
    // The rest holds only where call audio cannot be checked. Status then reads granted and Allow
    // moves on without a permission event.
    ASSERT_FALSE(AudioPermission::canCheckCallAudio());
    auto model = make(Step::callAudio());
    EXPECT_EQ(model->flow().callAudio, AudioPermission::Status::granted);
    model->allowCallAudio();
    EXPECT_NE(model->stepName(), "call_audio");
    EXPECT_TRUE(events(QStringLiteral("norvane_permission")).empty());
}

TEST_F(ModelTest, SkipOnSpeakersStoresTheRefusalAndReportsIt)
{
    auto model = make(Step::speakers());
    model->skip();
    // Comparing with an optional tells a stored true from a key that was never written.
    EXPECT_EQ(Defaults::shared().boolean(OnboardingModel::kDeclinedKey), std::optional<bool>(true));
    EXPECT_EQ(permissions(), QStringList{"accessibility false"});
    EXPECT_NE(model->stepName(), "speakers");

    auto other = make(Step::callAudio());
    other->skip();
    // The one event is still the speakers refusal from above: skipping call audio adds none.
    EXPECT_EQ(events(QStringLiteral("norvane_permission")).size(), 1u);
}

TEST_F(ModelTest, AllowOnSpeakersPromptsOnceThenRechecksOnTheNextTurn)
{
    auto model = make(Step::speakers());
    // Prompts are compared with the count before the press, so the check does not rely on it
    // starting at zero.
    const int before = accessibility().prompts;
    model->allowSpeakers();
    EXPECT_EQ(accessibility().prompts, before + 1);
    turn();
    EXPECT_EQ(model->stepName(), "speakers") << "still not trusted";

    // With trust already there, the second press moves on at once, without a turn.
    accessibility().trusted = true;
    model->allowSpeakers();
    EXPECT_NE(model->stepName(), "speakers");
    EXPECT_TRUE(events(QStringLiteral("norvane_permission")).empty()) << "only the re-check reports trust";
}

TEST_F(ModelTest, RecheckActsOnlyOnItsFourSteps)
{
    // Calendar: only after a refusal, once the store grants access.
    script.grantedNow = true;
    auto calendar = make(Step::calendar());
    calendar->recheck();
    EXPECT_EQ(calendar->stepName(), "calendar");
    script.answer = CalendarWatcher::Access::denied;
    calendar->connectMac();
    turn();
    ASSERT_TRUE(calendar->calendarRefused());
    // The script's startCalendar only counts calls and leaves access alone, so the granted state
    // is set by hand before the recheck.
    script.access = CalendarWatcher::Access::granted;
    calendar->recheck();
    EXPECT_EQ(calendar->stepName(), "finding_calls");
    EXPECT_EQ(script.calendarStarts, 1);
    EXPECT_FALSE(calendar->calendarRefused());

    // Speakers: trust found is reported.
    auto speakers = make(Step::speakers());
    accessibility().trusted = true;
    speakers->recheck();
    EXPECT_NE(speakers->stepName(), "speakers");
    // An exact match also shows that the calendar refusal and later grant left no permission
    // event.
    EXPECT_EQ(permissions(), QStringList{"accessibility true"});

    // The refused microphone: granted now moves on.
    microphone = MicCapture::Authorization::denied;
    auto refused = make(Step::turnedDown(OnboardingFlow::Permission::microphone));
    refused->recheck();
    EXPECT_EQ(refused->stepName(), "turned_down_microphone");
    microphone = MicCapture::Authorization::authorized;
    refused->recheck();
    EXPECT_NE(refused->stepName(), "turned_down_microphone");

    // Elsewhere nothing happens, whatever is granted.
    microphone = MicCapture::Authorization::denied;
    // Accessibility trust and grantedNow are still on from above, so a recheck that acted on one
    // of these steps could be seen.
    for (Step step : {Step::microphone(), Step::callAudio(), Step::tour()}) {
        auto model = make(step);
        model->recheck();
        EXPECT_EQ(model->flow().step, step) << step.reported().toStdString();
    }
}

TEST_F(ModelTest, SignInFailuresShowTheirTextButACancelShowsNothing)
{
    auto model = make(Step::welcome());
    script.signInFailure = QStringLiteral("no route\nsecond line");
    model->signIn();
    turn();
    // The expected text comes from AuthError itself, so this checks that the model passes it on,
    // not how a line break is treated.
    EXPECT_EQ(model->signInErrorText(), AuthError::server(*script.signInFailure).text());
    script.signInFailure.reset();
    script.signInCancelled = true;
    // The first failure is still showing here. The check before the turn proves that the press
    // clears it, the one after that the cancel adds nothing.
    model->signIn();
    EXPECT_FALSE(model->signInError()) << "the next press clears it";
    turn();
    EXPECT_FALSE(model->signInError());
}

TEST_F(ModelTest, NotNowCancelsAPendingGoogleConnectionAndOnlyThenSkips)
{
    auto model = make(Step::calendar());
    script.googleConnecting = true;
    model->notNow();
    EXPECT_EQ(model->stepName(), "calendar");
    // cancelGoogle runs on both presses; googleConnecting decides whether the step also moves. The
    // script's cancel only counts, so the flag is cleared by hand.
    EXPECT_EQ(script.googleCancels, 1);
    script.googleConnecting = false;
    model->notNow();
    EXPECT_EQ(script.googleCancels, 2);
    EXPECT_NE(model->stepName(), "calendar");
}

TEST_F(ModelTest, StartOnlyOnTheTourOfferCallsOnTourBeforeFinishing)
{
    auto model = make(Step::microphone());
    QStringList order;
    // Recording the step name inside the callback shows that the model is still on the tour when
    // onTour runs, before it becomes finished.
    model->onTour = [&] { order << "tour:" + model->stepName(); };
    model->onFinish = [&] { order << "finish"; };
    model->startTour();
    EXPECT_TRUE(order.isEmpty());
    model->restart(Step::tour());
    model->startTour();
    EXPECT_EQ(order, (QStringList{"tour:tour", "finish"}));
    EXPECT_EQ(model->stepName(), "finished");
}

TEST_F(ModelTest, CalendarFoundBodies)
{
    std::vector<CustomerCall> five;
    // Customer calls one hour apart, from 14:05 to 18:05.
    for (int i = 0; i < 5; ++i)
        five.push_back(meeting(QString::number(i), true, QStringLiteral("Call %1").arg(i), i * 60));
    struct Case {
        const char* name;
        std::vector<CustomerCall> upcoming;
        int calendars;
        bool google;
        QString body;
        QString heading;
        int listed;
    };
    // With zero calendars, a Google account turns noCalendars into none. The heading counts the
    // whole list while the rows stop at three, so five calls give "5" and 3 rows.
    const std::vector<Case> cases{
        {"no calendars wins over lists", five, 0, false, "noCalendars", "No calendars on this computer yet", 0},
        {"empty but Google", {}, 0, true, "none", "No customer calls in the next 7 days", 0},
        {"five calls list three", five, 2, false, "calls", "5 customer calls in the next 7 days", 3},
        {"one call", {five[0]}, 2, false, "calls", "1 customer call in the next 7 days", 1},
        {"meetings to mark", {meeting("m", false)}, 2, false, "mark", "No customer calls in the next 7 days", 1},
        {"nothing", {}, 2, false, "none", "No customer calls in the next 7 days", 0},
    };
    for (const Case& c : cases) {
        script.access = CalendarWatcher::Access::granted;
        script.upcoming = c.upcoming;
        script.calendarCount = c.calendars;
        script.googleAccount = c.google ? std::optional<QString>(QStringLiteral("g")) : std::nullopt;
        // Starting one step earlier makes the restart a real entry, which picks the list; built
        // directly on calendarFound, the model would have none.
        auto model = make(Step::findingCalls());
        model->restart(Step::calendarFound());
        EXPECT_EQ(model->foundBody(), c.body) << c.name;
        EXPECT_EQ(model->foundHeading(), c.heading) << c.name;
        const int listed = int(c.body == "mark" ? model->markRows().size() : c.body == "calls" ? model->nextCalls().size() : 0);
        EXPECT_EQ(listed, c.listed) << c.name;
    }
}

TEST_F(ModelTest, MarkingGoesThroughTheClassifierAndTheListStays)
{
    script.access = CalendarWatcher::Access::granted;
    // Spaces and a tab count as blank, so the row falls back to the people for its title.
    CustomerCall blank = meeting("b", false, QStringLiteral("  \t "));
    script.upcoming = {meeting("a", false), blank};
    auto model = make(Step::findingCalls());
    model->restart(Step::calendarFound());
    ASSERT_EQ(model->markRows().size(), 2);
    const QVariantMap second = model->markRows().at(1).toMap();
    EXPECT_EQ(second.value("title").toString(), blank.people()) << "a blank title shows the people twice";
    EXPECT_EQ(second.value("people").toString(), blank.people());

    model->mark(QStringLiteral("a"), true);
    turn();
    EXPECT_EQ(script.marks, (std::vector<std::pair<QString, bool>>{{"a", true}}));
    // The script's markCustomer flips the flag in upcoming, where the row's state is read, while
    // the rows keep the list picked on entry.
    EXPECT_TRUE(model->markRows().at(0).toMap().value("on").toBool());
    EXPECT_EQ(model->foundHeading(), "1 customer call in the next 7 days");
    EXPECT_EQ(model->foundBody(), "mark") << "the list picked on entry stays";

    // A meeting gone from the upcoming list reads as off; marking it still records the answer.
    script.upcoming.erase(script.upcoming.begin());
    EXPECT_FALSE(model->markRows().at(0).toMap().value("on").toBool());
    model->mark(QStringLiteral("a"), false);
    // The script records a mark before looking for the key, so the second one counts although the
    // meeting is gone.
    EXPECT_EQ(script.marks.size(), 2u);
}

TEST_F(ModelTest, ProgressDots)
{
    // -1 means no dot. Calendar steps share dot 0, permission steps including a refusal share 1,
    // and the tour has 2.
    const std::vector<std::pair<Step, int>> cases{
        {Step::welcome(), -1}, {Step::finished(), -1}, {Step::calendar(), 0}, {Step::calendarFound(), 0},
        {Step::microphone(), 1}, {Step::turnedDown(OnboardingFlow::Permission::callAudio), 1}, {Step::speakers(), 1},
        {Step::tour(), 2},
    };
    for (const auto& [step, dot] : cases) {
        auto model = make(step);
        EXPECT_EQ(model->dot(), dot) << step.reported().toStdString();
    }
}

TEST_F(ModelTest, CallsFoundAndWhen)
{
    EXPECT_EQ(OnboardingModel::callsFound(1), "1 customer call in the next 7 days");
    EXPECT_EQ(OnboardingModel::callsFound(0), "0 customer calls in the next 7 days");
    // The expected text depends on the default locale: British English gives the 24-hour time, and
    // 3 March 2026 is a Tuesday.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime start(QDate(2026, 3, 3), QTime(14, 5));
    EXPECT_EQ(OnboardingModel::when(start), "Tue 14:05");
    // The default locale is process-wide and would otherwise carry over into later tests.
    QLocale::setDefault(QLocale::system());
}

} // namespace
