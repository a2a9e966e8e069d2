// A backend call end to end over the real live-stream socket against the coach service's and the
// backend's stand-ins: hello, audio of both channels after "session.ready", the service's messages,
// pause, stop with the service's confirmation or the time-out, the note watch, a dropped link with
// the kept audio replayed, the renewal of a refused grant and the update refusal.
#include "session/ControllerFixture.h"

#include "peers/Await.h"
#include "peers/ThrottledLink.h"

#include <QRegularExpression>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

class ControllerStreamTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        plays(100, QStringLiteral("us.zoom.xos"), 10, true, false);
    }
    // Frames of a channel the stand-in got on the first connection.
    int framesOf(AudioChannel channel) const
    {
        int n = 0;
        for (const QByteArray& frame : coach.binaries(1))
            n += !frame.isEmpty() && quint8(frame[0]) == quint8(channel) ? 1 : 0;
        return n;
    }
    // Every text the stand-in sent on a connection has been applied.
    bool waitModel(const std::function<bool()>& done) { return waitUntil(done); }
    QJsonObject helloOf(int connection) const
    {
        const auto hellos = sentOfType(QStringLiteral("hello"), connection);
        return hellos.isEmpty() ? QJsonObject() : hellos.first();
    }
    // 20 ms of the call: both sides talk.
    void talk()
    {
        time->advance(0.02);
        if (auto mic = micStream())
            FakeAudioSystem::feed(*mic, tone(3000));
        if (auto app = tapStream(10))
            FakeAudioSystem::feed(*app, tone(-3000));
        QCoreApplication::processEvents();
    }
};

TEST_F(ControllerStreamTest, ABackendCallStreamsPausesAndStops)
{
    startPilot();

    // The hello goes first, with the call and its grant.
    ASSERT_TRUE(waitSent(QStringLiteral("hello")));
    EXPECT_EQ(sentTypes().first(), QStringLiteral("hello"));
    EXPECT_EQ(sentOfType(QStringLiteral("hello")).first().value(QStringLiteral("call_id")).toString(),
              QStringLiteral("call-1"));

    // After "session.ready" both channels arrive.
    ASSERT_TRUE(waitUntil([&] {
        talk();
        return framesOf(AudioChannel::you) > 0 && framesOf(AudioChannel::customer) > 0;
    }, 10000));

    // Pause: the control goes out and the frames stop with it.
    controller->togglePause();
    ASSERT_TRUE(waitSent(QStringLiteral("control")));
    EXPECT_EQ(sentOfType(QStringLiteral("control")).last().value(QStringLiteral("action")).toString(),
              QStringLiteral("pause"));
    const int framesAtPause = coach.binaries(1).size();
    for (int i = 0; i < 50; ++i)
        talk();
    // Anything sent after the talk arrives after its frames would have.
    controller->setPinned(QStringLiteral("q1"), true);
    ASSERT_TRUE(waitSent(QStringLiteral("suggestion.pin")));
    EXPECT_EQ(coach.binaries(1).size(), framesAtPause);

    // Stop: the control goes out; without the service's confirmation the time-out ends the call.
    controller->stop();
    ASSERT_TRUE(waitSent(QStringLiteral("control"), 2));
    EXPECT_EQ(sentOfType(QStringLiteral("control")).last().value(QStringLiteral("action")).toString(),
              QStringLiteral("stop"));
    EXPECT_EQ(controller->phase(), CoachController::Phase::stopping);
    advance(CoachController::kBackendStopTimeout);
    EXPECT_EQ(controller->phase(), CoachController::Phase::idle);
    EXPECT_EQ(model.notice(), Notice::analyzing());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — the Norvane service didn't confirm the call was saved"));
    ASSERT_TRUE(waitUntil([&] { return coach.closeCode(1).has_value(); }));
    EXPECT_EQ(*coach.closeCode(1), 1000);
    EXPECT_EQ(coach.upgraded(), 1);
}

TEST_F(ControllerStreamTest, ACallFromHelloToTheSavedCall)
{
    startPilot();
    ASSERT_TRUE(openLink());
    EXPECT_EQ(model.connection(), Connection::online);
    EXPECT_TRUE(systemLog().contains(QStringLiteral("call s-1 ready")));

    coach.push(1, R"({"type":"suggestion.show","id":"q1","text":"What made you look now?","move":"dig"})");
    coach.push(1, R"({"type":"indicator","state":"orange","reason":"talking too much","source":"rule"})");
    coach.push(1, R"({"type":"transcript","speaker":"customer","text":"  We lose a day a week to it. ","final":true})");
    ASSERT_TRUE(waitModel([&] { return model.lastHeardCustomer() == QStringLiteral("We lose a day a week to it."); }));
    EXPECT_EQ(model.color(), IndicatorColor::orange);
    ASSERT_TRUE(model.suggestion());
    EXPECT_EQ(model.suggestion()->id, QStringLiteral("q1"));
    EXPECT_EQ(events(QStringLiteral("norvane_question_shown")).size(), 1u);
    EXPECT_EQ(events(QStringLiteral("norvane_warning_shown")).size(), 1u);

    // The user stops; the service confirms with the board's address.
    controller->stop();
    ASSERT_TRUE(waitSent(QStringLiteral("control")));
    EXPECT_EQ(sentTypes().last(), QStringLiteral("control:stop"));
    backend.calls = {QJsonObject{{"call_id", "call-1"}, {"state", "finalising"}}};
    coach.push(1, R"({"type":"session.ended","board_url":"https://app.veltrana.test/boards/call-1"})");
    ASSERT_TRUE(waitModel([&] { return controller->phase() == CoachController::Phase::idle; }));
    EXPECT_EQ(model.notice(), Notice::analyzing());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle"));
    const auto ended = events(QStringLiteral("norvane_coaching_ended"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].properties.value("ended").toString(), QStringLiteral("stopped"));

    // The notes are written, then ready: the call is saved, under the board the service gave.
    advance(CoachController::kNotePoll);
    ASSERT_TRUE(waitUntil([&] { return probe().noteWatchIdle(); }));
    EXPECT_EQ(model.notice(), Notice::analyzing());
    backend.calls = {QJsonObject{{"call_id", "call-1"}, {"state", "complete"}}};
    advance(CoachController::kNotePoll);
    ASSERT_TRUE(waitUntil([&] { return probe().noteWatchIdle(); }));
    EXPECT_EQ(model.notice(), Notice::callSaved(QUrl("https://app.veltrana.test/boards/call-1")));
    EXPECT_EQ(backend.count("GET", "/v1/norvane/calls"), 2);
    ASSERT_TRUE(waitUntil([&] { return coach.closeCode(1).has_value(); }));
    EXPECT_EQ(*coach.closeCode(1), 1000);
}

TEST_F(ControllerStreamTest, ADroppedLinkReopensAndTheKeptAudioIsReplayed)
{
    startPilot();
    ASSERT_TRUE(openLink());
    coach.cut(1);
    ASSERT_TRUE(waitUntil([&] { return systemLog().contains(QStringLiteral("socket dropped (")); }));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("retry in 0.5s")));
    EXPECT_EQ(controller->phase(), CoachController::Phase::active);
    EXPECT_TRUE(model.droppedAt);
    // The microphone goes on while the link is down; the socket keeps it.
    for (int i = 0; i < 10; ++i)
        talk();
    time->advance(0.4);
    EXPECT_EQ(coach.connections(), 1);
    advance(0.1);

    ASSERT_TRUE(waitUntil([&] { return !helloOf(2).isEmpty(); }));
    EXPECT_GT(helloOf(2).value(QStringLiteral("kept_audio_ms")).toInteger(), 0);
    EXPECT_EQ(helloOf(2).value(QStringLiteral("write_grant")).toString(), QString::fromLatin1(kGrant));
    ASSERT_TRUE(waitUntil([&] { return systemLog().contains(QStringLiteral("kept through the reconnect")); }));
    ASSERT_TRUE(waitUntil([&] { return !coach.binaries(2).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return model.connection() == Connection::online && !model.droppedAt; }));
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Listening"));
}

TEST_F(ControllerStreamTest, ARefusedGrantIsRenewedAndTheLinkReopensWithIt)
{
    coach.plan(1, StreamPlan::answer(R"({"type":"error","code":"grant_invalid"})"));
    startPilot();
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", "/v1/norvane/calls/*/grant") == 1; }));
    EXPECT_EQ(backend.requests("POST", "/v1/norvane/calls/*/grant")[0].target, "/v1/norvane/calls/call-1/grant");
    ASSERT_TRUE(waitUntil([&] { return !helloOf(2).isEmpty(); }));
    EXPECT_EQ(helloOf(2).value(QStringLiteral("write_grant")).toString(), QStringLiteral("grant-renewed-call-1"));
    ASSERT_TRUE(waitUntil([&] { return model.connection() == Connection::online; }));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("the Norvane service refused the call: grant_invalid")));
    for (const QString& line : systemLog().lines())
        EXPECT_FALSE(line.contains(QStringLiteral("grant-renewed"))) << line.toStdString();
}

TEST_F(ControllerStreamTest, AnUpdateRefusalDeletesANewCallButNeverAResumedOne)
{
    for (bool created : {true, false}) {
        SCOPED_TRACE(created ? "new call" : "resumed call");
        const int connection = coach.connections() + 1;
        coach.plan(connection,
                   StreamPlan::answer(R"({"type":"error","code":"update_required","min_app_version":"2.4.0"})"));
        PilotCall call = pilotCall();
        call.created = created;
        startPilot(zoomApp(), false, call);
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == CoachController::Phase::idle; }));
        EXPECT_EQ(model.notice(), Notice::updateRequired(QStringLiteral("2.4.0")));
        EXPECT_EQ(controller->updateRequired(), QStringLiteral("2.4.0"));
        EXPECT_EQ(controller->statusLine(), QStringLiteral("Idle — Norvane needs an update"));
    }
    // A later request reaches the stand-in after any deletion.
    await(NorvaneClient::backend().me());
    const auto deletes = backend.requests("DELETE", "/v1/norvane/calls/*");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].target, "/v1/norvane/calls/call-1");
}

// A session through a link that a test slows or stops (ThrottledLink) to the coach's stand-in.
class ControllerLinkTest : public ControllerStreamTest {
protected:
    enum class Kind { local, backend };

    // Starts a session of `kind` through `link`; returns once audio reaches the coach.
    void startThrough(ThrottledLink& link, Kind kind)
    {
        first = coach.connections() + 1;
        const QUrl url = link.url(QStringLiteral("/v2/stream"));
        if (kind == Kind::backend) {
            Defaults::shared().set(AppSettings::kNorvaneServiceURLKey, QStringLiteral("http://127.0.0.1:%1").arg(url.port()));
            startPilot();
        } else {
            startLocal(url.toString());
        }
        ASSERT_TRUE(waitUntil([&] {
            talk();
            return !coach.binaries(first).isEmpty();
        }, 60000));
    }
    // The socket's work and the connection's writes have run.
    void settleSocket()
    {
        for (int i = 0; i < 3; ++i) {
            if (auto socket = probe().socket())
                socket->queue().sync([] { QCoreApplication::processEvents(); });
            QCoreApplication::processEvents();
        }
    }
    // The pause and resume controls the coach got on connections `from`.. in order.
    QStringList controls(int from) const
    {
        QStringList out;
        for (const StreamMessage& m : coach.received()) {
            if (m.binary || m.connection < from)
                continue;
            const QJsonObject o = QJsonDocument::fromJson(m.data).object();
            const QString action = o.value(QStringLiteral("action")).toString();
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("control")
                && (action == QLatin1String("pause") || action == QLatin1String("resume")))
                out << action;
        }
        return out;
    }
    // Moves the pause toggle's debounce out of the way.
    void afterDebounce() { advance(CoachController::kPauseDebounce + 0.1); }

    int first = 1; // the coach's number of the session's first connection
};

// A pause or a resume is lost when the link drops: still in the program's queue behind audio, or
// already taken by this computer's system (which loses what it holds with the connection). Once
// the link is back, the coach's pause state is the user's, in a local session (which keeps
// nothing) and in a backend call (which replays what its queue held).
TEST_F(ControllerLinkTest, ThePauseStateIsRightAfterAReconnectWhicheverControlWasLost)
{
    enum class Where { queue, system };
    const struct Case {
        Kind kind;
        ControlAction lost;
        Where where;
    } cases[] = {
        {Kind::local, ControlAction::pause, Where::queue},   {Kind::local, ControlAction::pause, Where::system},
        {Kind::local, ControlAction::resume, Where::queue},  {Kind::local, ControlAction::resume, Where::system},
        {Kind::backend, ControlAction::pause, Where::queue}, {Kind::backend, ControlAction::pause, Where::system},
        {Kind::backend, ControlAction::resume, Where::queue}, {Kind::backend, ControlAction::resume, Where::system},
    };
    for (const Case& c : cases) {
        const bool pausing = c.lost == ControlAction::pause;
        SCOPED_TRACE(QStringLiteral("%1 %2 in the %3")
                         .arg(c.kind == Kind::local ? "local" : "backend", pausing ? "pause" : "resume",
                              c.where == Where::queue ? "queue" : "system's buffer")
                         .toStdString());
        ThrottledLink link(coach.port());
        ASSERT_NO_FATAL_FAILURE(startThrough(link, c.kind));
        if (!pausing && c.where == Where::system) {
            // The coach knows of the pause; the resume is lost.
            controller->togglePause();
            ASSERT_TRUE(waitUntil([&] { return controls(first) == QStringList{"pause"}; }));
            afterDebounce();
        }
        link.setThrottled(true);
        if (c.where == Where::queue) {
            // Two seconds of audio back up behind the stopped link; the control waits behind
            // what the link carries within its time limit.
            for (int i = 0; i < 100; ++i)
                talk();
            settleSocket();
            if (!pausing) {
                // Paused and resumed while the link carried nothing.
                controller->togglePause();
                afterDebounce();
            }
        }
        controller->togglePause();
        settleSocket();
        advance(0.5);
        settleSocket();
        ASSERT_EQ(controller->model().paused(), pausing);

        coach.cut(first);
        ASSERT_TRUE(waitUntil([&] { return model.droppedAt.has_value() || model.connection() != Connection::online; }));
        link.setThrottled(false);
        // Whatever got through before the drop, the lost control did not.
        EXPECT_EQ(controls(first).count(pausing ? "pause" : "resume"), 0);
        // The link reopens: the coach is told the state, after anything replayed. What is replayed
        // waits on the socket's queue as live audio does, so the clock stands still meanwhile:
        // moved on faster than the link carries, it would leave the replay waiting for seconds.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.1);
            return coach.connections() > first;
        }, 30000));
        ASSERT_TRUE(waitUntil([&] {
            return !controls(first + 1).isEmpty()
                && (c.kind == Kind::local || controller->model().connection() == Connection::online);
        }, 30000));
        settleSocket();
        QCoreApplication::processEvents();
        const QStringList got = controls(first);
        EXPECT_EQ(got.last(), pausing ? "pause" : "resume") << got.join(QLatin1Char(',')).toStdString();

        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == CoachController::Phase::idle; }));
    }
}

// After a pause and a resume that reached the coach, every reopened link is told the resume
// again in case it went with the connection. The coach most likely had it: it waits behind the
// replay of what was kept while the link was down and makes it drop nothing, on a link that
// carries all of it, if not at once.
TEST_F(ControllerLinkTest, TheStateToldAgainAtAReconnectCostsNoKeptAudio)
{
    ThrottledLink link(coach.port());
    ASSERT_NO_FATAL_FAILURE(startThrough(link, Kind::backend));
    controller->togglePause();
    ASSERT_TRUE(waitUntil([&] { return controls(first) == QStringList{"pause"}; }));
    afterDebounce();
    controller->togglePause();
    ASSERT_TRUE(waitUntil([&] { return controls(first) == QStringList({"pause", "resume"}); }));

    // The link drops and stays down (the reopened connection crosses nothing) for 2 s of the call.
    link.setThrottled(true);
    coach.cut(first);
    ASSERT_TRUE(waitUntil([&] { return model.droppedAt.has_value(); }));
    systemLog().clear();
    for (int i = 0; i < 100; ++i)
        talk();
    // Back at 75 KB/s, slower than both sides' audio: the replay takes seconds to cross.
    constexpr qint64 kStep = 1500; // bytes the link carries in 20 ms
    const QString replayed = QStringLiteral("kept through the reconnect");
    for (int i = 0; i < 3000 && (!systemLog().contains(replayed) || controls(first + 1).isEmpty()); ++i) {
        talk();
        ASSERT_TRUE(waitUntil([&] { return link.waiting(2) > 0; }, 60000));
        link.pass(2, kStep);
        settleSocket();
    }
    ASSERT_TRUE(systemLog().contains(replayed));
    EXPECT_EQ(controls(first + 1), QStringList{"resume"});
    const qint64 kept = helloOf(first + 1).value(QStringLiteral("kept_audio_ms")).toInteger();
    EXPECT_GE(kept, 2000);
    const QString log = systemLog().lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(log.contains(QStringLiteral("queued ahead of a resume"))) << log.toStdString();
    const QRegularExpressionMatch sent
        = QRegularExpression(QStringLiteral("sent (\\d+) ms of microphone audio kept through")).match(log);
    ASSERT_TRUE(sent.hasMatch()) << log.toStdString();
    EXPECT_GE(sent.captured(1).toLongLong(), kept - 20) << log.toStdString();
}

// The user pauses, then stops, while audio backs up on a link slower than the audio (600 kbit/s;
// both sides need about 780): each control reaches the coach within its time limit, ahead of
// audio that the link could not carry in time.
TEST_F(ControllerLinkTest, PauseAndStopReachTheCoachWithinTheirLimitsOnASlowLink)
{
    ThrottledLink link(coach.port());
    ASSERT_NO_FATAL_FAILURE(startThrough(link, Kind::local));
    link.setThrottled(true);
    constexpr qint64 kStep = 1500; // bytes the link carries in 20 ms
    // 20 ms of the call: the link carries what it can once the program has that much on its way,
    // then the clock moves on.
    int ticks = 0;
    const auto tick = [&](bool talking) {
        // The coach says it is there now and then, as the service does.
        if (++ticks % 50 == 0)
            coach.push(first, R"({"type":"status","state":"ok"})");
        if (talking) {
            if (auto mic = micStream())
                FakeAudioSystem::feed(*mic, tone(3000));
            if (auto app = tapStream(10))
                FakeAudioSystem::feed(*app, tone(-3000));
        }
        // Paused or stopped, the program sends no more audio: the last of what it sent may be
        // less than the link carries in 20 ms.
        if (!waitUntil([&] { return link.waiting(1) >= kStep || link.ended(1); }, talking ? 60000 : 1000)
            && talking)
            return false;
        link.pass(1, kStep);
        settleSocket();
        advance(0.02);
        return true;
    };
    const auto arrival = [&](const QByteArray& text) -> std::optional<double> {
        for (const ThrottledLink::Frame& f : link.crossed(1))
            if (f.opcode == ThrottledLink::text && f.payload == text)
                return f.at + 0.02;
        return std::nullopt;
    };
    // 16 s of the call: seconds of audio back up behind what the link carries.
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(tick(true));

    double sentAt = time->uptime();
    controller->togglePause();
    const QByteArray pause = ClientMessage::control(ControlAction::pause).json();
    for (int i = 0; i < 3000 && !arrival(pause); ++i)
        ASSERT_TRUE(tick(false));
    ASSERT_TRUE(arrival(pause));
    EXPECT_LE(*arrival(pause) - sentAt, CoachController::kPauseTimeLimit);

    // Resumed, the audio backs up again.
    afterDebounce();
    controller->togglePause();
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(tick(true));
    sentAt = time->uptime();
    controller->stop();
    const QByteArray stop = ClientMessage::control(ControlAction::stop).json();
    for (int i = 0; i < 3000 && !arrival(stop) && !link.ended(1); ++i)
        ASSERT_TRUE(tick(false));
    ASSERT_TRUE(arrival(stop));
    EXPECT_LE(*arrival(stop) - sentAt, CoachController::kLocalStopTimeout);
}

// The user stops a backend call while the link is down, with seconds of the call kept; the link
// comes back six seconds later at 40 KB/s. The stop goes again ahead of what of the replay the link
// cannot carry in time, within what is left of its time-out since the click (the oldest kept audio
// makes way for that, as the log says): it reaches the coach before the program gives up on the
// coach's confirmation, not up to a whole time-out after the return.
TEST_F(ControllerLinkTest, AStopClickedWhileTheLinkIsDownGoesAgainWithinWhatIsLeftOfItsTimeOut)
{
    // The link holds little itself: what waits, waits in the program.
    ThrottledLink link(coach.port(), 4096);
    ASSERT_NO_FATAL_FAILURE(startThrough(link, Kind::backend));
    for (int i = 0; i < 100; ++i)
        talk();
    settleSocket();
    // The coach answers the next hello only when the test says.
    const int next = first + 1;
    coach.plan(next, StreamPlan::silent());
    coach.cut(first);
    ASSERT_TRUE(waitUntil([&] { return model.droppedAt.has_value(); }));
    // Four seconds of the call while the link is down: kept for the replay.
    for (int i = 0; i < 200; ++i) {
        talk();
        settleSocket();
    }
    const double clickedAt = time->uptime();
    controller->stop();
    settleSocket();
    constexpr double kDown = 6; // seconds from the click to the link's return
    for (int i = 0; i < int(kDown / 0.1); ++i) {
        advance(0.1);
        settleSocket();
    }
    ASSERT_TRUE(waitUntil([&] { return coach.connections() >= next && !coach.texts(next).isEmpty(); }, 30000));
    ASSERT_EQ(controller->phase(), CoachController::Phase::stopping);
    // The link carries 40 KB/s from now on; the coach takes the kept audio.
    const int number = next - first + 1; // the link's count of its connections
    link.setThrottled(true);
    coach.push(next, StreamPlan::readyText(true));
    constexpr qint64 kStep = 800; // bytes the link carries in 20 ms
    const QByteArray stop = ClientMessage::control(ControlAction::stop).json();
    std::optional<double> arrived;
    for (int i = 0; i < 1000 && !arrived && !link.ended(number); ++i) {
        waitUntil([&] { return link.waiting(number) >= kStep || link.ended(number); }, 1000);
        link.pass(number, kStep);
        settleSocket();
        advance(0.02);
        for (const ThrottledLink::Frame& f : link.crossed(number))
            if (f.opcode == ThrottledLink::text && f.payload == stop)
                arrived = f.at + 0.02;
    }
    ASSERT_TRUE(arrived) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_LE(*arrived - clickedAt, CoachController::kBackendStopTimeout)
        << systemLog().lines().join(QLatin1Char('|')).toStdString();
    const QStringList madeWay = systemLog().lines().filter(QStringLiteral("queued ahead of a stop"));
    ASSERT_EQ(madeWay.size(), 1) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(madeWay[0].contains(QStringLiteral("to reach the coach within %1 s")
                                        .arg(CoachController::kBackendStopTimeout - kDown, 0, 'f', 0)))
        << madeWay[0].toStdString();
    // Some of the audio recorded before the click reached the coach ahead of the stop.
    EXPECT_FALSE(coach.binaries(next).isEmpty());
}

} // namespace
