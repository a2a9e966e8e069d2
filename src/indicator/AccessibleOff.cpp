/*
 * Gives a screen reader a node for each Quick item marked with a true "readsOff" property, so a
 * control that is off can still be read, as disabled and with no action. The factory offNodes()
 * picks the items, and OffNode answers from the item and its attached Accessible object at the
 * moment it is asked, keeping no copy. The lookups for the attached object, parent, screen
 * rectangle and visibility are free of OffNode, so other nodes can use them as well.
 */
#include "indicator/AccessibleOff.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace lumaret {

namespace {

const char* const kMarker = "readsOff";

// A control is off in one of two ways: disabled, or enabled but `inert`. object() turns null once
// the item is destroyed, hence the check of item() before each use.
class OffNode final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit OffNode(QQuickItem* item)
        : QAccessibleObject(item)
    {
        // A reader that keeps the states it was told hears the change as it happens.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            // The bits set here name the states that changed, not their new values. Both are
            // listed because state() derives both from isEnabled().
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QObject* attached() const { return item() ? AccessibleOff::attachedOf(item()) : nullptr; }
    QVariant said(const char* property) const
    {
        QObject* a = attached();
        return a ? a->property(property) : QVariant();
    }

    bool inert() const { return item() && item()->property("inert").toBool(); }
    // An item without an `inert` property counts as not inert, as an invalid QVariant reads false.
    bool live() const { return item() && item()->isEnabled() && !inert(); }

    QWindow* window() const override { return item() ? item()->window() : nullptr; }

    QAccessibleInterface* parent() const override { return item() ? AccessibleOff::parentOf(item()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return said("name").toString();
        case QAccessible::Description:
            return said("description").toString();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override
    {
        const QVariant r = said("role");
        // Button is the answer when there is no attached object to give a role.
        return r.isValid() ? QAccessible::Role(r.toInt()) : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QQuickItem* self = item();
        if (!self)
            return {};
        QAccessible::State st = AccessibleOff::seenState(self);
        st.disabled = !self->isEnabled() || inert();
        // Leaves inert() out on purpose of the result: an enabled, inert item in the tab order
        // reads disabled yet focusable, while one with isEnabled() false is neither enabled nor
        // focusable.
        st.focusable = self->isEnabled() && (self->activeFocusOnTab() || said("focusable").toBool());
        st.pressed = said("pressed").toBool();
        st.defaultButton = said("defaultButton").toBool();
        return st;
    }
    QRect rect() const override { return item() ? AccessibleOff::screenRect(item()) : QRect(); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the caller gets a void*, which must point at the action base, not at
        // the start of the node.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // An off control offers nothing to do.
    QStringList actionNames() const override
    {
        return live() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& name) override
    {
        // Checked again here, since a reader may still hold the action name from when the control
        // was live.
        if (name == pressAction() && live())
            if (QObject* a = attached())
                QMetaObject::invokeMethod(a, "pressAction");
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* offNodes(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    // Null passes the item on to the next factory, so unmarked items keep Qt Quick's own node. Qt
    // caches the node it gets, so the marker has to be set before the item is first asked for.
    if (!item || !item->property(kMarker).toBool())
        return nullptr;
    return new OffNode(item);
}

} // namespace

QObject* AccessibleOff::attachedOf(const QQuickItem* item)
{
    // Found by class name because the type is private to Qt Quick. The search creates nothing: an
    // item with no Accessible property set gives null.
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

QAccessibleInterface* AccessibleOff::parentOf(const QQuickItem* item)
{
    QQuickWindow* window = item->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    // Ancestors that say nothing or are ignored are skipped, so a button in a plain row inside a
    // named pane has the pane as its parent. Reaching the window's content item gives the window's
    // node.
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up == content)
            return QAccessible::queryAccessibleInterface(window);
        if (QObject* a = attachedOf(up); a && !a->property("ignored").toBool())
            return QAccessible::queryAccessibleInterface(up);
    }
    return nullptr;
}

QRect AccessibleOff::screenRect(const QQuickItem* item)
{
    QQuickWindow* window = item->window();
    if (!window)
        return {};
    // Mapping the whole rectangle, not just its corner, carries the scale of the item and its
    // ancestors into the size.
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QAccessible::State AccessibleOff::seenState(const QQuickItem* item)
{
    QAccessible::State st;
    const QQuickWindow* window = item->window();
    // isVisible() already takes hidden ancestors into account, while opacity() is the item's own
    // value.
    st.invisible = !window || !window->isVisible() || !item->isVisible() || qFuzzyIsNull(item->opacity());
    st.focused = item->hasActiveFocus();
    return st;
}

void AccessibleOff::install()
{
    // The initializer of the static runs on the first call only, so later calls install nothing.
    static const bool installed = [] {
        // Asked before Qt Quick's own: the factory installed last is asked first.
        QAccessible::installFactory(offNodes);
        return true;
    }();
    (void)installed;
}

} // namespace lumaret
