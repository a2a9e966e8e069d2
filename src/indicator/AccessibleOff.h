#pragma once

#include <QAccessible>

class QAccessibleInterface;
class QObject;
class QQuickItem;
class QRect;

namespace lumaret {

// Qt Quick tells screen readers that every control is enabled, one that is off too: its items
// have no way to say "disabled". A control that declares `readonly property bool readsOff: true`
// is read through a node of its own, as off (neither enabled nor sensitive, not focusable, no
// action) while it is, with a state change told when it turns on or off. One that also declares
// `inert: true` reads as off while it stays enabled: it still takes the focus, to be read where it
// stands (a menu's only item, saying there is nothing to choose). For leaf controls (buttons): the
// node lists no children.
namespace AccessibleOff {
// Installs the node's factory, once; later calls do nothing.
void install();
// The item's Accessible attached object (what its QML says of its role, name and actions), where
// it has one: only items with one are in a reader's tree (those that set an Accessible property,
// and controls).
QObject* attachedOf(const QQuickItem* item);
// The node a reader finds above `item`: the nearest item above that a reader lists, else the
// window, as for any other item.
QAccessibleInterface* parentOf(const QQuickItem* item);
// Where `item` shows on the screen; empty while it is in no window.
QRect screenRect(const QQuickItem* item);
// What a reader is told of `item` as any item: invisible (hidden, see-through, or in no window
// shown), and focused while it holds the keys.
QAccessible::State seenState(const QQuickItem* item);
} // namespace AccessibleOff

} // namespace lumaret
