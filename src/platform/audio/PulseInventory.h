#pragma once

#include "platform/audio/AudioInventory.h"

namespace lumaret {

class AudioSystem;

// The processes that play or record, from the sound server's sink inputs and source outputs,
// grouped by application.process.id. A process's object id is its process id.
class PulseInventory final : public AudioInventory {
public:
    // Reads through `system`, or the installed AudioSystem when null.
    explicit PulseInventory(AudioSystem* system = nullptr);
    // Throws AudioServerError when the server cannot be read.
    std::vector<AudioStreamProcess> processes() override;
    std::vector<RunningApp> runningApps() override;

    static PulseInventory& instance();

private:
    AudioSystem& system() const;
    AudioSystem* system_;
};

} // namespace lumaret
