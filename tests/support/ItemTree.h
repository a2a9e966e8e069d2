#pragma once

// Finding items in a rendered view's item tree, for view tests. Header-only.

#include <QAccessible>
#include <QFont>
#include <QGuiApplication>
#include <QList>
#include <QQuickItem>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <functional>

namespace lumaret::testing {

// The names a screen reader reaches in a window's accessibility tree: the nodes whose item shows,
// and those whose item is hidden (which should not be there); and of those shown, the headings.
struct AccessibleNames {
    QStringList shown;
    QStringList hidden;
    QStringList headings;
};

inline AccessibleNames accessibleNames(QWindow& window)
{
    AccessibleNames out;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            const auto* item = qobject_cast<QQuickItem*>(child->object());
            const bool hidden = item && !item->isVisible();
            (hidden ? out.hidden : out.shown) << child->text(QAccessible::Name);
            if (!hidden && child->role() == QAccessible::Heading)
                out.headings << child->text(QAccessible::Name);
            walk(child);
        }
    };
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window))
        walk(root);
    return out;
}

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

// The size in logical pixels a text item asks its font for (a point size is turned into pixels at
// the screen's whole logical resolution, as the toolkit does).
inline qreal textSize(const QQuickItem* item)
{
    const QFont font = item->property("font").value<QFont>();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return font.pointSizeF() * (screen ? qRound(screen->logicalDotsPerInchY()) : 100) / 72.0;
}

// Whether the item is there and visible (visibility takes its parents in).
inline bool shown(const QQuickItem* item)
{
    return item && item->isVisible();
}

// Every item named `name` below `item` (itself not included), in tree order.
inline QList<QQuickItem*> findAll(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    if (!item)
        return found;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            found << child;
        found << findAll(child, name);
    }
    return found;
}

// The first visible item in the tree below `item` (itself included) whose text is exactly `text`.
inline QQuickItem* findText(QQuickItem* item, const QString& text)
{
    if (!item)
        return nullptr;
    if (item->isVisible() && item->property("text").toString() == text)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findText(child, text))
            return found;
    return nullptr;
}

// A popup (an alert, say) named `name`, declared in the tree below `item`: it is an object, not an
// item, and its items hang from its `contentItem` only while it shows.
inline QObject* findPopup(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    for (QObject* child : item->children())
        if (child->objectName() == name && !qobject_cast<QQuickItem*>(child))
            return child;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findPopup(child, name))
            return found;
    return nullptr;
}

// A popup's own items (none without the popup).
inline QQuickItem* popupContent(QObject* popup)
{
    return popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
}

} // namespace lumaret::testing
