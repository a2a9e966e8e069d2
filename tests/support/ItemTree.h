#pragma once

// Finding items in a rendered view's item tree, for view tests. Header-only.

#include <QQuickItem>
#include <QString>

namespace lumaret::testing {

// The first item named `name` in the tree below `item` (itself included), depth first; none when
// there is no tree.
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace lumaret::testing
