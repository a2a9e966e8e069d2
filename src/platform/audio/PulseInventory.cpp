/*
 * Groups the audio system's playback and recording streams into processes, and reduces those to
 * the apps with a bundle id. The first stream met for a process supplies its names, playback
 * before recording; later ones only add running flags. Nothing is kept between calls, so each one
 * reads the streams anew.
 */
#include "platform/audio/PulseInventory.h"

#include "platform/audio/AudioSystem.h"

#include <map>

namespace lumaret {

PulseInventory::PulseInventory(AudioSystem* system)
    : system_(system)
{
}

PulseInventory& PulseInventory::instance()
{
    static PulseInventory inventory;
    return inventory;
}

AudioSystem& PulseInventory::system() const
{
    return system_ ? *system_ : AudioSystem::shared();
}

std::vector<AudioStreamProcess> PulseInventory::processes()
{
    const std::vector<AudioStreamInfo> playing = system().sinkInputs();
    const std::vector<AudioStreamInfo> recording = system().sourceOutputs();
    std::vector<AudioStreamProcess> result;
    std::map<qint32, size_t> byPid;
    auto add = [&](const AudioStreamInfo& stream, bool output) {
        // Streams without a process (loopbacks and other server modules) belong to no app.
        if (stream.pid <= 0)
            return;
        // The map keeps a position rather than a reference, because push_back may move the
        // elements of result. A process 40 that plays and has a corked recording stream gives one
        // entry, with isRunningOutput set and isRunningInput untouched.
        auto [it, inserted] = byPid.emplace(stream.pid, result.size());
        if (inserted) {
            AudioStreamProcess p;
            p.objectId = quint32(stream.pid);
            p.pid = stream.pid;
            p.bundleId = stream.bundleId;
            p.binary = stream.binary;
            p.appName = stream.applicationName.isEmpty() ? stream.binary : stream.applicationName;
            result.push_back(p);
        }
        AudioStreamProcess& p = result[it->second];
        if (!stream.corked)
            (output ? p.isRunningOutput : p.isRunningInput) = true;
    };
    for (const AudioStreamInfo& s : playing)
        add(s, true);
    for (const AudioStreamInfo& s : recording)
        add(s, false);
    return result;
}

std::vector<RunningApp> PulseInventory::runningApps()
{
    std::vector<RunningApp> apps;
    for (const AudioStreamProcess& p : processes()) {
        if (p.bundleId.isEmpty())
            continue;
        apps.push_back({p.bundleId, p.pid, p.appName, true});
    }
    return apps;
}

} // namespace lumaret
