#pragma once

// ThrottledLink: a slow network between the program and a stand-in on 127.0.0.1. What the
// program sends crosses only when the test lets it (pass()), so a test moves a link of any speed
// along with its fake clock; what the stand-in sends crosses at once. The link reads the
// WebSocket frames crossing toward the stand-in, so a test knows when each one reached it.
//
//   CoachStreamPeer coach;
//   ThrottledLink link(coach.port());
//   SessionSocket::create(link.url("/v2/stream"), ...)      // through the link
//   link.setThrottled(true);                                 // from now on only what pass() lets
//   waitUntil([&] { return link.waiting(1) >= 1500; });      // the program has that much on the way
//   link.pass(1, 1500); time->advance(0.02);                 // 600 kbit/s of fake time
//   link.crossed(1)                                          // every frame that reached the stand-in
//
// Only a little of what the program sends is held on the link's side (its system's receive
// buffer is made small), so the rest backs up in the program and in its system's send buffer.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace lumaret::testing {

class ThrottledLink : public QObject {
    Q_OBJECT
public:
    // What a WebSocket frame from the program is.
    enum Opcode { text = 1, binary = 2, close = 8 };
    struct Frame {
        int opcode = 0;
        QByteArray payload; // unmasked
        double at = 0; // Clock uptime when its last byte crossed
        qint64 end = 0; // bytes of the connection that had crossed with its last byte
    };
    static constexpr int kHeld = 8 * 1024; // the most the link reads ahead of what crosses

    // `held`: the most the link reads ahead of what crosses; its system's receive buffer is made
    // four times that.
    explicit ThrottledLink(quint16 targetPort, qint64 held = kHeld, QObject* parent = nullptr);
    ~ThrottledLink() override;

    QUrl url(const QString& path) const; // ws://127.0.0.1:<port><path>
    // Off (at first): everything crosses as it comes.
    void setThrottled(bool throttled);
    // Bytes from the program that wait on the link's side of connection `number` (1 for the
    // first), at most about twice what it holds.
    qint64 waiting(int number) const;
    // Bytes of the program's the link holds on connection `number`: what waits, and what its
    // system received and has not handed over yet.
    qint64 holding(int number) const;
    // Bytes of connection `number` that have crossed so far.
    qint64 crossedBytes(int number) const { return connections_.value(number).crossedBytes; }
    // Lets up to `bytes` of what waits cross now; returns how many did.
    qint64 pass(int number, qint64 bytes);
    // The program's side of the connection has ended: all it sent waits on the link or crossed.
    bool ended(int number) const { return connections_.value(number).programEnded; }
    QList<Frame> crossed(int number) const { return crossed_.value(number); }

private:
    struct Connection {
        QPointer<QTcpSocket> program;
        QPointer<QTcpSocket> stand;
        QByteArray held; // taken from the program, not yet crossed
        QByteArray unparsed; // crossed bytes not yet a whole frame
        qint64 crossedBytes = 0;
        bool programEnded = false;
    };
    void accept();
    // Takes what the program sent while little is held. Qt reads on from the system only after
    // a read that empties its own buffer, which is why everything there is taken at once.
    void take(int number);
    void forward(int number, qint64 bytes);
    void parse(int number);
    void finishIfDone(int number);

    QTcpServer server_;
    quint16 target_;
    qint64 held_;
    bool throttled_ = false;
    QMap<int, Connection> connections_;
    QMap<int, QList<Frame>> crossed_;
};

} // namespace lumaret::testing
