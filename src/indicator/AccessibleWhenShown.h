#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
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

} // namespace lumaret
