#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace lumaret {

// The program's one connection to the sound server: a pa_threaded_mainloop (the audio thread)
// and a context on it, connected on first use and again after the server went away. The
// server address comes from the usual PULSE_SERVER / client.conf lookup; the server is never
// spawned by us. While someone listens for events, a lost connection is re-made on the audio
// thread by itself (0.5 s back-off doubling to 5 s), and the listener hears one server change
// once it is back, since every event in between was missed.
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

    // Whether a lost connection is re-made without waiting for the next read: true while there
    // are listeners for events. Any thread; no lock needed.
    void keepConnected(bool keep) { keepConnected_ = keep; }

private:
    void disconnectLocked();
    // Starts connecting a new context (lock held); its state callback carries on from there.
    void startConnectLocked();
    void scheduleRetryLocked();
    void cancelRetryLocked();
    static void stateChanged(pa_context* context, void* self);
    static void subscribed(pa_context* context, int success, void* self);
    static void retryDue(::pa_mainloop_api* api, ::pa_time_event* event, const ::timeval* tv, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    // The context is ready and subscribed to events.
    bool ready_ = false;
    // Events were missed since the last ready connection: tell the listeners once it is back.
    bool missedEvents_ = false;
    pa_time_event* retry_ = nullptr;
    int retryDelayMs_ = 500;
    std::atomic<bool> keepConnected_ = false;
};

} // namespace lumaret
