#pragma once

#include <QString>

#include <optional>

namespace lumaret {

// The last finished backend call, offered for resuming.
struct ResumableCall {
    QString callId;
    QString participant;
    QString goal;
    std::optional<QString> key;

    bool operator==(const ResumableCall&) const = default;
};

} // namespace lumaret
