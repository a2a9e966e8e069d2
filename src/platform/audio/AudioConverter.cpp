/*
 * Turns captured buffers into 16-bit mono in up to three steps: samples become floats around -1 to
 * 1, the channels are averaged into mono_, and the Speex resampler changes the rate. make() checks
 * the formats and creates a resampler only when the rounded rates differ, so a null resampler_
 * means equal rates to convert(). The scratch vectors and the resampler's state live across calls,
 * so one converter serves one stream, with its buffers passed in order.
 */
#include "platform/audio/AudioConverter.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumaret {

namespace {
constexpr int kMaxChannels = 32;

// The index counts samples, not bytes or frames. Integers are divided by their full negative
// range, so int16 -32768 gives -1.0 and 16384 gives 0.5; floats pass unchanged and may exceed that
// range.
float sampleAt(const void* block, SampleFormat format, size_t index)
{
    switch (format) {
    case SampleFormat::int16:
        return float(static_cast<const qint16*>(block)[index]) * (1.0f / 32768.0f);
    case SampleFormat::int32:
        // Scaled in double, which holds every 32-bit integer exactly, so precision is lost only
        // once, in the final step to float.
        return float(double(static_cast<const qint32*>(block)[index]) * (1.0 / 2147483648.0));
    case SampleFormat::float32:
        return static_cast<const float*>(block)[index];
    }
    return 0;
}

qint16 toInt16(float value)
{
    const float scaled = std::nearbyint(value * 32768.0f);
    // Written as a negation because every comparison with NaN is false.
    if (!(scaled > -32768.0f))
        return -32768; // also NaN
    if (scaled > 32767.0f)
        return 32767;
    return qint16(scaled);
}
} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input, const AudioFormat& output)
{
    // The negated test also turns away a NaN rate.
    if (!(input.sampleRate > 0) || input.channels < 1 || input.channels > kMaxChannels)
        return nullptr;
    if (!(output.sampleRate > 0) || output.channels != 1 || output.sampleFormat != SampleFormat::int16)
        return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(input, output));
    const auto inRate = spx_uint32_t(std::lround(input.sampleRate));
    const auto outRate = spx_uint32_t(std::lround(output.sampleRate));
    // A positive rate below 0.5 passes the checks above but rounds to 0.
    if (inRate == 0 || outRate == 0)
        return nullptr;
    if (inRate != outRate) {
        int error = 0;
        // One channel is enough, as the mixing comes before the resampling.
        converter->resampler_ = speex_resampler_init(1, inRate, outRate, SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
        if (!converter->resampler_ || error != RESAMPLER_ERR_SUCCESS)
            return nullptr;
        // Start without the filter's lead-in delay of silence.
        speex_resampler_skip_zeros(converter->resampler_);
    }
    converter->mono_.reserve(4096);
    converter->resampled_.reserve(4096);
    return converter;
}

AudioConverter::AudioConverter(const AudioFormat& input, const AudioFormat& output)
    : input_(input)
    , output_(output)
{
}

AudioConverter::~AudioConverter()
{
    if (resampler_)
        speex_resampler_destroy(resampler_);
}

bool AudioConverter::convert(const AudioBuffer& buffer, qint16* out, size_t capacity, size_t& produced)
{
    produced = 0;
    const size_t frames = buffer.frameLength;
    // An empty buffer succeeds before its blocks or format are looked at.
    if (frames == 0)
        return true;
    if (!buffer.blocks || !(buffer.format == input_))
        return false;
    const int channels = input_.channels;

    // The common path: already 16-bit mono at the output rate.
    if (!resampler_ && channels == 1 && input_.sampleFormat == SampleFormat::int16) {
        produced = std::min(frames, capacity);
        std::memcpy(out, buffer.blocks[0], produced * sizeof(qint16));
        return true;
    }

    // Mix every channel into one, keeping the level of a signal present on all of them.
    mono_.resize(frames);
    const float scale = 1.0f / float(channels);
    // With a single channel, planar and interleaved data have the same layout. In stereo, frame 3
    // of the second channel is sample 3 * 2 + 1 = 7.
    if (input_.interleaved || channels == 1) {
        const void* block = buffer.blocks[0];
        for (size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += sampleAt(block, input_.sampleFormat, f * size_t(channels) + size_t(c));
            mono_[f] = sum * scale;
        }
    } else {
        // resize() keeps values left from the previous buffer, and this branch adds onto what is
        // there.
        std::fill(mono_.begin(), mono_.end(), 0.0f);
        for (int c = 0; c < channels; ++c) {
            const void* block = buffer.blocks[c];
            if (!block)
                return false;
            for (size_t f = 0; f < frames; ++f)
                mono_[f] += sampleAt(block, input_.sampleFormat, f);
        }
        for (float& v : mono_)
            v *= scale;
    }

    // Equal rates, but the samples needed mixing or a change of type.
    if (!resampler_) {
        produced = std::min(frames, capacity);
        for (size_t i = 0; i < produced; ++i)
            out[i] = toInt16(mono_[i]);
        return true;
    }

    resampled_.resize(capacity);
    size_t consumed = 0;
    // Each length goes in as what is available and comes back as what was used or written, so both
    // positions advance by the returned values. Input left when the capacity is reached is not
    // kept, so size the output for the whole buffer: 480 frames from 48000 to 24000 Hz need about
    // 240 samples.
    while (consumed < frames && produced < capacity) {
        spx_uint32_t inLength = spx_uint32_t(frames - consumed);
        spx_uint32_t outLength = spx_uint32_t(capacity - produced);
        const int error = speex_resampler_process_float(resampler_, 0, mono_.data() + consumed, &inLength,
                                                        resampled_.data() + produced, &outLength);
        // Nothing has been written to out yet, so a caller must ignore produced after a false
        // return.
        if (error != RESAMPLER_ERR_SUCCESS)
            return false;
        // Without progress on either side the loop would never end.
        if (inLength == 0 && outLength == 0)
            break;
        consumed += inLength;
        produced += outLength;
    }
    for (size_t i = 0; i < produced; ++i)
        out[i] = toInt16(resampled_[i]);
    return true;
}

} // namespace lumaret
