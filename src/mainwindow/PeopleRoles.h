#pragma once

#include "calendar/PersonRole.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The colour of a role: teal, sky, a light grey for coworkers, steel.
QColor tint(PersonRole role);

// What the people table's views draw of a name or a role, by the role's raw value; a raw value
// that is no role draws as "other".
class PeopleRoles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The initials of a name, "?" when it has none.
    Q_INVOKABLE static QString initials(const QString& name);
    Q_INVOKABLE static QColor tintOf(const QString& raw);
    Q_INVOKABLE static QString titleOf(const QString& raw);
    // The raw values in their order.
    Q_INVOKABLE static QStringList all();
};

} // namespace lumaret
