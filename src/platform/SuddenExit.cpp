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
    static const bool registered = ::on_exit(onExit, nullptr) == 0;
    (void)registered;
    armed() = std::move(last);
}

void SuddenExit::disarm()
{
    armed() = nullptr;
}

} // namespace lumaret
