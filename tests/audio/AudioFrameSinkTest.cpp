#include "audio/ActivityMeter.h"
#include "audio/AudioFrameSink.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/LiveAudioWindow.h"
#include "support/FakeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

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

// The owner's tick every 0.1 s, as the test's time moves on.
struct Ticks {
    lumaret::testing::FakeTime& time;
    AudioFrameSink& sink;
    double next = time.uptime() + 0.1;
    void until(double at)
    {
        while (next <= at) {
            time.advance(next - time.uptime());
            sink.tick(time.uptime());
            next += 0.1;
        }
        time.advance(at - time.uptime());
    }
};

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
    // `samples` of a ramp in the frame's own format, recorded at `recordedAt`.
    static void appendTimed(AudioFrameSink& sink, size_t samples, double recordedAt)
    {
        const std::vector<qint16> data = ramp(samples);
        const void* block = data.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples);
        buffer.recordedAt = recordedAt;
        sink.append(buffer);
    }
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

// A tick that comes late (the program stalled) leaves the gap to the audio the sound server kept
// for it, which the capture reads on waking. When none comes for as long as the sink waits before
// padding, it pads at most a tick's worth at a time, oldest first; the rest follows on the next
// ticks, so the side's count keeps to the time. Silence older than a live call takes is skipped,
// as the capture drops such audio.
TEST_F(SinkTest, ALateTickWaitsForKeptAudioThenPadsOldestFirstAndCatchesUp)
{
    auto sink = makeSink();
    appendNative(*sink, ramp(480));
    sink->tick(now());
    const double audioEnd = now();
    recorder.frames.clear();
    recorder.recordedAt.clear();
    time->advance(10);
    sink->tick(now());
    EXPECT_TRUE(recorder.frames.empty()) << "padded what the sound server may have kept";
    tickFor(*sink, 0.5);
    EXPECT_TRUE(recorder.frames.empty());
    time->advance(0.1);
    sink->tick(now());
    ASSERT_EQ(recorder.frames.size(), size_t(AudioFrameSink::maxPadFramesPerTick));
    const double first = now() - AudioFrameSink::lateAudioLimit;
    EXPECT_NEAR(recorder.recordedAt[0], first, 1e-6);
    size_t ticks = 1;
    for (size_t padded = AudioFrameSink::maxPadFramesPerTick; padded == AudioFrameSink::maxPadFramesPerTick && ticks < 100; ++ticks) {
        const size_t before = recorder.frames.size();
        time->advance(0.1);
        sink->tick(now());
        padded = recorder.frames.size() - before;
        ASSERT_LE(padded, size_t(AudioFrameSink::maxPadFramesPerTick));
    }
    EXPECT_EQ(ticks, 10u); // 0.9 s of the gap made up each tick
    // Caught up: one frame for each 20 ms since the skipped part, none twice, none left out.
    EXPECT_NEAR(double(recorder.frames.size()), (now() - first) / 0.02, 1.0);
    for (size_t i = 1; i < recorder.recordedAt.size(); ++i)
        ASSERT_NEAR(recorder.recordedAt[i] - recorder.recordedAt[i - 1], 0.02, 1e-6) << i;
    time->advance(0.1);
    sink->tick(now());
    EXPECT_NEAR(recorder.recordedAt.back(), now() - 0.02, 0.021);
    EXPECT_GT(first, audioEnd);
}

// Each frame carries when its audio was recorded, on to the link that drops what waited too
// long: a buffer's own record time, counted on through the samples a frame left over; a buffer
// without one was recorded just before it came, after silence for the time nothing covered.
TEST_F(SinkTest, FramesCarryWhenTheirAudioWasRecorded)
{
    auto sink = makeSink();
    const auto append = [&](size_t samples, double recordedAt) { appendTimed(*sink, samples, recordedAt); };
    const double start = now() - 5;
    append(720, start); // a frame and a half, recorded 5 s ago
    append(240, start + 0.03);
    ASSERT_EQ(recorder.recordedAt.size(), 2u);
    EXPECT_NEAR(recorder.recordedAt[0], start, 1e-9);
    EXPECT_NEAR(recorder.recordedAt[1], start + 0.02, 1e-9);
    append(480, 0);
    EXPECT_NEAR(recorder.recordedAt.back(), now() - 0.02, 1e-9);
    EXPECT_EQ(sampleOf(recorder.frames.back(), 0), 1);
    EXPECT_NEAR(double(recorder.frames.size()), 5 / 0.02, 1.0);
    EXPECT_EQ(recorder.frames[2].count('\0'), 961); // silence for the gap
}

// The program stood still while it handed a read's frames on (here inside the first of them):
// the rest, recorded before the live call's window by then, go no further.
TEST_F(SinkTest, FramesThatGrewTooOldWhileAReadWasHandedOnGoNoFurther)
{
    auto sink = makeSink();
    std::vector<double> ages;
    sink->onFrame = [&](const QByteArray&, double at) {
        if (ages.empty())
            time->advance(30);
        ages.push_back(now() - at);
    };
    appendTimed(*sink, 480 * 5, now() - 0.1); // five frames in one read
    EXPECT_EQ(ages.size(), 1u);
    // Audio recorded after the stall goes on, after silence for what the window still holds.
    appendTimed(*sink, 480, now() - 0.02);
    ASSERT_GT(ages.size(), 2u);
    for (std::size_t i = 1; i < ages.size(); ++i)
        EXPECT_LE(ages[i], kKeptAudioSeconds) << "frame " << i;
    EXPECT_NEAR(ages.back(), 0.02, 1e-6);
}

// A stream placed a little late at first (its first reads came late) and then by a prompter read
// is stamped a little earlier from there on: its audio follows on, and the frames say the spans
// they stand for, one after the other, never a step back.
TEST_F(SinkTest, AudioStampedALittleBackFollowsOnAndItsFramesSaySo)
{
    for (const double back : {0.005, 0.03, 0.09}) {
        SCOPED_TRACE(back);
        recorder = {};
        auto sink = makeSink();
        const double start = now() - 1;
        appendTimed(*sink, 4800, start);
        appendTimed(*sink, 4800, start + 0.2 - back);
        ASSERT_EQ(recorder.recordedAt.size(), 20u) << "none dropped";
        for (size_t i = 0; i < recorder.recordedAt.size(); ++i)
            EXPECT_NEAR(recorder.recordedAt[i], start + 0.02 * double(i), 1e-9) << "frame " << i;
    }
}

// A stall of the program, the sound server or a source, with the sink's tick coming before or
// after the audio that waited. Frames carry no time: the coach places a side's frames by their
// count, so in either order a side sends each span once, as audio or as silence, and skips only
// what is too old for a live call, on its own record time, as the other side does.
enum class WaitedAudio {
    everything, // the sound server kept what was recorded while the program stood still
    nothing, // too old by the time it could be read, or never recorded
    burst, // a source delivers all it missed at once when the server goes on (the capture passes the recent part)
};
struct SinkStall {
    const char* name;
    double seconds;
    bool programStalls; // else the program ticks on through it
    WaitedAudio waited;
};
void PrintTo(const SinkStall& stall, std::ostream* out)
{
    *out << stall.name;
}

class SinkStallTest : public SinkTest, public ::testing::WithParamInterface<SinkStall> {
protected:
    // Audio that says which span it is: each sample holds the number of the 20 ms span of record
    // time it was recorded in, counted from the side's start (plus one: never silence).
    void appendRecorded(AudioFrameSink& sink, size_t samples, double recordedAt)
    {
        std::vector<qint16> data(samples);
        const qint64 first = std::llround((recordedAt - origin) * 24000);
        for (size_t i = 0; i < samples; ++i)
            data[i] = qint16(1 + (first + qint64(i)) / 480 % 30000);
        const void* block = data.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples);
        buffer.recordedAt = recordedAt;
        sink.append(buffer);
    }
    // Audio as it is recorded, 20 ms at a time, with the owner's ticks.
    void live(AudioFrameSink& sink, double seconds)
    {
        for (long i = 1; i <= std::lround(seconds / 0.02); ++i) {
            time->advance(0.02);
            appendRecorded(sink, 480, now() - 0.02);
            if (i % 5 == 0)
                sink.tick(now());
        }
    }
    double origin = 0;
    // The frames of one side through the stall.
    Recorder through(const SinkStall& stall, bool tickFirst)
    {
        origin = now();
        Recorder side;
        AudioFrameSink sink(AudioChannel::you, QStringLiteral("stalled"), QStringLiteral("waiting"), 3);
        side.attach(sink);
        live(sink, 1);
        const double stalledAt = now();
        if (stall.programStalls) {
            time->advance(stall.seconds);
        } else {
            for (long i = 0; i < std::lround(stall.seconds * 10); ++i) {
                time->advance(0.1);
                sink.tick(now());
            }
        }
        const auto waited = [&] {
            if (stall.waited == WaitedAudio::everything) {
                appendRecorded(sink, size_t(std::lround(stall.seconds * 24000)), stalledAt);
            } else if (stall.waited == WaitedAudio::burst) {
                const double recent = std::min(stall.seconds, AudioFrameSink::lateAudioLimit);
                appendRecorded(sink, size_t(std::lround(recent * 24000)), stalledAt + stall.seconds - recent);
            }
            time->advance(0.02);
            appendRecorded(sink, 480, now() - 0.02);
        };
        if (tickFirst) {
            sink.tick(now());
            waited();
        } else {
            waited();
            sink.tick(now());
        }
        live(sink, 1);
        return side;
    }
};

TEST_P(SinkStallTest, EachSpanIsSentOnceWhicheverComesFirst)
{
    const SinkStall& stall = GetParam();
    const Recorder tickFirst = through(stall, true);
    const Recorder audioFirst = through(stall, false);
    const double skipped = stall.programStalls ? std::max(0.0, stall.seconds - AudioFrameSink::lateAudioLimit) : 0;
    const double frames = (2 + stall.seconds + 0.02 - skipped) / 0.02;
    for (const Recorder* side : {&tickFirst, &audioFirst}) {
        const char* order = side == &tickFirst ? "tick first" : "audio first";
        EXPECT_NEAR(double(side->frames.size()), frames, 2.0) << order;
        // No frame goes back to a span sent before it (the one that meets the padding's end may
        // share its last frame's).
        for (size_t i = 1; i < side->recordedAt.size(); ++i)
            ASSERT_GT(side->recordedAt[i], side->recordedAt[i - 1] - 0.01) << order << ": frame " << i << " again";
        // The audio after it goes on: the side is live.
        for (size_t i = side->frames.size() - 50; i < side->frames.size(); ++i)
            ASSERT_NE(side->frames[i].count('\0'), 961) << order << ": frame " << i;
        // What each frame says of its span: each span's audio goes once and in order, and what the
        // sound server kept goes as audio, none of it as silence.
        std::optional<int> last;
        for (size_t i = 0; i < side->frames.size(); ++i) {
            const QByteArray& frame = side->frames[i];
            if (frame.count('\0') == 961) {
                ASSERT_NE(stall.waited, WaitedAudio::everything) << order << ": kept audio went as silence at frame " << i;
                continue;
            }
            const int span = sampleOf(frame, 0);
            ASSERT_EQ(sampleOf(frame, 479), span) << order << ": frame " << i << " is no one span's";
            if (last) {
                if (stall.waited == WaitedAudio::everything)
                    ASSERT_EQ(span, *last + 1) << order << ": frame " << i;
                else
                    ASSERT_GT(span, *last) << order << ": frame " << i;
            }
            last = span;
        }
    }
    EXPECT_NEAR(double(tickFirst.frames.size()), double(audioFirst.frames.size()), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, SinkStallTest,
    ::testing::Values(SinkStall{"ProgramFor150msServerKeptItAll", 0.15, true, WaitedAudio::everything},
                      SinkStall{"ProgramFor1sServerKeptItAll", 1, true, WaitedAudio::everything},
                      SinkStall{"ProgramFor5sServerKeptItAll", 5, true, WaitedAudio::everything},
                      SinkStall{"ProgramFor8sServerKeptItAll", 8, true, WaitedAudio::everything},
                      SinkStall{"ProgramFor30sWhatWaitedTooOld", 30, true, WaitedAudio::nothing},
                      SinkStall{"SoundServerFor30sSourceBurstsOnWaking", 30, false, WaitedAudio::burst},
                      SinkStall{"SourceSuspendedFor5s", 5, false, WaitedAudio::nothing}),
    [](const ::testing::TestParamInfo<SinkStall>& info) { return std::string(info.param.name); });

// A live stream's reads are stamped when they are read: one that comes late is stamped as late,
// and the next, on time, reads as earlier than the end of what went before. A side still sends
// one frame for each 20 ms: a late read is counted on from what went before, not ahead of it (its
// lead would drop a frame of the reads after it), and a span the source never delivered, too short
// for the sink's own padding, is padded when the audio after it comes. No read's audio is dropped.
TEST_F(SinkTest, ReadsStampedLateOrAfterAMissingSpanKeepTheSideOnTheClock)
{
    struct Case {
        const char* name;
        std::vector<double> lateness; // of each read in turn, round and round
        double missing; // seconds the source never delivered, halfway
    };
    const Case cases[] = {
        {"late reads", {0, 0.018, 0, 0.005, 0.035, 0, 0.012, 0.08, 0, 0, 0.03, 0.01}, 0},
        {"a span never delivered", {0}, 0.3},
        {"both", {0, 0.018, 0, 0.035, 0, 0.06}, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = {};
        auto sink = makeSink();
        const std::vector<qint16> tone(480, 1000);
        const double start = now();
        constexpr int reads = 500; // 10 s
        for (int k = 0; k < reads; ++k) {
            const double recorded = start + 0.02 * k + (k >= reads / 2 ? c.missing : 0);
            if (k == reads / 2 && c.missing > 0)
                continue;
            const double late = c.lateness[size_t(k) % c.lateness.size()];
            time->advance(std::max(0.0, recorded + 0.02 + late - now()));
            const void* block = tone.data();
            AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, tone.size());
            buffer.recordedAt = recorded + late;
            sink->append(buffer);
            if (k % 5 == 0)
                sink->tick(now());
        }
        const double elapsed = 0.02 * reads + c.missing;
        // A read stamped late as the source resumes after the missing span leads the side by its
        // lateness: what follows is counted on from it, none of it dropped.
        const double lead = c.missing > 0 ? *std::max_element(c.lateness.begin(), c.lateness.end()) : 0;
        EXPECT_GE(double(recorder.frames.size()), elapsed / 0.02 - 2.0);
        EXPECT_LE(double(recorder.frames.size()), (elapsed + lead) / 0.02 + 2.0);
        // Each read's audio went on.
        EXPECT_EQ(std::count_if(recorder.frames.begin(), recorder.frames.end(), [](const QByteArray& f) { return f.count('\0') != 961; }),
                  reads - (c.missing > 0 ? 1 : 0));
    }
}

// A microphone as the sound server hands it over: each 20 ms of audio becomes readable once
// recorded, and a read takes all that waits, one piece per 20 ms, each given the moment of the
// read, through the live window to the sink. The samples count on from 1, so each frame says
// which audio it holds. A read late by a few tens of milliseconds (the audio thread waking late
// on a busy machine, or the stream's first read, which finds what arrived while it opened or comes
// late as one piece) is no stall: every frame of the microphone goes on, none twice, whatever the
// sink had counted.
TEST_F(SinkTest, AReadLateByLessThanAStallLosesNoFrame)
{
    struct Case {
        const char* name;
        int firstRead; // pieces the first read finds
        double padded; // seconds the sink padded before the microphone's first audio
        std::vector<std::pair<int, double>> late; // (piece, seconds) of reads that came late
        double firstLate = 0; // seconds the server handed the first read's pieces late, as one piece
    };
    const Case cases[] = {
        {"the first read finds what came while the stream opened", 3, 0, {}},
        {"the first read finds more", 5, 0, {{100, 0.03}, {300, 0.05}}},
        {"reads late on a busy machine", 1, 0, {{50, 0.025}, {120, 0.045}, {200, 0.07}, {330, 0.03}}},
        {"late reads after the sink padded the start", 1, 0.98, {{50, 0.025}, {120, 0.045}, {200, 0.07}, {330, 0.03}}},
        // Stamped as just recorded, the first read stands for later than it was: the reads after it
        // are stamped back to when they can have been recorded.
        {"the first pieces handed over late as one", 3, 0, {}, 0.035},
        {"the first pieces handed over late as one, then late reads", 3, 0, {{50, 0.025}, {200, 0.07}}, 0.065},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = {};
        auto sink = makeSink();
        Ticks ticks(*time, *sink);
        const auto until = [&](double at) { ticks.until(at); };
        const double start = now() + c.padded; // when the microphone's first sample is recorded
        LiveAudioWindow window(48000, 2, AudioFrameSink::lateAudioLimit);
        const auto deliver = [&](const char* data, size_t length, double recordedAt) {
            const void* block = data;
            AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, length / 2);
            buffer.recordedAt = recordedAt;
            sink->append(buffer);
        };
        constexpr int pieces = 500; // 10 s
        std::vector<qint16> audio(size_t(pieces) * 480);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = qint16(1 + i % 24000); // one second of numbers, round and round
        int read = 0;
        while (read < pieces) {
            // Piece k is readable once recorded, at start + 0.02 (k + 1).
            int upTo = read == 0 ? c.firstRead : read + 1;
            double at = start + 0.02 * upTo + 0.001;
            if (read == 0 && c.firstLate > 0) {
                until(at + c.firstLate);
                window.read(reinterpret_cast<const char*>(audio.data()), size_t(upTo) * 960, now(), deliver);
                read = upTo;
                continue;
            }
            for (const auto& [piece, seconds] : c.late)
                if (piece == read) {
                    at += seconds;
                    upTo = std::min(pieces, read + 1 + int(std::floor(seconds / 0.02)));
                }
            until(at);
            for (; read < upTo; ++read)
                window.read(reinterpret_cast<const char*>(audio.data() + size_t(read) * 480), 960, now(), deliver,
                            size_t(upTo - read - 1) * 960);
        }
        // Every sample of the microphone went on, once and in order.
        int expected = 0; // the next sample, counted from 0
        int lost = 0, again = 0;
        for (const QByteArray& frame : recorder.frames) {
            if (frame.count('\0') == 961)
                continue; // silence the sink padded
            const int step = (sampleOf(frame, 0) - 1 - expected % 24000 + 36000) % 24000 - 12000;
            if (step > 0)
                lost += step / 480;
            else if (step < 0)
                ++again;
            expected += step + 480;
        }
        EXPECT_EQ(lost, 0) << "frames of the microphone lost";
        EXPECT_EQ(again, 0) << "frames of the microphone sent again";
        EXPECT_EQ(expected, pieces * 480) << "the last frame holds the last audio";
    }
}

// A stream as the sound server hands it over after the program stood still: first what it kept
// of the stall (all of it, up to the 87 s it keeps, or less where it keeps less), read at once as
// the program wakes; then what is recorded from the wake on. The server's count, asked for by the
// window, says how much it recorded by when. The reads bring pieces of any length, as the server's do. Through the live window to the
// sink, each span of the source goes once and in order, where it was recorded, never older than
// the window; what the server never handed over is silence; the audio after the wake all goes on.
// Also where a busy machine reads the kept audio slowly, or the audio thread pauses just after
// its first read.
TEST_F(SinkTest, AfterAProgramStallEverySpanGoesOnceInOrderAndInItsPlace)
{
    struct Case {
        const char* name;
        double stall;
        double kept; // seconds of the stall's start the server kept
        double pace; // seconds of audio read a second while a backlog waits (0: at once)
        double pause = 0; // seconds the audio thread stands still after its first read
    };
    const Case cases[] = {
        {"11 s", 11, 87.4, 0},
        {"20 s", 20, 87.4, 0},
        {"30 s", 30, 87.4, 0},
        {"5 s, read slowly", 5, 87.4, 1.3},
        {"8 s, read slowly", 8, 87.4, 1.6},
        {"20 s, read slowly", 20, 87.4, 1.6},
        {"5 s, the audio thread pausing after its first read", 5, 87.4, 0, 0.3},
        {"30 s, the audio thread pausing after its first read", 30, 87.4, 0, 0.3},
        {"40 s, longer than the server keeps (30 s here)", 40, 30, 0},
    };
    constexpr double rate = 24000;
    constexpr double kSeamSeconds = 0.07; // the moment where a backlog gives way to live audio
    // Sample i of the source holds 1 + i / 48 (2 ms steps, 64 s before it comes round).
    const auto positionOf = [](qint16 v) { return qint64(v - 1) * 48; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = {};
        auto sink = makeSink();
        struct Sent {
            qint64 first; // the source's sample it starts with; -1 for silence
            double recordedAt;
            double at;
        };
        std::vector<Sent> sent;
        sink->onFrame = [&](const QByteArray& frame, double recordedAt) {
            const qint16 v = sampleOf(frame, 0);
            sent.push_back({frame.count('\0') == 961 ? -1 : positionOf(v), recordedAt, now()});
        };
        LiveAudioWindow window(2 * rate, 2, kKeptAudioSeconds, 2 * rate * c.kept);
        const auto deliver = [&](const char* data, size_t length, double recordedAt) {
            const void* block = data;
            AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, length / 2);
            buffer.recordedAt = recordedAt;
            sink->append(buffer);
        };
        const double t0 = now(); // when the source's first sample is recorded
        const auto recordedAt = [&](qint64 sample) { return t0 + double(sample) / rate; };
        // The server's count, which it gives when asked: what it recorded and kept by now, the last
        // of it recorded now. From the time its buffer was full until the wake it kept nothing.
        bool asked = false;
        window.wantsCount = [&] {
            asked = true;
            return true;
        };
        std::optional<qint64> keptFrom; // the first sample of the stall
        std::optional<qint64> refused; // samples it refused
        const auto answer = [&] {
            if (!asked)
                return;
            asked = false;
            qint64 samples = qint64((now() - t0) * rate);
            if (keptFrom && !refused)
                samples = std::min(samples, *keptFrom + qint64(c.kept * rate));
            else if (refused)
                samples -= *refused;
            window.counted(2 * samples, now(), now(), deliver);
        };
        const auto read = [&](qint64 from, qint64 count) {
            std::vector<qint16> samples(static_cast<size_t>(count));
            for (qint64 i = 0; i < count; ++i)
                samples[size_t(i)] = qint16(1 + (from + i) / 48);
            window.read(reinterpret_cast<const char*>(samples.data()), size_t(count) * 2, now(), deliver);
            answer();
            window.turn(now(), deliver);
            answer();
        };
        Ticks ticks(*time, *sink);
        const auto until = [&](double at) { ticks.until(at); };
        // Each 20 ms of the server's comes as two pieces of its own lengths.
        const auto readSpan = [&](qint64 from, qint64 end) {
            for (qint64 at = from; at < end;) {
                const qint64 piece = std::min(end - at, (at / 480) % 2 ? qint64(331) : qint64(149));
                read(at, piece);
                at += piece;
            }
        };
        // Live for 2 s, read as recorded.
        qint64 next = 0;
        for (; recordedAt(next) < t0 + 2; next += 480) {
            until(recordedAt(next + 480) + 0.001);
            readSpan(next, next + 480);
        }
        const double stoppedAt = now();
        const qint64 keptEnd = next + qint64(std::min(c.kept, c.stall) * rate);
        keptFrom = next;
        // The program stands still: no read, no tick.
        time->advance(c.stall);
        ticks.next = now() + 0.1;
        sink->tick(now()); // the tick goes first on waking
        const double woke = now();
        if (c.kept < c.stall)
            refused = qint64((woke - t0) * rate) / 480 * 480 - keptEnd;
        // The pieces that wait: the kept audio.
        std::vector<std::pair<qint64, qint64>> waiting;
        for (qint64 at = next; at < keptEnd; at += 480)
            waiting.emplace_back(at, std::min(keptEnd, at + 480));
        bool first = true;
        for (const auto& [from, end] : waiting) {
            if (c.pace > 0)
                until(now() + double(end - from) / rate / c.pace);
            else
                time->advance(1e-6);
            readSpan(from, end);
            if (first && c.pause > 0)
                until(now() + c.pause);
            first = false;
        }
        // From the wake on: what was recorded meanwhile at once, then as recorded. Where the
        // backlog gives way to live audio is told to a moment: that goes with the backlog.
        next = qint64((woke - t0) * rate) / 480 * 480;
        const qint64 live = next;
        std::optional<qint64> caughtUp;
        while (recordedAt(next) < woke + 4 || !caughtUp || next < *caughtUp + qint64(2 * rate)) {
            if (recordedAt(next + 480) > now() && !caughtUp)
                caughtUp = next + qint64(kSeamSeconds * rate);
            if (c.pace > 0 && recordedAt(next + 480) > now())
                until(std::max(now() + 480 / rate / c.pace, recordedAt(next + 480) + 0.001));
            else
                until(std::max(now() + 1e-6, recordedAt(next + 480) + 0.001));
            readSpan(next, next + 480);
            next += 480;
        }
        until(now() + 1);

        // In order and once: each frame of audio starts later in the source than the one before;
        // where it was recorded, and within the window when it goes. One line for each place.
        qint64 last = -1;
        size_t after = 0; // frames of audio recorded from the reads' catching up on
        // The moment where the backlog gave way to live audio went with the backlog: sooner than
        // recorded, never later.
        int seam = 0;
        const int kSeam = int(kSeamSeconds / 0.02) + 2;
        std::string faults;
        int told = 0;
        const auto fault = [&](const std::string& what, const Sent& s) {
            if (++told <= 8)
                faults += "\n  " + what + ": the source's " + std::to_string(double(s.first) / rate) + " s, stamped "
                    + std::to_string(s.recordedAt - recordedAt(s.first)) + " s off, sent at " + std::to_string(s.at - t0);
        };
        for (const Sent& s : sent) {
            if (s.first < 0)
                continue;
            const double off = s.recordedAt - recordedAt(s.first);
            if (s.first <= last)
                fault("out of order or again after " + std::to_string(double(last) / rate) + " s", s);
            else if (off > 0.03 || (off < -0.03 && (s.first >= caughtUp.value_or(live) || ++seam > kSeam)))
                fault("out of its place", s);
            else if (s.at - recordedAt(s.first) > kKeptAudioSeconds + 0.03)
                fault("older than the window", s);
            last = std::max(last, s.first);
            after += s.first >= caughtUp.value_or(live) ? 1 : 0;
        }
        EXPECT_EQ(told, 0) << told << " frames:" << faults << "\n  stopped at " << stoppedAt - t0 << " s, woke at " << woke - t0;
        // The audio from the moment the reads caught up on all went (the end of the last read may
        // wait in the sink).
        EXPECT_GE(after, size_t((next - caughtUp.value_or(live)) / 480) - 1);
    }
}

// Audio without a record time goes on whole and in order however fast it comes: 10 s handed over
// at one moment, in one buffer or cut in pieces of any length, is the same 500 frames; so is audio
// whose format changes on the way.
TEST_F(SinkTest, AudioWithoutARecordTimeGoesOnWholeHoweverItIsCut)
{
    constexpr size_t total = 240000; // 10 s
    std::vector<qint16> stream(total);
    for (size_t i = 0; i < total; ++i)
        stream[i] = qint16(1 + i % 30000);
    for (const size_t piece : {total, size_t(168), size_t(480), size_t(24000), size_t(79200)}) {
        SCOPED_TRACE(piece);
        recorder = {};
        auto sink = makeSink();
        sink->tick(now());
        time->advance(0.02);
        for (size_t at = 0; at < total; at += piece)
            appendNative(*sink, std::vector<qint16>(stream.begin() + qsizetype(at), stream.begin() + qsizetype(std::min(total, at + piece))));
        tickFor(*sink, 0.3);
        ASSERT_EQ(recorder.frames.size(), 500u);
        for (size_t f = 0; f < 500; ++f)
            for (int i = 0; i < 480; i += 479)
                ASSERT_EQ(sampleOf(recorder.frames[f], i), stream[f * 480 + size_t(i)]) << "frame " << f;
    }

    // 2 s of the frame's own format, then 8 s of 48 kHz stereo in 10 ms buffers, at one moment.
    recorder = {};
    auto sink = makeSink();
    appendNative(*sink, std::vector<qint16>(48000, 1000));
    std::vector<qint16> stereo(960, 2000);
    const void* block = stereo.data();
    for (int k = 0; k < 800; ++k)
        sink->append(AudioBuffer::interleaved(AudioFormat{SampleFormat::int16, 48000, 2, true}, &block, 480));
    EXPECT_NEAR(double(recorder.frames.size()), 500, 1);
    EXPECT_GE(std::count_if(recorder.frames.begin(), recorder.frames.end(), [](const QByteArray& f) { return sampleOf(f, 240) == 2000; }), 398);
}

// What a stall cost is said as it was: whose stall it was (the program's, or the sound server's
// while the program ran on), how much audio was dropped as too old, and how much never came.
TEST_F(SinkTest, TheLogSaysWhatAStallCostAndWhoseStallItWas)
{
    const struct {
        AudioDropped dropped;
        const char* line;
    } cases[] = {
        {{20, 0, true}, "your audio: dropped 20.0 s recorded while the program stalled, older than the 10 s a live call takes"},
        {{20, 0, false}, "your audio: dropped 20.0 s that the sound server handed over late (it stood still), older than the 10 s a live call takes"},
        {{10, 20, true}, "your audio: dropped 10.0 s recorded while the program stalled, older than the 10 s a live call takes; "
                         "20.0 s recorded while the program stalled never reached it: the sound server keeps no more"},
        {{0, 3, false}, "your audio: 3.0 s never came from the sound server: it recorded nothing meanwhile"},
    };
    for (const auto& c : cases) {
        lumaret::testing::RecordingSystemLog lines;
        SystemLog* const previous = SystemLog::setShared(&lines);
        makeSink()->droppedStale(c.dropped);
        SystemLog::setShared(previous);
        ASSERT_EQ(lines.lines().size(), 1);
        EXPECT_TRUE(lines.lines().front().endsWith(QString::fromUtf8(c.line))) << lines.lines().front().toStdString();
    }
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
