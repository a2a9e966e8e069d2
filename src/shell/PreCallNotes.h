#pragma once

#include <QString>

#include <optional>

namespace lumaret {

// The pre-call notes of a meeting as meeting preparation gives them: the user's own, else those
// the service wrote. Meeting preparation installs its notes at launch; until then a meeting has
// none. Main thread only.
class PreCallNotes {
public:
    struct Notes {
        QString text;
        QString source; // "user", or "norvane" for the notes the service wrote

        bool operator==(const Notes&) const = default;
    };

    virtual ~PreCallNotes() = default;

    // The notes to show and send for the meeting with this (full) key; none when it has none.
    virtual std::optional<Notes> notes(const QString& meetingKey) const = 0;

    static PreCallNotes& shared();
    // Installs `notes` (not owned); nullptr returns to one without notes. Returns the previous one.
    static PreCallNotes* setShared(PreCallNotes* notes);
};

class NoPreCallNotes final : public PreCallNotes {
public:
    std::optional<Notes> notes(const QString&) const override { return std::nullopt; }
};

} // namespace lumaret
