#include "platform/GraphicalSession.h"

#include <QtGlobal>

namespace lumaret {

bool GraphicalSession::reachable()
{
    // The one place the program reads these: the toolkit itself finds its display through them.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

} // namespace lumaret
