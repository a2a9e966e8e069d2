#pragma once

#include "foundation/CallCreation.h"

#include <QString>

#include <optional>
#include <variant>

namespace lumaret {

// A call created on the backend and streamed through the coach service with the hello handshake.
struct PilotCall {
    QString callId;
    QString writeGrant; // lets this program stream into the call; never logged
    QString participant; // who the call is with
    QString goal; // what the call is for
    std::optional<QString> key; // the calendar meeting's key, when there is one
    // The start flow has just created the call (false for a resumed call).
    bool created = false;

    bool operator==(const PilotCall&) const = default;
};

// What a session streams to: a session on the local-development coach server (no hello), or a
// backend call.
class SessionTarget {
public:
    enum class Kind { local, pilot };

    static SessionTarget local(SessionCreated session) { return SessionTarget(std::move(session)); }
    static SessionTarget pilot(PilotCall call) { return SessionTarget(std::move(call)); }

    Kind kind() const { return value_.index() == 0 ? Kind::local : Kind::pilot; }
    bool isPilot() const { return kind() == Kind::pilot; }
    // The payload of each kind; null for the other.
    const SessionCreated* localSession() const { return std::get_if<SessionCreated>(&value_); }
    const PilotCall* pilotCall() const { return std::get_if<PilotCall>(&value_); }

    bool operator==(const SessionTarget&) const = default;

private:
    explicit SessionTarget(SessionCreated session) : value_(std::move(session)) { }
    explicit SessionTarget(PilotCall call) : value_(std::move(call)) { }
    std::variant<SessionCreated, PilotCall> value_;
};

} // namespace lumaret
