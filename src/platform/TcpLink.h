#pragma once

#include <QtGlobal>

#include <optional>

namespace lumaret {

// What the system knows of a TCP connection's way out, and the bound the program sets on what
// waits there unsent. Callable from any thread; `descriptor` is the connection's socket.
class TcpLink {
public:
    struct State {
        double roundTrip = 0; // seconds, smoothed
        qint64 acked = 0; // bytes the other end has acknowledged since the connection opened, selectively too
        qint64 held = 0; // bytes the system holds: sent and not yet acknowledged, or not sent yet
        qint64 unsent = 0; // of those, not sent yet
        qint64 window = 0; // bytes the congestion window lets in flight
        // The connection is still in its start (TCP's slow start, its window doubling each round
        // trip), as far as the system tells: it has met no congestion yet, or is recovering from none.
        bool startingUp = false;
    };

    virtual ~TcpLink() = default;
    // None when the system does not say (not a TCP connection, or gone).
    virtual std::optional<State> state(qintptr descriptor) = 0;
    // From now on the system takes more only while fewer than `bytes` wait unsent, however much
    // is in flight; none: no bound of the program's. False when the system refused.
    virtual bool limitUnsent(qintptr descriptor, std::optional<int> bytes) = 0;

    // The installed one (the system's unless a test installed another).
    static TcpLink& shared();
    // Installs `link` (not owned); nullptr returns to the system's. Returns the previous one.
    static TcpLink* setShared(TcpLink* link);
};

// TCP_INFO, SIOCOUTQ/SIOCOUTQNSD and TCP_NOTSENT_LOWAT.
class LinuxTcpLink final : public TcpLink {
public:
    std::optional<State> state(qintptr descriptor) override;
    bool limitUnsent(qintptr descriptor, std::optional<int> bytes) override;
};

} // namespace lumaret
