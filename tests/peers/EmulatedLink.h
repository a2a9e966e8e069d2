#pragma once

// EmulatedLink: a network link with a set one-way delay, rate and router queue each way, between
// the program and a stand-in on 127.0.0.1, made of two tun devices (this kernel has no netem).
// The program's own TCP connection crosses it, so its send buffer, its congestion window and
// its round trip behave as on a real network; a userspace proxy would end the connection and
// hide all that.
//
// The test program runs in a private network namespace of its own (its ctest entry sets
// LUMARET_PRIVATE_NETWORK=1, see support/PrivateNetwork.h). The link makes tun `lkaN` there (127.77.0.1, peer 127.77.0.2) and a namespace
// of its own with tun `lkbN` (127.77.0.2, peer 127.77.0.1), where a relay listens on 127.77.0.2
// and passes each connection on to the stand-in. Each IP packet between the two devices waits
// its delay, leaves at the set rate, and is dropped when the router queue holds more than its
// seconds. Only loopback addresses are used; the machine's own namespace is never touched.
//
//   CoachStreamPeer coach;
//   EmulatedLink link(coach.port());
//   link.set({.delay = 0.15}, {.delay = 0.15});      // a 0.3-s round trip, any rate
//   SessionSocket::create(link.url("/v2/stream"), ...)
//   link.set({.rate = 20000, .delay = 0.1}, {.delay = 0.1});   // from now on: 20 KB/s up
//
// It runs in real time (the system's TCP does), for at most `lifetime` seconds, then carries
// nothing more.

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace lumaret::testing {

class EmulatedLink {
public:
    struct Way {
        double rate = 0; // bytes a second, 0: no limit
        double delay = 0; // seconds, one way
        double queue = 0.2; // seconds of packets the router holds at most
    };

    // Why no link can be made here, or nothing.
    static std::optional<QString> unavailable();
    // Why the network namespace at `own` cannot be told apart from the machine's at `machine`
    // (the same one, or either cannot be read), or nothing when it is one of its own: the one the
    // test program made for itself (`made`, its "device:inode"), or one that differs from it.
    static std::optional<QString> notPrivate(const char* own, const char* machine, const QString& made = {});

    // A link to the stand-in listening on 127.0.0.1:`standInPort`; carries from the start, with
    // no delay and no limit until set(). Aborts the test program when it cannot be made: check
    // unavailable() first.
    explicit EmulatedLink(quint16 standInPort, double lifetime = 120);
    ~EmulatedLink();
    EmulatedLink(const EmulatedLink&) = delete;
    EmulatedLink& operator=(const EmulatedLink&) = delete;

    // ws://127.77.0.2:<port><path>
    QUrl url(const QString& path) const;
    // `up` is toward the stand-in. Takes effect for the next packet.
    void set(Way up, Way down);
    // Packets the router dropped so far, toward the stand-in and back.
    std::pair<long, long> drops() const;

private:
    struct Mover;
    std::unique_ptr<Mover> mover_;
    quint16 port_ = 0;
};

} // namespace lumaret::testing
