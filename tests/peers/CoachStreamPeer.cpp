/*
 * Plays a WebSocket service whose behaviour is scripted per connection. Each TCP connection gets a
 * number in accept(), waits in inspect() until its request head is complete, and is then held,
 * refused or handed to the WebSocket server as its plan says. Once the handshake is through,
 * upgradedConnection() pairs the new WebSocket with its number again, through the queue of pending
 * upgrades. From then on its messages go into one log shared by all connections, which the
 * accessors filter, and its first text message sets off the scripted answers.
 */
#include "peers/CoachStreamPeer.h"
#include "peers/HttpPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

namespace lumaret::testing {

// ---- StreamPlan

QByteArray StreamPlan::readyText(std::optional<QJsonValue> takesKeptAudio)
{
    QJsonObject ready{{"type", "session.ready"}, {"session_id", "s-1"}};
    // An absent optional leaves the key out, while a QJsonValue that holds null is sent as null.
    if (takesKeptAudio)
        ready.insert("takes_kept_audio", *takesKeptAudio);
    return QJsonDocument(ready).toJson(QJsonDocument::Compact);
}

StreamPlan StreamPlan::ready(std::optional<QJsonValue> takesKeptAudio)
{
    StreamPlan plan;
    plan.onHello = {readyText(std::move(takesKeptAudio))};
    return plan;
}

StreamPlan StreamPlan::answer(QByteArray text)
{
    StreamPlan plan;
    plan.onHello = {std::move(text)};
    return plan;
}

StreamPlan StreamPlan::silent()
{
    return StreamPlan{};
}

StreamPlan StreamPlan::refuse(int status)
{
    StreamPlan plan;
    plan.upgrade = Upgrade::refuse;
    plan.status = status;
    return plan;
}

StreamPlan StreamPlan::hold()
{
    StreamPlan plan;
    plan.upgrade = Upgrade::hold;
    return plan;
}

// ---- CoachStreamPeer

CoachStreamPeer::CoachStreamPeer(QObject* parent)
    : QObject(parent)
    , webSockets_(QStringLiteral("coach-stream"), QWebSocketServer::NonSecureMode)
{
    connect(&server_, &QTcpServer::newConnection, this, &CoachStreamPeer::accept);
    connect(&webSockets_, &QWebSocketServer::newConnection, this, &CoachStreamPeer::upgradedConnection);
    // Only the plain TCP server listens; the WebSocket server gets its connections through
    // handleConnection() alone.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("CoachStreamPeer: cannot listen on 127.0.0.1: %s", qPrintable(server_.errorString()));
}

CoachStreamPeer::~CoachStreamPeer()
{
    server_.close();
    for (auto& socket : sockets_) {
        if (socket) {
            // abort() can emit disconnected, so the handlers go first: they would record a close
            // code in a peer that is being torn down.
            socket->disconnect(this);
            socket->abort();
            delete socket.data();
        }
    }
    for (auto& socket : held_) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            delete socket.data();
        }
    }
    // A connection whose handshake has not run yet belongs to nobody: the WebSocket server
    // takes it over only once the upgrade is through, and would leave it behind.
    for (auto& socket : handedOver_) {
        if (socket && !socket->parent()) {
            socket->abort();
            delete socket.data();
        }
    }
}

QUrl CoachStreamPeer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/v2/stream").arg(server_.serverPort()));
}

quint16 CoachStreamPeer::port() const
{
    return server_.serverPort();
}

void CoachStreamPeer::plan(int number, StreamPlan plan)
{
    plans_.insert(number, std::move(plan));
}

// Looked up twice for a connection, when its request head is complete and again at its first text,
// so answers planned after the upgrade but before the hello still count.
StreamPlan CoachStreamPeer::planFor(int number) const
{
    return plans_.value(number, defaultPlan);
}

void CoachStreamPeer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int number = ++connectionCount_;
        // Held and refused sockets stay children of the peer and live until it is destroyed.
        socket->setParent(this);
        held_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, number] { inspect(socket, number); });
        // Bytes that came in before the connect above may bring no further readyRead, so they are
        // looked at now.
        if (socket->bytesAvailable() > 0)
            inspect(socket, number);
    }
}

void CoachStreamPeer::inspect(QTcpSocket* socket, int number)
{
    // Only looks: the WebSocket server must still read the whole request itself.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    // The head may arrive in pieces; peek() leaves them buffered, and the next readyRead looks at
    // the whole again.
    if (!head.contains("\r\n\r\n"))
        return;
    // Later bytes must not bring this connection here again, or its target would be recorded and
    // the socket handed over twice.
    socket->disconnect(this);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /v2/stream HTTP/1.1" splits into three parts, of which the second is the target. A line
    // without one adds an empty entry, so the list still grows by one per request.
    targets_.append(requestLine.size() > 1 ? requestLine[1] : QByteArray());

    const StreamPlan plan = planFor(number);
    switch (plan.upgrade) {
    case StreamPlan::Upgrade::hold:
        return;
    case StreamPlan::Upgrade::refuse: {
        const QByteArray body = "{\"detail\":\"scripted\"}";
        socket->write("HTTP/1.1 " + QByteArray::number(plan.status) + ' ' + reasonPhrase(plan.status)
                      + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the answer written above has gone out.
        socket->disconnectFromHost();
        return;
    }
    case StreamPlan::Upgrade::accept:
        break;
    }
    held_.removeAll(socket);
    socket->setParent(nullptr);
    // Queued before the handover, so that the number is there when the handshake finishes.
    pendingUpgrades_.append(number);
    handedOver_.append(socket);
    webSockets_.handleConnection(socket);
}

void CoachStreamPeer::upgradedConnection()
{
    while (QWebSocket* ws = webSockets_.nextPendingConnection()) {
        ws->setParent(this);
        // The server hands sockets over in the order their handshakes finished; the socket under
        // test opens one connection at a time, so that is the order they were handed over in.
        const int number = pendingUpgrades_.isEmpty() ? 0 : pendingUpgrades_.takeFirst();
        sockets_.insert(number, ws);
        ws->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws, number](const QString& text) {
            // The index is the log's size before the append: 0 for the first message, then
            // counting on across connections.
            received_.append({number, int(received_.size()), false, text.toUtf8()});
            // Only the first text counts as the hello; a binary message before it neither triggers
            // the answers nor uses them up.
            if (!answered_.value(number)) {
                answered_.insert(number, true);
                for (const QByteArray& answer : planFor(number).onHello)
                    ws->sendTextMessage(QString::fromUtf8(answer));
            }
        });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, number](const QByteArray& data) {
            received_.append({number, int(received_.size()), true, data});
        });
        // An entry here is what marks a connection as ended for closeCode().
        connect(ws, &QWebSocket::disconnected, this, [this, ws, number] { closeCodes_.insert(number, int(ws->closeCode())); });
    }
}

bool CoachStreamPeer::isOpen(int connection) const
{
    const QPointer<QWebSocket> ws = sockets_.value(connection);
    // An unknown number yields a null pointer, as does a socket already deleted, and both count as
    // not open.
    return ws && ws->state() == QAbstractSocket::ConnectedState;
}

std::optional<int> CoachStreamPeer::closeCode(int connection) const
{
    // value() alone would give 0 for a connection that is still open or was never made.
    if (!closeCodes_.contains(connection))
        return std::nullopt;
    return closeCodes_.value(connection);
}

void CoachStreamPeer::push(int connection, const QByteArray& text)
{
    if (const QPointer<QWebSocket> ws = sockets_.value(connection))
        ws->sendTextMessage(QString::fromUtf8(text));
}

void CoachStreamPeer::closeWith(int connection, int code)
{
    if (const QPointer<QWebSocket> ws = sockets_.value(connection))
        ws->close(QWebSocketProtocol::CloseCode(code));
}

void CoachStreamPeer::cut(int connection)
{
    if (const QPointer<QWebSocket> ws = sockets_.value(connection))
        ws->abort();
}

QList<QByteArray> CoachStreamPeer::texts(int connection) const
{
    QList<QByteArray> found;
    for (const StreamMessage& m : received_)
        if (m.connection == connection && !m.binary)
            found.append(m.data);
    return found;
}

QList<QByteArray> CoachStreamPeer::binaries(int connection) const
{
    QList<QByteArray> found;
    for (const StreamMessage& m : received_)
        if (m.connection == connection && m.binary)
            found.append(m.data);
    return found;
}

QList<StreamMessage> CoachStreamPeer::messages(int connection) const
{
    QList<StreamMessage> found;
    for (const StreamMessage& m : received_)
        if (m.connection == connection)
            found.append(m);
    return found;
}

} // namespace lumaret::testing
