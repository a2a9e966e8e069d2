// Capture against a real (private) PulseAudio daemon: a second process plays a tone as "zoom",
// and the app capture and the microphone capture must deliver it as frames.

#include "audio/AudioFrameSink.h"
#include "audio/MicCapture.h"
#include "audio/ProcessTapCapture.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"
#include "support/FakeTime.h"
#include "PulseServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

PulseServer* server = nullptr;

class Environment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = new PulseServer;
        if (server->running()) {
            server->useForThisProcess();
            AudioSystem::setShared(&PulseAudioSystem::instance());
            AudioInventory::setShared(&PulseInventory::instance());
        }
    }
    void TearDown() override
    {
        AudioInventory::setShared(nullptr);
        AudioSystem::setShared(nullptr);
        delete server;
        server = nullptr;
    }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Frames as they arrive on the audio thread.
struct FrameLog {
    std::mutex mutex;
    std::vector<QByteArray> frames;

    void attach(AudioFrameSink& sink)
    {
        sink.onFrame = [this](const QByteArray& frame) {
            std::lock_guard guard(mutex);
            frames.push_back(frame);
        };
    }
    size_t size()
    {
        std::lock_guard guard(mutex);
        return frames.size();
    }
    std::vector<QByteArray> since(size_t first)
    {
        std::lock_guard guard(mutex);
        return {frames.begin() + qsizetype(std::min(first, frames.size())), frames.end()};
    }
};

qint16 sampleOf(const QByteArray& frame, int i)
{
    return qint16(quint16(uchar(frame[1 + 2 * i])) | quint16(uchar(frame[2 + 2 * i])) << 8);
}

int peakOf(const QByteArray& frame)
{
    int peak = 0;
    for (int i = 0; i < 480; ++i)
        peak = std::max(peak, std::abs(int(sampleOf(frame, i))));
    return peak;
}

// Frames carrying the tone: loud, and crossing zero about 2 × 440 Hz × 20 ms = 17.6 times.
size_t toneFrames(const std::vector<QByteArray>& frames)
{
    size_t n = 0;
    for (const QByteArray& frame : frames) {
        int crossings = 0;
        for (int i = 1; i < 480; ++i)
            crossings += (sampleOf(frame, i - 1) < 0) != (sampleOf(frame, i) < 0) ? 1 : 0;
        if (peakOf(frame) > 8000 && crossings >= 15 && crossings <= 20)
            ++n;
    }
    return n;
}

class CaptureIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server || !server->running())
            GTEST_SKIP() << "no private PulseAudio server: " << (server ? server->error().toStdString() : "");
        customer = std::make_shared<AudioFrameSink>(AudioChannel::customer, QStringLiteral("Zoom stopped producing audio"),
                                                    QStringLiteral("No audio from Zoom yet — is the call running?"), 15);
        log.attach(*customer);
    }
    void TearDown() override
    {
        if (tap) {
            tap->stop();
            tap.reset();
        }
        for (QProcess* p : players)
            server->stopPlayer(p);
        // Let the server forget the players before the next test.
        waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) < 0; }, 3000);
    }
    QProcess* play(const QString& sink = {})
    {
        QProcess* p = server->playTone(QStringLiteral("zoom"), 440, 20, sink);
        if (p)
            players.push_back(p);
        return p;
    }
    bool waitForToneFrames(size_t from, size_t count, int ms = 8000)
    {
        return waitUntil([&] { return toneFrames(log.since(from)) >= count; }, ms);
    }
    static bool zoomPlays() { return waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) >= 0; }, 5000); }
    static bool zoomGone() { return waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) < 0; }, 5000); }
    // Plays the tone as "zoom" and captures it until tone frames arrive; null when that fails.
    QProcess* playAndCapture()
    {
        QProcess* player = play();
        if (!player || !zoomPlays())
            return nullptr;
        startTap();
        return waitForToneFrames(0, 10) ? player : nullptr;
    }
    void stopPlaying(QProcess* player)
    {
        server->stopPlayer(player);
        players.erase(std::find(players.begin(), players.end(), player));
    }
    void startTap()
    {
        tap = ProcessTapCapture::create(AudioSource{QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"), 1, true, true}, customer);
        tap->start();
    }

    std::shared_ptr<AudioFrameSink> customer;
    FrameLog log;
    std::shared_ptr<ProcessTapCapture> tap;
    std::vector<QProcess*> players;
};

TEST_F(CaptureIntegrationTest, InventoryListsThePlayerAsZoomAndNotOurOwnStreams)
{
    QProcess* player = play();
    ASSERT_TRUE(player);
    ASSERT_TRUE(zoomPlays());
    // Our own record stream is running meanwhile.
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    MicCapture mic(you);
    mic.start();
    const std::vector<AudioStreamProcess> processes = PulseInventory::instance().processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].bundleId, QStringLiteral("us.zoom.xos"));
    EXPECT_EQ(processes[0].binary, QStringLiteral("zoom"));
    EXPECT_EQ(processes[0].pid, qint32(player->processId()));
    EXPECT_EQ(processes[0].objectId, quint32(player->processId()));
    EXPECT_TRUE(processes[0].isRunningOutput);
    EXPECT_FALSE(processes[0].isRunningInput);
    const auto apps = PulseInventory::instance().runningApps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleId, QStringLiteral("us.zoom.xos"));
    mic.stop();
}

TEST_F(CaptureIntegrationTest, CapturesTheTonePlayedByZoomAtFiftyFramesASecond)
{
    ASSERT_TRUE(playAndCapture());
    // About one second of audio, once it flows: 50 frames a second, all 961 bytes.
    const size_t first = log.size();
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() >= 1000; }, 1500);
    const std::vector<QByteArray> frames = log.since(first);
    const double seconds = double(timer.elapsed()) / 1000.0;
    for (const QByteArray& f : frames) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 1);
    }
    EXPECT_GT(double(frames.size()), 50.0 * seconds * 0.7);
    EXPECT_LT(double(frames.size()), 50.0 * seconds * 1.3);
    EXPECT_GT(toneFrames(frames), frames.size() * 8 / 10);
    EXPECT_FALSE(customer->forcedProblem());
}

TEST_F(CaptureIntegrationTest, FollowsAStreamMovedToAnotherSink)
{
    ASSERT_TRUE(playAndCapture());
    const int input = server->sinkInputOf(QStringLiteral("zoom"));
    ASSERT_TRUE(server->pactl({QStringLiteral("move-sink-input"), QString::number(input), QStringLiteral("othersink")}));
    const size_t after = log.size() + 5;
    EXPECT_TRUE(waitForToneFrames(after, 25));
    EXPECT_FALSE(customer->forcedProblem());
}

TEST_F(CaptureIntegrationTest, AttachesANewStreamAfterTheOldOneWentAway)
{
    QProcess* first = playAndCapture();
    ASSERT_TRUE(first);
    stopPlaying(first);
    ASSERT_TRUE(zoomGone());
    // Quiet app: no failure.
    waitUntil([] { return false; }, 700);
    EXPECT_FALSE(customer->forcedProblem());
    const size_t quiet = log.size();
    ASSERT_TRUE(play());
    EXPECT_TRUE(waitForToneFrames(quiet, 25));
    EXPECT_FALSE(customer->forcedProblem());
}

// A player that stops while the call goes on leaves the app quiet, with no sink input: that is
// silence, and the sink, ticked as its owner does, reports nothing past the stall time.
TEST_F(CaptureIntegrationTest, AZoomPlayerThatStopsIsSilenceNotAStall)
{
    // Kept by the callback: the capture's queue may still tick the sink after this test's body.
    struct Reports {
        std::mutex mutex;
        std::vector<std::pair<bool, QString>> list;
    };
    auto reports = std::make_shared<Reports>();
    customer->onHealthChange = [reports](bool ok, const QString& detail) {
        std::lock_guard guard(reports->mutex);
        reports->list.emplace_back(ok, detail);
    };
    QProcess* player = playAndCapture();
    ASSERT_TRUE(player);
    stopPlaying(player);
    ASSERT_TRUE(zoomGone());
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 2600) {
        waitUntil([] { return false; }, 100);
        customer->tick(QDateTime::currentDateTimeUtc());
    }
    std::lock_guard guard(reports->mutex);
    EXPECT_TRUE(reports->list.empty());
    EXPECT_TRUE(customer->healthy());
}

// A callback that throws must not take the sound server's thread down with it: the stream
// keeps delivering and the other subscribers keep hearing about changes.
TEST_F(CaptureIntegrationTest, ThrowingCallbacksLeaveTheAudioThreadRunning)
{
    std::atomic<int> buffers{0};
    AudioRecordRequest request;
    request.onData = [&](const AudioBuffer&, quint64) {
        ++buffers;
        throw std::runtime_error("buffer handler failed");
    };
    auto stream = AudioSystem::shared().record(std::move(request));
    const quint64 throwing = AudioSystem::shared().subscribe([](const AudioChange&) { throw std::runtime_error("listener failed"); });
    std::atomic<int> heard{0};
    const quint64 listening = AudioSystem::shared().subscribe([&](const AudioChange&) { ++heard; });
    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsink.monitor")}));
    EXPECT_TRUE(waitUntil([&] { return buffers >= 10 && heard > 0; }, 5000));
    AudioSystem::shared().unsubscribe(throwing);
    AudioSystem::shared().unsubscribe(listening);
    stream.reset();
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
}

TEST_F(CaptureIntegrationTest, MicrophoneDeliversFramesFromTheDefaultSource)
{
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("Microphone stopped producing audio"),
                                                QStringLiteral("No audio from the microphone"), 3);
    FrameLog mine;
    mine.attach(*you);
    MicCapture mic(you);
    mic.start();
    EXPECT_TRUE(mic.isEngineStarted());
    EXPECT_FALSE(you->forcedProblem());
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 25; }, 5000));
    for (const QByteArray& f : mine.since(0)) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 0);
    }
    mic.stop();
}

TEST_F(CaptureIntegrationTest, MicrophoneFollowsAChangeOfDefaultSource)
{
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    FrameLog mine;
    mine.attach(*you);
    MicCapture mic(you);
    mic.start();
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, 5000));
    // The monitor of the null sink becomes the microphone, and Zoom's tone can be heard on it.
    ASSERT_TRUE(play());
    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsink.monitor")}));
    const size_t from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return toneFrames(mine.since(from)) >= 10; }, 8000));
    mic.stop();
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
}

// A restart of the sound server (an update, a crash) kills the microphone's stream, and its own
// restart fails while the server is away. Once the server is back, the capture must pick up by
// itself: the connection to the server is re-made and its listeners hear about it.
TEST_F(CaptureIntegrationTest, MicrophoneComesBackAfterTheSoundServerRestarts)
{
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    FrameLog mine;
    mine.attach(*you);
    MicCapture mic(you);
    mic.start();
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, 5000));
    ASSERT_TRUE(server->restart([&] {
        EXPECT_TRUE(waitUntil([&] { return !mic.isEngineStarted() && you->forcedProblem().has_value(); }, 5000));
    })) << server->error().toStdString();
    EXPECT_TRUE(waitUntil([&] { return mic.isEngineStarted() && !you->forcedProblem(); }, 8000));
    // Counted from here, the frames are the null source's, not the padding of the restart's tick.
    const size_t from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return mine.size() >= from + 25; }, 5000));
    for (const QByteArray& f : mine.since(from)) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 0);
    }
    mic.stop();
}

} // namespace
