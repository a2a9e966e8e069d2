#pragma once

#include <QString>

#include <optional>

namespace lumaret {

// The role the user gave a meeting guest.
enum class PersonRole { customer, prospect, coworker, other };

// "customer", "prospect", "coworker", "other".
QString rawValue(PersonRole role);
// The role of a stored text; any other text is no role.
std::optional<PersonRole> personRole(const QString& text);
// The raw value with its first character upper-cased: "Customer", "Prospect", ...
QString title(PersonRole role);

} // namespace lumaret
