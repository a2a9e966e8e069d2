#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace lumaret {

// The program's view of which processes play or record audio, as the sound server reports it.
// One entry per process that has streams: its playing streams (sink inputs) and recording
// streams (source outputs) taken together. The program's own streams are never listed.
struct AudioStreamProcess {
    quint32 objectId = 0;    // stable for the process while it has streams (its process id on PulseAudio)
    qint32 pid = 0;
    QString bundleId;        // the identity of the mapping table ("us.zoom.xos", "linux.<binary>")
    QString binary;          // application.process.binary
    QString appName;         // the stream's application name, else the binary
    bool isRunningOutput = false; // a sink input exists and is not corked
    bool isRunningInput = false;  // a source output exists and is not corked
    bool operator==(const AudioStreamProcess&) const = default;
};

// An app the user runs, as far as the program can know one on this system (a process that
// has audio streams, named as above).
struct RunningApp {
    QString bundleId;
    qint32 pid = 0;
    QString name;
    bool isRegularApp = true;
    bool operator==(const RunningApp&) const = default;
};

// The identity of a stream's process: the binary first (Electron apps all call themselves
// "Chromium"), then application.id / application.name; unknown binaries "linux." + binary.
QString bundleIdForStream(const QString& binary, const QString& applicationId, const QString& applicationName);

class AudioInventory {
public:
    virtual ~AudioInventory() = default;
    // Throws AudioServerError (platform/audio/AudioSystem.h) when the server cannot be read.
    // The program installs PulseInventory (platform/audio/PulseInventory.h) at launch.
    virtual std::vector<AudioStreamProcess> processes() = 0;
    virtual std::vector<RunningApp> runningApps() = 0;

    static AudioInventory& shared();
    static AudioInventory* setShared(AudioInventory* inventory);
};

} // namespace lumaret
