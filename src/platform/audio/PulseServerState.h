#pragma once

#include "platform/audio/AudioSystem.h"

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>

struct pa_context;
struct pa_sample_spec;
struct pa_server_info;
struct pa_source_info;

namespace lumaret {

// What the audio thread last learnt of the sound server: its defaults and its sinks, sources,
// sink inputs and source outputs, read whole at each connection and kept current by the
// server's change events. Any thread reads it without waiting on the server, so a server that
// stands still holds up no reader: it reads what the server last said.
class PulseServerState {
public:
    PulseServerState();

    // On the audio thread, once a change is in the state, in the order the server told them;
    // after each whole reading, one server change (whatever changed meanwhile is unknown).
    std::function<void(const AudioChange&)> onChange;

    // On the audio thread, mainloop lock held.
    void connected(pa_context* context);
    void lost(int status);
    void event(pa_context* context, int type, quint32 index);

    // Any thread. Throw AudioServerError while nothing is known: with the error that ended the
    // connection, or a time-out while the server has not answered yet.
    AudioServerInfo serverInfo() const;
    std::vector<AudioSinkInfo> sinks() const;
    std::vector<AudioSourceInfo> sources() const;
    std::vector<AudioStreamInfo> sinkInputs() const;
    std::vector<AudioStreamInfo> sourceOutputs() const;

    // The server's sample format as ours; nothing for formats the program does not read.
    static std::optional<AudioFormat> formatOf(const pa_sample_spec& spec);
    // A source as the server tells of it.
    static AudioSourceInfo sourceOf(const pa_source_info& info);

private:
    struct Lists {
        AudioServerInfo server;
        std::map<quint32, AudioSinkInfo> sinks;
        std::map<quint32, AudioSourceInfo> sources;
        std::map<quint32, AudioStreamInfo> sinkInputs;
        std::map<quint32, AudioStreamInfo> sourceOutputs;
    };
    // A change told by the server, passed on once what it changed is read.
    struct Pending {
        PulseServerState* state;
        AudioChange change;
        bool read = false;
    };
    template <class Item>
    std::vector<Item> read(std::map<quint32, Item> Lists::*list) const;
    void check() const;

    void readAll();
    void readDone();
    void readObject(Pending& pending);
    void objectRead(Pending& pending, bool failed);
    void passOn();

    template <class Info>
    static void listed(pa_context* context, const Info* info, int eol, void* data);
    template <class Info>
    static void objectListed(pa_context* context, const Info* info, int eol, void* data);
    static void serverListed(pa_context* context, const pa_server_info* info, void* data);
    static void serverRead(pa_context* context, const pa_server_info* info, void* data);

    // Guarded by mutex_; what readers see.
    mutable std::mutex mutex_;
    Lists known_;
    bool valid_ = false;
    int status_;

    // Audio thread only.
    pa_context* context_ = nullptr;
    std::optional<Lists> reading_; // a whole reading under way
    int readsLeft_ = 0;
    bool readFailed_ = false;
    bool readAgain_ = false;
    std::list<Pending> pending_;
    // Changes asked about on a connection that is gone: libpulse drops their answers, but
    // they stay allocated in case one comes.
    std::list<Pending> stale_;
};

} // namespace lumaret
