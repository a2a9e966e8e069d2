/*
 * Keeps the typed goals as one map in the user defaults: a read loads the whole map, while a write
 * changes one entry, prunes, stores the map back and asks for an upload soon.
 */
#include "calendar/MeetingGoals.h"

#include "calendar/MeetingNotes.h"
#include "calendar/MeetingSyncHook.h"
#include "platform/Defaults.h"

#include <QVariantMap>

namespace lumaret {

QVariantMap MeetingGoals::all()
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(kGoalsKey);
    if (!stored)
        return {};
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != QMetaType::QString)
            return {};
    return *stored;
}

std::optional<QString> MeetingGoals::goal(const QString& meetingKey)
{
    const QVariantMap stored = all();
    const auto it = stored.constFind(meetingKey);
    if (it == stored.cend())
        return std::nullopt;
    return it.value().toString();
}

void MeetingGoals::set(const QString& goal, const QString& meetingKey)
{
    QVariantMap stored = all();
    // Inserted before pruning so that the limit counts the new entry, which is then protected by
    // its key.
    stored.insert(meetingKey, goal.trimmed());
    // A full store gives up its oldest meetings, not the goals of those still to come.
    MeetingNotes::prune(stored, kLimit, meetingKey);
    Defaults::shared().set(kGoalsKey, stored);
    MeetingSyncHook::shared().syncSoon();
}

} // namespace lumaret
