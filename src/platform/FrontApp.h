#pragma once

#include "platform/WindowSystem.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumaret {

// The program whose window is in front, named as the audio inventory names apps ("us.zoom.xos",
// "linux.<binary>"); this program's own windows name it by its own identifier. None when no
// window is in front or its process cannot be told.
std::optional<QString> frontAppIdentifier(const WindowSystem& windows = WindowSystem::shared());

// The same, with the way a process id becomes its binary's file name given (tests).
std::optional<QString> frontAppIdentifier(const WindowSystem& windows, const std::function<QString(qint64)>& binaryOf);

// The file name of a running process's executable ("/proc/<pid>/exe"), empty when unknown.
QString processBinary(qint64 pid);

} // namespace lumaret
