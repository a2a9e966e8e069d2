#pragma once

#include <functional>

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
};

} // namespace lumaret
