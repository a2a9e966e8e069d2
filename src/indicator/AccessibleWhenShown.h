#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>

class QQuickItem;
class QQuickWindow;

namespace lumaret {

// Keeps what a window hides out of its accessibility tree. Qt Quick lists hidden items to screen
// readers too, so a reader would read texts and buttons nobody sees ("Sign out" beside "Sign
// in…", a closed alert). Every accessible item of the window is ignored while it is hidden and
// listed again when it shows; items ignored on purpose stay ignored. Items added later (pages,
// list rows, popups) are followed. Lives as long as the window: it is made the window's child.
class AccessibleWhenShown final : public QObject {
    Q_OBJECT
public:
    static void keep(QQuickWindow& window);

private:
    explicit AccessibleWhenShown(QQuickWindow& window);
    void watch(QQuickItem* item);
    void update(QQuickItem* item);

    QSet<QQuickItem*> watched_;
    // The items this ignored, because they were hidden.
    QSet<QQuickItem*> ignored_;
};

// A window a screen reader finds among the program's windows only while it shows: Qt lists every
// window it made, also one made early and hidden until it is needed (the indicator panel).
class AccessibleWhenShownWindow : public QQuickWindow {
public:
    using QQuickWindow::QQuickWindow;
    QAccessibleInterface* accessibleRoot() const override
    {
        return isVisible() ? QQuickWindow::accessibleRoot() : nullptr;
    }
};

} // namespace lumaret
