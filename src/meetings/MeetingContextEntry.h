#pragma once

#include "foundation/ServiceRecords.h"
#include "foundation/Wire.h"

#include <QString>

#include <optional>

namespace lumaret {

// What the pre-call notes store keeps per meeting: the context as last received (with its own
// local changes), and the service-written text the user last saw or copied.
struct MeetingContextEntry {
    MeetingContext context;
    // The last notes the service wrote that the user had not edited, as received.
    std::optional<QString> norvane;
    // The written time of that text.
    std::optional<QString> norvaneAt;
    // The written time of the service's version the user copied into their own notes.
    std::optional<QString> copiedAt;

    // The saved service text is the current version (both times absent counts as equal).
    bool holdsCurrentServiceText() const { return norvane && norvaneAt == context.writtenAt; }

    bool operator==(const MeetingContextEntry&) const = default;
    LUMARET_FIELDS(MeetingContextEntry, context, norvane, norvaneAt, copiedAt)
};

} // namespace lumaret
