/*
 * Relays TCP connections from a local listening port to a target port, and records the WebSocket
 * frames in what crosses toward the target. Each accepted connection is paired with an outgoing
 * socket under a number that keys both maps. Program bytes go from the socket's buffer through
 * take() into held, then through forward() to the target and into unparsed, where parse() cuts out
 * whole frames. Signals drive forward() while the link is not throttled; otherwise pass() does.
 * Replies are written straight back.
 */
#include "peers/ThrottledLink.h"

#include "platform/Clock.h"

#include <QTcpSocket>

#include <sys/ioctl.h>

#include <algorithm>

namespace lumaret::testing {

ThrottledLink::ThrottledLink(quint16 targetPort, qint64 held, QObject* parent)
    : QObject(parent)
    , target_(targetPort)
    , held_(held)
{
    connect(&server_, &QTcpServer::newConnection, this, &ThrottledLink::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("ThrottledLink: cannot listen on 127.0.0.1: %s", qPrintable(server_.errorString()));
}

ThrottledLink::~ThrottledLink()
{
    server_.close();
    for (Connection& c : connections_) {
        for (QTcpSocket* socket : {c.program.data(), c.stand.data()}) {
            if (!socket)
                continue;
            // abort() can emit disconnected, so the handlers are cut first and cannot run during
            // teardown.
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
    }
}

QUrl ThrottledLink::url(const QString& path) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void ThrottledLink::setThrottled(bool throttled)
{
    throttled_ = throttled;
    if (!throttled_)
        for (int number : connections_.keys())
            forward(number, waiting(number));
}

qint64 ThrottledLink::waiting(int number) const
{
    // An unknown number yields an empty Connection with null sockets, so the result is 0 and no
    // entry is created.
    const Connection c = connections_.value(number);
    return c.held.size() + (c.program ? c.program->bytesAvailable() : 0);
}

qint64 ThrottledLink::holding(int number) const
{
    const Connection c = connections_.value(number);
    int received = 0;
    // FIONREAD gives the bytes still in the system's receive queue; a closed socket fails the call
    // and counts as 0.
    if (c.program && ::ioctl(int(c.program->socketDescriptor()), FIONREAD, &received) != 0)
        received = 0;
    return waiting(number) + received;
}

// Moving bytes from the socket's buffer into held leaves waiting() unchanged, so its drop is what
// crossed: with 5000 held, passing 1500 leaves 3500 and returns 1500. Before the target connects
// it returns 0.
qint64 ThrottledLink::pass(int number, qint64 bytes)
{
    const qint64 before = waiting(number);
    forward(number, bytes);
    return before - waiting(number);
}

void ThrottledLink::accept()
{
    while (QTcpSocket* program = server_.nextPendingConnection()) {
        // Entries are never removed, so numbers run from 1 and are not reused.
        const int number = int(connections_.size()) + 1;
        program->setParent(this);
        // Little waits here: what the link has not let cross backs up in the program.
        program->setReadBufferSize(held_);
        program->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(4 * held_));
        auto* stand = new QTcpSocket(this);
        connections_.insert(number, Connection{program, stand, {}, {}, false});
        // Bytes that arrive before this connection is up stay in held, since forward() refuses
        // them; this sends them on.
        connect(stand, &QTcpSocket::connected, this, [this, number] {
            if (!throttled_)
                forward(number, waiting(number));
        });
        // What the stand-in sends crosses at once.
        connect(stand, &QTcpSocket::readyRead, this, [this, number] {
            const Connection c = connections_.value(number);
            if (c.program && c.stand)
                c.program->write(c.stand->readAll());
        });
        connect(stand, &QTcpSocket::disconnected, this, [this, number] {
            if (const QPointer<QTcpSocket> p = connections_.value(number).program)
                p->disconnectFromHost();
        });
        connect(program, &QTcpSocket::readyRead, this, [this, number] {
            take(number);
            if (!throttled_)
                forward(number, waiting(number));
        });
        // The target's side stays open until the waiting bytes have crossed; forward() checks
        // again after each write.
        connect(program, &QTcpSocket::disconnected, this, [this, number] {
            connections_[number].programEnded = true;
            finishIfDone(number);
        });
        stand->connectToHost(QHostAddress::LocalHost, target_);
    }
}

// The limit is tested before reading, so held can pass it: 8000 held plus a full 8192 buffer makes
// 16192, and nothing more is taken until held falls below 8192.
void ThrottledLink::take(int number)
{
    Connection& c = connections_[number];
    if (c.program && c.held.size() < held_)
        c.held += c.program->readAll();
}

void ThrottledLink::forward(int number, qint64 bytes)
{
    Connection& c = connections_[number];
    if (!c.stand || c.stand->state() != QAbstractSocket::ConnectedState || bytes <= 0)
        return;
    if (c.held.size() < bytes)
        take(number);
    const QByteArray data = c.held.left(bytes);
    c.held.remove(0, data.size());
    // Refills the room just made, even when nothing crossed.
    take(number);
    if (data.isEmpty())
        return;
    c.stand->write(data);
    c.unparsed += data;
    c.crossedBytes += data.size();
    parse(number);
    finishIfDone(number);
}

void ThrottledLink::finishIfDone(int number)
{
    const Connection c = connections_.value(number);
    if (c.programEnded && c.stand && waiting(number) == 0)
        c.stand->disconnectFromHost();
}

void ThrottledLink::parse(int number)
{
    QByteArray& buffer = connections_[number].unparsed;
    for (;;) {
        // The upgrade request comes first, up to its empty line.
        if (crossed_.value(number).isEmpty() && !buffer.isEmpty() && buffer.startsWith("GET ")) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            buffer.remove(0, end + 4);
            crossed_[number]; // seen
            continue;
        }
        if (buffer.size() < 2)
            return;
        const auto* bytes = reinterpret_cast<const quint8*>(buffer.constData());
        const int opcode = bytes[0] & 0x0f;
        const bool masked = bytes[1] & 0x80;
        quint64 length = bytes[1] & 0x7f;
        qsizetype at = 2;
        // Length codes 126 and 127 mean the real length follows in 2 or 8 bytes, highest first:
        // 0x05 0xdc gives 5 * 256 + 220 = 1500.
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (buffer.size() < at + extra)
            return;
        if (extra) {
            length = 0;
            for (int i = 0; i < extra; ++i)
                length = (length << 8) | bytes[at + i];
            at += extra;
        }
        const qsizetype maskAt = at;
        if (masked)
            at += 4;
        // An incomplete frame stays in the buffer until forward() adds more.
        if (quint64(buffer.size()) < quint64(at) + length)
            return;
        QByteArray payload = buffer.mid(at, qsizetype(length));
        if (masked)
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ buffer[maskAt + (i % 4)]);
        buffer.remove(0, at + qsizetype(length));
        // The bytes left in the buffer came after this frame: with 3000 crossed and 1000 left, it
        // ended at 2000. forward() must therefore raise crossedBytes before parsing.
        crossed_[number].append({opcode, payload, Clock::shared().uptime(), connections_[number].crossedBytes - buffer.size()});
    }
}

} // namespace lumaret::testing
