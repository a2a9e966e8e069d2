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
// spawned by us. While kept connected, a lost connection is re-made on the audio thread by
// itself (0.5 s back-off doubling to 5 s); onReady says when each connection is up.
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

    // The connected context; the caller holds the lock. Waits for a connection under way, so
    // never on the main thread. Throws AudioServerError when the server cannot be reached.
    pa_context* connected();
    // The context when it is connected and ready now, else null; never waits. Lock held.
    pa_context* ready() const;
    // Starts connecting when there is no connection nor one under way; never waits.
    void connectSoon();
    // Wakes waitForSignal(); for callbacks on the audio thread.
    void signal();
    void waitForSignal();
    bool inAudioThread() const;
    // The audio thread's mainloop, for timers of its own; lock held.
    pa_mainloop_api* api() const;
    // The last error number of the context, and its text.
    int lastError() const;
    static QString errorText(int status);

    // On the audio thread, set once before the first connection: every subscription event
    // (facility/kind bits of pa_subscription_event_type, and the object index); each connection
    // once it is ready and subscribed; and a connection that failed or ended, with its error.
    std::function<void(pa_context* context, int type, quint32 index)> onEvent;
    std::function<void(pa_context* context)> onReady;
    std::function<void(int status)> onLost;

    // Whether a lost connection is re-made without waiting for the next read. Any thread; no
    // lock needed.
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
    pa_time_event* retry_ = nullptr;
    int retryDelayMs_ = 500;
    std::atomic<bool> keepConnected_ = false;
};

} // namespace lumaret
