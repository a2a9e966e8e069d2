#pragma once

// What a screen reader is told of a popup menu opened from the keys: the menu's node (the popup's
// own item) with its role and name, and the item that holds the focus in it, which the last focus
// event heard should be.

#include "support/HeardEvents.h"

#include <QAccessible>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <gtest/gtest.h>

namespace lumaret::testing {

// Checks that `menu` is open, named `name`, with its item titled `first` focused and heard last.
inline void expectOpenedFromKeys(QQuickWindow& window, QObject* menu, const QString& name, const QString& first,
                                 const HeardEvents& heard, const std::string& where)
{
    ASSERT_TRUE(menu) << where;
    ASSERT_TRUE(menu->property("visible").toBool()) << where << ": not open";
    auto* content = menu->property("contentItem").value<QQuickItem*>();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(content ? content->parentItem() : nullptr);
    ASSERT_TRUE(node) << where;
    EXPECT_EQ(node->role(), QAccessible::PopupMenu) << where;
    EXPECT_EQ(node->text(QAccessible::Name).toStdString(), name.toStdString()) << where;
    QQuickItem* focused = window.activeFocusItem();
    ASSERT_TRUE(focused && content && content->parentItem()->isAncestorOf(focused)) << where << ": the focus is not in the menu";
    EXPECT_EQ(focused->property("text").toString().toStdString(), first.toStdString()) << where;
    const HeardEvent* last = heard.lastFocus();
    ASSERT_TRUE(last) << where << ": no focus event";
    EXPECT_EQ(last->object, focused) << where << ": heard " << last->name.toStdString();
    EXPECT_EQ(last->role, QAccessible::MenuItem) << where;
    EXPECT_EQ(last->name.toStdString(), first.toStdString()) << where;
}

} // namespace lumaret::testing
