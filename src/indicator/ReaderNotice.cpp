#include "indicator/ReaderNotice.h"

#include "indicator/AccessibleOff.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

namespace lumaret {

void ReaderNotice::show(QQuickItem* notice, const QString& text)
{
    if (!notice || text.isEmpty())
        return;
    const QQuickWindow* window = notice->window();
    if (!window || !window->isVisible()) {
        notice->setProperty("text", text);
        return;
    }
    notice->setVisible(false);
    notice->setProperty("text", text);
    // Qt tells of an item's showing only while the item is in a reader's tree; a window that keeps
    // hidden items out of it (AccessibleWhenShown) lists the item again only once it shows, after
    // Qt's turn to tell. Then it is told here.
    QObject* accessible = AccessibleOff::attachedOf(notice);
    const bool toldByQt = accessible && !accessible->property("ignored").toBool();
    notice->setVisible(true);
    if (accessible && !toldByQt && !accessible->property("ignored").toBool()) {
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

} // namespace lumaret
