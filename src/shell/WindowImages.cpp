/*
 * Saves pictures of the program's windows as numbered PNG files: write() takes a list such as
 * visibleWindows() gives, turns each window into an image through the given function, by default
 * grab(), and stores it under path().
 */
#include "shell/WindowImages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWidget>
#include <QWindow>

namespace lumaret {

QString WindowImages::path(const QString& prefix, int number)
{
    // Prefix "shot" and number 2 give "shot-2.png".
    return prefix + QLatin1Char('-') + QString::number(number) + QStringLiteral(".png");
}

QList<QWindow*> WindowImages::visibleWindows()
{
    QList<QWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            windows << w;
    return windows;
}

QImage WindowImages::grab(QWindow* window)
{
    if (auto* quick = qobject_cast<QQuickWindow*>(window))
        return quick->grabWindow();
    // Widgets exist only under a QApplication; a program with a plain QGuiApplication skips the
    // search.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == window)
                return widget->grab().toImage();
    }
    return {};
}

int WindowImages::write(const QString& prefix, const QList<QWindow*>& windows, const std::function<QImage(QWindow*)>& image)
{
    int written = 0;
    for (int i = 0; i < windows.size(); ++i) {
        const QImage picture = image(windows.at(i));
        // Skipped without renumbering: if window 1 of three has no image, files 0 and 2 are
        // written and the answer is 2.
        if (picture.isNull())
            continue;
        if (picture.save(path(prefix, i), "PNG"))
            ++written;
    }
    return written;
}

} // namespace lumaret
