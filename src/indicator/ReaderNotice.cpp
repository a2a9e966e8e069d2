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
    // A hidden notice is out of a reader's tree (ignored while hidden), and Qt tells of its
    // showing before it is listed again, which a reader drops: it is told here once listed.
    notice->setVisible(true);
    QObject* accessible = AccessibleOff::attachedOf(notice);
    if (accessible && !accessible->property("ignored").toBool()) {
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

} // namespace lumaret
