/*
 * Converts roles to their stored texts and back, and to titles for display.
 */
#include "calendar/PersonRole.h"

namespace lumaret {

QString rawValue(PersonRole role)
{
    switch (role) {
    case PersonRole::customer: return QStringLiteral("customer");
    case PersonRole::prospect: return QStringLiteral("prospect");
    case PersonRole::coworker: return QStringLiteral("coworker");
    case PersonRole::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<PersonRole> personRole(const QString& text)
{
    // Searches through rawValue() so both directions share one spelling; the match is exact, so
    // "Customer" gives no role.
    for (PersonRole role : {PersonRole::customer, PersonRole::prospect, PersonRole::coworker, PersonRole::other})
        if (rawValue(role) == text)
            return role;
    return std::nullopt;
}

QString title(PersonRole role)
{
    const QString raw = rawValue(role);
    return raw.left(1).toUpper() + raw.mid(1);
}

} // namespace lumaret
