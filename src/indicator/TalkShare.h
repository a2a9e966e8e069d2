#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The talk-share ring's numbers: the customer's share as a whole percent (halves away from
// zero), the user's as the rest, and whether the customer talks too little.
class TalkShare : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static int customerPercent(double customerShare);
    Q_INVOKABLE static int youPercent(double customerShare);
    Q_INVOKABLE static bool low(double customerShare);
    // "Customer N% · You M%".
    Q_INVOKABLE static QString help(double customerShare);
};

} // namespace lumaret
