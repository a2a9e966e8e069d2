#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Whether an item holds the keyboard focus because the keyboard moved it there (Tab, Shift+Tab, a
// shortcut), as Qt Quick Controls' `visualFocus` says for their own controls: any item can then be
// a Tab stop of its own and show its focus ring for the keys only, never for a click or for focus
// the program gives.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool keyed READ keyed NOTIFY keyedChanged)
public:
    explicit KeyboardFocus(QObject* parent = nullptr);

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    bool keyed() const { return keyed_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void itemChanged();
    void keyedChanged();

private:
    void setKeyed(bool keyed);
    static bool byTheKeys(Qt::FocusReason reason);

    QPointer<QQuickItem> item_;
    // The keys moved the focus here last, while the item may have lent it out since.
    bool byKeys_ = false;
    bool keyed_ = false;
};

} // namespace lumaret
