#include "indicator/KeyboardFocus.h"

#include <QEvent>
#include <QFocusEvent>

namespace lumaret {

KeyboardFocus::KeyboardFocus(QObject* parent)
    : QObject(parent)
{
}

void KeyboardFocus::setItem(QQuickItem* item)
{
    if (item_ == item)
        return;
    if (item_) {
        item_->removeEventFilter(this);
        item_->setProperty("visualFocus", QVariant());
    }
    item_ = item;
    if (item_)
        item_->installEventFilter(this);
    // Focus it already holds came no one knows how: no ring until the keys move it.
    byKeys_ = false;
    setKeyed(false);
    emit itemChanged();
}

bool KeyboardFocus::byTheKeys(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != item_)
        return false;
    if (event->type() == QEvent::DynamicPropertyChange) {
        // Focus given back to where the keys had put it (a menu or another window closed) is
        // said by its reason, as a control's is.
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "focusReason" && item_->hasActiveFocus()) {
            byKeys_ = byTheKeys(static_cast<Qt::FocusReason>(item_->property("focusReason").toInt()));
            setKeyed(byKeys_);
        }
        return false;
    }
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // The window going to the back or a menu opening takes the focus for a while: it comes back
    // as it went.
    const bool lent = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    if (event->type() == QEvent::FocusIn) {
        if (!lent)
            byKeys_ = byTheKeys(reason);
        setKeyed(byKeys_);
    } else {
        if (!lent)
            byKeys_ = false;
        setKeyed(false);
    }
    return false;
}

void KeyboardFocus::setKeyed(bool keyed)
{
    if (keyed_ == keyed)
        return;
    keyed_ = keyed;
    if (item_)
        item_->setProperty("visualFocus", keyed_);
    emit keyedChanged();
}

} // namespace lumaret
