// The microphone level meter on a private PulseAudio daemon: a tone played into a null sink
// that the default source hears lifts the level. Real audio, so a little real time.

#include "../audio/PulseServer.h"
#include "onboarding/MicLevel.h"
#include "platform/audio/PulseAudioSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

TEST(MeterOnPulseAudio, ATonePlayedIntoTheDefaultSourceLiftsTheLevel)
{
    PulseServer server;
    if (!server.running())
        GTEST_SKIP() << server.error().toStdString();
    server.useForThisProcess();
    AudioSystem* previous = AudioSystem::setShared(&PulseAudioSystem::instance());
    ASSERT_FALSE(server.loadMicrophoneHearing(QStringLiteral("nullsink"), QStringLiteral("nullmic")).isEmpty());

    MicLevel mic;
    QProcess* player = server.playTone(QStringLiteral("paplay"), 440, 20, QStringLiteral("nullsink"));
    ASSERT_TRUE(player);
    mic.start();
    ASSERT_TRUE(mic.running());
    double highest = 0;
    QElapsedTimer waited;
    waited.start();
    while (highest < 0.8 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        highest = std::max(highest, mic.level());
    }
    EXPECT_GE(highest, 0.8) << "a tone at -6 dBFS reads as loud";
    mic.stop();
    EXPECT_EQ(mic.level(), 0.0);
    server.stopPlayer(player);
    AudioSystem::setShared(previous);
}
