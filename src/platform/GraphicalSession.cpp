#include "platform/GraphicalSession.h"

#include <QtGlobal>

#include <cstring>

namespace lumaret {

bool GraphicalSession::reachable(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    // The one place the program reads these: the toolkit itself finds its display through them.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

} // namespace lumaret
