#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/audio/PulseContext.h"

#include <map>
#include <mutex>

namespace lumaret {

// The sound server through libpulse (PulseAudio, or PipeWire's pulse server). Reads block the
// caller briefly; never call them on the audio thread.
class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;

    AudioServerInfo serverInfo() override;
    std::vector<AudioSinkInfo> sinks() override;
    std::vector<AudioSourceInfo> sources() override;
    std::vector<AudioStreamInfo> sinkInputs() override;
    std::vector<AudioStreamInfo> sourceOutputs() override;
    quint64 subscribe(std::function<void(const AudioChange&)> onChange) override;
    void unsubscribe(quint64 id) override;
    std::unique_ptr<AudioRecordStream> record(AudioRecordRequest request) override;

    // The program's one instance, for the entry point to install.
    static PulseAudioSystem& instance();

private:
    void dispatch(int type, quint32 index);
    PulseContext context_;
    std::recursive_mutex subscribersLock_;
    std::map<quint64, std::function<void(const AudioChange&)>> subscribers_;
    quint64 nextSubscriber_ = 1;
};

} // namespace lumaret
