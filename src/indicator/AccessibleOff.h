#pragma once

class QObject;
class QQuickItem;

namespace lumaret {

// Qt Quick tells screen readers that every control is enabled, one that is off too: its items
// have no way to say "disabled". A control that declares `readonly property bool readsOff: true`
// is read through a node of its own, as off (neither enabled nor sensitive, not focusable, no
// action) while it is, with a state change told when it turns on or off. For leaf controls
// (buttons): the node lists no children.
namespace AccessibleOff {
// Installs the node's factory, once; later calls do nothing.
void install();
// The item's Accessible attached object (what its QML says of its role, name and actions), where
// it has one: only items with one are in a reader's tree (those that set an Accessible property,
// and controls).
QObject* attachedOf(const QQuickItem* item);
} // namespace AccessibleOff

} // namespace lumaret
