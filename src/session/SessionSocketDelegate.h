#pragma once

#include <QString>

#include <optional>

namespace lumaret {

class ServerMessage;
class SessionSocket;

// What the live-stream socket tells its owner (the coaching controller). Always called on the
// main thread, in the order the socket issued the notices; the socket holds its delegate weakly.
class SessionSocketDelegate {
public:
    virtual ~SessionSocketDelegate() = default;
    // The link is open: with a hello after "session.ready" (delivered first) and the replay of
    // kept messages; without one as soon as the WebSocket opened.
    virtual void socketDidOpen(SessionSocket& socket) = 0;
    virtual void socketDidReceive(SessionSocket& socket, const ServerMessage& message) = 0;
    // The connection was lost; `retryIn` is when the socket tries again by itself (seconds), or
    // absent when it will not.
    virtual void socketDidDisconnect(SessionSocket& socket, const QString& reason, std::optional<double> retryIn) = 0;
};

} // namespace lumaret
