// The microphone level meter over the fake sound server: the level of synthetic buffers, one
// stream and one subscription while running, restarts on a new default source or an ended
// stream, and levels still in flight when it stops.

#include "audio/MicCapture.h"
#include "onboarding/MicLevel.h"
#include "support/FakeAudioSystem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// The amplitude is 10^(dbfs/20) of full scale: -35 gives 0.0178 x 32767, so samples of -583 and
// 583, and 0 gives 32767, the largest value that fits. A dbfs above 0 would not fit in 16 bits.
std::vector<qint16> tone(double dbfs, size_t frames = 1024)
{
    // A square wave: its rms is its amplitude.
    const double amplitude = std::pow(10.0, dbfs / 20) * 32767;
    std::vector<qint16> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = qint16(std::lround(i % 2 ? amplitude : -amplitude));
    return samples;
}

class MeterTest : public ::testing::Test {
protected:
    MeterTest()
    {
        audio.info.defaultSourceName = QStringLiteral("mic");
        audio.sourceList = {fakeSource(1, QStringLiteral("mic")), fakeSource(2, QStringLiteral("headset"), 2)};
        // The authorization check is one function shared by the whole process. The old one is kept
        // and put back by the destructor, because the replacement captures this fixture and must
        // not outlive it.
        saved_ = MicCapture::authorizationStatus();
        // The member is read at each call, so a test can change the authorization between two
        // starts.
        MicCapture::authorizationStatus() = [this] { return authorization; };
    }
    ~MeterTest() override { MicCapture::authorizationStatus() = saved_; }

    // A delivered event may post another one, which a single pass could leave waiting; the further
    // passes deliver such follow-ups.
    static void turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Expects exactly one open stream and needs at least one, as it returns the first. An ended or
    // stopped stream does not count, so after a restart this is the new stream.
    FakeAudioSystem::Stream& only()
    {
        const auto open = audio.openStreams();
        EXPECT_EQ(open.size(), 1u);
        return *open.front();
    }

    FakeAudioSystem audio;
    MicCapture::Authorization authorization = MicCapture::Authorization::authorized;

private:
    std::function<MicCapture::Authorization()> saved_;
};

TEST(MeterLevel, MapsLoudnessOfTheFirstChannel)
{
    // Silence has no finite value in decibels and must still give exactly 0. The scale is clamped
    // at both ends: -60 dB is already 0, and a full sine, with an rms of 0.707 or about -3 dB, is
    // already 1.
    EXPECT_EQ(MicLevel::levelFor(0), 0.0);
    EXPECT_NEAR(MicLevel::levelFor(std::pow(10.0, -35.0 / 20)), 0.5, 1e-9);
    EXPECT_EQ(MicLevel::levelFor(1), 1.0);
    EXPECT_EQ(MicLevel::levelFor(1 / std::sqrt(2.0)), 1.0) << "a full sine";
    EXPECT_EQ(MicLevel::levelFor(std::pow(10.0, -60.0 / 20)), 0.0);

    // Stereo, loud on the second channel only: the first decides.
    std::vector<qint16> stereo(2048);
    // The samples alternate between the channels, so the odd positions are the second one: 2048
    // samples make 1024 frames.
    for (size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] = 30000;
    const void* block = stereo.data();
    const AudioFormat format{SampleFormat::int16, 48000, 2, true};
    EXPECT_EQ(MicLevel::levelOf(AudioBuffer::interleaved(format, &block, 1024)), std::optional<double>(0.0));

    // Planar float: the first block only.
    std::vector<float> left(512, 1.0f), right(512, 0.0f);
    const void* blocks[] = {left.data(), right.data()};
    const AudioBuffer planar{{SampleFormat::float32, 48000, 2, false}, 512, blocks};
    EXPECT_EQ(MicLevel::levelOf(planar), std::optional<double>(1.0));

    // A buffer without frames gives no level, which is not the same as the 0.0 of a silent one.
    EXPECT_FALSE(MicLevel::levelOf(AudioBuffer::interleaved(format, &block, 0)));
}

TEST_F(MeterTest, PublishesEachBufferOnTheMainThread)
{
    MicLevel mic;
    mic.start();
    ASSERT_TRUE(mic.running());
    FakeAudioSystem::feed(only(), tone(-35));
    // Feeding only queues the level. It changes once the event loop runs, hence a turn() before
    // each further check.
    EXPECT_EQ(mic.level(), 0.0) << "handed to the main thread";
    turn();
    EXPECT_NEAR(mic.level(), 0.5, 0.01);
    FakeAudioSystem::feed(only(), tone(0));
    turn();
    EXPECT_EQ(mic.level(), 1.0);
    // The level follows each buffer directly: from 1.0 it drops to 0 with one silent buffer,
    // without fading.
    FakeAudioSystem::feed(only(), std::vector<qint16>(1024, 0));
    turn();
    EXPECT_EQ(mic.level(), 0.0);
}

TEST_F(MeterTest, StartsOnceAndOnlyWhenAuthorised)
{
    MicLevel mic;
    authorization = MicCapture::Authorization::notDetermined;
    mic.start();
    EXPECT_FALSE(mic.running());
    EXPECT_TRUE(audio.streams.empty());
    EXPECT_EQ(audio.subscriberCount(), 0u);

    authorization = MicCapture::Authorization::authorized;
    mic.start();
    // Starting a running meter changes nothing; a second stream or subscription would show in the
    // counts.
    mic.start();
    EXPECT_EQ(audio.streams.size(), 1u);
    EXPECT_EQ(audio.subscriberCount(), 1u);
    EXPECT_EQ(only().request.source, "mic");
    EXPECT_TRUE(only().request.inputOnly) << "moved onto a sink's monitor, the stream ends";
}

TEST_F(MeterTest, WithoutADefaultSourceOrAStreamItStaysAtRest)
{
    MicLevel mic;
    audio.info.defaultSourceName.clear();
    mic.start();
    EXPECT_FALSE(mic.running());
    // A sink's monitor is no microphone: the meter would show what the computer plays.
    audio.info.defaultSourceName = QStringLiteral("mic");
    audio.sourceList[0].monitorOfSink = 3;
    mic.start();
    EXPECT_FALSE(mic.running());
    EXPECT_TRUE(audio.streams.empty());

    audio.sourceList[0].monitorOfSink.reset();
    // One recording is refused. The start returns before the answer arrives, so only after turn()
    // is the meter at rest with its subscription released.
    audio.failRecords = 1;
    mic.start(); // the refusal comes once the server answers
    turn();
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(audio.subscriberCount(), 0u);
    mic.start();
    EXPECT_TRUE(mic.running()) << "a later start tries again";
}

TEST_F(MeterTest, StopReturnsToZeroAndDropsLevelsStillInFlight)
{
    MicLevel mic;
    mic.start();
    FakeAudioSystem::feed(only(), tone(0));
    turn();
    ASSERT_EQ(mic.level(), 1.0);

    FakeAudioSystem::feed(only(), tone(0)); // queued, not yet delivered
    mic.stop();
    EXPECT_EQ(mic.level(), 0.0);
    turn();
    EXPECT_EQ(mic.level(), 0.0) << "a stopped meter shows no stale level";
    EXPECT_EQ(audio.subscriberCount(), 0u);

    // A level from the old stream lands after a new start: dropped as well.
    mic.start();
    auto first = audio.openStreams().front();
    // The level is queued by the first run and delivered during the second. Asking only whether
    // the meter runs would let it through, so a level has to belong to the current run.
    FakeAudioSystem::feed(*first, tone(0));
    mic.stop();
    mic.start();
    turn();
    EXPECT_EQ(mic.level(), 0.0);
}

TEST_F(MeterTest, ANewDefaultSourceOrAnEndedStreamRestartsIt)
{
    MicLevel mic;
    mic.start();
    audio.info.defaultSourceName = QStringLiteral("headset");
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    turn();
    EXPECT_EQ(only().request.source, "headset");
    EXPECT_EQ(audio.subscriberCount(), 1u);

    FakeAudioSystem::end(only());
    turn();
    EXPECT_TRUE(mic.running());
    // Three streams were opened in all: for mic, for headset, and the one that replaced the ended
    // stream. Only the last is open, and the restarts added no subscription.
    EXPECT_EQ(audio.streams.size(), 3u);
    EXPECT_EQ(audio.openStreams().size(), 1u);
    EXPECT_EQ(audio.subscriberCount(), 1u);

    // Another change that leaves the default source alone changes nothing.
    audio.send(AudioFacility::server, AudioChangeKind::changed);
    turn();
    EXPECT_EQ(audio.streams.size(), 3u);
}

TEST_F(MeterTest, GoingAwayStopsIt)
{
    auto mic = std::make_unique<MicLevel>();
    mic->start();
    // A level is still queued when the meter is destroyed. The following turn() must not deliver
    // it to an object that is gone.
    FakeAudioSystem::feed(only(), tone(0));
    mic.reset();
    turn();
    EXPECT_TRUE(audio.openStreams().empty());
    EXPECT_EQ(audio.subscriberCount(), 0u);
}

} // namespace
