#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Keeps a list view's footer the last of its content's children. A screen reader reads a view's
// items in their order among those children, where the footer, made once, comes before every row
// made after it: the page's end would be read before its list.
class FooterLast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
public:
    explicit FooterLast(QObject* parent = nullptr);

    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);

signals:
    void viewChanged();

private:
    void follow();
    void keepLast();

    QPointer<QQuickItem> view_;
    QPointer<QQuickItem> content_;
    QMetaObject::Connection children_;
};

} // namespace lumaret
