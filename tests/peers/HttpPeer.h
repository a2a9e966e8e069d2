#pragma once

// HttpPeer: an in-process HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that tests
// point the program's real clients at. It runs on the thread that made it (the test's main
// thread), so a test drives it by pumping the event loop (QCoro::waitFor, waitUntil).
//
//   HttpPeer peer;
//   peer.route("GET", "/v1/things/*", [](const PeerRequest& r) {
//       return PeerAnswer::json(200, QJsonObject{{"id", QString(r.segment(2))}});
//   });
//   peer.route("POST", "/v1/ping", PeerAnswer::status(204));   // a fixed answer
//   peer.script("GET", "/v1/things/*", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()});
//   peer.script("GET", "/v1/slow", {PeerAnswer::never()});     // holds the request open
//   client.baseUrl = peer.url();
//   ...
//   ASSERT_EQ(peer.requests().size(), 3);
//   EXPECT_EQ(peer.requests()[0].target, "/v1/things/a%2Fb?x=1");   // exactly as sent
//
// Routes: a pattern is a path without query; "*" stands for exactly one path segment (matched on
// the raw, still percent-encoded text). The query never takes part in matching. When several
// routes match, the one added last wins, so a test overrides a peer's default answer simply by
// adding its own route. Scripted answers (script(), failFirst()) are queued per method and
// pattern and used, oldest first, before the route's own answer; a request that matches no
// route gets 404 {"detail":"no route"}.
//
// Answers: a status with headers and a body (JSON, plain text, anything); a real delay in
// milliseconds (keep it short); never() keeps the connection open without answering so a
// client's time-out can be driven; drop() reads the whole request, then closes the connection
// without an answer (what a client must not take as a reason to send the request again);
// large() streams a body of any size, piece by piece as the client takes it, with or without
// announcing its length, and streamed() says how much of it the client took before it closed.
//
// Every request is recorded in arrival order (method, target with the query exactly as sent,
// headers, body), also those answered from a script, dropped or never answered.
//
// Peers of particular services (BackendPeer, CoachServicePeer, ...) derive from this class and
// install their default routes in their constructor; further routes of a service (its sign-in
// endpoints, say) can be added from another file through the public route().

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

class QTcpSocket;

namespace lumaret::testing {

struct PeerRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as on the request line
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;

    QByteArray path() const; // target before the first "?"
    QByteArray query() const; // target after the first "?" (empty when there is none)
    bool hasQuery() const { return target.contains('?'); }
    // The n-th segment of path() (0-based, after the leading "/"), still percent-encoded.
    QByteArray segment(int index) const;
    // The value of a header (names compare case-insensitively); null when it was not sent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonDocument json() const; // body as JSON (null document when it is not)
};

struct PeerAnswer {
    enum class Delivery { answer, never, drop, stream };

    int statusCode = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0; // real delay before the answer (or the drop)
    Delivery delivery = Delivery::answer;
    qint64 streamBytes = 0; // the body's size when it is streamed
    bool declared = true; // a streamed body's length goes in the header; else the connection's end ends it

    static PeerAnswer status(int code, QByteArray body = {}, QByteArray contentType = {});
    static PeerAnswer json(int code, const QJsonValue& value);
    static PeerAnswer json(int code, const QByteArray& jsonText);
    static PeerAnswer text(int code, const QByteArray& body, QByteArray contentType = "text/html");
    static PeerAnswer unauthorized();
    static PeerAnswer never();
    static PeerAnswer drop();
    // A JSON text of `bytes` bytes, written as the client reads it.
    static PeerAnswer large(int code, qint64 bytes, bool declared);

    PeerAnswer& withHeader(const QByteArray& name, const QByteArray& value);
    PeerAnswer& after(int milliseconds);
};

using PeerHandler = std::function<PeerAnswer(const PeerRequest&)>;

class HttpPeer : public QObject {
    Q_OBJECT
public:
    explicit HttpPeer(QObject* parent = nullptr);
    ~HttpPeer() override;

    // The server's base address, "http://127.0.0.1:<port>" (no trailing "/").
    QUrl url() const;
    quint16 port() const;
    // Stops listening and drops open connections, so requests are refused (a stopped server);
    // resume() listens on the same port again.
    void stop();
    bool resume();

    void route(const QByteArray& method, const QByteArray& pattern, PeerHandler handler);
    void route(const QByteArray& method, const QByteArray& pattern, PeerAnswer answer);
    // Queues answers for the next matching requests, used before the route's own answer.
    void script(const QByteArray& method, const QByteArray& pattern, std::vector<PeerAnswer> answers);
    // Answers the next `times` matching requests with `status` (401 by default), then the route.
    void failFirst(const QByteArray& method, const QByteArray& pattern, int times, int status = 401);

    QList<PeerRequest> requests() const { return requests_; }
    QList<PeerRequest> requests(const QByteArray& method, const QByteArray& pattern) const;
    int count() const { return int(requests_.size()); }
    int count(const QByteArray& method, const QByteArray& pattern) const;
    const PeerRequest& last() const { return requests_.last(); }
    void clearRequests() { requests_.clear(); }

    // Requests held open by never(): answered when the peer closes.
    int heldOpen() const;
    // The body bytes of large() answers the clients took so far, all connections together.
    qint64 streamed() const { return streamed_; }

    static bool matches(const QByteArray& pattern, const QByteArray& path);

signals:
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QByteArray pattern;
        PeerHandler handler;
    };
    struct Script {
        QByteArray method;
        QByteArray pattern;
        std::deque<PeerAnswer> answers;
    };
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false; // an answer is pending (delayed or never)
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void process(Connection& connection);
    PeerAnswer answerFor(const PeerRequest& request);
    void deliver(QTcpSocket* socket, const PeerAnswer& answer);
    void stream(QTcpSocket* socket, qint64 bytes, bool declared);

    QTcpServer server_;
    quint16 port_ = 0;
    std::vector<Route> routes_;
    std::vector<Script> scripts_;
    QList<PeerRequest> requests_;
    QHash<QTcpSocket*, Connection> connections_;
    qint64 streamed_ = 0;
};

// The reason phrase of an HTTP status line.
QByteArray reasonPhrase(int status);

} // namespace lumaret::testing
