#pragma once

#include <functional>

namespace lumaret {

// The toolkit ends the process with exit() when its display goes away (the X server or the
// Wayland compositor ended, as at the end of a session), from inside the event loop. Every object
// of the launch is still alive then, and its threads still run, so the static objects that exit()
// destroys are pulled from under them and the process crashes on its way out. While armed, such
// an exit runs `last` (the flushes and the last log line) and ends the process at once with the
// status it was given, destroying nothing. Arming again (as late as possible, once the launch has
// made its shared objects) replaces `last`. Main thread only.
class SuddenExit {
public:
    static void arm(std::function<void(int status)> last);
    // Before the program's own way out: an exit after this is the ordinary one.
    static void disarm();
};

} // namespace lumaret
