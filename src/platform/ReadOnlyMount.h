#pragma once

#include <QString>

#include <optional>

namespace lumaret {

// Whether `path` lies on a file system mounted read-only; none when the file system cannot be
// asked (no such path).
std::optional<bool> isOnReadOnlyMount(const QString& path);

} // namespace lumaret
