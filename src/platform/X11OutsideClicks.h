#pragma once

#include "platform/OutsideClicks.h"

namespace lumaret {

// Presses seen through the X Input extension (version 2.1 or later): each watch opens its own
// connection to the X server Qt uses and selects raw button presses on the root window, which
// reach it whichever program the pointer is over. A press of button 1 or 3 counts unless the
// pointer is over one of this program's windows at that moment. When the program does not run
// on X11 (native Wayland) or the server lacks the extension, a watch never fires.
class X11OutsideClicks final : public OutsideClicks {
public:
    explicit X11OutsideClicks(WindowSystem& windows) : windows_(windows) { }
    std::unique_ptr<Watch> watch(std::function<void()> pressed) override;

private:
    WindowSystem& windows_;
};

} // namespace lumaret
