// Capture against a real (private) PulseAudio daemon: a second process plays a tone as "zoom",
// and the app capture and the microphone capture must deliver it as frames.

#include "audio/AudioFrameSink.h"
#include "audio/MicCapture.h"
#include "audio/ProcessTapCapture.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"
#include "platform/SerialQueue.h"
#include "peers/CoachStreamPeer.h"
#include "session/SessionSocket.h"
#include "support/FakeTime.h"
#include "PulseServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

PulseServer* server = nullptr;

// How long a step that works may take on a busy machine (it takes a fraction of a second alone):
// a wait for something that is to happen fails only after this long.
constexpr int kPatience = 30000;

class Environment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = new PulseServer;
        if (server->running()) {
            server->useForThisProcess();
            AudioSystem::setShared(&PulseAudioSystem::instance());
            AudioInventory::setShared(&PulseInventory::instance());
            // The program reads the server once connected, as a launched one has long before a call.
            waitUntil([] {
                try {
                    return !AudioSystem::shared().sinks().empty();
                } catch (const AudioServerError&) {
                    return false;
                }
            }, kPatience);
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
        sink.onFrame = [this](const QByteArray& frame, double) {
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

int peakOf(const QByteArray& frame, int from = 0, int to = 480)
{
    int peak = 0;
    for (int i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int(sampleOf(frame, i))));
    return peak;
}

// Loud in each quarter of the frame: a tone cut short by silence (its player starved on a busy
// machine) crosses zero half as often, as a tone an octave lower would.
bool loudThroughout(const QByteArray& frame)
{
    for (int quarter = 0; quarter < 4; ++quarter)
        if (peakOf(frame, quarter * 120, (quarter + 1) * 120) <= 8000)
            return false;
    return true;
}

// Frames carrying a tone of `frequency`: loud throughout, and crossing zero about
// 2 × frequency × 20 ms times (17.6 for 440 Hz); a frame where one tone gives way to another or
// to silence counts for neither.
size_t toneFrames(const std::vector<QByteArray>& frames, double frequency = 440)
{
    const double expected = 2 * frequency * 0.02;
    size_t n = 0;
    for (const QByteArray& frame : frames) {
        int crossings = 0;
        for (int i = 1; i < 480; ++i)
            crossings += (sampleOf(frame, i - 1) < 0) != (sampleOf(frame, i) < 0) ? 1 : 0;
        if (loudThroughout(frame) && std::abs(crossings - expected) <= 2.6)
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
        for (const QString& module : modules)
            server->pactl({QStringLiteral("unload-module"), module});
        // Let the server forget the players before the next test.
        waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) < 0; }, kPatience);
    }
    // The tone outlasts every wait of a test, however slow the machine; the test stops it.
    QProcess* play(const QString& sink = {})
    {
        QProcess* p = server->playTone(QStringLiteral("zoom"), 440, 300, sink);
        if (p)
            players.push_back(p);
        return p;
    }
    bool waitForToneFrames(size_t from, size_t count, int ms = kPatience)
    {
        return waitUntil([&] { return toneFrames(log.since(from)) >= count; }, ms);
    }
    static bool zoomPlays() { return waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) >= 0; }, kPatience); }
    static bool zoomGone() { return waitUntil([] { return server->sinkInputOf(QStringLiteral("zoom")) < 0; }, kPatience); }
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
    // The microphone hears a time code: played into the second sink, which the default source hears.
    bool speakToTheMicrophone()
    {
        QProcess* speaker = server->playTimeCode(QStringLiteral("micplayer"), 300, QStringLiteral("othersink"));
        if (!speaker)
            return false;
        players.push_back(speaker);
        return hearAsTheMicrophone(QStringLiteral("othersink"));
    }
    // The default source is a microphone that hears what `sink` plays; unloaded after the test.
    bool hearAsTheMicrophone(const QString& sink)
    {
        const QString module = server->loadMicrophoneHearing(sink, sink + QStringLiteral("-mic"));
        if (module.isEmpty())
            return false;
        modules.push_back(module);
        return true;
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
    std::vector<QString> modules; // loaded by the test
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
    // A lead-in the capture attaches during, then exactly 2 s of a second tone: the frames of
    // that tone are what was played, 50 a second, whatever the machine's load made of the time.
    QProcess* player = server->playTones(QStringLiteral("zoom"), {{440, 3}, {1000, 2}});
    ASSERT_TRUE(player);
    players.push_back(player);
    ASSERT_TRUE(zoomPlays());
    startTap();
    ASSERT_TRUE(waitForToneFrames(0, 5)) << "the capture heard the lead-in";
    ASSERT_TRUE(waitUntil([&] { return player->state() == QProcess::NotRunning; }, kPatience));
    ASSERT_TRUE(zoomGone());
    // What the server still held of the tone has arrived once silence follows it.
    ASSERT_TRUE(waitUntil([&] { return toneFrames(log.since(log.size() >= 25 ? log.size() - 25 : 0), 1000) == 0; }, kPatience));
    const std::vector<QByteArray> frames = log.since(0);
    for (const QByteArray& f : frames) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 1);
    }
    // At most 100, the frames at the tone's ends mixed; silence standing in for audio a starved
    // audio thread delivered late may take a few, never a tenth.
    EXPECT_GE(toneFrames(frames, 1000), 90u);
    EXPECT_LE(toneFrames(frames, 1000), 100u);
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
        customer->tick(Clock::shared().uptime());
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
    EXPECT_TRUE(waitUntil([&] { return buffers >= 10 && heard > 0; }, kPatience));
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
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 25; }, kPatience));
    for (const QByteArray& f : mine.since(0)) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 0);
    }
    mic.stop();
}

// The program stops reading (stopped, or starved on a busy machine) while the sound server
// keeps recording: afterwards a live call gets at most the kept window of that audio, and the
// log says once how much was dropped.
TEST_F(CaptureIntegrationTest, ACaptureStalledLongerThanTheKeptWindowDeliversNoMoreThanTheWindow)
{
    using Steady = std::chrono::steady_clock;
    struct Stall {
        std::mutex mutex;
        int before = 0;
        std::optional<Steady::time_point> woke;
        size_t after = 0; // frames delivered since
    };
    auto stall = std::make_shared<Stall>();
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    you->onFrame = [stall](const QByteArray&, double) {
        std::unique_lock lock(stall->mutex);
        if (stall->woke) {
            ++stall->after;
            return;
        }
        if (++stall->before != 25)
            return;
        lock.unlock();
        // The sound server's thread delivers this frame: nothing is read while it waits.
        std::this_thread::sleep_for(std::chrono::duration<double>(kKeptAudioSeconds + 5));
        lock.lock();
        stall->woke = Steady::now();
    };
    RecordingSystemLog lines;
    SystemLog* const previousLog = SystemLog::setShared(&lines);
    MicCapture mic(you);
    mic.start();
    // Live audio flows again after what the stall left: a second more than the window at most.
    const auto afterStall = [&] {
        std::lock_guard guard(stall->mutex);
        return stall->woke ? stall->after : 0;
    };
    EXPECT_TRUE(waitUntil([&] { return afterStall() >= size_t(50 * (kKeptAudioSeconds + 1)); }, 3 * kPatience));
    size_t after;
    double since;
    {
        std::lock_guard guard(stall->mutex);
        after = stall->after;
        since = std::chrono::duration<double>(Steady::now() - stall->woke.value_or(Steady::now())).count();
    }
    mic.stop();
    SystemLog::setShared(previousLog);
    // Whatever the machine's load, no more than the window and the audio recorded since the
    // stall ended can have arrived: a slower machine only widens the bound.
    EXPECT_LE(double(after) / 50.0, kKeptAudioSeconds + since + 0.1) << since << " s after the stall";
    EXPECT_LE(lines.lines().filter(QStringLiteral("recorded while the program stalled")).size(), 1);
}

// The program stops reading for 30 s while the sound server records and keeps it. By the time
// the program reads again, the stall's first 20 s are older than a live call takes, and none of it
// goes on: the newest audio does. The microphone
// hears 440 Hz for the first 10 s of the stall, then 880 Hz.
TEST_F(CaptureIntegrationTest, AfterALongStallNoAudioRecordedBeforeTheWindowGoesOn)
{
    struct Stall {
        std::mutex mutex;
        bool started = false;
        std::optional<double> woke;
        std::vector<QByteArray> after; // frames delivered since
        double oldest = 0; // the greatest age of a frame delivered since, by its own record time
    };
    auto stall = std::make_shared<Stall>();
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    you->onFrame = [stall](const QByteArray& frame, double recordedAt) {
        std::unique_lock lock(stall->mutex);
        if (stall->woke) {
            stall->after.push_back(frame);
            stall->oldest = std::max(stall->oldest, Clock::shared().uptime() - recordedAt);
            return;
        }
        if (stall->started || toneFrames({frame}) == 0)
            return;
        stall->started = true;
        lock.unlock();
        // The sound server's thread delivers this frame: nothing is read while it waits.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        lock.lock();
        stall->woke = Clock::shared().uptime();
    };
    ASSERT_TRUE(hearAsTheMicrophone(QStringLiteral("nullsink")));
    RecordingSystemLog lines;
    SystemLog* const previousLog = SystemLog::setShared(&lines);
    MicCapture mic(you);
    mic.start();
    QProcess* player = server->playTones(QStringLiteral("zoom"), {{440, 10}, {880, 300}});
    ASSERT_TRUE(player);
    players.push_back(player);
    const auto heard = [&](double frequency) {
        std::lock_guard guard(stall->mutex);
        return toneFrames(stall->after, frequency);
    };
    // Live audio flows again.
    EXPECT_TRUE(waitUntil([&] { return heard(880) >= 100; }, 3 * kPatience));
    mic.stop();
    SystemLog::setShared(previousLog);
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
    std::lock_guard guard(stall->mutex);
    ASSERT_TRUE(stall->woke);
    EXPECT_EQ(toneFrames(stall->after, 440), 0u) << "audio from the stall's first 10 s went on";
    EXPECT_LE(stall->oldest, kKeptAudioSeconds);
    EXPECT_EQ(lines.lines().filter(QStringLiteral("recorded while the program stalled")).size(), 1)
        << lines.lines().join(QLatin1Char('|')).toStdString();
}

thread_local bool inTick = false; // padding comes from the tick's thread, not the audio thread

// The link's delegate in the two-sides tests: only whether it is open.
struct TwoSidesLink final : SessionSocketDelegate {
    std::atomic<bool> open = false;
    void socketDidOpen(SessionSocket&) override { open = true; }
    void socketDidReceive(SessionSocket&, const ServerMessage&) override { }
    void socketDidDisconnect(SessionSocket&, const QString&, std::optional<double>) override { open = false; }
};
// The program in the two-sides tests: its tick, and a stall of it asked for by the test.
struct StalledProgram {
    std::mutex running; // held by the tick, and through a stall
    std::mutex mutex;
    std::map<int, std::vector<double>> sent; // record times of the frames sent, by channel
    std::map<int, std::vector<QByteArray>> frames; // the frames sent, by channel
    double stallFor = 0; // the next microphone frame stalls the program this long
    int stalls = 0;
    double wokeAt = 0;
    std::atomic<bool> ending = false;
    std::vector<std::shared_ptr<AudioFrameSink>> sinks;
    void tick()
    {
        inTick = true;
        const double at = Clock::shared().uptime();
        for (const auto& sink : sinks)
            sink->tick(at);
        inTick = false;
    }
    // Called on the sound server's thread as it delivers a frame: the program's audio and its tick
    // stand still, then the tick runs before the audio that waited is read.
    void standStill(double seconds)
    {
        std::lock_guard guard(running);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        tick();
        std::lock_guard counted(mutex);
        ++stalls;
        wokeAt = Clock::shared().uptime();
    }
    // The owner's tick every 0.1 s, until the program is ending; it stands still through a stall.
    std::thread ticking()
    {
        return std::thread([this] {
            while (!ending) {
                {
                    std::lock_guard guard(running);
                    tick();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    size_t count(AudioChannel channel)
    {
        std::lock_guard guard(mutex);
        return sent[int(channel)].size();
    }
};

// The link's real socket to the coach stand-in, once open (null where it did not open in time).
std::shared_ptr<SessionSocket> openLink(CoachStreamPeer& coach, const std::shared_ptr<TwoSidesLink>& link)
{
    std::shared_ptr<SessionSocket> socket = SessionSocket::create(coach.url(), std::nullopt);
    socket->setDelegate(link);
    socket->connect();
    return waitUntil([&] { return link->open.load(); }, kPatience) ? socket : nullptr;
}

// The two sides of a call, from the real captures through the link's real socket to the coach
// stand-in, which places each side's frames by their count. Through a stall of the program (its
// audio thread and its tick stand still while the server records; the tick goes first on
// waking), one of the sound server (stopped, it then renders what it missed in one burst) and a
// suspended microphone, each side sends each span of record time once, and both keep to the time.
TEST_F(CaptureIntegrationTest, BothSidesStayInStepThroughStallsOfTheProgramTheServerAndASource)
{
    auto program = std::make_shared<StalledProgram>();
    auto link = std::make_shared<TwoSidesLink>();
    CoachStreamPeer coach;
    const std::shared_ptr<SessionSocket> socket = openLink(coach, link);
    ASSERT_TRUE(socket);

    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    program->sinks = {you, customer};
    // As the coaching controller's frame path: each frame to the socket with its record time.
    for (const auto& sink : program->sinks) {
        sink->onFrame = [program, weak = std::weak_ptr<SessionSocket>(socket), channel = sink->channel](const QByteArray& frame, double recordedAt) {
            double stall = 0;
            {
                std::lock_guard guard(program->mutex);
                program->sent[int(channel)].push_back(recordedAt);
                if (channel == AudioChannel::you && !inTick)
                    std::swap(stall, program->stallFor);
            }
            if (auto s = weak.lock())
                s->sendAudio(frame, recordedAt);
            if (stall > 0)
                program->standStill(stall);
        };
    }
    std::thread ticker = program->ticking();
    ASSERT_TRUE(play());
    ASSERT_TRUE(zoomPlays());
    MicCapture mic(you);
    mic.start();
    startTap();
    const auto flowed = [&](size_t frames) {
        const size_t you0 = program->count(AudioChannel::you), customer0 = program->count(AudioChannel::customer);
        return waitUntil([&] {
            return program->count(AudioChannel::you) >= you0 + frames && program->count(AudioChannel::customer) >= customer0 + frames;
        }, 3 * kPatience);
    };
    EXPECT_TRUE(flowed(100));
    {
        std::lock_guard guard(program->mutex);
        program->stallFor = 5;
    }
    // The coach stand-in goes on reading meanwhile: the waits run the event loop.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(program->mutex);
        return program->stalls == 1;
    }, 3 * kPatience));
    EXPECT_TRUE(flowed(100));
    ASSERT_TRUE(server->freeze(true));
    waitUntil([] { return false; }, 5000);
    ASSERT_TRUE(server->freeze(false));
    EXPECT_TRUE(flowed(100));
    ASSERT_TRUE(server->pactl({QStringLiteral("suspend-source"), QStringLiteral("nullsrc"), QStringLiteral("1")}));
    waitUntil([] { return false; }, 3000);
    ASSERT_TRUE(server->pactl({QStringLiteral("suspend-source"), QStringLiteral("nullsrc"), QStringLiteral("0")}));
    EXPECT_TRUE(flowed(100));
    mic.stop();
    tap->stop();
    tap.reset();
    program->ending = true;
    ticker.join();
    program->sinks.clear(); // the sinks' frame path holds the program

    std::map<int, std::vector<double>> sent;
    {
        std::lock_guard guard(program->mutex);
        sent = program->sent;
    }
    // The coach got every frame each side sent.
    const auto atCoach = [&](AudioChannel channel) {
        const QList<QByteArray> frames = coach.binaries(1);
        return size_t(std::count_if(frames.begin(), frames.end(),
                                    [&](const QByteArray& f) { return !f.isEmpty() && quint8(f[0]) == quint8(channel); }));
    };
    EXPECT_TRUE(waitUntil([&] {
        return atCoach(AudioChannel::you) == sent[int(AudioChannel::you)].size()
            && atCoach(AudioChannel::customer) == sent[int(AudioChannel::customer)].size();
    }, kPatience));
    EXPECT_EQ(atCoach(AudioChannel::you), sent[int(AudioChannel::you)].size());
    EXPECT_EQ(atCoach(AudioChannel::customer), sent[int(AudioChannel::customer)].size());
    socket->close();

    // Each side sent each span once, and as many frames as the time they span: counted over the
    // same record time, both sides are within a few frames of it and of each other. (A record
    // time steps back a little where audio came faster than the clock, as at a stream's start.)
    ASSERT_GE(sent[int(AudioChannel::you)].size(), 2u);
    ASSERT_GE(sent[int(AudioChannel::customer)].size(), 2u);
    const double from = std::max(sent[int(AudioChannel::you)].front(), sent[int(AudioChannel::customer)].front()) + 0.5;
    const double to = std::min(sent[int(AudioChannel::you)].back(), sent[int(AudioChannel::customer)].back()) - 0.5;
    std::map<int, double> counted;
    for (const auto& [channel, times] : sent) {
        counted[channel] = double(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
        // Where it went wrong: the frames of each second of record time.
        std::map<int, int> seconds;
        for (double t : times)
            ++seconds[int(std::floor(t - from))];
        std::string perSecond;
        for (const auto& [second, frames] : seconds)
            perSecond += " " + std::to_string(second) + ":" + std::to_string(frames);
        EXPECT_NEAR(counted[channel], (to - from) / 0.02, 10) << "channel " << channel << ", frames a second:" << perSecond;
    }
    EXPECT_NEAR(counted[int(AudioChannel::you)], counted[int(AudioChannel::customer)], 10);
}

// Where in a time code (PulseServer::playTimeCode) a frame starts, in samples at 24 kHz modulo
// the code's length; none for a frame that is not all time code (silence, the player's start).
// A frame that starts r samples into span c holds c for 480 - r samples and c + 1 for the rest:
// its mean code is c + r / 480, whatever the few samples at the step read as.
constexpr qint64 kCodeLength = qint64(PulseServer::kTimeCodeSpans) * 480;
bool codeSilent(int sample) { return std::abs(sample) < 10; }
std::optional<qint64> codePosition(const QByteArray& frame)
{
    std::optional<int> first;
    double offsets = 0;
    for (int i = 0; i < 480; ++i) {
        const int v = sampleOf(frame, i);
        if (codeSilent(v))
            return std::nullopt;
        const int code = int(std::lround((v - PulseServer::timeCodeSample(0)) / double(PulseServer::kTimeCodeStep)));
        if (!first)
            first = code;
        int offset = code - *first;
        if (offset > PulseServer::kTimeCodeSpans / 2)
            offset -= PulseServer::kTimeCodeSpans;
        else if (offset < -PulseServer::kTimeCodeSpans / 2)
            offset += PulseServer::kTimeCodeSpans;
        offsets += offset;
    }
    return (std::llround((*first + offsets / 480) * 480) % kCodeLength + kCodeLength) % kCodeLength;
}

// What of a side's time code went wrong at the coach: between each two frames that are all time
// code, the code moved on by as many samples of it as came between (silence the sound server
// rendered where its player fell behind takes none). A span of it sent as silence, dropped, sent
// twice or out of order moves the code on by more or less. One line for each place.
//
// A player the busy machine starves leaves a mark of the sound server's own: when it is fed again
// the server renders anew some of what its monitor had already handed on, so the code steps back
// and, within a few frames, forward again by as much (a tenth of a second and more, found with pacat
// and parec alone). Such a pair, back and on again, nets no lost or repeated code and is no fault;
// the program's faults (kept audio gone as silence, a span dropped, sent twice or out of order)
// leave no step that the next one undoes.
std::vector<std::string> codeFaults(const std::vector<QByteArray>& frames)
{
    struct Step {
        size_t frame;
        qint64 moved; // samples of code skipped (> 0) or come again (< 0)
        size_t silent; // all-zero frames before it
        qint64 quiet; // silent samples before it in frames that were partly code
    };
    std::vector<Step> steps;
    std::optional<qint64> last;
    qint64 heard = 0; // samples of code since the last frame that was all code, it included
    size_t silent = 0;
    qint64 quiet = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::optional<qint64> position = codePosition(frames[i]);
        if (!position) {
            const bool zero = frames[i].count('\0') == 961;
            for (int s = 0; s < 480; ++s) {
                heard += codeSilent(sampleOf(frames[i], s)) ? 0 : 1;
                quiet += !zero && codeSilent(sampleOf(frames[i], s)) ? 1 : 0;
            }
            silent += zero ? 1 : 0;
            continue;
        }
        if (last) {
            qint64 moved = (*position - *last - heard) % kCodeLength;
            if (moved > kCodeLength / 2)
                moved -= kCodeLength;
            else if (moved < -kCodeLength / 2)
                moved += kCodeLength;
            if (std::abs(moved) > 240)
                steps.push_back({i, moved, silent, quiet});
        }
        last = position;
        heard = 480;
        silent = 0;
        quiet = 0;
    }
    std::vector<std::string> faults;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (k + 1 < steps.size() && steps[k + 1].frame - steps[k].frame <= 25
            && (steps[k].moved > 0) != (steps[k + 1].moved > 0) && std::abs(steps[k].moved + steps[k + 1].moved) <= 240
            && std::abs(steps[k].moved) <= 3600) {
            ++k; // the server's back and on again
            continue;
        }
        const Step& step = steps[k];
        faults.push_back("frame " + std::to_string(step.frame) + ": " + std::to_string(double(step.moved) / 24000) + " s of code "
                         + (step.moved > 0 ? "lost" : "again") + ", after " + std::to_string(step.silent) + " silent frames and "
                         + std::to_string(double(step.quiet) / 24000) + " s of silence within frames");
    }
    return faults;
}

// The two sides of a call play a time code, through the real captures, the link's real socket and
// the coach stand-in, while the program stands still for 0.15, 1, 5 and 8 s (its audio thread,
// its tick and the app capture's queue; the tick goes on first, then the capture's timer, then
// the audio that waited is read) and the sound server keeps recording. What the server kept goes to
// the coach as audio on both sides, each span once and in order, and after each stall both sides
// are within 10 frames of each other and of the time.
TEST_F(CaptureIntegrationTest, WhatTheSoundServerKeptThroughProgramStallsReachesTheCoachAsAudio)
{
    auto control = std::make_shared<ThreadQueue>(QStringLiteral("tap control"));
    RecordingSystemLog lines;
    SystemLog* const previousLog = SystemLog::setShared(&lines);
    auto program = std::make_shared<StalledProgram>();
    auto link = std::make_shared<TwoSidesLink>();
    CoachStreamPeer coach;
    const std::shared_ptr<SessionSocket> socket = openLink(coach, link);
    ASSERT_TRUE(socket);

    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    program->sinks = {you, customer};
    for (const auto& sink : program->sinks) {
        sink->onFrame = [program, control, weak = std::weak_ptr<SessionSocket>(socket), channel = sink->channel](const QByteArray& frame, double recordedAt) {
            double stall = 0;
            {
                std::lock_guard guard(program->mutex);
                program->sent[int(channel)].push_back(recordedAt);
                program->frames[int(channel)].push_back(frame);
                if (channel == AudioChannel::you && !inTick)
                    std::swap(stall, program->stallFor);
            }
            if (auto s = weak.lock())
                s->sendAudio(frame, recordedAt);
            if (stall > 0) {
                // The sound server's thread delivers this frame: the program's audio, its tick and
                // the app capture's queue stand still.
                std::lock_guard running(program->running);
                auto stopped = std::make_shared<std::promise<void>>();
                std::shared_future<void> goOn = stopped->get_future().share();
                control->async([goOn] { goOn.wait(); });
                std::this_thread::sleep_for(std::chrono::duration<double>(stall));
                program->tick();
                stopped->set_value();
                // The capture's timer, due long ago, fires before the audio that waited is read.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::lock_guard guard(program->mutex);
                ++program->stalls;
                program->wokeAt = Clock::shared().uptime();
            }
        };
    }
    std::thread ticker = program->ticking();
    // The microphone hears one time code, the meeting app plays another.
    ASSERT_TRUE(speakToTheMicrophone());
    QProcess* app = server->playTimeCode(QStringLiteral("zoom"), 300);
    ASSERT_TRUE(app);
    players.push_back(app);
    ASSERT_TRUE(zoomPlays());
    MicCapture mic(you);
    mic.start();
    tap = ProcessTapCapture::create(AudioSource{QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"), 1, true, true}, customer, control);
    tap->start();
    // Both sides have sent what was recorded up to a second after `at`: live again.
    const auto caughtUp = [&](double at) {
        return waitUntil([&] {
            std::lock_guard guard(program->mutex);
            for (const AudioChannel channel : {AudioChannel::you, AudioChannel::customer})
                if (program->sent[int(channel)].empty() || program->sent[int(channel)].back() < at + 1)
                    return false;
            return true;
        }, 3 * kPatience);
    };
    // Counted over the same record time, both sides are within 10 frames of it and of each other.
    const auto inStep = [&] {
        std::map<int, std::vector<double>> sent;
        {
            std::lock_guard guard(program->mutex);
            sent = program->sent;
        }
        const auto& mine = sent[int(AudioChannel::you)];
        const auto& theirs = sent[int(AudioChannel::customer)];
        ASSERT_GE(mine.size(), 2u);
        ASSERT_GE(theirs.size(), 2u);
        const double from = std::max(mine.front(), theirs.front()) + 0.5;
        const double to = std::min(mine.back(), theirs.back()) - 0.5;
        const auto counted = [&](const std::vector<double>& times) {
            return double(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
        };
        // Where it went wrong: the frames of each second of record time.
        const auto perSecond = [&](const std::vector<double>& times) {
            std::map<int, int> seconds;
            for (double t : times)
                ++seconds[int(std::floor(t - from))];
            std::string text;
            for (const auto& [second, frames] : seconds)
                text += " " + std::to_string(second) + ":" + std::to_string(frames);
            return text;
        };
        EXPECT_NEAR(counted(mine), (to - from) / 0.02, 10) << "your frames a second:" << perSecond(mine);
        EXPECT_NEAR(counted(theirs), (to - from) / 0.02, 10) << "the customer's frames a second:" << perSecond(theirs);
        EXPECT_NEAR(counted(mine), counted(theirs), 10);
    };
    ASSERT_TRUE(caughtUp(Clock::shared().uptime() + 1));
    int stalls = 0;
    for (const double seconds : {0.15, 1.0, 5.0, 8.0}) {
        SCOPED_TRACE(seconds);
        {
            std::lock_guard guard(program->mutex);
            program->stallFor = seconds;
        }
        ++stalls;
        // The coach stand-in goes on reading meanwhile: the waits run the event loop.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(program->mutex);
            return program->stalls == stalls;
        }, 3 * kPatience));
        double woke;
        {
            std::lock_guard guard(program->mutex);
            woke = program->wokeAt;
        }
        EXPECT_TRUE(caughtUp(woke));
        inStep();
    }
    mic.stop();
    tap->stop();
    tap.reset();
    program->ending = true;
    ticker.join();
    program->sinks.clear(); // the sinks' frame path holds the program
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});

    std::map<int, size_t> sent;
    std::map<int, std::vector<QByteArray>> sentFrames;
    {
        std::lock_guard guard(program->mutex);
        for (const auto& [channel, times] : program->sent)
            sent[channel] = times.size();
        sentFrames = program->frames;
    }
    const auto atCoach = [&](AudioChannel channel) {
        std::vector<QByteArray> side;
        for (const QByteArray& f : coach.binaries(1))
            if (!f.isEmpty() && quint8(f[0]) == quint8(channel))
                side.push_back(f);
        return side;
    };
    // On a machine too busy for the coach stand-in (it reads on this test's own thread) to keep
    // up, the link drops what waited longer than a live call takes, both sides alike, and says so:
    // that is the link's to do, not the capture's, and the coach then gets less than was sent.
    const auto linkDropped = [&] {
        return !lines.lines().filter(QStringLiteral("before the link could take it")).isEmpty()
            || !lines.lines().filter(QStringLiteral("what the program holds for the link")).isEmpty()
            || !lines.lines().filter(QStringLiteral("for a link slower than the audio")).isEmpty();
    };
    EXPECT_TRUE(waitUntil([&] {
        return (atCoach(AudioChannel::you).size() == sent[int(AudioChannel::you)]
                && atCoach(AudioChannel::customer).size() == sent[int(AudioChannel::customer)])
            || linkDropped();
    }, kPatience)) << "at the coach " << atCoach(AudioChannel::you).size() << " of " << sent[int(AudioChannel::you)] << " and "
                   << atCoach(AudioChannel::customer).size() << " of " << sent[int(AudioChannel::customer)] << "; the log:\n  "
                   << lines.lines().filter(QRegularExpression(QStringLiteral("^(?!tap IO)"))).join(QStringLiteral("\n  ")).toStdString();
    if (linkDropped()) {
        // What the link still carries reaches the coach: its count stands still for a second.
        size_t count = 0;
        QElapsedTimer still;
        still.start();
        waitUntil([&] {
            if (const size_t now = size_t(coach.binaries(1).size()); now != count) {
                count = now;
                still.restart();
            }
            return still.elapsed() > 1000;
        }, kPatience);
    }
    const bool dropped = linkDropped();
    socket->close();
    SystemLog::setShared(previousLog);
    // What was dropped, and the app capture's corrections of its rate (which would cut or stretch
    // its side all along).
    const QString drops = lines.lines().filter(QRegularExpression(QStringLiteral("dropped|^tap for"))).join(QStringLiteral("\n  "));
    for (const AudioChannel channel : {AudioChannel::you, AudioChannel::customer}) {
        // Where it went wrong: in the program, or on the link (unless the link dropped audio).
        std::string where;
        for (const std::string& fault : codeFaults(sentFrames[int(channel)]))
            where += "\n  sent, " + fault;
        const std::vector<QByteArray> frames = atCoach(channel);
        for (const std::string& fault : dropped ? std::vector<std::string>() : codeFaults(frames))
            where += "\n  at the coach, " + fault;
        EXPECT_TRUE(where.empty()) << (channel == AudioChannel::you ? "your side" : "the customer's side") << ", of "
                                   << frames.size() << " frames:" << where << "\nthe log:\n  " << drops.toStdString();
    }
}

// The microphone hears a time code while the program stands still for 11, 20 and 30 s (its audio
// thread and its tick hold, as a stopped program's do), longer than a live call takes audio late:
// the server hands over what it kept of the stall, then what it records from the wake on, read as
// a busy machine reads them. Every frame of the code goes once, in order and where it was
// recorded, never older than the window; the code recorded from a moment after each wake all goes
// on as audio.
TEST_F(CaptureIntegrationTest, ThroughProgramStallsLongerThanTheServerKeepsEachFrameGoesOnceInOrder)
{
    auto program = std::make_shared<StalledProgram>();
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    program->sinks = {you};
    struct Sent {
        QByteArray frame;
        double recordedAt;
        double at;
    };
    auto sent = std::make_shared<std::vector<Sent>>();
    you->onFrame = [program, sent](const QByteArray& frame, double recordedAt) {
        double stall = 0;
        {
            std::lock_guard guard(program->mutex);
            sent->push_back({frame, recordedAt, Clock::shared().uptime()});
            if (!inTick)
                std::swap(stall, program->stallFor);
        }
        if (stall > 0)
            program->standStill(stall);
    };
    std::thread ticker = program->ticking();
    ASSERT_TRUE(speakToTheMicrophone());
    MicCapture mic(you);
    mic.start();
    // Audio recorded up to `seconds` after `at` has gone on.
    const auto flowed = [&](double at, double seconds) {
        return waitUntil([&] {
            std::lock_guard guard(program->mutex);
            return !sent->empty() && sent->back().recordedAt >= at + seconds;
        }, 3 * kPatience);
    };
    ASSERT_TRUE(flowed(Clock::shared().uptime(), 2));
    std::vector<std::pair<double, double>> stalls; // (stopped, woke)
    for (const double seconds : {11.0, 20.0, 30.0}) {
        double stopped;
        {
            std::lock_guard guard(program->mutex);
            program->stallFor = seconds;
            stopped = Clock::shared().uptime();
        }
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(program->mutex);
            return program->stalls == int(stalls.size()) + 1;
        }, 3 * kPatience));
        double woke;
        {
            std::lock_guard guard(program->mutex);
            woke = program->wokeAt;
        }
        stalls.emplace_back(stopped, woke);
        ASSERT_TRUE(flowed(woke, 3));
    }
    mic.stop();
    program->ending = true;
    ticker.join();
    program->sinks.clear();
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});

    std::vector<Sent> frames;
    {
        std::lock_guard guard(program->mutex);
        frames = *sent;
    }
    // Where the code is in time: a frame of it recorded at t holds span (t / 20 ms + offset) of
    // the code, the same offset for every frame (the code comes round after 24 s).
    const auto offsetOf = [](const Sent& s) {
        const qint64 spans = PulseServer::kTimeCodeSpans;
        const qint64 span = std::llround(double(*codePosition(s.frame)) / 480);
        return ((span - std::llround(s.recordedAt / 0.02)) % spans + spans) % spans;
    };
    std::map<qint64, int> offsets;
    for (const Sent& s : frames)
        if (codePosition(s.frame) && s.recordedAt < stalls.front().first)
            ++offsets[offsetOf(s)];
    ASSERT_FALSE(offsets.empty());
    const qint64 offset = std::max_element(offsets.begin(), offsets.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    std::string faults;
    int told = 0;
    double last = 0;
    // The server keeps the whole stall for the program (it keeps over a minute), so its count has
    // no gap: every frame has its own place however the reads come.
    for (const Sent& s : frames) {
        if (!codePosition(s.frame))
            continue;
        // Within half the code's round of 0: a frame 0.7 s early is not 23.3 s late.
        const qint64 spans = PulseServer::kTimeCodeSpans;
        const qint64 off = ((offsetOf(s) - offset) % spans + spans + spans / 2) % spans - spans / 2;
        std::string fault;
        if (s.recordedAt < last + 0.01)
            fault = "out of order or again";
        else if (off < -5 || off > 5) // within the sound server's latency
            fault = "out of its place by " + std::to_string(double(off) * 0.02) + " s";
        else if (s.at - s.recordedAt > kKeptAudioSeconds + 0.1)
            fault = "older than the window";
        last = std::max(last, s.recordedAt);
        if (!fault.empty() && ++told <= 10) {
            std::string when;
            for (size_t k = 0; k < stalls.size(); ++k)
                if (s.at >= stalls[k].second)
                    when = std::to_string(s.recordedAt - stalls[k].first) + " s after stall " + std::to_string(k + 1) + " began";
            faults += "\n  " + fault + ": recorded " + when + ", sent " + std::to_string(s.at - s.recordedAt) + " s later";
        }
    }
    EXPECT_EQ(told, 0) << told << " frames of the code:" << faults;
    // From a moment after each wake on, the code all went as audio.
    for (size_t k = 0; k < stalls.size(); ++k) {
        const double from = stalls[k].second + 0.5;
        const double to = stalls[k].second + 2.5;
        const auto audio = std::count_if(frames.begin(), frames.end(), [&](const Sent& s) {
            return codePosition(s.frame) && s.recordedAt >= from && s.recordedAt < to;
        });
        EXPECT_GE(audio, 98) << "stall " << k + 1 << ": frames of code recorded 0.5 to 2.5 s after the wake";
    }
}

TEST_F(CaptureIntegrationTest, MicrophoneFollowsAChangeOfDefaultSource)
{
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    FrameLog mine;
    mine.attach(*you);
    MicCapture mic(you);
    mic.start();
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, kPatience));
    // A microphone that hears the null sink becomes the default source, and Zoom's tone can be heard on it.
    ASSERT_TRUE(play());
    ASSERT_TRUE(hearAsTheMicrophone(QStringLiteral("nullsink")));
    const size_t from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return toneFrames(mine.since(from)) >= 10; }, kPatience));
    mic.stop();
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
}

// Frames that hold any sound: the null source records silence, and the sink pads with it.
size_t soundingFrames(const std::vector<QByteArray>& frames)
{
    return size_t(std::count_if(frames.begin(), frames.end(), [](const QByteArray& f) { return peakOf(f) > 10; }));
}

// When the only microphone goes, the server makes a sink's monitor the default source and moves
// the microphone's stream onto it. Recording when that happens or started after, the microphone
// reports that there is no input device, and nothing the computer plays goes out as the user: the
// customer speaks a time code into both sinks, heard on the monitor by a stream of the test's own.
// A microphone plugged in again is recorded.
TEST_F(CaptureIntegrationTest, MicrophoneGoneLeavingOnlyASinksMonitorIsNoInputDevice)
{
    const QString noDevice = QStringLiteral("Microphone could not start: no input device available");
    for (const QString& sink : {QStringLiteral("nullsink"), QStringLiteral("othersink")}) {
        QProcess* customerSpeaks = server->playTimeCode(QStringLiteral("customer"), 300, sink);
        ASSERT_TRUE(customerSpeaks);
        players.push_back(customerSpeaks);
    }
    for (const bool startedBefore : {true, false}) {
        SCOPED_TRACE(startedBefore ? "recording when the microphone goes" : "started with only monitors left");
        auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
        FrameLog mine;
        mine.attach(*you);
        std::mutex reportsMutex;
        std::vector<std::pair<bool, QString>> reports;
        you->onHealthChange = [&](bool ok, const QString& detail) {
            std::lock_guard guard(reportsMutex);
            reports.emplace_back(ok, detail);
        };
        MicCapture mic(you);
        if (startedBefore) {
            mic.start();
            ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, kPatience));
        }
        ASSERT_TRUE(server->unplugMicrophone());
        struct PlugIn {
            ~PlugIn() { server->plugMicrophone(); }
        } plugIn;
        // What the monitor, now the default source, hears.
        std::atomic<qint64> heard = 0;
        AudioRecordRequest overhear;
        overhear.onData = [&](const AudioBuffer& buffer, quint64) {
            if (buffer.format.sampleFormat != SampleFormat::int16 || !buffer.blocks || !buffer.blocks[0])
                return;
            const auto* samples = static_cast<const qint16*>(buffer.blocks[0]);
            for (size_t i = 0; i < buffer.frameLength * size_t(buffer.format.channels); ++i)
                heard += std::abs(int(samples[i])) > 10 ? 1 : 0;
        };
        auto monitor = AudioSystem::shared().record(std::move(overhear));
        if (!startedBefore) {
            mic.start();
            EXPECT_FALSE(mic.isEngineStarted());
        }
        EXPECT_TRUE(waitUntil([&] { return you->forcedProblem() == noDevice; }, kPatience));
        // The monitor goes on hearing the customer for a second after the problem shows: a capture
        // that took it for the microphone would have sent some of that as the user.
        heard = 0;
        EXPECT_TRUE(waitUntil([&] { return heard >= 24000; }, kPatience)) << "the customer did not reach the monitor";
        EXPECT_EQ(soundingFrames(mine.since(0)), 0u) << "of " << mine.size() << " frames of the user";
        EXPECT_FALSE(mic.isEngineStarted());
        {
            std::lock_guard guard(reportsMutex);
            EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(false, noDevice)), reports.end());
        }
        monitor.reset();

        ASSERT_TRUE(server->plugMicrophone());
        EXPECT_TRUE(waitUntil([&] { return mic.isEngineStarted() && !you->forcedProblem(); }, kPatience));
        const size_t from = mine.size();
        EXPECT_TRUE(waitUntil([&] { return mine.size() >= from + 25; }, kPatience));
        EXPECT_EQ(soundingFrames(mine.since(0)), 0u) << "of " << mine.size() << " frames of the user";
        mic.stop();
    }
}

// The user, or the server, moves the microphone's stream to another source. Onto another
// microphone it records on; onto a sink's monitor, nothing of the monitor goes out as the user,
// and the microphone starts again on the default source.
TEST_F(CaptureIntegrationTest, MicrophoneMovedOntoASinksMonitorStartsAgainOnTheDefaultSource)
{
    QString module;
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                               QStringLiteral("source_name=othersrc")}, &module));
    modules.push_back(module.trimmed());
    QProcess* customerSpeaks = server->playTimeCode(QStringLiteral("customer"), 300, QStringLiteral("nullsink"));
    ASSERT_TRUE(customerSpeaks);
    players.push_back(customerSpeaks);
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    FrameLog mine;
    mine.attach(*you);
    RecordingSystemLog lines;
    SystemLog* const previousLog = SystemLog::setShared(&lines);
    MicCapture mic(you);
    mic.start();
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, kPatience));
    const auto restarts = [&] { return lines.lines().filter(QStringLiteral("restarting microphone")).size(); };
    const auto moveTo = [&](const QString& source) {
        const int stream = server->sourceOutputNamed(QStringLiteral("Veltrana Norvane capture"));
        return stream >= 0 && server->pactl({QStringLiteral("move-source-output"), QString::number(stream), source});
    };

    ASSERT_TRUE(moveTo(QStringLiteral("othersrc")));
    size_t from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return mine.size() >= from + 25; }, kPatience));
    EXPECT_EQ(restarts(), 0);

    ASSERT_TRUE(moveTo(QStringLiteral("nullsink.monitor")));
    EXPECT_TRUE(waitUntil([&] { return restarts() >= 1 && mic.isEngineStarted(); }, kPatience));
    from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return mine.size() >= from + 25; }, kPatience));
    EXPECT_EQ(soundingFrames(mine.since(0)), 0u) << "of " << mine.size() << " frames of the user";
    EXPECT_FALSE(you->forcedProblem());
    mic.stop();
    SystemLog::setShared(previousLog);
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
    ASSERT_TRUE(waitUntil([&] { return mine.size() >= 5; }, kPatience));
    ASSERT_TRUE(server->restart([&] {
        EXPECT_TRUE(waitUntil([&] { return !mic.isEngineStarted() && you->forcedProblem().has_value(); }, kPatience));
    })) << server->error().toStdString();
    EXPECT_TRUE(waitUntil([&] { return mic.isEngineStarted() && !you->forcedProblem(); }, kPatience));
    // Counted from here, the frames are the null source's, not the padding of the restart's tick.
    const size_t from = mine.size();
    EXPECT_TRUE(waitUntil([&] { return mine.size() >= from + 25; }, kPatience));
    for (const QByteArray& f : mine.since(from)) {
        ASSERT_EQ(f.size(), 961);
        ASSERT_EQ(uchar(f[0]), 0);
    }
    mic.stop();
}



// A microphone whose samples count on from 1 (a pipe source, fed 20 ms at a time as recorded),
// through the real capture: each frame says which audio it holds. Its first read finds what
// arrived while the stream opened, several pieces at once; a busy machine reads late now and
// then. Every frame of the microphone goes on, once and in order.
TEST_F(CaptureIntegrationTest, MicrophoneSendsEveryFrameOfNumberedAudio)
{
    constexpr int rate = 24000;
    constexpr int seconds = 8;
    const QString fifo = server->address().mid(5).chopped(7) + QStringLiteral("/numbered.fifo");
    QString module;
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=numbered"),
                               QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"), QStringLiteral("rate=24000"),
                               QStringLiteral("channels=1")}, &module));
    std::vector<qint16> audio(size_t(seconds + 30) * rate);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = qint16(1 + i % 24000); // one second of numbers, round and round
    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("numbered")}));
    auto you = std::make_shared<AudioFrameSink>(AudioChannel::you, QStringLiteral("a"), QStringLiteral("b"), 3);
    FrameLog mine;
    mine.attach(*you);
    MicCapture mic(you);
    mic.start();
    // The microphone speaks from the moment the program asks for it, as a real one does: a pipe
    // written before would keep seconds in the pipe while no one records, which no microphone does.
    std::atomic<bool> ending = false;
    std::thread microphone([&] {
        const int fd = ::open(fifo.toUtf8().constData(), O_WRONLY);
        if (fd < 0)
            return;
        auto start = std::chrono::steady_clock::now();
        for (size_t n = 0; !ending && (n + 1) * 480 <= audio.size(); ++n) {
            const char* bytes = reinterpret_cast<const char*>(audio.data() + n * 480);
            for (size_t written = 0; written < 960;) {
                const ssize_t w = ::write(fd, bytes + written, 960 - written);
                if (w <= 0)
                    break;
                written += size_t(w);
            }
            // Woken late on a busy machine, it speaks on from now: written at once, what it owed
            // would come faster than a microphone can record, which none does (the program stamps
            // audio as never recorded after it is read, and such a burst reads as recorded again).
            const auto due = start + std::chrono::milliseconds(20 * (n + 1));
            const auto now = std::chrono::steady_clock::now();
            if (now > due + std::chrono::milliseconds(20))
                start += now - due;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n + 1)));
        }
        ::close(fd);
    });
    const auto heard = [&] {
        const std::vector<QByteArray> frames = mine.since(0);
        return size_t(std::count_if(frames.begin(), frames.end(), [](const QByteArray& f) { return peakOf(f) > 0; }));
    };
    EXPECT_TRUE(waitUntil([&] { return heard() >= size_t(seconds * 50); }, 3 * kPatience));
    mic.stop();
    ending = true;
    microphone.join();
    server->pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
    server->pactl({QStringLiteral("unload-module"), module.trimmed()});

    std::optional<int> next; // the number of the sample the next frame should start with, from 0
    int lost = 0, again = 0;
    std::string where;
    const std::vector<QByteArray> frames = mine.since(0);
    for (size_t k = 0; k < frames.size(); ++k) {
        if (peakOf(frames[k]) == 0)
            continue; // before the microphone's audio, or silence the sink padded
        const int first = sampleOf(frames[k], 0) - 1;
        if (next) {
            const int step = (first - *next % 24000 + 36000) % 24000 - 12000;
            if (step != 0)
                where += " frame " + std::to_string(k) + ": " + std::to_string(step) + " samples";
            if (step > 0)
                lost += step / 480;
            else if (step < 0)
                ++again;
            *next += step;
        }
        next = next.value_or(first) + 480;
    }
    EXPECT_GE(heard(), size_t(seconds * 50));
    EXPECT_EQ(lost, 0) << "frames of the microphone lost:" << where;
    EXPECT_EQ(again, 0) << "frames of the microphone sent again:" << where;
}

} // namespace
