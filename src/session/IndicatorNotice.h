#pragma once

// The small shared vocabulary of the indicator: the link state, the call-details fields and the
// after-call notice. Both the indicator model and the coach-feedback card use it, so it sits apart
// from either.

#include "foundation/Wire.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace lumaret {

// State of the live link of the running session.
enum class Connection { idle, connecting, online, offline };

// A call-details field the user can edit in the panel: who the call is with, what it is for.
enum class CallField { with, purpose };

// Why an ended call has no notes.
enum class NoNote { tooShort, notTranscribed, failed };

// The reason for a missing note, from the backend's note-error text (case-sensitive, first match
// wins: "not transcribed", then "too little" or "no customer speech"; anything else failed).
NoNote noNoteFromError(const QString& noteError);

// The notice the idle panel shows after a call.
class Notice {
public:
    enum class Kind { callSaved, noNote, updateRequired, analyzing };

    struct CallSaved {
        std::optional<QUrl> boardURL; // the call's page, when the backend gave one
        bool operator==(const CallSaved&) const = default;
    };
    struct NoNoteReason {
        NoNote reason = NoNote::failed;
        bool operator==(const NoNoteReason&) const = default;
    };
    struct UpdateRequired {
        std::optional<QString> minVersion; // the lowest version the service accepts, when it said
        bool operator==(const UpdateRequired&) const = default;
    };
    struct Analyzing {
        bool operator==(const Analyzing&) const = default;
    };

    static Notice callSaved(std::optional<QUrl> boardURL = std::nullopt) { return Notice(CallSaved{std::move(boardURL)}); }
    static Notice noNote(NoNote reason) { return Notice(NoNoteReason{reason}); }
    static Notice updateRequired(std::optional<QString> minVersion = std::nullopt)
    {
        return Notice(UpdateRequired{std::move(minVersion)});
    }
    static Notice analyzing() { return Notice(Analyzing{}); }

    Kind kind() const { return Kind(value_.index()); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value_); }

    // The payloads; absent for a notice of another kind.
    std::optional<QUrl> boardURL() const;
    std::optional<NoNote> noNoteReason() const;
    std::optional<QString> minVersion() const;

    bool operator==(const Notice&) const = default;

private:
    using Value = std::variant<CallSaved, NoNoteReason, UpdateRequired, Analyzing>; // in the order of Kind
    explicit Notice(Value value) : value_(std::move(value)) { }
    Value value_;
};

// The texts the views read.
LUMARET_ENUM_TEXTS(Connection, {Connection::idle, "idle"}, {Connection::connecting, "connecting"},
                   {Connection::online, "online"}, {Connection::offline, "offline"})
LUMARET_ENUM_TEXTS(CallField, {CallField::with, "with"}, {CallField::purpose, "purpose"})
LUMARET_ENUM_TEXTS(NoNote, {NoNote::tooShort, "tooShort"}, {NoNote::notTranscribed, "notTranscribed"},
                   {NoNote::failed, "failed"})
LUMARET_ENUM_TEXTS(Notice::Kind, {Notice::Kind::callSaved, "callSaved"}, {Notice::Kind::noNote, "noNote"},
                   {Notice::Kind::updateRequired, "updateRequired"}, {Notice::Kind::analyzing, "analyzing"})

} // namespace lumaret
