#pragma once

namespace lumaret {

// Whether a display can be reached at all, checked before the application object is made, so a
// machine without one gets a plain message instead of the toolkit's abort.
class GraphicalSession {
public:
    // A display (X11 or Wayland) is named, or a platform plugin is chosen explicitly (by
    // QT_QPA_PLATFORM or the toolkit's own -platform argument).
    static bool reachable(int argc, char** argv);
    static constexpr const char* kMissingMessage =
        "Veltrana Norvane needs a graphical desktop session (no display found).";
};

} // namespace lumaret
