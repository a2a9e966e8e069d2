#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseServerState.h"

#include <map>
#include <mutex>

namespace lumaret {

// The sound server through libpulse (PulseAudio, or PipeWire's pulse server). Connects at
// construction and stays connected; reads give what the audio thread last learnt, without
// waiting on the server.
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
    void dispatch(const AudioChange& change);
    // Before the context: its audio thread reaches the state until the context is gone.
    PulseServerState state_;
    PulseContext context_;
    std::recursive_mutex subscribersLock_;
    std::map<quint64, std::function<void(const AudioChange&)>> subscribers_;
    quint64 nextSubscriber_ = 1;
};

} // namespace lumaret
