#pragma once

#include "platform/audio/AudioBuffer.h"

#include <memory>
#include <vector>

struct SpeexResamplerState_;

namespace lumaret {

// Converts captured PCM of one input format to signed 16-bit mono at another rate: every
// input channel is mixed into the one output channel, then the audio is resampled. The
// resampler keeps its state from buffer to buffer, so consecutive buffers join seamlessly.
class AudioConverter {
public:
    // Nothing when the formats cannot be converted (no positive rate, no channel, an output
    // that is not 16-bit mono).
    static std::unique_ptr<AudioConverter> make(const AudioFormat& input, const AudioFormat& output);
    ~AudioConverter();

    const AudioFormat& inputFormat() const { return input_; }
    // Appends the converted samples of `buffer` (which must be in the input format) to `out`,
    // writing at most `capacity` samples. False when the conversion failed.
    bool convert(const AudioBuffer& buffer, qint16* out, size_t capacity, size_t& produced);

private:
    AudioConverter(const AudioFormat& input, const AudioFormat& output);
    AudioFormat input_;
    AudioFormat output_;
    SpeexResamplerState_* resampler_ = nullptr;
    std::vector<float> mono_;
    std::vector<float> resampled_;
};

} // namespace lumaret
