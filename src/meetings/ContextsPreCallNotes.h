#pragma once

#include "meetings/MeetingContexts.h"
#include "shell/PreCallNotes.h"

namespace lumaret {

// The pre-call notes the call start reads: the user's own, else the service's, as the pre-call
// notes store shows them.
class ContextsPreCallNotes final : public PreCallNotes {
public:
    explicit ContextsPreCallNotes(const MeetingContexts& contexts) : contexts_(contexts) { }

    std::optional<Notes> notes(const QString& meetingKey) const override
    {
        const auto shown = contexts_.notes(meetingKey);
        if (!shown)
            return std::nullopt;
        return Notes{shown->text, shown->source};
    }

private:
    const MeetingContexts& contexts_;
};

} // namespace lumaret
