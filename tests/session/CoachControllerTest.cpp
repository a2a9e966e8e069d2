// The coaching controller's session lifecycle, user actions, status line and own names.
#include "session/ControllerFixture.h"

#include "platform/UserAccount.h"
#include "support/FakeCalendar.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

// Adds nothing to the fixture; the type of its own only gives these tests their own suite name.
class CoachControllerTest : public ControllerFixture { };

// ---- start

TEST_F(CoachControllerTest, StartOfABackendCallSetsUpTheSessionAndReportsOnce)
{
    // Traces of an earlier session are planted here. The start must drop the resumable call, the
    // notice and the old stop handler, but keep the update demand.
    probe().lastCall() = ResumableCall{QStringLiteral("old"), QStringLiteral("A"), QStringLiteral("B"), std::nullopt};
    probe().updateRequired() = QStringLiteral("2.0");
    probe().lastEndReason() = QStringLiteral("earlier");
    model.setNotice(Notice::callSaved());
    bool oldStop = false;
    model.onStop = [&] { oldStop = true; };

    startPilot();

    EXPECT_EQ(controller->phase(), Phase::active);
    ASSERT_TRUE(controller->target());
    EXPECT_EQ(controller->target()->pilotCall()->callId, QStringLiteral("call-1"));
    EXPECT_FALSE(controller->lastCall());
    EXPECT_EQ(controller->updateRequired(), QStringLiteral("2.0"));
    EXPECT_EQ(controller->sourceBundleID(), QStringLiteral("us.zoom.xos"));
    // Many fields are set, but listeners hear of the start once.
    EXPECT_EQ(changes, 1);

    EXPECT_EQ(model.connection(), Connection::connecting);
    EXPECT_EQ(model.startedAt(), time->now());
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(model.customerName(), QStringLiteral("Dana Reyes"));
    EXPECT_EQ(model.callPurpose(), QStringLiteral("Renewal"));
    // Known because the call came with a purpose; with an empty one it starts as unknown.
    EXPECT_TRUE(model.purposeKnown());

    // Both captures run at once, before the service has answered.
    ASSERT_TRUE(micStream());
    EXPECT_EQ(micStream()->request.source, QStringLiteral("mic"));
    EXPECT_TRUE(tapStream(10));
    // The microphone's sink comes first and the customer's second; the tests reach them by these
    // indexes.
    ASSERT_EQ(probe().sinks().size(), 2u);
    EXPECT_EQ(probe().sinks()[0]->channel, AudioChannel::you);
    EXPECT_EQ(probe().sinks()[1]->channel, AudioChannel::customer);
    EXPECT_EQ(probe().sinks()[1]->waitingDetail(), QStringLiteral("No audio from Zoom Workplace yet — is the call running?"));

    EXPECT_TRUE(systemLog().contains(QStringLiteral("pilot call call-1: streaming to 127.0.0.1")));
    EXPECT_TRUE(systemLog().contains(
        QStringLiteral("session starting: capturing Zoom Workplace (us.zoom.xos) as the customer side")));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("microphone access granted")));
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Connecting…"));

    // The model's stop now reaches this controller.
    model.stop();
    EXPECT_FALSE(oldStop);
    EXPECT_EQ(controller->phase(), Phase::stopping);

    // The hello carries the grant to the service, and only there.
    ASSERT_TRUE(waitSent(QStringLiteral("hello")));
    // The session is already stopping at this point, and the hello must still have gone out.
    const QJsonObject hello = sentOfType(QStringLiteral("hello")).first();
    EXPECT_EQ(hello.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));
    EXPECT_EQ(hello.value(QStringLiteral("write_grant")).toString(), QString::fromLatin1(kGrant));
    EXPECT_EQ(hello.value(QStringLiteral("analytics_id")).toString(), analytics->distinctID());
}

TEST_F(CoachControllerTest, StartOfALocalSessionKeepsTheModelsNamesAndLogsNoStreamLine)
{
    // A name left in the model does not survive the start: it is empty afterwards, so an earlier
    // customer's name cannot appear on a local session.
    model.setCustomerName(QStringLiteral("kept?"));
    startLocal();
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_EQ(model.customerName(), QString());
    EXPECT_FALSE(systemLog().contains(QStringLiteral("pilot call")));
    EXPECT_TRUE(micStream());
    EXPECT_EQ(changes, 1);
}

TEST_F(CoachControllerTest, StartWhileActiveOrStoppingDoesNothing)
{
    startPilot();
    // This second start differs in app and mode, so that a part of it taken over would show;
    // source and change count must stay those of the first.
    controller->start(SessionTarget::pilot(pilotCall()), chromeApp(), CoachMode::questionsOnly, true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller->sourceBundleID(), QStringLiteral("us.zoom.xos"));

    controller->stop();
    // stop() reports a change of its own, so the count is taken after it.
    const int afterStop = changes;
    controller->start(SessionTarget::pilot(pilotCall()), chromeApp(), CoachMode::questionsOnly, true);
    EXPECT_EQ(changes, afterStop);
    EXPECT_EQ(controller->phase(), Phase::stopping);
}

TEST_F(CoachControllerTest, OnlyAnEncryptedOrLoopbackStreamAddressStartsASession)
{
    struct Case {
        const char* name;
        bool pilot;
        QString address; // the service setting of a backend call, the wsUrl of a local session
        bool starts;
        QString loggedHost; // empty: no log line
    };
    // Plain ws cases get the port of the test's own server. The wss ones point at port 1, since
    // only the start is checked, not a connection.
    const QString port = QString::number(coach.port());
    // Plain ws is accepted for a loopback address or localhost and refused for other hosts; wss is
    // accepted. A service address in http stands for ws and one in https for wss, yet a local
    // session's own address must already be ws or wss, so http fails there even on loopback. Where
    // the address has no host to name, the refusal logs nothing.
    const std::vector<Case> cases = {
        {"backend over loopback ws", true, "http://127.0.0.1:" + port, true, {}},
        {"backend over wss", true, "https://127.0.0.1:1", true, {}},
        {"backend ws to localhost", true, "http://localhost:" + port, true, {}},
        {"backend ws to another host", true, "http://coach.example.com", false, "coach.example.com"},
        {"local ws loopback", false, "ws://127.0.0.1:" + port + "/v2/stream", true, {}},
        {"local wss", false, "wss://127.0.0.1:1/s", true, {}},
        {"local ws to another host", false, "ws://10.0.0.5:8765/s", false, "10.0.0.5"},
        {"local http", false, "http://127.0.0.1:8765/s", false, "127.0.0.1"},
        {"local without a scheme", false, "no address", false, {}},
        {"local empty", false, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        changes = 0;
        // A refused start must raise this number too, so the reading is taken before the start.
        const quint64 watch = probe().noteWatch();
        if (c.pilot) {
            Defaults::shared().set(AppSettings::kNorvaneServiceURLKey, c.address);
            begin(SessionTarget::pilot(pilotCall()), zoomApp(), false);
        } else {
            begin(SessionTarget::local(SessionCreated{QStringLiteral("s"), c.address}), zoomApp(), false);
        }
        // A running note watch ends in every case.
        EXPECT_GT(probe().noteWatch(), watch);
        EXPECT_EQ(controller->phase(), c.starts ? Phase::active : Phase::idle);
        // A refused start is silent to listeners: phase, link and change count stay as they were.
        EXPECT_EQ(changes, c.starts ? 1 : 0);
        if (!c.starts) {
            EXPECT_EQ(model.connection(), Connection::idle);
            EXPECT_FALSE(micStream());
            EXPECT_EQ(systemLog().lines().size(), c.loggedHost.isEmpty() ? 0 : 1);
            if (!c.loggedHost.isEmpty()) {
                EXPECT_TRUE(systemLog().lines().value(0).contains(c.loggedHost));
            }
        }
        controller->stop(); // a local session that is not online ends at once
        // Only a backend call is still stopping here; after a refused start or a local session the
        // controller is idle already.
        if (controller->phase() == Phase::stopping)
            advance(CoachController::kBackendStopTimeout);
        ASSERT_EQ(controller->phase(), Phase::idle);
    }
}

TEST_F(CoachControllerTest, TheMicrophoneStartsWhateverTheAnswerButOnlyForItsOwnSession)
{
    using A = MicCapture::Authorization;
    const QString accessOff = QStringLiteral(
        "Microphone access is off for Veltrana Norvane (System Settings › Privacy & Security › Microphone)");
    struct Case {
        const char* name;
        A status;
        const char* logged;
        bool accessProblem;
    };
    // notDetermined makes the session ask, and the fake answer is no, so it ends like denied.
    for (const Case& c : {Case{"authorised", A::authorized, "microphone access granted", false},
                          Case{"denied", A::denied, "microphone access denied", true},
                          Case{"restricted", A::restricted, "microphone access denied", true},
                          Case{"asked, no", A::notDetermined, "microphone access denied", true}}) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        // The status is copied into the function, because the function stays installed after the
        // loop while the case itself is a temporary of the loop.
        MicCapture::authorizationStatus() = [s = c.status] { return s; };
        startLocal();
        QCoreApplication::processEvents(); // the answer to a question comes on the main thread
        EXPECT_TRUE(systemLog().contains(QString::fromLatin1(c.logged)));
        ASSERT_EQ(probe().sinks().size(), 2u);
        // A refusal becomes the microphone sink's forced problem, and no stream is opened; a grant
        // leaves the sink free of one.
        EXPECT_EQ(probe().sinks()[0]->forcedProblem(), c.accessProblem ? std::optional(accessOff) : std::nullopt);
        EXPECT_EQ(micStream() != nullptr, !c.accessProblem);
        controller->stop();
        ASSERT_EQ(controller->phase(), Phase::idle);
    }

    // An answer that arrives after its session ended starts nothing, nor in the next session.
    MicCapture::authorizationStatus() = [] { return A::notDetermined; };
    // This session asks, and stop() comes before events are processed, so the answer is still
    // queued. The second session starts with access granted, and only processEvents() below
    // delivers the first one's no.
    startLocal();
    // Kept because stop() empties the session's list of sinks.
    const auto firstSink = probe().sinks()[0];
    controller->stop();
    MicCapture::authorizationStatus() = [] { return A::authorized; };
    startLocal();
    const auto secondSink = probe().sinks()[0];
    EXPECT_TRUE(micStream());
    systemLog().clear();
    QCoreApplication::processEvents();
    // The late answer is logged, but neither sink gets it as a problem, so the running microphone
    // is not marked as refused.
    EXPECT_TRUE(systemLog().contains(QStringLiteral("microphone access denied")));
    EXPECT_FALSE(firstSink->forcedProblem());
    EXPECT_FALSE(secondSink->forcedProblem());
    EXPECT_EQ(audio.openStreams().size(), 2u); // this session's microphone and app only
}

// ---- pause

TEST_F(CoachControllerTest, PauseTogglesCloserThanTheDebounceAreIgnored)
{
    // `applied` is how many of the two toggles count: 1 leaves the session paused, 2 resume it.
    struct Case {
        double gap;
        int applied;
    };
    // The limit itself still counts as too close: 0.6 s is ignored, 0.7 s is taken.
    for (const Case& c : {Case{0.5, 1}, Case{0.6, 1}, Case{0.7, 2}}) {
        SCOPED_TRACE(c.gap);
        startPilot();
        advance(1);
        changes = 0;
        controller->togglePause();
        advance(c.gap);
        controller->togglePause();
        EXPECT_EQ(changes, c.applied);
        EXPECT_EQ(model.paused(), c.applied == 1);
        EXPECT_EQ(probe().userPaused(), c.applied == 1);
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_EQ(controller->phase(), Phase::idle);
        advance(1);
    }
    const auto paused = events(QStringLiteral("norvane_coaching_paused"));
    // The three cases apply 1 + 1 + 2 toggles, so four events: index 0 is the first pause, index 3
    // the resume of the last case.
    ASSERT_EQ(paused.size(), 4u);
    EXPECT_TRUE(paused[0].properties.value(QStringLiteral("paused")).toBool());
    EXPECT_FALSE(paused[3].properties.value(QStringLiteral("paused")).toBool());
    EXPECT_EQ(paused[0].properties.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));
}

TEST_F(CoachControllerTest, PauseIsIgnoredUnlessActive)
{
    // The first toggle comes while idle, the one below while stopping; neither may leave an event.
    controller->togglePause();
    EXPECT_FALSE(model.paused());
    startPilot();
    controller->stop();
    changes = 0;
    controller->togglePause();
    EXPECT_FALSE(model.paused());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(events(QStringLiteral("norvane_coaching_paused")).empty());
}

TEST_F(CoachControllerTest, WhilePausedNothingIsMeteredOrSent)
{
    startPilot();
    ASSERT_TRUE(openLink());
    controller->togglePause();
    ASSERT_TRUE(waitSent(QStringLiteral("control")));
    // Whatever was on its way before the pause has arrived once the pause itself has.
    const int framesBefore = coach.binaries(1).size();
    probe().activity().clear();
    // With 480 samples to a frame, this is ten frames' worth of loud sound.
    FakeAudioSystem::feed(*micStream(), tone(20000, 4800));
    probe().updateActivity();
    EXPECT_TRUE(model.activeChannels().empty());
    EXPECT_TRUE(probe().activity().active(10).empty());

    // More than the 0.6 s debounce, or the second toggle would be ignored and the session stay
    // paused.
    advance(0.7);
    controller->togglePause();
    FakeAudioSystem::feed(*micStream(), tone(20000, 480));
    probe().updateActivity();
    EXPECT_EQ(model.activeChannels(), std::set<AudioChannel>{AudioChannel::you});
    ASSERT_TRUE(waitSent(QStringLiteral("control"), 2));
    ASSERT_TRUE(waitUntil([&] { return coach.binaries(1).size() > framesBefore; }));
    // The loud frame is the first to arrive after the pause: none of the 4800 samples went out.
    const QByteArray first = coach.binaries(1).at(framesBefore);
    // Byte 0 is the channel, 0 for the microphone, then comes the first sample, low byte first:
    // 20000 is 0x4E20, so 0x20 and then 0x4E, 32 + 78 * 256.
    EXPECT_EQ(quint8(first[0]), 0);
    EXPECT_EQ(quint8(first[1]) | (quint8(first[2]) << 8), 20000);
    const auto controls = sentOfType(QStringLiteral("control"));
    EXPECT_EQ(controls.at(0).value(QStringLiteral("action")).toString(), QStringLiteral("pause"));
    EXPECT_EQ(controls.at(1).value(QStringLiteral("action")).toString(), QStringLiteral("resume"));
}

// ---- stop and finish

TEST_F(CoachControllerTest, StopWhileIdleRunsTheCompletionAtOnce)
{
    int ran = 0;
    // With no session to end, the completion runs before stop() returns and listeners hear of no
    // change.
    controller->stop(std::nullopt, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(CoachControllerTest, StopOfALocalSessionNotOnlineFinishesBeforeReturning)
{
    // In both states there is no open link to wait for, so the session ends inside stop() without
    // starting a time-out.
    for (Connection connection : {Connection::connecting, Connection::offline}) {
        startLocal();
        model.setConnection(connection);
        int ran = 0;
        controller->stop(std::nullopt, [&] { ++ran; });
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(probe().stopTimeout(), 0u);
        EXPECT_FALSE(controller->lastCall());
        EXPECT_FALSE(model.notice());
        EXPECT_FALSE(model.feedback());
        EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle"));
        EXPECT_FALSE(micStream());
    }
    QCoreApplication::processEvents();
    for (int c = 1; c <= coach.upgraded(); ++c)
        EXPECT_FALSE(sentTypes(c).contains(QStringLiteral("control:stop")));
}

TEST_F(CoachControllerTest, StopOfABackendCallAsksForFeedbackStopsCaptureAndTimesOut)
{
    startPilot();
    ASSERT_TRUE(openLink());
    std::vector<QString> order;
    controller->onChange = [&] { order.push_back(QStringLiteral("change")); };
    const quint64 watch = probe().noteWatch();

    controller->stop(QStringLiteral("meeting_ended"), [&] { order.push_back(QStringLiteral("first")); });
    EXPECT_EQ(controller->phase(), Phase::stopping);
    EXPECT_TRUE(model.stopping());
    // The card is shown at the stop, not at the finish ten seconds later.
    ASSERT_TRUE(model.feedback());
    EXPECT_EQ(*model.feedback(), CoachFeedback::forCall(QStringLiteral("call-1")));
    EXPECT_FALSE(micStream());
    EXPECT_FALSE(probe().hasMic());
    EXPECT_FALSE(probe().hasTap());
    EXPECT_TRUE(probe().sinks().empty());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Stopping…"));
    // The stop's completion is held back until the session is idle; so far there is only the
    // change.
    EXPECT_EQ(order, std::vector<QString>{QStringLiteral("change")});
    ASSERT_TRUE(waitSent(QStringLiteral("control")));
    EXPECT_EQ(sentTypes().last(), QStringLiteral("control:stop"));

    // A second stop only queues its completion; it keeps the first ender.
    controller->stop(QStringLiteral("switched"), [&] { order.push_back(QStringLiteral("second")); });
    EXPECT_EQ(probe().endedBy(), QStringLiteral("meeting_ended"));
    EXPECT_EQ(order.size(), 1u);

    advance(9.9);
    EXPECT_EQ(controller->phase(), Phase::stopping);
    advance(0.1);
    // The time-out is reached at 10 s exactly: 9.9 s was still waiting.
    EXPECT_EQ(controller->phase(), Phase::idle);
    // The list reads: change on stop, change on finish, then the completions in the order they
    // were given. Listeners thus hear of the finish before a completion runs.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("change"), QStringLiteral("change"),
                                           QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — the Norvane service didn't confirm the call was saved"));
    EXPECT_EQ(model.notice(), Notice::analyzing());
    EXPECT_EQ(model.feedback(), CoachFeedback::forCall(QStringLiteral("call-1")));
    EXPECT_TRUE(model.canResume());
    // Finishing a backend call raises this number; a local session's finish leaves it alone.
    EXPECT_GT(probe().noteWatch(), watch);
    EXPECT_FALSE(controller->target());
    EXPECT_TRUE(systemLog().contains(
        QStringLiteral("session ended: the Norvane service didn't confirm the call was saved")));
    ASSERT_TRUE(waitUntil([&] { return coach.closeCode(1).has_value(); }));
    QCoreApplication::processEvents();
    // One message for two stops: the second only joined the wait.
    EXPECT_EQ(sentOfType(QStringLiteral("control")).size(), 1);
}

TEST_F(CoachControllerTest, AnOnlineLocalSessionWaitsThreeSecondsAndEndsWithoutNotice)
{
    startLocal();
    // Being online is what makes the local stop wait; while connecting or offline it ends at once.
    model.setConnection(Connection::online);
    controller->stop();
    EXPECT_EQ(controller->phase(), Phase::stopping);
    EXPECT_FALSE(model.feedback());
    const quint64 watch = probe().noteWatch();
    advance(2.9);
    EXPECT_EQ(controller->phase(), Phase::stopping);
    advance(0.1);
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle"));
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.feedback());
    EXPECT_EQ(probe().noteWatch(), watch);
    // lines().contains() wants the whole line, so this also shows that no reason follows the
    // words.
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("session ended")));
}

TEST_F(CoachControllerTest, AFinishedCallIsResumableUnderTheNamesEditedDuringIt)
{
    struct Case {
        std::optional<QString> participant;
        std::optional<QString> goal;
        QString resumedWith;
        QString resumedFor;
    };
    // A name or purpose edited to empty does not replace what the call started with, and one left
    // out changes nothing. Each round starts anew from the same call.
    for (const Case& c : {Case{std::nullopt, std::nullopt, "Dana Reyes", "Renewal"},
                          Case{QString("Sam Ito"), QString("Upsell"), "Sam Ito", "Upsell"},
                          Case{QString(""), QString(""), "Dana Reyes", "Renewal"}}) {
        startPilot();
        controller->updateCall(c.participant, c.goal);
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_TRUE(controller->lastCall());
        // The meeting key travels along unchanged, whatever names were edited.
        EXPECT_EQ(*controller->lastCall(), (ResumableCall{QStringLiteral("call-1"), c.resumedWith, c.resumedFor,
                                                          QStringLiteral("meeting-key-1")}));
    }
}

TEST_F(CoachControllerTest, AStopCompletionThatStopsAgainFindsTheListEmpty)
{
    startPilot();
    int inner = 0;
    int outer = 0;
    // The session is idle when completions run, so the inner stop runs its own at once. The
    // waiting list must be emptied before its completions are called, or the outer one could be
    // called again from inside itself.
    controller->stop(std::nullopt, [&] {
        ++outer;
        controller->stop(std::nullopt, [&] { ++inner; });
    });
    advance(CoachController::kBackendStopTimeout);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST_F(CoachControllerTest, FinishWithoutAnalyzingDropsTheCardAndAnalyzingMakesOneWhenNoneIsLeft)
{
    // The server's stop path is the next step's; the time-out shows the same finish.
    startPilot();
    controller->stop();
    model.setFeedback(std::nullopt); // the user closed the card while stopping
    advance(CoachController::kBackendStopTimeout);
    // The finish puts the card back, since the call is now being analysed and the card was gone.
    EXPECT_EQ(model.feedback(), CoachFeedback::forCall(QStringLiteral("call-1")));

    startLocal();
    model.setFeedback(CoachFeedback::forCall(QStringLiteral("x")));
    // Online, so that stop() takes the waiting path and the finish is reached by the time-out.
    model.setConnection(Connection::online);
    controller->stop();
    advance(CoachController::kLocalStopTimeout);
    // A finish with nothing to analyse removes the card.
    EXPECT_FALSE(model.feedback());
}

// ---- skip, pin, call details

Suggestion suggestion(const QString& id, std::optional<QString> move)
{
    return Suggestion{id, QStringLiteral("Ask about budget"), std::move(move), std::nullopt};
}
// New entries are not pinned, so a pin found in the history came from setPinned().
HistoryItem item(const QString& id, std::optional<QString> move)
{
    return HistoryItem{id, QStringLiteral("q"), std::move(move), std::nullopt, QStringLiteral("asked"), false};
}

TEST_F(CoachControllerTest, SkipOnlyTheShownQuestion)
{
    startPilot();
    model.setSuggestion(suggestion(QStringLiteral("q2"), std::nullopt));
    // The identifiers differ, so the skip is ignored as a whole: the question stays and no event
    // is sent.
    controller->skipSuggestion(suggestion(QStringLiteral("q1"), QStringLiteral("m")));
    EXPECT_TRUE(model.suggestion());
    EXPECT_TRUE(events(QStringLiteral("norvane_question_action")).empty());

    controller->skipSuggestion(suggestion(QStringLiteral("q2"), std::nullopt));
    EXPECT_FALSE(model.suggestion());
    const auto skipped = events(QStringLiteral("norvane_question_action"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].properties.value(QStringLiteral("action")).toString(), QStringLiteral("skip"));
    EXPECT_EQ(skipped[0].properties.value(QStringLiteral("question_id")).toString(), QStringLiteral("q2"));
    EXPECT_EQ(skipped[0].properties.value(QStringLiteral("move")).toString(), QString());
    EXPECT_EQ(skipped[0].properties.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));
    // The 1 is the start's; skipping a question does not raise another change.
    EXPECT_EQ(changes, 1);
}

TEST_F(CoachControllerTest, PinTakesTheMoveFromTheSuggestionThenTheHistory)
{
    struct Case {
        const char* name;
        std::optional<Suggestion> shown;
        std::vector<HistoryItem> history;
        QString id;
        QString move;
        bool pinnedInHistory;
    };
    // The shown question's move wins, then that of the first history entry with the same
    // identifier, even if it has none: q3 gives an empty move and not "second", and only its first
    // entry is pinned. An identifier found nowhere still sends an event, with an empty move.
    const std::vector<Case> cases = {
        {"shown with a move", suggestion("q1", "probe"), {item("q1", "later")}, "q1", "probe", true},
        {"shown without a move", suggestion("q1", std::nullopt), {item("q1", "later")}, "q1", "later", true},
        {"history only, first match", std::nullopt, {item("q3", std::nullopt), item("q3", "second")}, "q3", "", true},
        {"nowhere", suggestion("q1", "probe"), {item("q2", "x")}, "q9", "", false},
    };
    startLocal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setSuggestion(c.shown);
        model.setHistory(c.history);
        controller->setPinned(c.id, true);
        const auto pinned = events(QStringLiteral("norvane_question_action"));
        ASSERT_FALSE(pinned.empty());
        EXPECT_EQ(pinned.back().properties.value(QStringLiteral("action")).toString(), QStringLiteral("pin"));
        EXPECT_EQ(pinned.back().properties.value(QStringLiteral("move")).toString(), c.move);
        EXPECT_FALSE(pinned.back().properties.contains(QStringLiteral("call_id"))); // a local session
        EXPECT_EQ(model.history()[0].pinned, c.pinnedInHistory);
        if (c.history.size() > 1) {
            EXPECT_FALSE(model.history()[1].pinned);
        }
    }
    // The history now holds only q2 from the last case; the event goes out all the same.
    controller->setPinned(QStringLiteral("q1"), false);
    EXPECT_EQ(events(QStringLiteral("norvane_question_action")).back().properties.value(QStringLiteral("action")).toString(),
              QStringLiteral("unpin"));
}

TEST_F(CoachControllerTest, EditingTheCallDetails)
{
    struct Case {
        const char* name;
        std::optional<QString> participant;
        std::optional<QString> goal;
        QString name_;
        QString purpose;
        bool purposeKnown;
    };
    // An empty purpose makes purposeKnown start false. The four steps below run on this one
    // session and build on each other.
    startPilot(zoomApp(), false, PilotCall{"c", "g", "Dana", "", std::nullopt});
    ASSERT_FALSE(model.purposeKnown());
    // Once a purpose has been given, purposeKnown stays true even when it is emptied again; an
    // empty purpose alone does not set it. The name from the first step stays through the steps
    // that leave the name out.
    for (const Case& c : {Case{"only the name", QString("Sam"), std::nullopt, "Sam", "", false},
                          Case{"an empty purpose", std::nullopt, QString(""), "Sam", "", false},
                          Case{"a purpose", std::nullopt, QString("Renewal"), "Sam", "Renewal", true},
                          Case{"emptied purpose keeps known", std::nullopt, QString(""), "Sam", "", true}}) {
        SCOPED_TRACE(c.name);
        controller->updateCall(c.participant, c.goal);
        EXPECT_EQ(model.customerName(), c.name_);
        EXPECT_EQ(model.callPurpose(), c.purpose);
        EXPECT_EQ(model.purposeKnown(), c.purposeKnown);
        const auto changed = events(QStringLiteral("norvane_call_details_changed"));
        ASSERT_FALSE(changed.empty());
        // The event tells which fields were edited, not their text; an empty string counts as
        // edited, a missing one does not.
        EXPECT_EQ(changed.back().properties.value(QStringLiteral("name")).toBool(), c.participant.has_value());
        EXPECT_EQ(changed.back().properties.value(QStringLiteral("purpose")).toBool(), c.goal.has_value());
    }
    EXPECT_EQ(changes, 1);
}

TEST_F(CoachControllerTest, TheUsersActionsTravelToTheServiceAsGiven)
{
    startPilot();
    ASSERT_TRUE(openLink());
    // Skip acts only on the question shown, so one is set first.
    model.setSuggestion(suggestion(QStringLiteral("q1"), std::nullopt));
    controller->skipSuggestion(suggestion(QStringLiteral("q1"), std::nullopt));
    controller->setPinned(QStringLiteral("q7"), true);
    // An empty string is a value and is sent as "", while the missing participant is left out of
    // the message.
    controller->updateCall(std::nullopt, QString());
    // A socket delivers in order, so when this last message is in, the skip and the pin are too.
    ASSERT_TRUE(waitSent(QStringLiteral("call.update")));
    EXPECT_EQ(sentOfType(QStringLiteral("suggestion.skip")).first().value(QStringLiteral("id")).toString(), QStringLiteral("q1"));
    EXPECT_EQ(sentOfType(QStringLiteral("suggestion.pin")).first(),
              (QJsonObject{{"type", "suggestion.pin"}, {"id", "q7"}, {"pinned", true}}));
    EXPECT_EQ(sentOfType(QStringLiteral("call.update")).first(), (QJsonObject{{"type", "call.update"}, {"goal", ""}}));
}

// ---- status line

TEST_F(CoachControllerTest, StatusLine)
{
    struct Case {
        const char* name;
        Phase phase;
        std::optional<QString> reason;
        Connection connection;
        bool paused;
        QString serverState;
        std::optional<QString> degraded;
        std::map<AudioChannel, QString> problems;
        QString line;
    };
    // The map is sorted by channel, not by the order written here; customer sorts first, hence the
    // customer's text in the line expected below.
    const std::map<AudioChannel, QString> both{{AudioChannel::you, "No audio from the microphone"},
                                               {AudioChannel::customer, "Google Chrome stopped producing audio"}};
    // The conditions are tried in a fixed order, and the rows set lower ones as well to show it:
    // stopping beats paused, offline beats paused and a service problem, paused beats problems,
    // and the service's detail beats a capture problem.
    const std::vector<Case> cases = {
        {"idle", Phase::idle, {}, Connection::online, false, "", {}, {}, "Idle"},
        {"idle with a reason", Phase::idle, QString("server stopped the session"), Connection::online, false, "", {}, {},
         "Idle — server stopped the session"},
        {"stopping", Phase::stopping, {}, Connection::online, true, "", {}, {}, "Stopping…"},
        {"link idle", Phase::active, {}, Connection::idle, true, "", {}, {}, "Connecting…"},
        {"connecting", Phase::active, {}, Connection::connecting, false, "", {}, {}, "Connecting…"},
        {"offline", Phase::active, {}, Connection::offline, true, "", QString("x"), {}, "Server offline"},
        {"paused by the user", Phase::active, {}, Connection::online, true, "", QString("x"), both, "Paused"},
        {"paused by the service", Phase::active, {}, Connection::online, false, "paused", {}, {}, "Paused"},
        {"server detail first", Phase::active, {}, Connection::online, false, "listening", QString("a provider is failing"),
         both, "Degraded: a provider is failing"},
        {"first problem in order", Phase::active, {}, Connection::online, false, "", {}, both,
         "Degraded: Google Chrome stopped producing audio"},
        {"listening", Phase::active, {}, Connection::online, false, "", {}, {}, "Listening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is written straight into the controller, with no session behind it.
        probe().phase() = c.phase;
        probe().lastEndReason() = c.reason;
        probe().userPaused() = c.paused;
        probe().serverState() = c.serverState;
        model.setConnection(c.connection);
        model.setDegradedDetail(c.degraded);
        model.setCaptureProblems(c.problems);
        EXPECT_EQ(controller->statusLine(), c.line);
    }
    // The last row leaves the phase active; it is put back before the fixture is torn down.
    probe().phase() = Phase::idle;
}

// ---- own names

TEST_F(CoachControllerTest, OwnNamesPutTheMeetingsOwnNameFirst)
{
    FixedUserAccount account(QStringLiteral("Ada Lovelace"));
    UserAccount* previous = UserAccount::setShared(&account);
    ScopedFakeCalendar calendar;
    auto meeting = [](const QString& key, std::optional<QString> self) {
        CustomerCall call;
        call.key = key;
        call.selfName = std::move(self);
        return call;
    };
    const SessionTarget local = SessionTarget::local(SessionCreated{QStringLiteral("s"), QStringLiteral("k")});
    PilotCall keyed = pilotCall();
    keyed.key = QStringLiteral("k");
    PilotCall unkeyed = pilotCall();
    unkeyed.key.reset();
    struct Case {
        const char* name;
        SessionTarget target;
        std::vector<CustomerCall> upcoming;
        std::vector<CustomerCall> ended;
        QString full;
        std::vector<QString> names;
    };
    // Upcoming meetings are searched before ended ones, and the first with the call's key decides
    // even without a name of its own. That name is kept as it stands, spaces included. A name of
    // only spaces or tabs is dropped, while a line break is not blank. A local target or one
    // without a key goes by the account name alone.
    const std::vector<Case> cases = {
        {"local never looks", local, {meeting("k", "Ada L.")}, {}, "Ada Lovelace", {"Ada Lovelace"}},
        {"no key", SessionTarget::pilot(unkeyed), {meeting("k", "Ada L.")}, {}, "Ada Lovelace", {"Ada Lovelace"}},
        {"upcoming", SessionTarget::pilot(keyed), {meeting("j", "No"), meeting("k", "Ada L.")}, {}, "Ada Lovelace",
         {"Ada L.", "Ada Lovelace"}},
        {"ended", SessionTarget::pilot(keyed), {}, {meeting("k", " Ada ")}, "Ada Lovelace", {" Ada ", "Ada Lovelace"}},
        {"first match has none", SessionTarget::pilot(keyed), {meeting("k", std::nullopt)}, {meeting("k", "Ada L.")},
         "Ada Lovelace", {"Ada Lovelace"}},
        {"blank self name", SessionTarget::pilot(keyed), {meeting("k", " \t ")}, {}, "Ada Lovelace", {"Ada Lovelace"}},
        {"line break is text", SessionTarget::pilot(keyed), {meeting("k", "\n")}, {}, "", {"\n"}},
        {"nothing known", SessionTarget::pilot(keyed), {}, {}, "  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces both lists and the account name, so nothing carries over.
        calendar->upcomingCalls = c.upcoming;
        calendar->endedCalls = c.ended;
        account.name = c.full;
        EXPECT_EQ(CoachController::ownNames(c.target), c.names);
    }
    // The account lives on this test's stack, so the previous one must be put back before it goes.
    UserAccount::setShared(previous);
}

} // namespace
