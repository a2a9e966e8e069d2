// A backend call end to end over the real live-stream socket against the coach service's and the
// backend's stand-ins: hello, audio of both channels after "session.ready", the service's messages,
// pause, stop with the service's confirmation or the time-out, the note watch, a dropped link with
// the kept audio replayed, the renewal of a refused grant and the update refusal.
#include "session/ControllerFixture.h"

#include "peers/Await.h"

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

} // namespace
