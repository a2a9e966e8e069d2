// A window brought to rest between a test's steps, as its next frames would bring it.
#pragma once

#include <QCoreApplication>
#include <QQmlIncubationController>
#include <QQuickWindow>

#include <functional>

namespace lumaret::testing {

// Runs what is due (`runDue`, the fake clock's work) and lays `window()` out, as its next frames
// would: an item resized while laid out (a row that took a line) is placed again in the frame
// after. Rows a list builds ahead of the view are made in the window's spare time between
// frames, and placed in the frame after they are done: on a busy machine that takes more frames,
// so this goes on until none is being made.
inline void settleWindow(const std::function<QQuickWindow*()>& window, const std::function<void()>& runDue)
{
    const auto draw = [&] {
        QQuickWindow* shown = window();
        if (shown && shown->isVisible())
            shown->grabWindow();
    };
    const auto making = [&] {
        QQuickWindow* shown = window();
        QQmlIncubationController* incubation = shown ? shown->incubationController() : nullptr;
        return incubation && incubation->incubatingObjectCount() > 0;
    };
    for (int i = 0; i < 3 || (making() && i < 1000); ++i) {
        runDue();
        QCoreApplication::processEvents();
        draw();
    }
    QCoreApplication::processEvents();
    draw();
}

} // namespace lumaret::testing
