// The frame sink's cost per 20 ms of audio: the native format (24 kHz mono 16-bit, copied
// straight through) and 48 kHz stereo float (downmixed and resampled).

#include "audio/AudioFrameSink.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace lumaret;

// Times AudioFrameSink::append on one prebuilt block of a sine tone, in two input formats.
// Samples, sink and callback are set up before the timed loop, so it measures append and any
// onFrame calls made within it; one sink serves all iterations of a run.
static void BM_SinkNative20ms(benchmark::State& state)
{
    AudioFrameSink sink(AudioChannel::customer, QStringLiteral("stall"), QStringLiteral("waiting"), 15);
    size_t frames = 0;
    sink.onFrame = [&](const QByteArray&, double) { ++frames; };
    std::vector<qint16> samples(480);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(10000 * std::sin(double(i) * 0.1));
    const void* block = samples.data();
    const AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, samples.size());
    for (auto _ : state)
        sink.append(buffer);
    benchmark::DoNotOptimize(frames);
    // One item is one 20 ms block, so 50 items per second would be real time.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkNative20ms);

static void BM_SinkFloatStereo48k20ms(benchmark::State& state)
{
    AudioFrameSink sink(AudioChannel::customer, QStringLiteral("stall"), QStringLiteral("waiting"), 15);
    size_t frames = 0;
    sink.onFrame = [&](const QByteArray&, double) { ++frames; };
    std::vector<float> samples(960 * 2);
    // Both channels get the same value; 0.05 rad a sample at 48 kHz is the native benchmark's
    // tone, about 382 Hz.
    for (size_t i = 0; i < 960; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.3f * float(std::sin(double(i) * 0.05));
    const void* block = samples.data();
    // The length counts frames: 960, not the 1920 floats.
    const AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat{SampleFormat::float32, 48000, 2, true}, &block, 960);
    for (auto _ : state)
        sink.append(buffer);
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkFloatStereo48k20ms);
