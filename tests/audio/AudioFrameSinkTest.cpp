#include "audio/ActivityMeter.h"
#include "audio/AudioFrameSink.h"
#include "platform/audio/AudioConverter.h"
#include "support/FakeTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

struct Recorder {
    std::vector<QByteArray> frames;
    std::vector<double> recordedAt;
    std::vector<std::pair<bool, QString>> reports;
    std::vector<QString> order; // "frame" / "health", to check frames come first

    void attach(AudioFrameSink& sink)
    {
        sink.onFrame = [this](const QByteArray& f, double at) {
            frames.push_back(f);
            recordedAt.push_back(at);
            order.push_back(QStringLiteral("frame"));
        };
        sink.onHealthChange = [this](bool ok, const QString& detail) {
            reports.emplace_back(ok, detail);
            order.push_back(QStringLiteral("health"));
        };
    }
};

std::vector<qint16> ramp(size_t count, int start = 1)
{
    std::vector<qint16> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = qint16(start + int(i));
    return samples;
}

void appendNative(AudioFrameSink& sink, const std::vector<qint16>& samples)
{
    const void* block = samples.data();
    sink.append(AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples.size()));
}

qint16 sampleOf(const QByteArray& frame, int i)
{
    return qint16(quint16(uchar(frame[1 + 2 * i])) | quint16(uchar(frame[2 + 2 * i])) << 8);
}

class SinkTest : public ::testing::Test {
protected:
    ScopedFakeTime time;
    std::unique_ptr<AudioFrameSink> makeSink(AudioChannel channel = AudioChannel::you, double grace = 3)
    {
        auto sink = std::make_unique<AudioFrameSink>(channel, QStringLiteral("Microphone stopped producing audio"),
                                                     QStringLiteral("No audio from the microphone"), grace);
        recorder.attach(*sink);
        return sink;
    }
    double now() { return time->uptime(); }
    // The owner's 0.1 s ticks over `seconds`.
    void tickFor(AudioFrameSink& sink, double seconds)
    {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            time->advance(0.1);
            sink.tick(now());
        }
    }
    Recorder recorder;
};

TEST_F(SinkTest, FramesAreChannelByteAndLittleEndianSamples)
{
    auto sink = makeSink(AudioChannel::customer);
    appendNative(*sink, ramp(479));
    EXPECT_TRUE(recorder.frames.empty());
    appendNative(*sink, ramp(2, 480)); // 481 samples in all
    ASSERT_EQ(recorder.frames.size(), 1u);
    const QByteArray& frame = recorder.frames[0];
    ASSERT_EQ(frame.size(), 961);
    EXPECT_EQ(uchar(frame[0]), 1);
    EXPECT_EQ(uchar(frame[1]), 1); // sample 1, low byte first
    EXPECT_EQ(uchar(frame[2]), 0);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(sampleOf(frame, i), i + 1);

    // The one sample left waits: 479 more complete the next frame, starting with it.
    appendNative(*sink, ramp(479, 1000));
    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(sampleOf(recorder.frames[1], 0), 481);
    EXPECT_EQ(sampleOf(recorder.frames[1], 1), 1000);
}

TEST_F(SinkTest, NegativeSamplesKeepTheirBits)
{
    auto sink = makeSink();
    std::vector<qint16> samples(480, -2);
    samples[3] = -32768;
    appendNative(*sink, samples);
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(uchar(recorder.frames[0][0]), 0);
    EXPECT_EQ(uchar(recorder.frames[0][1]), 0xFE);
    EXPECT_EQ(uchar(recorder.frames[0][2]), 0xFF);
    EXPECT_EQ(sampleOf(recorder.frames[0], 3), -32768);
}

TEST_F(SinkTest, ZeroLengthBufferIsNotInput)
{
    auto sink = makeSink();
    time->advance(0.4);
    appendNative(*sink, {});
    time->advance(0.2); // 0.6 s since start: padding due if the empty buffer did not count
    sink->tick(now());
    EXPECT_EQ(recorder.frames.size(), 30u);
}

TEST_F(SinkTest, NoAudioPadsFromStartAndReportsWaitingAfterGrace)
{
    auto sink = makeSink();
    time->advance(0.5);
    sink->tick(now());
    EXPECT_TRUE(recorder.frames.empty()); // strictly more than 0.5 s
    time->advance(0.1);
    sink->tick(now());
    EXPECT_EQ(recorder.frames.size(), 30u); // the whole 0.6 s since start
    for (const QByteArray& f : recorder.frames) {
        ASSERT_EQ(f.size(), 961);
        EXPECT_EQ(f.count('\0'), 961);
    }
    tickFor(*sink, 2.4); // exactly 3 s: not yet
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(recorder.frames.size(), 150u);
    time->advance(0.1);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], std::make_pair(false, QStringLiteral("No audio from the microphone")));
    EXPECT_EQ(recorder.order.back(), QStringLiteral("health"));
    // Still unhealthy: nothing more is reported.
    time->advance(5);
    sink->tick(now());
    EXPECT_EQ(recorder.reports.size(), 1u);
}

TEST_F(SinkTest, CustomerGraceIsItsOwn)
{
    auto sink = std::make_unique<AudioFrameSink>(AudioChannel::customer, QStringLiteral("Zoom stopped producing audio"),
                                                 QStringLiteral("No audio from Zoom yet — is the call running?"), 15);
    recorder.attach(*sink);
    for (int i = 0; i < 150; ++i) {
        time->advance(0.1);
        sink->tick(now());
    }
    EXPECT_TRUE(recorder.reports.empty());
    time->advance(0.1);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].second, QStringLiteral("No audio from Zoom yet — is the call running?"));
    // Padding ran all along: 15.1 s of 20 ms frames.
    EXPECT_EQ(recorder.frames.size(), 755u);
}

TEST_F(SinkTest, StallPadsTheGapReportsAndRecovers)
{
    auto sink = makeSink();
    appendNative(*sink, ramp(100)); // a partial frame
    time->advance(0.5);
    sink->tick(now());
    EXPECT_TRUE(recorder.frames.empty());
    time->advance(0.05);
    sink->tick(now());
    // 0.55 s since the buffer: 27 frames, all silence (the partial frame is discarded).
    ASSERT_EQ(recorder.frames.size(), 27u);
    EXPECT_EQ(recorder.frames[0].count('\0'), 961);
    time->advance(0.05);
    sink->tick(now());
    tickFor(*sink, 1.4); // exactly 2 s: no stall yet
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(recorder.frames.size(), 100u); // the padded time is contiguous
    time->advance(0.01);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], std::make_pair(false, QStringLiteral("Microphone stopped producing audio")));

    appendNative(*sink, ramp(480));
    EXPECT_EQ(recorder.frames.size(), 101u);
    EXPECT_EQ(sampleOf(recorder.frames.back(), 0), 1);
    time->advance(0.1);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1], std::make_pair(true, QString()));
    EXPECT_EQ(recorder.frames.size(), 101u); // audio flows: no padding
}

TEST_F(SinkTest, LongSilenceIsCappedAndTheExcessSkipped)
{
    auto sink = makeSink();
    appendNative(*sink, ramp(480));
    recorder.frames.clear();
    time->advance(10);
    sink->tick(now());
    EXPECT_EQ(recorder.frames.size(), 50u);
    time->advance(0.1);
    sink->tick(now());
    EXPECT_EQ(recorder.frames.size(), 55u); // only the time since the last padding instant
}

// Each frame carries when its audio was recorded, on to the link that drops what waited too
// long: a buffer's own record time, counted on through the samples a frame left over; a buffer
// without one was recorded just before it came; the silence padding a long gap stands for the
// gap's end, the part a live call still takes.
TEST_F(SinkTest, FramesCarryWhenTheirAudioWasRecorded)
{
    auto sink = makeSink();
    const auto append = [&](size_t samples, double recordedAt) {
        const std::vector<qint16> data = ramp(samples);
        const void* block = data.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples);
        buffer.recordedAt = recordedAt;
        sink->append(buffer);
    };
    const double start = now() - 5;
    append(720, start); // a frame and a half, recorded 5 s ago
    append(240, start + 0.03);
    append(480, 0);
    ASSERT_EQ(recorder.recordedAt.size(), 3u);
    EXPECT_NEAR(recorder.recordedAt[0], start, 1e-9);
    EXPECT_NEAR(recorder.recordedAt[1], start + 0.02, 1e-9);
    EXPECT_NEAR(recorder.recordedAt[2], now() - 0.02, 1e-9);

    time->advance(60);
    sink->tick(now());
    ASSERT_EQ(recorder.recordedAt.size(), 3u + AudioFrameSink::maxPadFramesPerTick);
    EXPECT_NEAR(recorder.recordedAt.back(), now() - 0.02, 0.021);
    EXPECT_NEAR(recorder.recordedAt[3], now() - 1.0, 0.021);
}

TEST_F(SinkTest, ForcedProblemWinsAndOnlyFlipsAreReported)
{
    auto sink = makeSink();
    time->advance(3.1);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 1u); // waiting
    sink->setForcedProblem(QStringLiteral("Microphone could not start: no input device available"));
    sink->tick(now());
    EXPECT_EQ(recorder.reports.size(), 1u); // already unhealthy: a changed text is not reported

    appendNative(*sink, ramp(480));
    sink->tick(now());
    EXPECT_EQ(recorder.reports.size(), 1u); // the forced problem holds while audio flows
    sink->setForcedProblem(std::nullopt);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1], std::make_pair(true, QString()));

    sink->setForcedProblem(QStringLiteral("Microphone access is off"));
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[2], std::make_pair(false, QStringLiteral("Microphone access is off")));
}

TEST_F(SinkTest, ResetReturnsSilentlyToHealthyAndRestartsTheGrace)
{
    auto sink = makeSink(AudioChannel::customer, 15);
    sink->setForcedProblem(QStringLiteral("Can't capture Zoom audio: x"));
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 1u);
    time->advance(10);
    sink->reset(QStringLiteral("Slack stopped producing audio"), QStringLiteral("No audio from Slack yet — is the call running?"));
    EXPECT_TRUE(sink->healthy());
    EXPECT_FALSE(sink->forcedProblem());
    EXPECT_EQ(recorder.reports.size(), 1u);
    recorder.frames.clear();
    time->advance(0.5);
    sink->tick(now());
    EXPECT_TRUE(recorder.frames.empty()); // padding counts from the reset too
    time->advance(14.5);
    sink->tick(now());
    EXPECT_EQ(recorder.reports.size(), 1u);
    time->advance(0.1);
    sink->tick(now());
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].second, QStringLiteral("No audio from Slack yet — is the call running?"));
}

TEST_F(SinkTest, BuffersAndProblemsOfAnOldCaptureAreIgnoredAfterReset)
{
    auto sink = makeSink(AudioChannel::customer, 15);
    const quint64 old = sink->generation();
    sink->reset(QStringLiteral("a"), QStringLiteral("b"));
    const quint64 current = sink->generation();
    ASSERT_NE(old, current);
    std::vector<qint16> samples = ramp(480);
    const void* block = samples.data();
    const auto buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples.size());
    sink->append(buffer, old);
    sink->setForcedProblem(QStringLiteral("Can't capture Zoom audio: gone"), old);
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_FALSE(sink->forcedProblem());
    sink->append(buffer, current);
    EXPECT_EQ(recorder.frames.size(), 1u);
}

TEST_F(SinkTest, FailedConversionStillCountsAsInput)
{
    auto sink = makeSink();
    std::vector<float> samples(4800, 0.5f);
    const void* block = samples.data();
    // No channel: no converter can be made, the buffer is lost but counts as input.
    const AudioFormat bad{SampleFormat::float32, 48000, 0, true};
    time->advance(1.9);
    sink->append(AudioBuffer::interleaved(bad, &block, 4800));
    time->advance(1.5);
    sink->tick(now());
    EXPECT_TRUE(recorder.frames.empty() || recorder.frames.size() <= 50u);
    EXPECT_TRUE(recorder.reports.empty()); // neither waiting (input came) nor stalled (1.5 s)
    // The next good buffer makes a converter of its own.
    const AudioFormat good{SampleFormat::float32, 48000, 1, true};
    recorder.frames.clear();
    sink->append(AudioBuffer::interleaved(good, &block, 4800));
    EXPECT_GE(recorder.frames.size(), 4u);
}

// Converted audio keeps its level and pitch: a 440 Hz tone in 48 kHz stereo float (also
// planar) comes out as a 440 Hz tone at 24 kHz mono.
TEST_F(SinkTest, ConvertsDownmixesAndResamples)
{
    for (bool interleaved : {true, false}) {
        SCOPED_TRACE(interleaved);
        auto sink = makeSink();
        recorder.frames.clear();
        const size_t frames = 48000; // 1 s in 10 ms buffers
        std::vector<float> left(frames), right(frames), mixed(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            const float v = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
            left[i] = right[i] = v;
            mixed[2 * i] = mixed[2 * i + 1] = v;
        }
        const AudioFormat format{SampleFormat::float32, 48000, 2, interleaved};
        for (size_t at = 0; at < frames; at += 480) {
            if (interleaved) {
                const void* block = mixed.data() + 2 * at;
                sink->append(AudioBuffer::interleaved(format, &block, 480));
            } else {
                const void* blocks[2] = {left.data() + at, right.data() + at};
                sink->append(AudioBuffer{format, 480, blocks, 0});
            }
        }
        ASSERT_GE(recorder.frames.size(), 48u);
        ASSERT_LE(recorder.frames.size(), 50u);
        // Zero crossings over the middle frames: 880 per second.
        int crossings = 0;
        int peak = 0;
        qint16 previous = 0;
        for (size_t f = 5; f < 45; ++f)
            for (int i = 0; i < 480; ++i) {
                const qint16 s = sampleOf(recorder.frames[f], i);
                if ((previous < 0) != (s < 0) && !(f == 5 && i == 0))
                    ++crossings;
                previous = s;
                peak = std::max(peak, std::abs(int(s)));
            }
        EXPECT_NEAR(crossings, 704, 4); // 40 frames = 0.8 s
        EXPECT_NEAR(peak, 16384, 600);
    }
}

TEST(ActivityMeterTest, PeakOfEveryFourthSample)
{
    ScopedFakeTime time;
    struct Case {
        int position;
        qint16 value;
        bool active;
    };
    const Case cases[] = {
        {0, 801, true}, {0, 800, false}, {4, -801, true}, {4, -800, false},
        {1, 32767, false}, {3, -32768, false}, {476, -32768, true}, {8, 12000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.value);
        ActivityMeter meter;
        QByteArray frame(961, '\0');
        frame[0] = 1; // the channel byte plays no part
        frame[1 + 2 * c.position] = char(quint16(c.value) & 0xFF);
        frame[2 + 2 * c.position] = char(quint16(c.value) >> 8);
        meter.observe(AudioChannel::you, frame);
        EXPECT_EQ(meter.active(0.6).count(AudioChannel::you) == 1, c.active);
        EXPECT_EQ(meter.active(0.6).count(AudioChannel::customer), 0u);
    }
}

TEST(ActivityMeterTest, ActiveWithinIsInclusiveAndShortFramesAreIgnored)
{
    ScopedFakeTime time;
    ActivityMeter meter;
    meter.observe(AudioChannel::customer, QByteArray("\x01\xFF", 2));
    EXPECT_TRUE(meter.active(10).empty());
    QByteArray loud(961, '\0');
    loud[1] = char(0x00);
    loud[2] = char(0x10); // 4096
    meter.observe(AudioChannel::customer, loud);
    time->advance(0.6);
    EXPECT_EQ(meter.active(0.6), std::set<AudioChannel>{AudioChannel::customer});
    time->advance(0.001);
    EXPECT_TRUE(meter.active(0.6).empty());
    meter.observe(AudioChannel::you, loud);
    EXPECT_EQ(meter.active(0.6), std::set<AudioChannel>{AudioChannel::you});
    meter.clear();
    EXPECT_TRUE(meter.active(0.6).empty());
}

} // namespace
