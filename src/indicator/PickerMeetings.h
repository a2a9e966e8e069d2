#pragma once

#include "calendar/CustomerCall.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Meetings as the meeting picker lists them: each a map of `key`, `title` (the trimmed title, or
// the people when blank), `detail` (start "HH:mm" in local time, " · ", the people),
// `participant` and `goal` (absent when the meeting has none).
class PickerMeetings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static QString title(const CustomerCall& meeting);
    static QString detail(const CustomerCall& meeting);
    static QVariantMap toView(const CustomerCall& meeting);
    static QVariantList toView(const std::vector<CustomerCall>& meetings);

    // Today's meetings around now that match the typed text, from the shared calendar reader.
    Q_INVOKABLE static QVariantList around(const QString& text);
};

} // namespace lumaret
