/*
 * Runs the microphone capture against a fake sound server and a fake clock, and watches what
 * reaches its sink: audio as frames, trouble as health reports. A test sets up the server's
 * sources, starts the capture and then sends a server event or ends the stream. Such events take
 * effect only once pump() has run the main thread's queue, and a restart opens its stream only
 * after the clock has moved on by 0.3 s, so the two steps come in that order. The sink belongs to
 * the test and lives on through restarts, which lets it tell an interruption from a first start.
 */
#include "audio/AudioFrameSink.h"
#include "audio/MicCapture.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Both texts are compared with the reports letter by letter, so a change of wording in the program
// has to be made here too.
const QString kAccessOff = QStringLiteral(
    "Microphone access is off for Veltrana Norvane (System Settings › Privacy & Security › Microphone)");
const QString kNoDevice = QStringLiteral("Microphone could not start: no input device available");

class MicCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared by all tests, and a line left by an earlier one would satisfy or break
        // a check of its contents.
        systemLog().clear();
        audio.info.defaultSourceName = QStringLiteral("mic");
        audio.sourceList = {fakeSource(1, QStringLiteral("mic"))};
        sink = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("Microphone stopped producing audio"),
                                                QStringLiteral("No audio from the microphone"), 3);
        sink->onHealthChange = [this](bool ok, const QString& detail) { reports.emplace_back(ok, detail); };
        sink->onFrame = [this](const QByteArray&, double) { ++frames; };
    }
    // The status function is static and outlives the fixture, so a test that replaces it would
    // leave the microphone denied for the tests after it.
    void TearDown() override { MicCapture::authorizationStatus() = [] { return MicCapture::Authorization::authorized; }; }
    // Delivers what the audio thread handed to the main thread.
    void pump() { QCoreApplication::processEvents(); }

    // Declared first and so destroyed last: the fake clock is still there while the server and the
    // sink go.
    ScopedFakeTime time;
    FakeAudioSystem audio;
    std::shared_ptr<AudioFrameSink> sink;
    std::vector<std::pair<bool, QString>> reports;
    int frames = 0;
};

TEST_F(MicCaptureTest, RecordsTheDefaultSourceIntoTheSink)
{
    MicCapture mic(sink);
    mic.start();
    ASSERT_EQ(audio.openStreams().size(), 1u);
    EXPECT_EQ(audio.openStreams()[0]->request.source, QStringLiteral("mic"));
    EXPECT_FALSE(audio.openStreams()[0]->request.sinkInput);
    EXPECT_TRUE(audio.openStreams()[0]->request.inputOnly) << "moved onto a sink's monitor, the stream ends";
    FakeAudioSystem::feed(*audio.openStreams()[0], std::vector<qint16>(960, 7));
    // The 960 samples come out as one frame for each 480. They arrive within feed() itself,
    // without pump().
    EXPECT_EQ(frames, 2);
    EXPECT_TRUE(reports.empty());
    mic.stop();
    EXPECT_TRUE(audio.openStreams().empty());
    // stop() also has to end the subscription to server events, or a later change would still
    // reach a stopped capture.
    EXPECT_EQ(audio.subscriberCount(), 0u);
}

TEST_F(MicCaptureTest, AnyStatusButAuthorisedSetsTheAccessText)
{
    for (auto status : {MicCapture::Authorization::notDetermined, MicCapture::Authorization::restricted,
                        MicCapture::Authorization::denied}) {
        reports.clear();
        // The sink is shared by all rounds, so what the last one left on it is cleared and each
        // status is judged by its own single report.
        sink->reset(QStringLiteral("Microphone stopped producing audio"), QStringLiteral("No audio from the microphone"));
        MicCapture::authorizationStatus() = [status] { return status; };
        MicCapture mic(sink);
        mic.start();
        EXPECT_TRUE(audio.openStreams().empty());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], std::make_pair(false, kAccessOff));
        // Running means started and not yet stopped: it holds even though no stream could be
        // opened.
        EXPECT_TRUE(mic.isRunning());
    }
}

TEST_F(MicCaptureTest, NoInputDevice)
{
    struct Case {
        const char* name;
        std::function<void(FakeAudioSystem&)> setup;
    };
    const Case cases[] = {
        {"no default source", [](FakeAudioSystem& a) { a.info.defaultSourceName.clear(); }},
        {"default source missing", [](FakeAudioSystem& a) { a.sourceList.clear(); }},
        // What the server makes the default when the last microphone goes: it records the speakers.
        {"default source a sink's monitor", [](FakeAudioSystem& a) { a.sourceList[0].monitorOfSink = 3; }},
        {"no channel", [](FakeAudioSystem& a) { a.sourceList[0].format.channels = 0; }},
        {"no rate", [](FakeAudioSystem& a) { a.sourceList[0].format.sampleRate = 0; }},
        {"no server", [](FakeAudioSystem& a) { a.serverDown = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture isn't told which server to use. That it finds no device, although the
        // fixture's server has a working microphone, shows that it uses this one.
        FakeAudioSystem local;
        local.info.defaultSourceName = QStringLiteral("mic");
        local.sourceList = {fakeSource(1, QStringLiteral("mic"))};
        c.setup(local);
        // Cleared for each case, or the failure logged by the one before would satisfy the check
        // at the end.
        systemLog().clear();
        reports.clear();
        sink->reset(QStringLiteral("a"), QStringLiteral("b"));
        MicCapture mic(sink);
        mic.start();
        EXPECT_FALSE(mic.isEngineStarted());
        EXPECT_TRUE(local.openStreams().empty());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], std::make_pair(false, kNoDevice));
        EXPECT_TRUE(systemLog().contains(QStringLiteral("microphone start failed: no input device available")));
    }
}

TEST_F(MicCaptureTest, RefusedStreamReportsTheServerError)
{
    audio.failRecords = 1;
    MicCapture mic(sink);
    mic.start(); // the refusal comes once the server answers
    pump();
    ASSERT_EQ(reports.size(), 1u);
    // The first part is the program's own wording, and what follows the colon is the reason the
    // server gave for its refusal.
    EXPECT_EQ(reports[0], std::make_pair(false, QStringLiteral("Microphone could not start: No such entity")));
    // The failed engine is cleaned up by stop().
    mic.stop();
    EXPECT_FALSE(mic.isEngineStarted());
}

TEST_F(MicCaptureTest, ConfigurationChangeRestartsAfterAPauseWithoutResettingTheSink)
{
    MicCapture mic(sink);
    mic.start();
    FakeAudioSystem::feed(*audio.openStreams()[0], std::vector<qint16>(480, 1));
    // The new default and its source are set before the event goes out, because the event carries
    // neither: the capture has to ask the server what changed.
    audio.info.defaultSourceName = QStringLiteral("headset");
    audio.sourceList.push_back(fakeSource(2, QStringLiteral("headset"), 2));
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    pump();
    EXPECT_TRUE(audio.openStreams().empty()); // stopped at once
    EXPECT_TRUE(systemLog().contains(QStringLiteral("audio configuration changed, restarting microphone")));
    // At 0.29 s nothing is open yet, and the last hundredth brings the new stream, which puts the
    // pause at 0.3 s.
    time->advance(0.29);
    EXPECT_TRUE(audio.openStreams().empty());
    time->advance(0.01);
    ASSERT_EQ(audio.openStreams().size(), 1u);
    EXPECT_EQ(audio.openStreams()[0]->request.source, QStringLiteral("headset"));

    // Long restarts show as a stall of the same sink, cleared by the next buffer.
    time->advance(2.0);
    sink->tick(time->uptime());
    ASSERT_EQ(reports.size(), 1u);
    // This is the text for audio that ceased, not the one for audio that never came: the sink
    // still counts the buffer fed before the change, 2.3 s earlier.
    EXPECT_EQ(reports[0].second, QStringLiteral("Microphone stopped producing audio"));
    FakeAudioSystem::feed(*audio.openStreams()[0], std::vector<qint16>(480, 1));
    sink->tick(time->uptime());
    EXPECT_EQ(reports.back(), std::make_pair(true, QString()));
}

TEST_F(MicCaptureTest, IgnoresChangesThatLeaveItsSourceAlone)
{
    MicCapture mic(sink);
    mic.start();
    // None of these events touches the stream: the default keeps its name, source 1 changes but
    // isn't removed, 9 is another source, and a sink input is no source at all.
    audio.send(AudioFacility::server, AudioChangeKind::changed); // same default source
    audio.send(AudioFacility::source, AudioChangeKind::changed, 1); // its state changed
    audio.send(AudioFacility::source, AudioChangeKind::added, 9);
    audio.send(AudioFacility::source, AudioChangeKind::removed, 9);
    audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 3);
    pump();
    EXPECT_FALSE(systemLog().contains(QStringLiteral("restarting")));
    // A restart closes the stream as soon as pump() delivers its cause, so a stream still open
    // here means that none began.
    EXPECT_EQ(audio.openStreams().size(), 1u);
}

TEST_F(MicCaptureTest, EndedStreamOrRemovedSourceRestarts)
{
    MicCapture mic(sink);
    mic.start();
    FakeAudioSystem::end(*audio.openStreams()[0]);
    pump();
    EXPECT_TRUE(audio.openStreams().empty());
    time->advance(0.3);
    ASSERT_EQ(audio.openStreams().size(), 1u);
    // The event alone causes the restart. Source 1 stays in the server's list and is still the
    // default, so it is opened again 0.3 s later.
    audio.send(AudioFacility::source, AudioChangeKind::removed, 1);
    pump();
    EXPECT_TRUE(audio.openStreams().empty());
    time->advance(0.3);
    EXPECT_EQ(audio.openStreams().size(), 1u);
}

TEST_F(MicCaptureTest, StopWithinTheRestartWindowCancelsTheRestart)
{
    MicCapture mic(sink);
    mic.start();
    FakeAudioSystem::end(*audio.openStreams()[0]);
    pump();
    // A third of the pause has gone by, so the restart is still waiting when stop() is called.
    time->advance(0.1);
    mic.stop();
    time->advance(1);
    EXPECT_TRUE(audio.openStreams().empty());
    // The timer itself has to be gone, not merely ignored when it fires.
    EXPECT_EQ(time->pendingTimers(), 0u);
}

// A device that vanished and came back later: the microphone is tried again on the next
// device change instead of staying off for the rest of the session.
TEST_F(MicCaptureTest, FailedRestartIsRetriedOnTheNextDeviceChange)
{
    MicCapture mic(sink);
    mic.start();
    audio.sourceList.clear();
    audio.info.defaultSourceName.clear();
    audio.send(AudioFacility::source, AudioChangeKind::removed, 1);
    pump();
    time->advance(0.3);
    // The restart itself ran and found no source, so the capture is still started and goes on
    // listening for server events.
    EXPECT_EQ(sink->forcedProblem(), kNoDevice);
    EXPECT_TRUE(audio.openStreams().empty());

    audio.sourceList = {fakeSource(4, QStringLiteral("usb-mic"))};
    audio.info.defaultSourceName = QStringLiteral("usb-mic");
    // Two events tell of the same return, yet the check below allows one stream: together they
    // must lead to a single restart.
    audio.send(AudioFacility::source, AudioChangeKind::added, 4);
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    pump();
    time->advance(0.3);
    ASSERT_EQ(audio.openStreams().size(), 1u);
    EXPECT_EQ(audio.openStreams()[0]->request.source, QStringLiteral("usb-mic"));
    // A successful start takes back the problem that the failed one put on the sink.
    EXPECT_FALSE(sink->forcedProblem());
}

TEST_F(MicCaptureTest, DestroyedCaptureIgnoresQueuedEvents)
{
    auto mic = std::make_unique<MicCapture>(sink);
    mic->start();
    auto stream = audio.openStreams()[0];
    FakeAudioSystem::end(*stream);
    // The end of the stream is already queued when the capture goes. Delivering it afterwards must
    // neither reach the destroyed object nor start the pause that leads to a new stream.
    mic.reset();
    pump();
    time->advance(1);
    EXPECT_TRUE(audio.openStreams().empty());
}

TEST(MicAccessTest, RequestAccessAnswersOnTheMainThread)
{
    std::optional<bool> answer;
    MicCapture::requestAccess([&](bool granted) { answer = granted; });
    // The answer doesn't come before requestAccess() returns, so a caller can't rely on it there
    // and has to keep alive whatever the callback refers to.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 1000));
    EXPECT_TRUE(*answer);
}

} // namespace
