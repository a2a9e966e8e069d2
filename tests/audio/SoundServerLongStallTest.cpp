// A call over a sound server that stands still for longer than libpulse waits for an answer
// (30 s), three times: the call goes on and the main thread keeps turning.
#include "ServerStallCall.h"

#include <csignal>

using namespace lumaret;
using namespace lumaret::testing;

TEST(SoundServerLongStall, ACallGoesOnThroughThreeStallsLongerThanTheServersReplyLimit)
{
    ServerStallCall call;
    if (!call.server.running())
        GTEST_SKIP() << call.server.error().toStdString();
    ASSERT_TRUE(call.startCall());

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(call.stall(32), ServerStallCall::kLongestTurn);
        EXPECT_TRUE(call.live());
        // A few checks between stalls, that find the app still on the microphone.
        waitUntil([] { return false; }, 3000);
    }
    EXPECT_TRUE(call.ended.isEmpty());

    // The detector still follows the call: the app lets go, and its call ends.
    ::kill(pid_t(call.app.processId()), SIGUSR1);
    EXPECT_TRUE(waitUntil([&] { return !call.ended.isEmpty(); }, ServerStallCall::kPatience));
    EXPECT_EQ(call.ended, QStringList{apps::zoom});
}
