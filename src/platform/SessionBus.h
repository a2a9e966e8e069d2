#pragma once

#include <functional>

// GLib's type, declared as GLib declares it, so that callers need not include GIO.
typedef struct _GCancellable GCancellable;

namespace lumaret {

// The session bus connection that GLib shares among its users in this program (the keyring,
// the calendar server). GLib ends the program with SIGTERM when that bus goes away; the program
// keeps running instead, and those users' calls fail as failed calls.
class SessionBus {
public:
    // Turns GLib's exit-on-close off for the shared connection and calls `lost` on the main
    // thread when the bus goes away. Once, at launch, on the main thread, before anything else
    // reaches the bus: the connection then belongs to the main thread's event loop.
    static void watch(std::function<void()> lost);

    enum class Presence {
        // A program owns the name, or the bus starts one when the name is called.
        present,
        // Nobody owns it and the bus knows no program to start for it: the service is not installed.
        absent,
        // The bus could not be asked.
        unknown,
    };
    // Whether a service answers to `name` on the session bus. Blocks on the bus: call it off the
    // main thread; `cancel` (may be null) ends the wait with `unknown`.
    static Presence presence(const char* name, GCancellable* cancel);
};

} // namespace lumaret
