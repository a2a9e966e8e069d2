#pragma once

#include "platform/WindowSystem.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumaret {

// Whether an item can be seen now: it is visible, its window shows, is not minimised and other
// windows do not cover all of it. Motion nobody can see stops on it.
class InSight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool seen READ seen NOTIFY seenChanged)
public:
    explicit InSight(QObject* parent = nullptr);
    ~InSight() override;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    bool seen() const { return seen_; }

signals:
    void itemChanged();
    void seenChanged();

private:
    void follow();
    void update();

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection itemVisible_, itemWindow_, windowVisibility_;
    std::unique_ptr<WindowSystem::Watch> watch_;
    bool covered_ = false;
    bool seen_ = false;
};

} // namespace lumaret
