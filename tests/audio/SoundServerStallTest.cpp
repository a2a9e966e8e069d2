// The windows and the call over a sound server that stands still for a while: the main thread
// never waits on it, and a server that is gone for good still ends the call.
#include "ServerStallCall.h"

#include "audio/AudioFrameSink.h"
#include "audio/AudioProcesses.h"
#include "audio/MicCapture.h"

using namespace lumaret;
using namespace lumaret::testing;

TEST(SoundServerStall, TheMainThreadAnswersThroughStallsOfTheServerAndAGoneServerEndsTheCall)
{
    ServerStallCall call;
    if (!call.server.running())
        GTEST_SKIP() << call.server.error().toStdString();
    ASSERT_TRUE(call.startCall());

    // The microphone of a coached call; while the server stands still the windows list the
    // apps that play, the call's check reads the call audio, and the microphone starts over.
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("Microphone stopped producing audio"),
                                                QStringLiteral("No audio from the microphone"), 15);
    MicCapture mic(you);
    mic.start();
    const auto meanwhile = [&] {
        AudioProcessList::sources();
        AudioProcessList::callAudio(apps::zoom);
        mic.stop();
        mic.start();
    };
    for (double seconds : {5.0, 20.0}) {
        SCOPED_TRACE(seconds);
        EXPECT_LT(call.stall(seconds, meanwhile), ServerStallCall::kLongestTurn);
        EXPECT_TRUE(call.live());
    }
    EXPECT_TRUE(call.ended.isEmpty());

    // Gone for good (its process ends): nothing plays or records on it, and the call ends.
    EXPECT_TRUE(call.server.restart([&] { EXPECT_TRUE(waitUntil([&] { return !call.ended.isEmpty(); }, ServerStallCall::kPatience)); }));
    EXPECT_EQ(call.ended, QStringList{apps::zoom});
}
