#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace lumaret {

// Shows a notification node anew for a screen reader, which speaks a notification as it shows
// (AT-SPI "object:state-changed:showing" on a node of role notification). What `SpokenNotice`
// uses; the focus stays where it is.
class ReaderNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Hides `notice`, gives it `text` and shows it again, while its window shows; a hidden window
    // tells nothing and only keeps the text.
    Q_INVOKABLE static void show(QQuickItem* notice, const QString& text);
};

} // namespace lumaret
