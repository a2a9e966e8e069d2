#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Times into a call as the page and the transcript show them.
class CallClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Whole minutes, ":" and two-digit seconds, truncated towards zero; no hours field (3725 reads
    // "62:05"). Negative, not finite or beyond 64-bit seconds read "0:00".
    Q_INVOKABLE static QString clock(double seconds);
};

} // namespace lumaret
