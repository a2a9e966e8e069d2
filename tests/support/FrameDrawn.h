#pragma once

// For probes: answers once a window has put a frame on the screen, so that the test reads pixels
// the X server has. Header-only.

#include "support/ProbeCommands.h"

#include <QGuiApplication>
#include <QObject>
#include <QQuickWindow>

#include <utility>

namespace lumaret::testing {

class FrameDrawn {
public:
    // Counts the window's frames from now on.
    explicit FrameDrawn(QQuickWindow& window)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &context_, [this] {
            drawn_ = true;
            if (!pending_.isEmpty()) {
                QGuiApplication::sync();
                say(std::exchange(pending_, QByteArray()));
            }
        });
    }

    // Says `text` once the window has drawn its first frame: at once when it has, else after it.
    void answer(const QByteArray& text)
    {
        if (drawn_) {
            QGuiApplication::sync();
            say(text);
            return;
        }
        pending_ = text;
    }

private:
    QObject context_;
    bool drawn_ = false;
    QByteArray pending_;
};

} // namespace lumaret::testing
