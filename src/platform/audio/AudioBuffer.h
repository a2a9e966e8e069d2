#pragma once

#include <QtGlobal>

#include <cstddef>

namespace lumaret {

enum class SampleFormat { int16, int32, float32 };

// The layout of captured PCM: sample type, rate, channel count and whether the channels are
// interleaved in one block or lie in one block each.
struct AudioFormat {
    SampleFormat sampleFormat = SampleFormat::int16;
    double sampleRate = 0;
    int channels = 0;
    bool interleaved = true;

    bool operator==(const AudioFormat&) const = default;
    size_t bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }
    // The format of the audio frame: signed 16-bit, 24 000 Hz, mono.
    static AudioFormat frameFormat() { return {SampleFormat::int16, 24000.0, 1, true}; }
};

// One captured buffer, without ownership: it points into memory that is valid only during the
// call that hands it over. Interleaved audio has one block; planar audio one block per channel.
struct AudioBuffer {
    AudioFormat format;
    size_t frameLength = 0;
    const void* const* blocks = nullptr;
    // When the first frame was recorded, in Clock::uptime seconds; 0 when not known, taken as
    // just before it was handed over.
    double recordedAt = 0;

    // A view of one interleaved block.
    static AudioBuffer interleaved(const AudioFormat& format, const void* const* block, size_t frames)
    {
        return {format, frames, block, 0};
    }
};

} // namespace lumaret
