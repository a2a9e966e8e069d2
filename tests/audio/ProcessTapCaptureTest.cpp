#include "audio/AudioFrameSink.h"
#include "audio/ProcessTapCapture.h"
#include "platform/SerialQueue.h"
#include "support/FakeAudioInventory.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using FakeInventory = lumaret::testing::FakeAudioInventory;

AudioSinkInfo fakeSink(quint32 index, const QString& name)
{
    AudioSinkInfo s;
    s.index = index;
    s.name = name;
    s.monitorSourceName = name + QStringLiteral(".monitor");
    s.format = AudioFormat{SampleFormat::int16, 48000, 2, true};
    return s;
}

AudioStreamInfo sinkInput(quint32 index, quint32 sink, qint32 pid, const QString& bundleId = QStringLiteral("us.zoom.xos"))
{
    AudioStreamInfo s;
    s.index = index;
    s.device = sink;
    s.pid = pid;
    s.bundleId = bundleId;
    return s;
}

const QString kZoomProblem = QStringLiteral("Can't capture Zoom audio: ");

class TapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        systemLog().clear();
        audio.info.defaultSinkName = QStringLiteral("speakers");
        audio.sinkList = {fakeSink(1, QStringLiteral("speakers")), fakeSink(2, QStringLiteral("headset"))};
        sink = std::make_shared<AudioFrameSink>(AudioChannel::customer, QStringLiteral("Zoom stopped producing audio"),
                                                QStringLiteral("No audio from Zoom yet — is the call running?"), 15);
        sink->onHealthChange = [this](bool ok, const QString& detail) { reports.emplace_back(ok, detail); };
        sink->onFrame = [this](const QByteArray& frame, double) { frames.push_back(frame); };
    }
    // Zoom (pid 100) playing one stream to `sinkIndex`.
    void zoomPlays(quint32 sinkInputIndex, quint32 sinkIndex)
    {
        inventory.streams = {{100, 100, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom"), QStringLiteral("Zoom"), true, true}};
        audio.playing = {sinkInput(sinkInputIndex, sinkIndex, 100)};
    }
    std::shared_ptr<ProcessTapCapture> makeTap()
    {
        return ProcessTapCapture::create(AudioSource{QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"), 1, true, true}, sink,
                                         std::make_shared<InlineQueue>());
    }
    // Zoom playing, captured from now on, the sink ticked every 0.1 s as a session ticks it.
    std::shared_ptr<ProcessTapCapture> startTicked(TimerId& ticks)
    {
        ticks = Scheduler::shared().every(0.1, [this] { sink->tick(Clock::shared().uptime()); });
        zoomPlays(7, 1);
        auto tap = makeTap();
        tap->start();
        return tap;
    }
    static qint16 sampleOf(const QByteArray& frame, int i)
    {
        return qint16(quint16(uchar(frame[1 + 2 * i])) | quint16(uchar(frame[2 + 2 * i])) << 8);
    }
    int count(const QString& fragment)
    {
        int n = 0;
        for (const QString& line : systemLog().lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }

    ScopedFakeTime time;
    FakeAudioSystem audio;
    FakeInventory inventory;
    std::shared_ptr<AudioFrameSink> sink;
    std::vector<std::pair<bool, QString>> reports;
    std::vector<QByteArray> frames;
};

TEST_F(TapTest, CapturesTheAppsStreamIntoTheSink)
{
    zoomPlays(7, 1);
    // Another app's stream is not taken.
    audio.playing.push_back(sinkInput(8, 1, 200, QStringLiteral("com.tinyspeck.slackmacgap")));
    auto tap = makeTap();
    tap->start();
    auto open = audio.openStreams();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->request.sinkInput, 7u);
    EXPECT_EQ(open[0]->request.source, QStringLiteral("speakers.monitor"));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(systemLog().contains(QStringLiteral(
        "tap built for us.zoom.xos: 1 process(es), tap format 24000 Hz, 1 ch, 16-bit integer, aggregate nominal rate 24000.0 Hz, "
        "input stream rate 24000.0 Hz, using 24000.0 Hz, output speakers, aggregate input buffers [1]")));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("tap started for us.zoom.xos")));

    FakeAudioSystem::feed(*open[0], std::vector<qint16>(960, 1000));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(uchar(frames[0][0]), 1);
    EXPECT_TRUE(systemLog().contains(QStringLiteral("tap IO for Zoom: 1 callbacks, buffers [1ch/1920B], peak level 0.031")));

    tap->stop();
    EXPECT_TRUE(audio.openStreams().empty());
    EXPECT_EQ(audio.subscriberCount(), 0u);
}

TEST_F(TapTest, NoProcessesFailsUntilTheAppStartsPlaying)
{
    auto tap = makeTap();
    tap->start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(false, kZoomProblem + QStringLiteral("Zoom has no audio processes running")));
    EXPECT_TRUE(systemLog().contains(kZoomProblem + QStringLiteral("Zoom has no audio processes running")));

    zoomPlays(3, 1);
    audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 3);
    time->advance(0.49);
    EXPECT_TRUE(audio.openStreams().empty());
    time->advance(0.01);
    EXPECT_EQ(audio.openStreams().size(), 1u);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], std::make_pair(true, QString()));
    tap->stop();
}

TEST_F(TapTest, RebuildsOnlyWhenTheStreamsOrTheDeviceChanged)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto first = audio.openStreams();
    ASSERT_EQ(first.size(), 1u);

    // A burst of unrelated events: one check 0.5 s after the last, which changes nothing.
    for (int i = 0; i < 5; ++i) {
        audio.send(AudioFacility::sinkInput, AudioChangeKind::changed, 7);
        time->advance(0.2);
    }
    time->advance(1);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap")), 0);
    EXPECT_EQ(audio.openStreams(), first);

    // A second stream of the app: rebuilt with both, mixed.
    audio.playing.push_back(sinkInput(9, 1, 100));
    audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 9);
    time->advance(0.5);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap: Zoom audio processes changed")), 1);
    EXPECT_EQ(audio.openStreams().size(), 2u);
    EXPECT_FALSE(first[0]->open);

    // The app's stream moves to the headset: the capture follows it.
    audio.playing = {sinkInput(7, 2, 100), sinkInput(9, 1, 100)};
    audio.send(AudioFacility::sinkInput, AudioChangeKind::changed, 7);
    time->advance(0.5);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap: Zoom plays to another output device, or this computer's output changed")), 1);
    auto moved = audio.openStreams();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]->request.source, QStringLiteral("headset.monitor"));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("output headset (where Zoom plays; this computer's output is speakers)")));

    // Every process ends: the capture stays as it was built.
    inventory.streams.clear();
    audio.playing.clear();
    audio.send(AudioFacility::sinkInput, AudioChangeKind::removed, 7);
    time->advance(0.5);
    EXPECT_EQ(audio.openStreams(), moved);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap")), 2);
    tap->stop();
}

TEST_F(TapTest, AStreamTheServerEndedIsReopened)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    FakeAudioSystem::end(*audio.openStreams()[0]);
    time->advance(0.5);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap: Zoom audio processes changed")), 1);
    EXPECT_EQ(audio.openStreams().size(), 1u);
    tap->stop();
}

TEST_F(TapTest, AppWithoutPlayingStreamsIsCapturedAsSilence)
{
    // Zoom holds only the microphone: nothing to record yet, which is not a failure.
    inventory.streams = {{100, 100, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom"), QStringLiteral("Zoom"), false, true}};
    auto tap = makeTap();
    tap->start();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(audio.openStreams().empty());
    audio.playing = {sinkInput(4, 1, 100)};
    audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 4);
    time->advance(0.5);
    EXPECT_EQ(audio.openStreams().size(), 1u);
    tap->stop();
}

// The device the capture runs on follows the app's own process order: its first process plays
// to the headset, although the server lists the other process's stream (to a USB sink) first.
TEST_F(TapTest, ListensOnTheDeviceOfTheAppsFirstProcess)
{
    audio.sinkList.push_back(fakeSink(3, QStringLiteral("usb")));
    inventory.streams = {{100, 100, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom"), QStringLiteral("Zoom"), true, true},
                         {101, 101, QStringLiteral("us.zoom.xos.helper"), QStringLiteral("zoom"), QStringLiteral("Zoom"), true, false}};
    audio.playing = {sinkInput(8, 3, 101), sinkInput(7, 2, 100)};
    auto tap = makeTap();
    tap->start();
    EXPECT_EQ(audio.openStreams().size(), 2u);
    EXPECT_TRUE(systemLog().contains(QStringLiteral("output headset (where Zoom plays; this computer's output is speakers)")));
    tap->stop();
}

TEST_F(TapTest, FailureOnTheAppsDeviceFallsBackToTheDefaultOutputOnce)
{
    zoomPlays(7, 2); // the headset; the default output is the speakers
    audio.failRecords = 1;
    auto tap = makeTap();
    tap->start();
    EXPECT_TRUE(systemLog().contains(QStringLiteral(
        "Can't listen to Zoom on the device it plays to (Core Audio create process tap failed (5 / 5)); trying this computer's output")));
    EXPECT_EQ(audio.openStreams().size(), 1u);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(systemLog().contains(QStringLiteral("output speakers, aggregate input buffers [1]")));
    tap->stop();
}

TEST_F(TapTest, FailedBuildSetsTheProblemAndCallsOnErrorOnMain)
{
    zoomPlays(7, 2);
    audio.failRecords = 2;
    auto tap = makeTap();
    std::optional<QString> error;
    tap->onError = [&](const QString& text) { error = text; };
    tap->start();
    const QString text = kZoomProblem + QStringLiteral("Core Audio create process tap failed (5 / 5)");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(false, text));
    EXPECT_EQ(count(QStringLiteral("trying this computer's output")), 1);
    EXPECT_TRUE(audio.openStreams().empty());
    EXPECT_TRUE(waitUntil([&] { return error.has_value(); }, 1000));
    EXPECT_EQ(*error, text);
    // Nothing was built, so nothing stands in for the app's audio.
    time->advance(0.4);
    EXPECT_TRUE(frames.empty());

    // On the default output there is no second try; the next event rebuilds.
    systemLog().clear();
    zoomPlays(7, 1);
    audio.failRecords = 1;
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    time->advance(0.5);
    EXPECT_EQ(count(QStringLiteral("trying this computer's output")), 0);
    EXPECT_TRUE(audio.openStreams().empty());
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    time->advance(0.5);
    EXPECT_EQ(audio.openStreams().size(), 1u);
    EXPECT_EQ(reports.back(), std::make_pair(true, QString()));
    tap->stop();
    // The second failure's report is still queued for the main thread; `error` goes with the test.
    tap->onError = nullptr;
}

TEST_F(TapTest, StopCancelsAPendingCheck)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    audio.playing.push_back(sinkInput(9, 1, 100));
    audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 9);
    tap->stop();
    std::weak_ptr<ProcessTapCapture> weak = tap;
    tap.reset();
    time->advance(1);
    EXPECT_EQ(count(QStringLiteral("rebuilding tap")), 0);
    EXPECT_TRUE(audio.openStreams().empty());
    EXPECT_TRUE(weak.expired());
}

// After the owner moved the customer side to another app, audio still coming from the old
// capture must not reach the sink.
TEST_F(TapTest, OldCaptureNoLongerFeedsTheSinkAfterReset)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams()[0];
    sink->reset(QStringLiteral("Slack stopped producing audio"), QStringLiteral("No audio from Slack yet — is the call running?"));
    FakeAudioSystem::feed(*stream, std::vector<qint16>(960, 1000));
    EXPECT_TRUE(frames.empty());
    // Nor does the silence it sends while nothing plays.
    time->advance(1);
    EXPECT_TRUE(frames.empty());
    tap->stop();
}

TEST_F(TapTest, DiagnosticsPointOutSilence)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams()[0];
    FakeAudioSystem::feed(*stream, std::vector<qint16>(480, 0));
    time->advance(9.9);
    FakeAudioSystem::feed(*stream, std::vector<qint16>(480, 0));
    EXPECT_EQ(count(QStringLiteral("tap IO for Zoom")), 1);
    time->advance(0.1);
    FakeAudioSystem::feed(*stream, std::vector<qint16>(480, 0));
    EXPECT_TRUE(systemLog().contains(QStringLiteral(
        "tap IO for Zoom: 3 callbacks, buffers [1ch/960B], peak level 0.000 (all silent: no sound playing, or System Audio Recording not allowed)")));
    // A layout the tap did not ask for is dropped, with one line.
    std::vector<qint16> stereo(960, 5);
    FakeAudioSystem::feed(*stream, stereo, 0, AudioFormat{SampleFormat::int16, 24000, 2, true});
    FakeAudioSystem::feed(*stream, stereo, 0, AudioFormat{SampleFormat::int16, 24000, 2, true});
    EXPECT_EQ(count(QStringLiteral("tap IO for Zoom: unexpected buffer layout [2ch] for a 1-channel tap; dropping audio")), 1);
    tap->stop();
}

// A pause in what the app plays (its stream corked for a moment) is not a slower rate: the
// audio after it keeps its rate and reaches the sink whole.
TEST_F(TapTest, APauseInTheAudioIsNotMistakenForASlowerRate)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams()[0];
    const quint64 ms = 1'000'000;
    const quint64 start = 5000 * ms;
    const std::vector<qint16> chunk(480, 1000);
    // 0.36 s of audio, 0.18 s of nothing, then 2 s of audio: over the first 0.54 s, 16 kHz.
    for (quint64 k = 0; k < 18; ++k)
        FakeAudioSystem::feed(*stream, chunk, start + k * 20 * ms);
    for (quint64 k = 0; k < 100; ++k)
        FakeAudioSystem::feed(*stream, chunk, start + 540 * ms + k * 20 * ms);
    EXPECT_EQ(count(QStringLiteral("tap for Zoom: measured")), 0);
    EXPECT_EQ(frames.size(), 118u);
    tap->stop();
}

std::vector<qint16> samplesOf(const std::vector<QByteArray>& frames, size_t first = 0)
{
    std::vector<qint16> samples;
    for (size_t f = first; f < frames.size(); ++f)
        for (int i = 0; i < 480; ++i)
            samples.push_back(qint16(quint16(uchar(frames[f][1 + 2 * i])) | quint16(uchar(frames[f][2 + 2 * i])) << 8));
    return samples;
}

// The same pause with time passing, so silence fills it: the silence is not counted as audio
// of the app, and the audio on both sides of it arrives whole.
TEST_F(TapTest, SilenceFillingAPauseLeavesTheRateAlone)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams()[0];
    const std::vector<qint16> chunk(480, 1000);
    auto play = [&](int chunks) {
        for (int k = 0; k < chunks; ++k) {
            time->advance(0.02);
            FakeAudioSystem::feed(*stream, chunk, quint64(std::llround(time->uptime() * 1e9)));
        }
    };
    play(18);
    // Longer than the app may fall silent before silence stands in.
    time->advance(0.6);
    play(100);
    EXPECT_EQ(count(QStringLiteral("tap for Zoom: measured")), 0);
    const std::vector<qint16> samples = samplesOf(frames);
    const auto loud = size_t(std::count(samples.begin(), samples.end(), qint16(1000)));
    const auto silent = size_t(std::count(samples.begin(), samples.end(), qint16(0)));
    EXPECT_GT(loud, 118u * 480 - 480);
    EXPECT_GT(silent, 0u);
    EXPECT_EQ(loud + silent, samples.size());
    tap->stop();
}

// An app that falls quiet is silent, not failing: it holds no sink input, its stream stops
// delivering (corked), its sink input goes away while its process stays, or the app goes away
// as the capture opens the stream it changed to (a check that came a moment later would have
// found it gone). The sink gets silent frames at 50 a second and reports nothing; when the app
// plays again its audio comes through without silence mixed in; after stop() nothing comes.
enum class Quiet { noSinkInput, streamStops, sinkInputGoes, goesAsTheTapIsRebuilt };

class QuietAppTest : public TapTest, public ::testing::WithParamInterface<Quiet> { };

TEST_P(QuietAppTest, IsSilenceUntilItPlaysAgain)
{
    const Quiet quiet = GetParam();
    // The owner ticks the sink every 0.1 s.
    const TimerId ticks = time->every(0.1, [this] { sink->tick(Clock::shared().uptime()); });
    inventory.streams = {{100, 100, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom"), QStringLiteral("Zoom"),
                          quiet != Quiet::noSinkInput, true}};
    if (quiet != Quiet::noSinkInput)
        audio.playing = {sinkInput(7, 1, 100)};
    auto tap = makeTap();
    tap->start();
    const std::vector<qint16> chunk(480, 1000);
    auto play = [&](FakeAudioSystem::Stream& stream, int chunks) {
        for (int k = 0; k < chunks; ++k) {
            time->advance(0.02);
            FakeAudioSystem::feed(stream, chunk);
        }
    };
    std::shared_ptr<FakeAudioSystem::Stream> stream;
    if (quiet != Quiet::noSinkInput) {
        stream = audio.openStreams().at(0);
        play(*stream, 10);
        ASSERT_EQ(frames.size(), 10u);
    }
    if (quiet == Quiet::sinkInputGoes) {
        audio.playing.clear();
        FakeAudioSystem::end(*stream);
        audio.send(AudioFacility::sinkInput, AudioChangeKind::removed, 7);
    }
    if (quiet == Quiet::goesAsTheTapIsRebuilt) {
        audio.playing = {sinkInput(8, 1, 100)};
        audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 8);
        audio.refusedSinkInputs = {8};
        audio.beforeRecord = [this] {
            inventory.streams.clear();
            audio.playing.clear();
        };
    }

    // Longer than the sink waits for a first buffer, and than it takes a stall.
    const size_t quietFrom = frames.size();
    time->advance(16.01);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(frames.size() - quietFrom, 800u);
    for (size_t f = quietFrom; f < frames.size(); ++f) {
        ASSERT_EQ(frames[f].size(), 961);
        ASSERT_EQ(uchar(frames[f][0]), 1);
    }
    const std::vector<qint16> silence = samplesOf(frames, quietFrom);
    EXPECT_EQ(size_t(std::count(silence.begin(), silence.end(), qint16(0))), silence.size());

    if (quiet != Quiet::streamStops) {
        audio.beforeRecord = nullptr;
        inventory.streams = {{100, 100, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom"), QStringLiteral("Zoom"), true, true}};
        audio.playing = {sinkInput(9, 1, 100)};
        audio.send(AudioFacility::sinkInput, AudioChangeKind::added, 9);
        time->advance(0.5);
        stream = audio.openStreams().at(0);
        EXPECT_EQ(stream->request.sinkInput, 9u);
    }
    const size_t resumed = frames.size();
    play(*stream, 50);
    // Zeros left over from the silence may lead; after them, only the app's audio.
    const std::vector<qint16> after = samplesOf(frames, resumed);
    const auto firstLoud = std::find(after.begin(), after.end(), qint16(1000));
    EXPECT_EQ(size_t(std::count(firstLoud, after.end(), qint16(1000))), size_t(after.end() - firstLoud));
    EXPECT_GT(size_t(after.end() - firstLoud), 49u * 480);
    EXPECT_TRUE(reports.empty());

    tap->stop();
    time->cancel(ticks);
    const size_t stopped = frames.size();
    time->advance(1);
    EXPECT_EQ(frames.size(), stopped);
}

INSTANTIATE_TEST_SUITE_P(Tap, QuietAppTest,
                         ::testing::Values(Quiet::noSinkInput, Quiet::streamStops, Quiet::sinkInputGoes, Quiet::goesAsTheTapIsRebuilt),
                         [](const ::testing::TestParamInfo<Quiet>& info) {
                             switch (info.param) {
                             case Quiet::noSinkInput: return std::string("NoSinkInput");
                             case Quiet::streamStops: return std::string("StreamStops");
                             case Quiet::sinkInputGoes: return std::string("SinkInputGoes");
                             case Quiet::goesAsTheTapIsRebuilt: return std::string("GoesAsTheTapIsRebuilt");
                             }
                             return std::string();
                         });

// Audio that arrives after silence already stood in for its span is late, not more: the app's
// side holds to 50 frames a second of real time whatever the stream's buffers look like, and the
// late audio replaces no more than the span that was filled.
struct LateCase {
    const char* name;
    // Seconds after the start and samples of tone: 2 s in all, delivered by t = 2 s.
    std::vector<std::pair<double, size_t>> deliveries;
};

void PrintTo(const LateCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::pair<double, size_t>> twentyMsDeliveries(bool heldBackAsOne)
{
    std::vector<std::pair<double, size_t>> out;
    for (int k = 1; k <= 100; ++k) {
        // The sound server's thread stalls: what falls due from 0.80 to 0.96 s arrives at 0.96 s.
        const bool held = k >= 40 && k <= 48;
        const double at = held ? 0.96 : 0.02 * k;
        if (held && heldBackAsOne && k > 40)
            out.back().second += 480;
        else
            out.emplace_back(at, 480);
    }
    return out;
}

class LateAudioTest : public TapTest, public ::testing::WithParamInterface<LateCase> { };

TEST_P(LateAudioTest, KeepsToTheClock)
{
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams().at(0);
    const double start = time->uptime();
    size_t delivered = 0;
    for (const auto& [at, samples] : GetParam().deliveries) {
        time->advance(start + at - time->uptime());
        FakeAudioSystem::feed(*stream, std::vector<qint16>(samples, 1000));
        delivered += samples;
    }
    ASSERT_EQ(delivered, 48000u);
    EXPECT_EQ(frames.size(), 100u);
    const std::vector<qint16> samples = samplesOf(frames);
    const auto tone = size_t(std::count(samples.begin(), samples.end(), qint16(1000)));
    EXPECT_EQ(tone + size_t(std::count(samples.begin(), samples.end(), qint16(0))), samples.size());
    EXPECT_GE(tone, 90u * 480);

    // The app falls quiet: silence at the same rate, no stall.
    time->advance(1.01);
    EXPECT_EQ(frames.size(), 150u);
    EXPECT_TRUE(reports.empty());
    tap->stop();
}

INSTANTIATE_TEST_SUITE_P(Tap, LateAudioTest,
                         ::testing::Values(
                             LateCase{"BuffersOf200ms",
                                      [] {
                                          std::vector<std::pair<double, size_t>> out;
                                          for (int k = 1; k <= 10; ++k)
                                              out.emplace_back(0.2 * k, 4800);
                                          return out;
                                      }()},
                             LateCase{"StallThenWhatWasHeldBack", twentyMsDeliveries(false)},
                             LateCase{"StallThenOneLongBuffer", twentyMsDeliveries(true)}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A busy computer holds the app's audio back for a moment (the sound server's thread, or this
// program's, running late) and then hands it over at once: that is late audio, not a quiet app,
// and none of it is lost, as none of the microphone's is. Only a stop longer than the sink waits
// before padding is filled with silence. The owner ticks the sink every 0.1 s throughout, and at
// every whole second the sink has handed on 50 frames a second, within one.
struct StallCase {
    const char* name;
    double seconds;     // from 1.3 s on, the app's audio is held back this long
    bool arrivesLate;   // then handed over at once; otherwise the app played nothing meanwhile
    bool asOneBuffer;   // what was held back comes as one long buffer
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class StallTest : public TapTest, public ::testing::WithParamInterface<StallCase> { };

TEST_P(StallTest, LosesNoAudioAndKeepsFiftyFramesASecond)
{
    const StallCase& stall = GetParam();
    const TimerId ticks = time->every(0.1, [this] { sink->tick(Clock::shared().uptime()); });
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams().at(0);

    // 20 ms buffers of a tone whose every sample differs from its neighbours and from silence.
    struct Delivery {
        double at;
        std::vector<qint16> samples;
    };
    const double from = 1.3;
    const double until = from + stall.seconds;
    std::vector<Delivery> deliveries;
    std::vector<qint16> played;
    for (int k = 1; k <= 250; ++k) {
        const double due = 0.02 * k;
        const bool held = due > from + 1e-9 && due <= until + 1e-9;
        if (held && !stall.arrivesLate)
            continue;
        std::vector<qint16> chunk;
        for (int i = 0; i < 480; ++i)
            chunk.push_back(qint16(1 + played.size() % 30000)), played.push_back(chunk.back());
        if (held && stall.asOneBuffer && !deliveries.empty() && deliveries.back().at == until)
            deliveries.back().samples.insert(deliveries.back().samples.end(), chunk.begin(), chunk.end());
        else
            deliveries.push_back({held ? until : due, std::move(chunk)});
    }

    const double start = time->uptime();
    size_t next = 0;
    for (int second = 1; second <= 5; ++second) {
        for (; next < deliveries.size() && deliveries[next].at <= second + 1e-9; ++next) {
            time->advance(start + deliveries[next].at - time->uptime());
            FakeAudioSystem::feed(*stream, deliveries[next].samples);
        }
        time->advance(start + second - time->uptime());
        EXPECT_NEAR(double(frames.size()), 50.0 * second, 1.0) << "at " << second << " s";
    }
    EXPECT_TRUE(reports.empty());

    // Every sample of the tone, in order and nothing between; a stop is silence for as long.
    const std::vector<qint16> samples = samplesOf(frames);
    std::vector<qint16> tone;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(tone), [](qint16 v) { return v != 0; });
    EXPECT_TRUE(tone == played) << tone.size() << " of " << played.size() << " samples of the tone came through";
    const auto zeros = double(samples.size() - tone.size());
    EXPECT_NEAR(zeros, stall.arrivesLate ? 0.0 : stall.seconds * 24000, 480.0);
    const auto firstZero = std::find(samples.begin(), samples.end(), qint16(0));
    const auto afterZeros = std::find_if(firstZero, samples.end(), [](qint16 v) { return v != 0; });
    EXPECT_EQ(std::count(afterZeros, samples.end(), qint16(0)), 0) << "the silence is one stretch";

    tap->stop();
    time->cancel(ticks);
}

INSTANTIATE_TEST_SUITE_P(Tap, StallTest,
                         ::testing::Values(StallCase{"Stall150ms", 0.15, true, false}, StallCase{"Stall300ms", 0.3, true, false},
                                           StallCase{"Stall300msAsOneBuffer", 0.3, true, true},
                                           StallCase{"AppStops2s", 2.0, false, false}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// Counts the timers that fire, to see how often the capture wakes.
class CountingScheduler final : public Scheduler {
public:
    explicit CountingScheduler(Scheduler& inner) : inner_(inner) { previous_ = Scheduler::setShared(this); }
    ~CountingScheduler() override { Scheduler::setShared(previous_); }
    TimerId after(double seconds, std::function<void()> action) override { return inner_.after(seconds, counted(std::move(action))); }
    TimerId every(double seconds, std::function<void()> action) override { return inner_.every(seconds, counted(std::move(action))); }
    void cancel(TimerId id) override { inner_.cancel(id); }
    int fired = 0;

private:
    std::function<void()> counted(std::function<void()> action)
    {
        return [this, action = std::move(action)] {
            ++fired;
            action();
        };
    }
    Scheduler& inner_;
    Scheduler* previous_ = nullptr;
};

TEST_F(TapTest, SilenceTimerRestsWhileAudioFlows)
{
    CountingScheduler counting(*time);
    zoomPlays(7, 1);
    auto tap = makeTap();
    tap->start();
    auto stream = audio.openStreams().at(0);
    for (int k = 0; k < 100; ++k) {
        time->advance(0.02);
        FakeAudioSystem::feed(*stream, std::vector<qint16>(480, 1000));
    }
    EXPECT_EQ(frames.size(), 100u);
    EXPECT_LE(counting.fired, 30);
    // Quiet, it sends silence frame by frame again.
    counting.fired = 0;
    time->advance(1.51);
    EXPECT_EQ(frames.size(), 175u);
    EXPECT_GE(counting.fired, 50);
    tap->stop();
}

TEST(TapFormatsTest, CorrectsAWrongStatedRate)
{
    using TapFormats = ProcessTapCapture::TapFormats;
    const quint64 second = 1'000'000'000ull;
    // Stated 48000, really 44100: corrected after 0.5 s.
    TapFormats formats(2, 48000);
    EXPECT_FALSE(formats.measure(441, 0));          // no host time
    EXPECT_FALSE(formats.measure(441, second));     // opens the window
    EXPECT_FALSE(formats.measure(22050 - 441, second + second * 49 / 100));
    auto corrected = formats.measure(441, second + second / 2);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(*corrected, 44100);
    formats.rebuild(*corrected);

    // Later a disagreement needs two evaluations 3 s apart.
    quint64 t = 10 * second;
    EXPECT_FALSE(formats.measure(0, t));
    EXPECT_FALSE(formats.measure(48000 * 3.0, t + 3 * second));
    EXPECT_EQ(formats.measure(48000 * 3.0, t + 6 * second), std::optional<double>(48000));

    // Between table rates (more than 2 % off): never changed.
    TapFormats between(2, 48000);
    EXPECT_FALSE(between.measure(0, second));
    EXPECT_FALSE(between.measure(40000 * 0.5, second + second / 2));
    // Within 5 % of the stated rate: nothing to correct.
    TapFormats close(2, 23000);
    EXPECT_FALSE(close.measure(0, second));
    EXPECT_FALSE(close.measure(24000 * 0.5, second + second / 2));
}

TEST(TapMixerTest, MixesStreamsAndPassesOneThrough)
{
    ProcessTapCapture::Mixer mixer;
    std::vector<qint16> out;
    const std::vector<qint16> a(480, 1000), b(480, 30000);
    mixer.add(0, a.data(), a.size(), 1.0, out);
    EXPECT_EQ(out, a); // one stream: straight through
    mixer.add(1, b.data(), b.size(), 1.0, out);
    EXPECT_TRUE(out.empty()); // waits for the first stream to reach as far
    mixer.add(0, a.data(), a.size(), 1.01, out);
    ASSERT_EQ(out.size(), 480u);
    EXPECT_EQ(out[0], 31000);
    mixer.add(0, b.data(), b.size(), 1.02, out);
    mixer.add(1, b.data(), b.size(), 1.02, out);
    ASSERT_EQ(out.size(), 480u);
    EXPECT_EQ(out[0], 32767); // clipped

    // A stream that went quiet holds nothing up.
    for (int i = 0; i < 3; ++i)
        mixer.add(0, a.data(), a.size(), 2.0 + i * 0.02, out);
    EXPECT_EQ(out.size(), 480u);
    EXPECT_EQ(out[0], 1000);
    mixer.remove(1);
    mixer.add(0, a.data(), a.size(), 3.0, out);
    EXPECT_EQ(out.size(), 480u);
}

} // namespace

// Holds back every timer while the program is stopped (SIGSTOP); as it goes on, each timer that
// came due meanwhile fires once.
class StallingScheduler final : public Scheduler {
public:
    explicit StallingScheduler(Scheduler& inner) : inner_(inner) { previous_ = Scheduler::setShared(this); }
    ~StallingScheduler() override { Scheduler::setShared(previous_); }
    TimerId after(double seconds, std::function<void()> action) override { return inner_.after(seconds, held(std::move(action))); }
    TimerId every(double seconds, std::function<void()> action) override { return inner_.every(seconds, held(std::move(action))); }
    void cancel(TimerId id) override { inner_.cancel(id); }
    void goOn()
    {
        stopped = false;
        const auto due = std::exchange(due_, {});
        for (const auto& [serial, action] : due)
            action();
    }
    bool stopped = false;

private:
    std::function<void()> held(std::function<void()> action)
    {
        return [this, serial = ++serial_, action = std::move(action)] {
            if (!stopped)
                action();
            else if (!due_.count(serial))
                due_.emplace(serial, action);
        };
    }
    Scheduler& inner_;
    Scheduler* previous_ = nullptr;
    int serial_ = 0;
    std::map<int, std::function<void()>> due_;
};

// The app's stream opens late on a busy machine: silence stands in from the start, the stream's
// first buffer (handed over late) brings audio silence already stood in for, and the buffers after
// it come late by a varying few milliseconds. Only what silence stood in for is dropped: every span
// recorded after it goes to the coach once and in order.
TEST_F(TapTest, AfterSilenceStoodInOnlyWhatItStoodInForIsDropped)
{
    TimerId ticks = 0;
    auto tap = startTicked(ticks);
    auto stream = audio.openStreams().at(0);
    const double start = time->uptime();
    double recordedUntil = start + 0.5;
    // `spans` of 20 ms, each sample the number of its span, handed over `late` after recorded.
    const auto deliver = [&](int spans, double late) {
        std::vector<qint16> samples;
        for (int k = 0; k < spans; ++k)
            samples.insert(samples.end(), 480, qint16(1 + std::llround((recordedUntil - start) / 0.02 + k)));
        time->advance(std::max(0.0, recordedUntil + 0.02 * spans + late - time->uptime()));
        const void* block = samples.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples.size());
        buffer.recordedAt = recordedUntil;
        recordedUntil += 0.02 * spans;
        stream->request.onData(buffer, 0);
    };
    deliver(15, 0.03);
    const double lateness[] = {0.002, 0.025, 0.004, 0.018, 0.0, 0.012};
    for (int k = 0; k < 150; ++k)
        deliver(1, lateness[k % 6]);
    std::vector<int> numbers;
    for (const QByteArray& frame : frames)
        if (frame.count('\0') != 960 || sampleOf(frame, 0) != 0)
            numbers.push_back(sampleOf(frame, 0));
    ASSERT_FALSE(numbers.empty());
    for (size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "after frame " << i;
    EXPECT_EQ(numbers.back(), 1 + 25 + 15 + 150 - 1);
    tap->stop();
    time->cancel(ticks);
}

// The program stops while the sound server goes on, for 0.15, 1, 5 and 8 s: its tick and the
// capture's timer come due at once as it goes on, then the stream hands over what the server held
// back, each buffer with the time it was recorded. Each sample says which 20 ms span of the app's
// audio it is: every span goes to the coach as audio, once and in order, none of it as silence, and
// the app's side keeps to 50 frames a second of the clock, as the microphone's does. Then the sound
// server stops, twice: the program goes on, silence stands in, and the side still keeps to the
// clock: the silence the capture sends stands for its span on the audio's clock, and audio with a
// record time is placed by it.
TEST_F(TapTest, StallsOfTheProgramAndTheSoundServerLeaveTheAppsSideOnTheClock)
{
    StallingScheduler stalling(*time);
    TimerId ticks = 0;
    auto tap = startTicked(ticks);
    auto stream = audio.openStreams().at(0);
    const double start = time->uptime();
    double recordedUntil = start;
    // 20 ms buffers, each handed over as its span ends, each sample the number of its span.
    const auto deliver = [&] {
        const std::vector<qint16> span(480, qint16(1 + std::llround((recordedUntil - start) / 0.02) % 30000));
        const void* block = span.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, span.size());
        buffer.recordedAt = recordedUntil;
        recordedUntil += 0.02;
        stream->request.onData(buffer, 0);
    };
    const auto play = [&](double seconds) {
        for (int k = 0; k < int(std::lround(seconds / 0.02)); ++k) {
            time->advance(recordedUntil + 0.02 - time->uptime());
            deliver();
        }
    };
    play(2.01);
    for (const double seconds : {0.15, 1.0, 5.0, 8.0}) {
        SCOPED_TRACE(seconds);
        stalling.stopped = true;
        time->advance(seconds);
        stalling.goOn();
        while (recordedUntil + 0.02 <= time->uptime() + 1e-9)
            deliver();
        play(3);
        EXPECT_NEAR(double(frames.size()), (time->uptime() - start) / 0.02, 2.0);
        for (size_t i = 0; i < frames.size(); ++i) {
            const QByteArray& frame = frames[i];
            ASSERT_EQ(frame.count('\0') == 961 ? 0 : sampleOf(frame, 0), qint16(1 + i)) << "frame " << i;
            ASSERT_EQ(sampleOf(frame, 479), qint16(1 + i)) << "frame " << i;
        }
    }
    // The sound server stops: the program goes on, the stream delivers nothing, silence stands
    // in. When the server goes on, the stream's audio is live again: the first 0.1 s at once.
    for (const double seconds : {2.007, 30.013}) {
        SCOPED_TRACE(seconds);
        time->advance(seconds);
        recordedUntil = time->uptime() - 0.1;
        while (recordedUntil + 0.02 <= time->uptime() + 1e-9)
            deliver();
        play(3);
        EXPECT_NEAR(double(frames.size()), (time->uptime() - start) / 0.02, 2.0);
    }
    tap->stop();
    time->cancel(ticks);
}

// The sound server converts the app's audio to the rate its record stream states, and counts it:
// such a buffer comes with the time it was recorded. On a busy computer its reads come late, or
// slower than the audio for a while, then catch up: when they come says nothing of the audio's
// rate. Each sample says which 20 ms span of the app's audio it is, and the host time is when the
// stream handed the buffer over: every span goes on once, in order, unresampled.
struct SlowReadCase {
    const char* name;
    // How late the read of the span recorded from `at` seconds after the start comes.
    double (*late)(double at);
};

void PrintTo(const SlowReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlowReadTest : public TapTest, public ::testing::WithParamInterface<SlowReadCase> { };

TEST_P(SlowReadTest, ReadsThatComeLateChangeNotTheRateOfTimedAudio)
{
    TimerId ticks = 0;
    auto tap = startTicked(ticks);
    auto stream = audio.openStreams().at(0);
    const double start = time->uptime();
    const int spans = 800;
    for (int k = 0; k < spans; ++k) {
        const double recordedAt = start + 0.02 * k;
        const std::vector<qint16> span(480, qint16(1 + k));
        time->advance(std::max(0.0, recordedAt + 0.02 + GetParam().late(0.02 * k) - time->uptime()));
        const void* block = span.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, span.size());
        buffer.recordedAt = recordedAt;
        stream->request.onData(buffer, quint64(std::llround(time->uptime() * 1e9)));
    }
    time->advance(0.01);
    EXPECT_EQ(count(QStringLiteral("tap for Zoom: measured")), 0) << systemLog().lines().join(QLatin1Char('\n')).toStdString();
    std::vector<int> numbers;
    for (const QByteArray& frame : frames) {
        if (frame.count('\0') == 961)
            continue;
        ASSERT_EQ(sampleOf(frame, 479), sampleOf(frame, 0)) << "span " << sampleOf(frame, 0) << " resampled";
        numbers.push_back(sampleOf(frame, 0));
    }
    ASSERT_EQ(numbers.size(), size_t(spans));
    for (size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], int(1 + i)) << "frame " << i;
    tap->stop();
    time->cancel(ticks);
}

INSTANTIATE_TEST_SUITE_P(Tap, SlowReadTest,
                         ::testing::Values(
                             // The rate is first looked at half a second after the first read:
                             // the read then 45 ms late makes the stream seem 22 kHz.
                             SlowReadCase{"AReadLateAsTheRateIsFirstLookedAt",
                                          [](double at) { return std::abs(at - 0.48) < 0.001 ? 0.045 : 0.0; }},
                             // Reads that fall behind by 8 % from 1 s to 13 s (a starved server,
                             // or this program), then catch up: two looks 3 s apart agree on 22 kHz.
                             SlowReadCase{"ReadsSlowerThanTheAudioForSeconds",
                                          [](double at) { return at < 1 || at >= 13 ? 0.0 : 0.08 * (at - 1); }}),
                         [](const ::testing::TestParamInfo<SlowReadCase>& info) { return std::string(info.param.name); });
