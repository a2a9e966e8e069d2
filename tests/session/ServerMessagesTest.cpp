// The coaching controller's side of the live stream: what each server message changes, what the
// link's opening and loss do, the service's refusals and the renewal of the write grant against
// the backend stand-in.
#include "session/ControllerFixture.h"

#include "peers/Await.h"

#include <QTcpServer>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

// A detail left out is not the same as an empty line in the display: the controller then shows the
// code itself as the degraded detail.
ServerMessage error(const QString& code, std::optional<QString> detail = std::nullopt,
                    std::optional<QString> minVersion = std::nullopt)
{
    return ErrorMessage{code, std::move(detail), std::move(minVersion)};
}

// Without providers the status says nothing against transcription, so it also takes back an
// earlier loss of hearing.
ServerMessage status(const QString& state, std::optional<QString> detail = std::nullopt,
                     std::optional<ProviderStatus> providers = std::nullopt)
{
    return StatusMessage{state, std::move(detail), std::move(providers)};
}

ServerMessage transcript(const QString& speaker, const QString& text)
{
    return TranscriptMessage{speaker, text, std::nullopt, std::nullopt};
}

// The session id s-9 differs from the call's own id call-1, so a log line with s-9 can only come
// from the ready message.
ServerMessage ready(std::optional<QString> participant = std::nullopt, bool resumed = false)
{
    ServerMessage::SessionReady r;
    r.sessionId = QStringLiteral("s-9");
    r.participant = std::move(participant);
    r.resumed = resumed;
    return r;
}

// An address where nothing listens.
QUrl closedAddress()
{
    // Port 0 lets the system pick a free port. It has to be read before close(), because a server
    // that no longer listens reports port 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Messages go through the probe straight into the controller and not over the wire, so a test
// decides their order and the moment each one arrives. Sockets made by foreignSocket stay in
// foreign until TearDown.
class ServerMessagesTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The stand-in leaves the upgrade unanswered: the test speaks for the service itself.
        coach.defaultPlan = StreamPlan::hold();
    }
    void receive(const ServerMessage& message) { probe().receive(message); }
    std::shared_ptr<SessionSocket> foreignSocket()
    {
        // The list shares ownership, so a test may hold the socket by reference without caring how
        // long it lives.
        auto socket = SessionSocket::create(coach.url(), std::nullopt);
        foreign.push_back(socket);
        return socket;
    }
    // The renewal has answered: it is over, or sits in its pause.
    bool renewalSettled()
    {
        // A renewal in its pause moves on only when the test advances the clock, so waiting for
        // its end alone would time out. A test that needs it to be over checks renewalRunning as
        // well.
        return waitUntil([&] { return !probe().renewalRunning() || probe().renewalWaiting(); });
    }
    void TearDown() override
    {
        // The sockets were made with the address of the base fixture's coach, so they are closed
        // and dropped before that fixture is torn down.
        for (auto& socket : foreign)
            socket->close();
        foreign.clear();
        ControllerFixture::TearDown();
    }
    std::vector<std::shared_ptr<SessionSocket>> foreign;
};

// ---- every message

TEST_F(ServerMessagesTest, AnyMessageIsASignOfLifeButOnlyAnActiveSessionGoesOnline)
{
    startPilot();
    model.setConnection(Connection::offline);
    model.droppedAt = time->uptime();
    // Five seconds pass so that the time of the last message can match the clock only if the
    // heartbeat itself set it.
    advance(5);
    const int before = changes;
    receive(ServerMessage::Heartbeat{});
    EXPECT_EQ(model.connection(), Connection::online);
    EXPECT_FALSE(model.droppedAt);
    EXPECT_EQ(probe().lastServerMessage(), time->uptime());
    // Going online and forgetting the drop count as one change together, not one each.
    EXPECT_EQ(changes, before + 1);

    // From here the session is stopping and no longer active: the heartbeat still updates the time
    // of the last message but leaves the connection offline.
    controller->stop();
    model.setConnection(Connection::offline);
    advance(1);
    receive(ServerMessage::Heartbeat{});
    EXPECT_EQ(model.connection(), Connection::offline);
    EXPECT_EQ(probe().lastServerMessage(), time->uptime());
}

TEST_F(ServerMessagesTest, NoticesOfAnotherSocketAreIgnored)
{
    startPilot();
    auto other = foreignSocket();
    const int before = changes;
    // From the session's own socket the stopped status would end the session and the drop would be
    // logged, so the unchanged phase, change count and log show that both were ignored.
    probe().from(*other, status(QStringLiteral("stopped")), QStringLiteral("gone"));
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(logCount(QStringLiteral("socket dropped")), 0);
}

// ---- message effects

TEST_F(ServerMessagesTest, StatusDecidesHearingDegradedAndPauseAndStoppedEndsAnActiveSession)
{
    startPilot();
    // The detail is present but empty here. It is treated like a missing one and replaced by the
    // standard text.
    receive(status(QStringLiteral("degraded"), QString()));
    EXPECT_EQ(model.degradedDetail(), QStringLiteral("a provider is failing"));
    EXPECT_EQ(probe().serverState(), QStringLiteral("degraded"));
    receive(status(QStringLiteral("degraded"), QStringLiteral("asr slow")));
    EXPECT_EQ(model.degradedDetail(), QStringLiteral("asr slow"));

    // Any state other than degraded removes the degraded detail, so this one message changes both
    // that and the pause.
    receive(status(QStringLiteral("paused")));
    EXPECT_FALSE(model.degradedDetail());
    EXPECT_TRUE(model.paused());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Paused"));
    receive(status(QStringLiteral("listening")));
    EXPECT_FALSE(model.paused()); // the user's own flag
    // The model is paused if either the service says so or the user's flag is set, so listening
    // from the service does not resume a call the user has paused.
    probe().userPaused() = true;
    receive(status(QStringLiteral("listening")));
    EXPECT_TRUE(model.paused());
    probe().userPaused() = false;

    // Hearing is lost only on a transcription provider in "error", after its delay.
    receive(status(QStringLiteral("ok"), QStringLiteral("no asr"), ProviderStatus{QStringLiteral("error"), {}, {}}));
    // The state of that message was ok, so the verdict comes from the provider entry and not from
    // the state. The way back needs no delay: the next status without providers clears it at once.
    advance(CoachController::kNotHearingDelay);
    EXPECT_TRUE(model.notHearing());
    receive(status(QStringLiteral("ok")));
    EXPECT_FALSE(model.notHearing());

    // While the user's own stop is under way, stopped from the service does not finish the
    // session. The advance lets the stop time out, so that the next start finds the controller
    // idle.
    controller->stop();
    receive(status(QStringLiteral("stopped")));
    EXPECT_EQ(controller->phase(), Phase::stopping);
    advance(CoachController::kBackendStopTimeout);

    startPilot();
    receive(status(QStringLiteral("stopped")));
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — server stopped the session"));
    // A pilot call ended by this status leaves no notice, unlike one ended by SessionEnded, which
    // announces the analysis.
    EXPECT_FALSE(model.notice());
}

TEST_F(ServerMessagesTest, IndicatorSetsTheDialAndReportsEachShownWarningOnce)
{
    startPilot();
    model.setConnection(Connection::online);
    // A question is already showing when the first warning arrives. The event for that warning
    // then reports alone as false.
    receive(Suggestion{QStringLiteral("q1"), QStringLiteral("Ask"), QStringLiteral("dig"), std::nullopt});

    IndicatorMessage orange{IndicatorColor::orange, QStringLiteral("talking too much"), QStringLiteral("rule"),
                            std::nullopt, true, 12.5, std::nullopt};
    receive(orange);
    EXPECT_EQ(model.color(), IndicatorColor::orange);
    EXPECT_FALSE(model.unavailable());
    EXPECT_EQ(model.indicatorReason(), QStringLiteral("talking too much"));
    EXPECT_EQ(model.onTrackSince(), time->now());
    receive(orange); // the same warning again
    // The text is kept now because the next message replaces it, while the first and the third
    // event are both compared with it.
    ASSERT_TRUE(model.shownNudge());
    const QString shown = *model.shownNudge();

    // The service's own nudge is reported as "coach", never with its text.
    IndicatorMessage coachNudge{IndicatorColor::orange, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, QStringLiteral("Let them finish")};
    // The nudge counts as a new warning although the colour stays orange, since its text differs
    // from the one remembered.
    receive(coachNudge);
    EXPECT_EQ(model.indicatorNudge(), QStringLiteral("Let them finish"));
    // Gone and back: reported again.
    receive(IndicatorMessage{IndicatorColor::green, {}, {}, {}, {}, {}, {}});
    // The last nudge is remembered to hold back repeats. Green clears it, which is why the same
    // orange message counts as new afterwards.
    EXPECT_FALSE(probe().lastNudge());
    receive(orange);
    // The mark set when the orange message arrived lasts only this long and then goes without
    // another message.
    advance(CoachController::kOnTrackMoment);
    EXPECT_FALSE(model.onTrackSince());
    // The fourth field marks the indicator as unavailable. Such a message adds no warning event,
    // even though its colour is orange.
    receive(IndicatorMessage{IndicatorColor::orange, {}, {}, true, {}, {}, {}});
    EXPECT_TRUE(model.unavailable());

    const auto warnings = events(QStringLiteral("norvane_warning_shown"));
    // Six indicator messages give three events: the first orange, the coach's nudge and the orange
    // after green. The repeat, green and the unavailable one give none.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].properties.value("nudge").toString(), shown);
    EXPECT_FALSE(warnings[0].properties.value("alone").toBool());
    EXPECT_EQ(warnings[0].properties.value("source").toString(), QStringLiteral("rule"));
    EXPECT_EQ(warnings[0].properties.value("call_id").toString(), QStringLiteral("call-1"));
    EXPECT_EQ(warnings[1].properties.value("nudge").toString(), QStringLiteral("coach"));
    // The coach's message had no source, and a missing one reads as an empty string.
    EXPECT_EQ(warnings[1].properties.value("source").toString(), QString());
    EXPECT_EQ(warnings[2].properties.value("nudge").toString(), shown);
}

TEST_F(ServerMessagesTest, SuggestionsAreReportedOncePerIdAndClearedOnlyByTheirOwnId)
{
    startPilot();
    // The move is left out here and given for q2, so that the events show both forms: an empty
    // text and m.
    const Suggestion q1{QStringLiteral("q1"), QStringLiteral("Ask"), std::nullopt, std::nullopt};
    receive(q1);
    receive(q1);
    // The clear names a question that is not showing. Without the comparison of ids, a late clear
    // would remove a newer question.
    receive(SuggestionClear{QStringLiteral("q2"), std::nullopt});
    EXPECT_EQ(model.suggestion(), q1);
    // A new suggestion replaces the shown one without a clear in between, so the clear for q2 now
    // matches.
    receive(Suggestion{QStringLiteral("q2"), QStringLiteral("Then"), QStringLiteral("m"), std::nullopt});
    receive(SuggestionClear{QStringLiteral("q2"), QStringLiteral("asked")});
    EXPECT_FALSE(model.suggestion());
    const std::vector<HistoryItem> items{{QStringLiteral("q1"), QStringLiteral("Ask"), {}, 1.0, QStringLiteral("asked"), false}};
    receive(items);
    EXPECT_EQ(model.history(), items);
    receive(ServerMessage::CallPurpose{false});
    EXPECT_FALSE(model.purposeKnown());
    receive(ServerMessage::SpeakingChange{AudioChannel::customer, true});
    EXPECT_TRUE(model.speaking().count(AudioChannel::customer));

    const auto shown = events(QStringLiteral("norvane_question_shown"));
    // Three suggestions came in, but q1 was sent twice, so two events remain.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].properties.value("question_id").toString(), QStringLiteral("q1"));
    EXPECT_EQ(shown[0].properties.value("move").toString(), QString());
    EXPECT_EQ(shown[1].properties.value("move").toString(), QStringLiteral("m"));
}

TEST_F(ServerMessagesTest, TheCustomersLastLineIsTrimmedAndShortenedByWholeCharacters)
{
    startPilot();
    // The offer is set by hand to show who withdraws it: the user's own words leave it in place,
    // the customer's first words remove it.
    model.setAudioOffer(chromeApp());
    receive(transcript(QStringLiteral("you"), QStringLiteral("my own words")));
    EXPECT_EQ(model.lastHeardCustomer(), QString());
    EXPECT_TRUE(model.audioOffer());

    // This is 140 characters, the longest line that is kept whole. With the white space around it
    // the message has 145, so it stays unshortened only because trimming comes before counting.
    const QString forty = QString(140, QLatin1Char('a'));
    receive(transcript(QStringLiteral("customer"), QStringLiteral("  \n") + forty + QStringLiteral("\t ")));
    EXPECT_EQ(model.lastHeardCustomer(), forty);
    EXPECT_TRUE(probe().heardCustomer());
    EXPECT_FALSE(model.audioOffer());

    // One character too many: the b at the front goes and an ellipsis takes its place. The end of
    // the line is what is kept, as it holds the latest words.
    receive(transcript(QStringLiteral("customer"), QStringLiteral("b") + forty));
    EXPECT_EQ(model.lastHeardCustomer(), QStringLiteral("…") + forty);

    // 141 characters, the first 140 of them emoji: the cut falls between two, never inside one.
    const QString thumb = QStringLiteral("👍🏽");
    QString emoji;
    for (int i = 0; i < 141; ++i)
        emoji += thumb;
    receive(transcript(QStringLiteral("customer"), emoji));
    // One thumb with its skin tone is two code points and four UTF-16 units in a QString, yet
    // counts as one character. Of 141 thumbs only the first is dropped, so the ellipsis is
    // followed by 140 of them, or 560 units.
    EXPECT_EQ(model.lastHeardCustomer(), QStringLiteral("…") + emoji.mid(thumb.size()));

    // A blank line is not skipped: trimmed to nothing, it replaces the earlier text.
    receive(transcript(QStringLiteral("customer"), QStringLiteral("   ")));
    EXPECT_EQ(model.lastHeardCustomer(), QString());
}

TEST_F(ServerMessagesTest, ReadyKeepsTheTypedNameAndClearsTheUpdateNotice)
{
    // The notice is set before the start because starting does not clear it; for a backend call
    // the ready message does.
    probe().updateRequired() = QStringLiteral("3.0");
    startPilot();
    ServerMessage::SessionReady r;
    r.sessionId = QStringLiteral("s-9");
    r.mode = CoachMode::questionsOnly;
    // This is a general description and not a name, so it must not overwrite the name the call was
    // started with. The second ready message brings a real name, and that one is taken over.
    r.participant = QStringLiteral("the customer");
    r.purposeKnown = false;
    receive(r);
    EXPECT_EQ(model.customerName(), QStringLiteral("Dana Reyes"));
    EXPECT_EQ(probe().mode(), CoachMode::questionsOnly);
    EXPECT_FALSE(model.purposeKnown());
    EXPECT_FALSE(controller->updateRequired());
    EXPECT_TRUE(probe().wasReady());
    EXPECT_TRUE(systemLog().contains(QStringLiteral("call s-9 ready")));
    // The resumed flag changes the word in the log line from ready to resumed.
    receive(ready(QStringLiteral("Ana Lima"), true));
    EXPECT_EQ(model.customerName(), QStringLiteral("Ana Lima"));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("call s-9 resumed")));

    // A local session has no grant and no update notice to clear.
    controller->stop();
    advance(CoachController::kBackendStopTimeout);
    probe().updateRequired() = QStringLiteral("3.0");
    // The backend call above has already logged lines with s-9, which would spoil the last check
    // of this test.
    systemLog().clear();
    startLocal();
    receive(ready());
    EXPECT_EQ(controller->updateRequired(), QStringLiteral("3.0"));
    EXPECT_FALSE(systemLog().contains(QStringLiteral("call s-9")));
}

// Texts of the backend and the service go into log lines escaped: a line break in them never
// starts a line of its own.
TEST_F(ServerMessagesTest, ServerTextsCannotForgeLogLines)
{
    // The line break goes in through the call id, which comes from the backend and is logged when
    // the stream starts. The status below brings a second one, with a carriage return, from the
    // service.
    PilotCall call = pilotCall();
    call.callId = QStringLiteral("call-1\nforged: by the backend");
    startPilot(zoomApp(), false, call);
    receive(status(QStringLiteral("listening"), QStringLiteral("asr down\r\nforged: by the service"),
                   ProviderStatus{QStringLiteral("error"), std::nullopt, std::nullopt}));
    // The line about not hearing the call is written only once the delay has passed, so the log is
    // read after it.
    advance(CoachController::kNotHearingDelay);

    const QStringList lines = systemLog().lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("pilot call call-1\\nforged: by the backend: streaming to 127.0.0.1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("not hearing the call: asr down\\r\\nforged: by the service")));
    // The loop covers the lines not compared by text above, so a raw line break in one of them
    // fails here too.
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')));
    }
}

TEST_F(ServerMessagesTest, AnErrorIsLoggedAndShownAndALocalSessionIsNotRefused)
{
    startPilot();
    // The model keeps the line break for the display, while the log line has it escaped.
    receive(error(QStringLiteral("asr_down"), QStringLiteral("line1\nline2")));
    EXPECT_EQ(model.degradedDetail(), QStringLiteral("line1\nline2"));
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("server error asr_down: line1\\nline2")));
    // With no detail the code stands in for it in the model, but the log line ends empty after its
    // colon.
    receive(error(QStringLiteral("quota")));
    EXPECT_EQ(model.degradedDetail(), QStringLiteral("quota"));
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("server error quota: ")));
    EXPECT_EQ(controller->phase(), Phase::active);

    controller->stop();
    advance(CoachController::kBackendStopTimeout);
    startLocal();
    // The same error ends a backend call. In a local session it is handled like any other error:
    // the code becomes the degraded detail and no update is asked for.
    receive(error(QStringLiteral("update_required"), std::nullopt, QStringLiteral("9.0")));
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_EQ(model.degradedDetail(), QStringLiteral("update_required"));
    EXPECT_FALSE(controller->updateRequired());
}

TEST_F(ServerMessagesTest, SessionEndedFinishesByKindAndKeepsOnlyASafeBoardAddress)
{
    // The field board is what the service sends, and kept is what the final notice may still
    // carry: an https address, or an http one on the loopback host.
    struct Case {
        const char* name;
        std::optional<QString> board;
        std::optional<QUrl> kept;
    };
    for (const Case& c : {Case{"https", QStringLiteral("https://app.veltrana.test/b/1"), QUrl("https://app.veltrana.test/b/1")},
                          Case{"loopback http", QStringLiteral("http://127.0.0.1:9/b"), QUrl("http://127.0.0.1:9/b")},
                          Case{"plain http elsewhere", QStringLiteral("http://evil.example/b"), std::nullopt},
                          Case{"not a URL", QStringLiteral("::"), std::nullopt},
                          Case{"none", std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        startPilot();
        receive(ServerMessage::SessionEnded{std::nullopt, c.board});
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(model.notice(), Notice::analyzing());
        EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle"));
        // The end of a backend call starts a watch for its notes, and the rest of the case depends
        // on it.
        ASSERT_TRUE(probe().noteWatchRunning());
        // The backend keeps writing the notes until the deadline: the watch's own board is shown.
        backend.calls = {BackendPeer::call(QStringLiteral("call-1"))};
        QJsonObject row = backend.calls[0].toObject();
        row.insert("state", "finalising");
        backend.calls = {row};
        // The clock moves one poll at a time, and each answer is awaited before the next step. A
        // single jump to the deadline would pass over the polls in between.
        for (double t = 0; t < CoachController::kNoteDeadline; t += CoachController::kNotePoll) {
            advance(CoachController::kNotePoll);
            ASSERT_TRUE(waitUntil([&] { return probe().noteWatchIdle(); }));
        }
        EXPECT_EQ(model.notice(), Notice::callSaved(c.kept));
    }

    // A local session has no call in the backend, so its end starts no talk of analysis: the
    // status line gives the reason instead.
    startLocal();
    receive(ServerMessage::SessionEnded{});
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — server ended the session"));
    startLocal();
    model.setConnection(Connection::online);
    // When the user has already asked to stop, the same message is the expected end, and the
    // status line names no reason.
    controller->stop();
    receive(ServerMessage::SessionEnded{});
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle"));
    EXPECT_FALSE(model.notice());
}

// ---- the link

TEST_F(ServerMessagesTest, TheOpenedLinkRestatesWhatTheServiceMayHaveMissed)
{
    // This test needs a link that really opens, so the plan from SetUp is replaced before the
    // session connects.
    coach.defaultPlan = StreamPlan::ready();
    startPilot();
    ASSERT_TRUE(openLink());
    // Setting the flag through the probe sends nothing, so the pause found later among the sent
    // messages comes from opened().
    probe().userPaused() = true;
    // Reports may already have gone out when the link first opened. They are counted here so that
    // the wait below is for two new ones.
    const int healthBefore = int(sentOfType(QStringLiteral("capture.health")).size());
    probe().health(AudioChannel::customer, false, QStringLiteral("Zoom stopped"));
    probe().opened();
    ASSERT_TRUE(waitSent(QStringLiteral("capture.health"), healthBefore + 2));
    EXPECT_EQ(sentOfType(QStringLiteral("control")).last().value("action").toString(), QStringLiteral("pause"));
    EXPECT_EQ(sentOfType(QStringLiteral("capture.health")).last().value("detail").toString(), QStringLiteral("Zoom stopped"));
    EXPECT_EQ(probe().lastServerMessage(), time->uptime());

    // While stopping only the stop goes again.
    probe().userPaused() = false;
    controller->stop();
    // The counts are totals: the pause was the first control message, this stop is the second, and
    // its repeat by opened() is the third.
    ASSERT_TRUE(waitSent(QStringLiteral("control"), 2));
    probe().opened();
    ASSERT_TRUE(waitSent(QStringLiteral("control"), 3));
    // With the two stops side by side at the end, neither a health report nor a pause went out
    // between them.
    EXPECT_EQ(sentTypes().mid(sentTypes().size() - 2),
              (QStringList{QStringLiteral("control:stop"), QStringLiteral("control:stop")}));
}

TEST_F(ServerMessagesTest, ALostLinkFollowsThePhaseTheKindAndTheRetry)
{
    // An empty retry means that no further attempt will follow. The field reason is compared with
    // the end reason only in the cases that finish as idle.
    struct Case {
        const char* name;
        bool pilot;
        bool stopping;
        std::optional<double> retry;
        Phase after;
        std::optional<QString> reason;
        QString logged;
    };
    const QString lost = QStringLiteral("connection reset");
    // A retry keeps the session alive, with one exception: a local session that is stopping has
    // nothing left to wait for, so it ends at once and without a reason. The delay is logged with
    // one decimal, so 10.04 becomes 10.0s.
    const std::vector<Case> cases = {
        {"active backend, retry", true, false, 0.5, Phase::active, {}, "retry in 0.5s"},
        {"active backend, none", true, false, {}, Phase::idle, lost, "retry in never"},
        {"active local, retry", false, false, 10.04, Phase::active, {}, "retry in 10.0s"},
        {"active local, none", false, false, {}, Phase::idle, lost, "retry in never"},
        {"stopping backend, retry", true, true, 8.0, Phase::stopping, {}, "retry in 8.0s"},
        {"stopping backend, none", true, true, {}, Phase::idle, lost, "retry in never"},
        {"stopping local, retry", false, true, 0.5, Phase::idle, {}, "retry in 0.5s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share the same reason and partly the same delay, so an old line could satisfy the
        // check of a later case.
        systemLog().clear();
        if (c.pilot)
            startPilot();
        else
            startLocal();
        if (c.stopping) {
            model.setConnection(Connection::online);
            controller->stop();
        }
        // Counted after the start and the stop, so that only the drop's own changes are compared.
        const int before = changes;
        probe().dropped(lost, c.retry);
        EXPECT_EQ(controller->phase(), c.after);
        EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("socket dropped (connection reset); ") + c.logged));
        if (c.after == Phase::idle) {
            EXPECT_EQ(probe().lastEndReason(), c.reason);
            EXPECT_FALSE(model.notice());
        } else if (!c.stopping) {
            EXPECT_EQ(changes, before + 1);
            // A backend call waits before it shows offline; a local session shows it at once.
            EXPECT_EQ(model.connection(), c.pilot ? Connection::connecting : Connection::offline);
            // The wait is measured from droppedAt, so it is set for the backend call and stays
            // empty for a local session.
            EXPECT_EQ(model.droppedAt.has_value(), c.pilot);
        } else {
            EXPECT_EQ(changes, before);
        }
        // Some cases leave the session active or stopping. Stopping it and letting the timeout
        // pass brings each of them to idle before the next start.
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
    }
}

// ---- refusals

TEST_F(ServerMessagesTest, UpdateRequiredDeletesOnlyANewCallThatNeverGotReady)
{
    // The field created tells whether this start made the call or took up an existing one, and
    // deletes is how many requests the refusal should add.
    struct Case {
        const char* name;
        bool created;
        bool readyBefore;
        int deletes;
    };
    int expected = 0;
    for (const Case& c : {Case{"new call", true, false, 1}, Case{"resumed call", false, false, 0},
                          Case{"new call ready before", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        PilotCall call = pilotCall();
        call.created = c.created;
        startPilot(zoomApp(), false, call);
        // Once a call has been ready it may hold something worth keeping, so the refusal must
        // leave it in the backend.
        if (c.readyBefore)
            receive(ready());
        const int before = changes;
        receive(error(QStringLiteral("update_required"), std::nullopt, QStringLiteral("2.4")));
        expected += c.deletes;
        EXPECT_EQ(controller->phase(), Phase::idle);
        EXPECT_EQ(changes, before + 1); // the finish's own
        EXPECT_EQ(controller->updateRequired(), QStringLiteral("2.4"));
        EXPECT_EQ(model.notice(), Notice::updateRequired(QStringLiteral("2.4")));
        EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — Norvane needs an update"));
        EXPECT_TRUE(systemLog().contains(QStringLiteral("the Norvane service refused the call: update_required")));
        // Only an expected deletion can be waited for. That the other two cases send none is
        // checked after the loop, on the total.
        if (c.deletes) {
            ASSERT_TRUE(waitUntil([&] { return backend.count("DELETE", "/v1/norvane/calls/*") == expected; }));
        }
    }
    // A later request reaches the stand-in after any deletion the refusals started.
    await(NorvaneClient::backend().me());
    ASSERT_EQ(backend.requests("DELETE", "/v1/norvane/calls/*").size(), 1);
    EXPECT_EQ(backend.requests("DELETE", "/v1/norvane/calls/*")[0].target, "/v1/norvane/calls/call-1");

    // Without a minimum version the notice names none.
    startPilot();
    receive(error(QStringLiteral("update_required")));
    // The value is present but empty: an update is needed, yet no version is known. A missing
    // value would mean that no update is needed.
    EXPECT_EQ(controller->updateRequired(), QString());
    EXPECT_EQ(model.notice(), Notice::updateRequired());
}

TEST_F(ServerMessagesTest, ADeletedCallEndsAndIsNotOfferedForResuming)
{
    startPilot();
    const double heard = probe().lastServerMessage();
    // Two seconds pass to show that this refusal does not count as a sign of life: the time of the
    // last message stays where it was.
    advance(2);
    receive(error(QStringLiteral("call_deleted")));
    EXPECT_EQ(probe().lastServerMessage(), heard);
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — the call was deleted in Veltrana"));
    // Nothing is left to resume once the call is deleted. A refused grant, by contrast, leaves the
    // last call in place.
    EXPECT_FALSE(controller->lastCall());
    EXPECT_FALSE(model.canResume());
}

TEST_F(ServerMessagesTest, ASecondInvalidGrantBeforeReadyEndsTheSession)
{
    startPilot();
    // The first refusal only starts a renewal and notes it in grantRenewed. With that flag still
    // set, the second one ends the session, which keeps a grant that is refused again from being
    // renewed without end.
    receive(error(QStringLiteral("grant_invalid")));
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_TRUE(probe().grantRenewed());
    receive(error(QStringLiteral("grant_invalid")));
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — the Norvane service refused access to this call"));
    EXPECT_TRUE(controller->lastCall());
    // The renewal's late grant finds nothing to act on.
    ASSERT_TRUE(waitUntil([&] { return !probe().renewalRunning(); }));
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls/*/grant"), 1);
    EXPECT_LE(coach.connections(), 1); // no reconnection with the late grant
}

TEST_F(ServerMessagesTest, ARenewedGrantReconnectsWithANewHelloAndAllowsAnotherRenewalAfterReady)
{
    startPilot();
    // The first connection is awaited so that the second one can only be the reconnection with the
    // new grant.
    ASSERT_TRUE(waitUntil([&] { return coach.connections() == 1; }));
    receive(error(QStringLiteral("grant_invalid")));
    ASSERT_TRUE(renewalSettled());
    EXPECT_EQ(controller->phase(), Phase::active);
    ASSERT_TRUE(controller->target());
    // Only the grant is exchanged in the running call; the participant's name stays as it was.
    EXPECT_EQ(controller->target()->pilotCall()->writeGrant, QStringLiteral("grant-renewed-call-1"));
    EXPECT_EQ(controller->target()->pilotCall()->participant, QStringLiteral("Dana Reyes"));
    ASSERT_EQ(backend.requests("POST", "/v1/norvane/calls/*/grant").size(), 1);
    EXPECT_TRUE(backend.requests("POST", "/v1/norvane/calls/*/grant")[0].body.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return coach.connections() == 2; }));

    receive(ready());
    // Ready proves that the renewed grant was accepted, so the flag is cleared and a later refusal
    // gets a renewal of its own.
    EXPECT_FALSE(probe().grantRenewed());
    receive(error(QStringLiteral("grant_invalid")));
    ASSERT_TRUE(renewalSettled());
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls/*/grant"), 2);
    // The grant gives write access to the call, so its text must stay out of the log.
    EXPECT_FALSE(systemLog().contains(QStringLiteral("grant-renewed")));
}

TEST_F(ServerMessagesTest, AFailedRenewalEndsTheSessionWithTheBackendsReason)
{
    // The answers are scripted for the renewal request, reason is the start of the status line
    // after Idle, and resumable tells whether the last call remains.
    struct Case {
        const char* name;
        std::vector<PeerAnswer> answers;
        QString reason;
        bool resumable;
    };
    // Both 404 and 410 mean that the call is gone, so nothing stays to resume. The other failures
    // say nothing about the call itself, which therefore remains resumable.
    const std::vector<Case> cases = {
        {"signed out", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()},
         "signed out of Veltrana; sign in to start another call", true},
        {"not found", {PeerAnswer::json(404, QByteArray(R"({"detail":"no"})"))}, "the call was deleted in Veltrana", false},
        {"deleted", {PeerAnswer::json(410, QByteArray(R"({"detail":"gone"})"))}, "the call was deleted in Veltrana", false},
        {"server error", {PeerAnswer::json(500, QByteArray(R"({"detail":"boom"})"))},
         "couldn't renew access to this call (Veltrana answered 500: boom)", true},
        {"bad answer", {PeerAnswer::json(200, QByteArray(R"({"nothing":1})"))},
         "couldn't renew access to this call (Unexpected answer from Veltrana: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("POST", "/v1/norvane/calls/*/grant", c.answers);
        startPilot();
        receive(error(QStringLiteral("grant_invalid")));
        // The error only starts the renewal; the session ends later, when the backend's answer
        // arrives, so the phase has to be awaited.
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::idle; }));
        // Only the beginning is compared, because the reason for a bad answer goes on with a
        // description of the problem that the table leaves open.
        EXPECT_TRUE(controller->statusLine().startsWith(QStringLiteral("Idle — ") + c.reason)) << controller->statusLine().toStdString();
        EXPECT_EQ(controller->lastCall().has_value(), c.resumable);
        EXPECT_FALSE(model.notice());
    }
}

TEST_F(ServerMessagesTest, AnUnreachableBackendIsAskedEveryEightSecondsWhileTheSameSessionRuns)
{
    Defaults::shared().set(AppSettings::kBackendBaseURLKey, closedAddress().toString());
    startPilot();
    receive(error(QStringLiteral("grant_invalid")));
    ASSERT_TRUE(waitUntil([&] { return probe().renewalWaiting(); }));
    // The two steps meet the pause at its edge: after 7.9 s it still lasts, and at 8.0 s the next
    // attempt is made, fails again and leads into a new pause.
    advance(7.9);
    EXPECT_TRUE(probe().renewalWaiting());
    advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return probe().renewalWaiting(); }));
    EXPECT_EQ(controller->phase(), Phase::active);

    // The backend is back: the next attempt reconnects.
    Defaults::shared().set(AppSettings::kBackendBaseURLKey, backend.url().toString());
    // The address is looked up again for each attempt, so the renewal already under way finds the
    // backend without another refusal from the service.
    advance(CoachController::kRenewalRetry);
    ASSERT_TRUE(renewalSettled());
    EXPECT_FALSE(probe().renewalRunning());
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls/*/grant"), 1);
    EXPECT_EQ(controller->target()->pilotCall()->writeGrant, QStringLiteral("grant-renewed-call-1"));
}

TEST_F(ServerMessagesTest, ARenewalAnsweredAfterItsSessionEndedTouchesNothing)
{
    // The call is gone, but the answer comes while another session runs: that one goes on.
    backend.script("POST", "/v1/norvane/calls/*/grant", {PeerAnswer::json(410, QByteArray("{}"))});
    startPilot();
    receive(error(QStringLiteral("grant_invalid")));
    // The session ends without waiting for the renewal's answer, and the next one starts at once,
    // so the 410 is handled while the new session is active.
    receive(ServerMessage::SessionEnded{});
    startPilot();
    ASSERT_TRUE(waitUntil([&] { return !probe().renewalRunning(); }));
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls/*/grant"), 1);
    EXPECT_EQ(controller->phase(), Phase::active);
    // Had the late 410 been applied to the new session, it would have ended with a reason.
    EXPECT_FALSE(probe().lastEndReason());

    // Unreachable, then the session ends: the pause ends the renewal.
    Defaults::shared().set(AppSettings::kBackendBaseURLKey, closedAddress().toString());
    // The new session has had no renewal yet, so this refusal starts one instead of ending the
    // session.
    receive(error(QStringLiteral("grant_invalid")));
    ASSERT_TRUE(waitUntil([&] { return probe().renewalWaiting(); }));
    receive(ServerMessage::SessionEnded{});
    // After the pause the renewal finds its session over and stops there, instead of asking again
    // and waiting another eight seconds.
    advance(CoachController::kRenewalRetry);
    EXPECT_FALSE(probe().renewalRunning());
}

} // namespace
