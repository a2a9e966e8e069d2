/*
 * Turns calendar meetings into the string-keyed maps QML reads: around() takes the matches from
 * the shared reader, and the list form of toView() builds each entry with the single form, in the
 * order given.
 */
#include "indicator/PickerMeetings.h"

#include "calendar/CalendarReader.h"

namespace lumaret {

QString PickerMeetings::title(const CustomerCall& meeting)
{
    // A title of spaces alone trims to empty too, so it also falls back to the people.
    const QString trimmed = meeting.title.trimmed();
    return trimmed.isEmpty() ? meeting.people() : trimmed;
}

QString PickerMeetings::detail(const CustomerCall& meeting)
{
    return meeting.start.toLocalTime().toString(QStringLiteral("HH:mm")) + QStringLiteral(" \u00B7 ") + meeting.people();
}

QVariantMap PickerMeetings::toView(const CustomerCall& meeting)
{
    QVariantMap map{
        {QStringLiteral("key"), meeting.key},
        {QStringLiteral("title"), title(meeting)},
        {QStringLiteral("detail"), detail(meeting)},
        {QStringLiteral("participant"), meeting.participant},
    };
    // Without a goal the key is left out, so QML reads `goal` as undefined, not as an empty
    // string.
    if (meeting.goal)
        map.insert(QStringLiteral("goal"), *meeting.goal);
    return map;
}

QVariantList PickerMeetings::toView(const std::vector<CustomerCall>& meetings)
{
    QVariantList list;
    for (const CustomerCall& meeting : meetings)
        list.append(toView(meeting));
    return list;
}

QVariantList PickerMeetings::around(const QString& text)
{
    return toView(CalendarReader::shared().meetingsAround(text));
}

} // namespace lumaret
