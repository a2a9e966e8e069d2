#include "indicator/AccessibleWhenShown.h"

#include "indicator/AccessibleFields.h"
#include "indicator/AccessibleOff.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace lumaret {

void AccessibleWhenShown::keep(QQuickWindow& window)
{
    // Every window a reader is shown is tidied here: its controls that are off read as off too,
    // and its fields are read with their text.
    AccessibleOff::install();
    AccessibleFields::install();
    if (!window.findChild<AccessibleWhenShown*>(QString(), Qt::FindDirectChildrenOnly))
        new AccessibleWhenShown(window);
}

AccessibleWhenShown::AccessibleWhenShown(QQuickWindow& window)
    : QObject(&window)
{
    watch(window.contentItem());
}

void AccessibleWhenShown::watch(QQuickItem* item)
{
    if (!item || watched_.contains(item))
        return;
    watched_.insert(item);
    // An item's visibility follows its parents': each hears of its own change.
    connect(item, &QQuickItem::visibleChanged, this, [this, item] { update(item); });
    connect(item, &QQuickItem::childrenChanged, this, [this, item] {
        for (QQuickItem* child : item->childItems())
            watch(child);
    });
    connect(item, &QObject::destroyed, this, [this, item] {
        watched_.remove(item);
        ignored_.remove(item);
    });
    update(item);
    for (QQuickItem* child : item->childItems())
        watch(child);
}

void AccessibleWhenShown::update(QQuickItem* item)
{
    QObject* accessible = AccessibleOff::attachedOf(item);
    if (!accessible)
        return;
    if (!item->isVisible()) {
        if (!accessible->property("ignored").toBool()) {
            accessible->setProperty("ignored", true);
            ignored_.insert(item);
        }
    } else if (ignored_.remove(item)) {
        accessible->setProperty("ignored", false);
    }
}

} // namespace lumaret
