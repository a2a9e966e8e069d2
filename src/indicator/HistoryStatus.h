#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The icon and help text of a question's status in the history list. Statuses compare exactly;
// any status outside the known ones reads as not asked.
class HistoryStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QString icon(const QString& status);
    Q_INVOKABLE static QString label(const QString& status);
};

} // namespace lumaret
