// The process rules and the call detector over a real (private) sound server: a meeting app
// that records and plays at once is seen, listed and offered as a call.
#include "support/BuildPaths.h"
#include "audio/AudioProcesses.h"
#include "audio/CallDetector.h"

#include "PulseServer.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"
#include "support/MeetingApps.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace lumaret;
using namespace lumaret::testing::apps;
using namespace lumaret::testing;

namespace {

bool zoomRecords() { return AudioProcessList::callAudio().onMicrophone.contains(zoom); }

} // namespace

TEST(CallAudioOnTheSoundServer, AZoomProcessInACallIsListedAndOffered)
{
    PulseServer server;
    if (!server.running())
        GTEST_SKIP() << server.error().toStdString();
    server.useForThisProcess();
    resetDefaults();

    PulseAudioSystem system;
    AudioSystem* previousSystem = AudioSystem::setShared(&system);
    PulseInventory inventory(&system);
    AudioInventory* previousInventory = AudioInventory::setShared(&inventory);

    // One process named "zoom" that records from the null source and plays into the null sink.
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server.address());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(lumaret::test::buildPath(QStringLiteral(LUMARET_ZOOM_STAND_IN)), {});
    ASSERT_TRUE(app.waitForStarted(5000));

    ASSERT_TRUE(waitUntil([] { return AudioProcessList::callAudio().inCall.contains(zoom); }, 10000));
    const AudioProcessList::CallAudio facts = AudioProcessList::callAudio();
    EXPECT_TRUE(facts.onMicrophone.contains(zoom));
    EXPECT_TRUE(facts.playing.contains(zoom));

    const std::vector<AudioSource> sources = AudioProcessList::sources();
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front().bundleID, zoom);
    EXPECT_TRUE(sources.front().isPlayingAudio);
    EXPECT_TRUE(sources.front().isMeetingApp);
    EXPECT_EQ(sources.front().shortName(), QStringLiteral("Zoom"));
    EXPECT_EQ(AudioProcessList::objectIDs(zoom), std::vector<quint32>{quint32(app.processId())});

    {
        ScopedFakeTime time;
        QStringList events;
        CallDetector detector;
        detector.onCallStarted = [&](const QString& id) { events << QStringLiteral("started ") + id; };
        detector.onCallEnded = [&](const QString& id) { events << QStringLiteral("ended ") + id; };
        detector.start();

        time->advance(6); // three checks in a call: 4 s
        EXPECT_TRUE(events.isEmpty());
        time->advance(2);
        EXPECT_EQ(events, QStringList{QStringLiteral("started us.zoom.xos")});
        EXPECT_EQ(detector.live().count(zoom), 1u);

        // It lets go of the microphone and keeps playing.
        ::kill(pid_t(app.processId()), SIGUSR1);
        ASSERT_TRUE(waitUntil([] { return !zoomRecords(); }, 10000));
        EXPECT_TRUE(AudioProcessList::callAudio().playing.contains(zoom));
        time->advance(2); // 2 s after its last use
        EXPECT_EQ(events.size(), 1);
        time->advance(2);
        EXPECT_EQ(events.last(), QStringLiteral("ended us.zoom.xos"));
        EXPECT_TRUE(detector.live().empty());
    }

    app.terminate();
    app.waitForFinished(5000);
    AudioInventory::setShared(previousInventory);
    AudioSystem::setShared(previousSystem);
}
