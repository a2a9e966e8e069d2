#pragma once

// CoachStreamPeer: the Norvane coach service's live stream ("/v2/stream") on 127.0.0.1, port
// chosen by the system. A plain TCP server looks at each upgrade request first, so a test can
// refuse it with an HTTP status, leave it unanswered, or let QWebSocketServer take it over.
// What happens on a connection is scripted per connection number (1 for the first):
//
//   CoachStreamPeer coach;                          // every connection: ready on the hello
//   coach.plan(1, StreamPlan::refuse(500));         // first upgrade answered 500
//   coach.plan(2, StreamPlan::ready(false));        // second: "takes_kept_audio" false
//   coach.plan(3, StreamPlan::answer(R"({"type":"error","code":"grant_invalid"})"));
//   SessionSocket::create(coach.url(), hello) ...
//   waitUntil([&] { return coach.texts(2).size() == 3; });
//   coach.push(2, "not json");                      // any text, now
//   coach.closeWith(2, 1011);                       // a close frame with that code
//   coach.cut(3);                                   // the TCP connection just ends
//
// Every text and binary message is recorded with its connection number and arrival order, and
// every upgrade request (also refused or held ones) with its target.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <optional>

class QTcpSocket;
class QWebSocket;

namespace lumaret::testing {

struct StreamPlan {
    enum class Upgrade { accept, refuse, hold };
    Upgrade upgrade = Upgrade::accept;
    int status = 0; // the HTTP status of a refusal
    // Texts sent when the first text message (the hello) arrives; empty: no answer.
    QList<QByteArray> onHello;

    // Answers the hello with "session.ready"; `takesKeptAudio` is the value of
    // "takes_kept_audio" (any JSON value), or absent.
    static StreamPlan ready(std::optional<QJsonValue> takesKeptAudio = QJsonValue(true));
    static StreamPlan answer(QByteArray text);
    static StreamPlan silent(); // upgrades, never answers
    static StreamPlan refuse(int status);
    static StreamPlan hold(); // the upgrade request stays unanswered
    static QByteArray readyText(std::optional<QJsonValue> takesKeptAudio);
};

struct StreamMessage {
    int connection = 0; // 1-based
    int order = 0; // arrival order over all connections, from 0
    bool binary = false;
    QByteArray data;
};

class CoachStreamPeer : public QObject {
    Q_OBJECT
public:
    explicit CoachStreamPeer(QObject* parent = nullptr);
    ~CoachStreamPeer() override;

    // ws://127.0.0.1:<port>/v2/stream
    QUrl url() const;
    quint16 port() const;

    // The plan of connection `number`; connections without one follow `defaultPlan`.
    void plan(int number, StreamPlan plan);
    StreamPlan defaultPlan = StreamPlan::ready();

    // Acts on an upgraded connection now (nothing when it is gone).
    void push(int connection, const QByteArray& text);
    void closeWith(int connection, int code);
    void cut(int connection);

    int connections() const { return connectionCount_; } // TCP connections accepted
    int upgraded() const { return int(sockets_.size()); } // connections handed to the WebSocket server
    bool isOpen(int connection) const; // upgraded and not yet closed on either side
    // The close code of a connection that has ended: the program's when it closed first.
    std::optional<int> closeCode(int connection) const;
    QList<QByteArray> targets() const { return targets_; } // request targets of the upgrades, in order
    QList<StreamMessage> received() const { return received_; }
    QList<QByteArray> texts(int connection) const;
    QList<QByteArray> binaries(int connection) const;
    // Every message of a connection, text or binary, in order.
    QList<StreamMessage> messages(int connection) const;

private:
    void accept();
    void inspect(QTcpSocket* socket, int number);
    void upgradedConnection();
    StreamPlan planFor(int number) const;

    QTcpServer server_;
    QWebSocketServer webSockets_;
    int connectionCount_ = 0;
    QMap<int, StreamPlan> plans_;
    QList<QByteArray> targets_;
    QList<int> pendingUpgrades_; // connection numbers handed over, in order
    QMap<int, QPointer<QWebSocket>> sockets_;
    QMap<int, bool> answered_;
    QMap<int, int> closeCodes_;
    QList<StreamMessage> received_;
    QList<QPointer<QTcpSocket>> held_;
    // Connections given to the WebSocket server: it owns none until their handshake has run.
    QList<QPointer<QTcpSocket>> handedOver_;
};

} // namespace lumaret::testing
