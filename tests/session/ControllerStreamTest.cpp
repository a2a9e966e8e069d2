// A backend call end to end over the real live-stream socket against the coach service's stand-in:
// hello, audio of both channels after "session.ready", pause, stop and the stop's time-out.
#include "session/ControllerFixture.h"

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

} // namespace
