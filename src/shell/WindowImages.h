#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QWindow;

namespace lumaret {

// Images of the program's visible windows, for a look at what it shows without a person at the
// keyboard: window number i (from 0, in the application's order) goes to "<prefix>-<i>.png". A
// window that yields no image writes no file but keeps its number; a failed write is skipped.
struct WindowImages {
    static QString path(const QString& prefix, int number);
    // The visible top-level windows, in the application's order.
    static QList<QWindow*> visibleWindows();
    // The window's content as drawn; a null image when it has none.
    static QImage grab(QWindow* window);
    // Answers how many files were written.
    static int write(const QString& prefix, const QList<QWindow*>& windows,
                     const std::function<QImage(QWindow*)>& image = grab);
};

} // namespace lumaret
