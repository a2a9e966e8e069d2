#include "platform/SuddenExit.h"

#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

namespace lumaret {

namespace {

std::function<void(int)>& armed()
{
    // Never destroyed: it must outlive the exit handlers that read it.
    static auto* last = new std::function<void(int)>;
    return *last;
}

extern "C" void onExit(int status, void*)
{
    std::function<void(int)> last = std::move(armed());
    armed() = nullptr;
    if (!last)
        return;
    last(status);
    ::_exit(status);
}

} // namespace

void SuddenExit::arm(std::function<void(int)> last)
{
    // Registered at every arming: the handler registered last runs first, before the static
    // objects made since an earlier arming are destroyed. Only the first to run acts.
    ::on_exit(onExit, nullptr);
    armed() = std::move(last);
}

void SuddenExit::disarm()
{
    armed() = nullptr;
}

} // namespace lumaret
