#pragma once

// What a screen reader hears of the item that holds a window's keyboard focus: its role, its name
// and whether it says it is focusable and focused. Empty when nothing holds the focus or the item
// has no accessible node.

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace lumaret::testing {

struct FocusedControl {
    QString objectName;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    bool focusable = false;
    bool focused = false;
};

inline FocusedControl focusedControl(QQuickWindow& window)
{
    QAccessible::setActive(true);
    FocusedControl out;
    QQuickItem* item = window.activeFocusItem();
    if (!item)
        return out;
    out.objectName = item->objectName();
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item)) {
        out.role = node->role();
        out.name = node->text(QAccessible::Name);
        out.focusable = node->state().focusable;
        out.focused = node->state().focused;
    }
    return out;
}

} // namespace lumaret::testing
