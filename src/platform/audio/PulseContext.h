#pragma once

#include <QString>

#include <functional>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace lumaret {

// The program's one connection to the sound server: a pa_threaded_mainloop (the audio thread)
// and a context on it, connected on first use and again after the server went away. The
// server address comes from the usual PULSE_SERVER / client.conf lookup; the server is never
// spawned by us.
class PulseContext {
public:
    PulseContext();
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Holds the mainloop lock for its lifetime; does nothing on the audio thread itself,
    // where the lock is already held.
    class Lock {
    public:
        explicit Lock(PulseContext& context);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
        bool locked_ = false;
    };

    // The connected context; the caller holds the lock. Throws AudioServerError when the
    // server cannot be reached.
    pa_context* connected();
    // Waits (lock held, not on the audio thread) until the operation is done; unrefs it.
    void wait(pa_operation* operation);
    // Wakes wait() and other waiters; for callbacks on the audio thread.
    void signal();
    void waitForSignal();
    bool inAudioThread() const;
    // The last error number of the context, and its text.
    int lastError() const;
    static QString errorText(int status);

    // Called on the audio thread for every subscription event (facility/kind bits of
    // pa_subscription_event_type, and the object index). Set once, before the first connection.
    std::function<void(int type, quint32 index)> onEvent;

private:
    void disconnectLocked();
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace lumaret
