/*
 * Serves scripted HTTP/1.1 answers on a loopback port, all on the Qt event loop. Bytes from a
 * socket collect in its Connection until process() can cut out a whole request, which is recorded
 * and then matched by answerFor(), first against the scripts and then against the routes.
 * deliver() writes the answer, drops the connection or hands a large body to stream(). An entry in
 * connections_ means the socket is still in use, so code that runs later must look it up again,
 * and the busy flag holds back further requests while an answer is pending.
 */
#include "peers/HttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace lumaret::testing {

// ---- PeerRequest

QByteArray PeerRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray PeerRequest::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray PeerRequest::segment(int index) const
{
    // The leading slash is cut first, so "/a/b" has "a" at 0 and "b" at 1. An index out of range
    // gives an empty array.
    const QList<QByteArray> parts = path().mid(1).split('/');
    return index >= 0 && index < parts.size() ? parts[index] : QByteArray();
}

QByteArray PeerRequest::header(const QByteArray& name) const
{
    // The first match in the order sent wins. A missing header and an empty one both read as empty
    // here; hasHeader() tells them apart.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool PeerRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonDocument PeerRequest::json() const
{
    // A body that is not valid JSON gives a null document.
    return QJsonDocument::fromJson(body);
}

// ---- PeerAnswer

PeerAnswer PeerAnswer::status(int code, QByteArray body, QByteArray contentType)
{
    PeerAnswer answer;
    answer.statusCode = code;
    answer.body = std::move(body);
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty())
        answer.headers.append({"Content-Type", contentType});
    return answer;
}

PeerAnswer PeerAnswer::json(int code, const QJsonValue& value)
{
    QByteArray text;
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Scalars: wrap and unwrap so QJsonDocument does the escaping.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Takes off the two brackets: [true] is 6 bytes, and the 4 from index 1 are true.
        text = wrapped.mid(1, wrapped.size() - 2);
    }
    return status(code, text, "application/json");
}

PeerAnswer PeerAnswer::json(int code, const QByteArray& jsonText)
{
    // The text goes out as given, without parsing, so a test can also send malformed JSON.
    return status(code, jsonText, "application/json");
}

PeerAnswer PeerAnswer::text(int code, const QByteArray& body, QByteArray contentType)
{
    return status(code, body, std::move(contentType));
}

PeerAnswer PeerAnswer::unauthorized()
{
    return json(401, QByteArray(R"({"detail":"token expired"})")).withHeader("WWW-Authenticate", R"(Bearer error="invalid_token")");
}

PeerAnswer PeerAnswer::never()
{
    PeerAnswer answer;
    answer.delivery = Delivery::never;
    return answer;
}

PeerAnswer PeerAnswer::drop()
{
    PeerAnswer answer;
    answer.delivery = Delivery::drop;
    return answer;
}

PeerAnswer PeerAnswer::large(int code, qint64 bytes, bool declared)
{
    PeerAnswer answer = status(code, {}, "application/json");
    answer.delivery = Delivery::stream;
    answer.streamBytes = bytes;
    answer.declared = declared;
    // Without a Content-Length the client can see the end of the body only by the connection
    // closing, which stream() does after the last piece.
    if (!declared)
        answer.withHeader("Connection", "close");
    return answer;
}

PeerAnswer& PeerAnswer::withHeader(const QByteArray& name, const QByteArray& value)
{
    // Appends and never replaces, so a name given twice is sent twice.
    headers.append({name, value});
    return *this;
}

PeerAnswer& PeerAnswer::after(int milliseconds)
{
    // The wait counts from the moment the request is complete. It has no effect on never(), which
    // process() handles first.
    delayMs = milliseconds;
    return *this;
}

// ---- HttpPeer

HttpPeer::HttpPeer(QObject* parent)
    : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &HttpPeer::accept);
    // Port 0 lets the system pick a free one, so several peers can run side by side.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("HttpPeer: cannot listen on 127.0.0.1: %s", qPrintable(server_.errorString()));
    // Kept because a closed server no longer reports its port, while url() and resume() still need
    // it after stop().
    port_ = server_.serverPort();
}

void HttpPeer::stop()
{
    server_.close();
    // The map is emptied before the sockets are aborted, so a delayed answer whose timer fires
    // later finds no entry and gives up. Routes, scripts and recorded requests survive a stop.
    const auto sockets = connections_.keys();
    connections_.clear();
    for (QTcpSocket* socket : sockets) {
        // abort() emits disconnected at once. Cutting the signals first keeps the handler from
        // accept() out of this loop.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpPeer::resume()
{
    // Listens on the old port again, so addresses handed out before stop() stay right. The result
    // is false if the port cannot be had.
    return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_);
}

HttpPeer::~HttpPeer()
{
    stop();
}

QUrl HttpPeer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}

quint16 HttpPeer::port() const
{
    return port_;
}

void HttpPeer::route(const QByteArray& method, const QByteArray& pattern, PeerHandler handler)
{
    // Later routes are tried first, so adding one for the same path overrides the earlier one.
    routes_.push_back({method, pattern, std::move(handler)});
}

void HttpPeer::route(const QByteArray& method, const QByteArray& pattern, PeerAnswer answer)
{
    route(method, pattern, [answer](const PeerRequest&) { return answer; });
}

void HttpPeer::script(const QByteArray& method, const QByteArray& pattern, std::vector<PeerAnswer> answers)
{
    for (Script& s : scripts_) {
        if (s.method == method && s.pattern == pattern) {
            // A second script for the same method and pattern queues behind the answers still
            // waiting instead of replacing them.
            s.answers.insert(s.answers.end(), answers.begin(), answers.end());
            return;
        }
    }
    scripts_.push_back({method, pattern, std::deque<PeerAnswer>(answers.begin(), answers.end())});
}

void HttpPeer::failFirst(const QByteArray& method, const QByteArray& pattern, int times, int status)
{
    std::vector<PeerAnswer> answers;
    // A 401 takes the form with the WWW-Authenticate header. With times at 0 the queue stays empty
    // and requests go straight to the routes.
    for (int i = 0; i < times; ++i)
        answers.push_back(status == 401 ? PeerAnswer::unauthorized()
                                        : PeerAnswer::json(status, QByteArray(R"({"detail":"scripted"})")));
    script(method, pattern, std::move(answers));
}

QList<PeerRequest> HttpPeer::requests(const QByteArray& method, const QByteArray& pattern) const
{
    QList<PeerRequest> found;
    for (const PeerRequest& r : requests_) {
        // Compared without the query, so "/a?x=1" counts for the pattern "/a".
        if (r.method == method && matches(pattern, r.path()))
            found.append(r);
    }
    return found;
}

int HttpPeer::count(const QByteArray& method, const QByteArray& pattern) const
{
    return int(requests(method, pattern).size());
}

int HttpPeer::heldOpen() const
{
    int n = 0;
    for (const Connection& c : connections_) {
        // Busy means the request has arrived and its answer is withheld, for good with never() or
        // until its delay ends.
        if (c.busy)
            ++n;
    }
    return n;
}

bool HttpPeer::matches(const QByteArray& pattern, const QByteArray& path)
{
    const QList<QByteArray> want = pattern.split('/');
    const QList<QByteArray> have = path.split('/');
    if (want.size() != have.size())
        return false;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == "*" ? have[i].isEmpty() : want[i] != have[i])
            return false;
    }
    return true;
}

void HttpPeer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The entry must exist before data is handled, since readFrom() ignores sockets that are
        // not in the map.
        connections_.insert(socket, Connection{socket, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            // The socket is still emitting this signal, so it is deleted later from the event loop
            // and not here.
            socket->deleteLater();
        });
    }
}

void HttpPeer::readFrom(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // A request may come in several pieces, or several may come in one read, so bytes are added to
    // what is left over.
    it->buffer += socket->readAll();
    process(*it);
}

void HttpPeer::process(Connection& connection)
{
    // One request at a time per connection; the client waits for each answer before the next.
    while (!connection.busy && connection.socket) {
        const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
        PeerRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd at 100 and a Content-Length of 20,
        // the request takes 124 bytes, and fewer in the buffer means waiting for the next read.
        const qsizetype total = headEnd + 4 + contentLength;
        if (connection.buffer.size() < total)
            return;
        request.body = connection.buffer.mid(headEnd + 4, contentLength);
        // Only this request is removed; anything after it stays for the next turn of the loop.
        connection.buffer.remove(0, total);

        // Recorded before the answer is chosen, so a handler that looks at requests() already
        // finds the current one.
        requests_.append(request);
        const PeerAnswer answer = answerFor(request);
        emit requestReceived();

        QTcpSocket* socket = connection.socket;
        if (answer.delivery == PeerAnswer::Delivery::never) {
            // Nothing clears this flag again, so later bytes on the connection pile up unread
            // until it closes.
            connection.busy = true;
            return;
        }
        if (answer.delayMs > 0) {
            connection.busy = true;
            // The client may hang up during the delay, and the socket is then deleted. The pointer
            // turns null in that case.
            QPointer<QTcpSocket> guarded = socket;
            QTimer::singleShot(answer.delayMs, this, [this, guarded, answer] {
                if (!guarded)
                    return;
                // Looked up anew, because the entry may have gone since the timer started.
                auto it = connections_.find(guarded.data());
                if (it == connections_.end())
                    return;
                it->busy = false;
                deliver(guarded, answer);
                // Requests that arrived during the delay were only buffered, so they are taken up
                // now. The map is checked as well as the pointer, since a dropped socket lives on
                // until its deferred deletion.
                if (guarded && connections_.contains(guarded.data()))
                    process(connections_[guarded.data()]);
            });
            return;
        }
        deliver(socket, answer);
        // deliver() may have closed the connection (drop); the entry is then gone.
        if (!connections_.contains(socket))
            return;
    }
}

PeerAnswer HttpPeer::answerFor(const PeerRequest& request)
{
    const QByteArray path = request.path();
    // Scripts go before routes. A used-up script is skipped, so after failFirst() with 2 times the
    // third request reaches the route.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (it->method == request.method && !it->answers.empty() && matches(it->pattern, path)) {
            PeerAnswer answer = it->answers.front();
            it->answers.pop_front();
            return answer;
        }
    }
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (it->method == request.method && matches(it->pattern, path))
            return it->handler(request);
    }
    return PeerAnswer::json(404, QByteArray(R"({"detail":"no route"})"));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Any other code still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

void HttpPeer::deliver(QTcpSocket* socket, const PeerAnswer& answer)
{
    if (answer.delivery == PeerAnswer::Delivery::drop) {
        // Removing the entry tells process() that the connection is gone, and cutting the signals
        // keeps the disconnected handler from running as well.
        connections_.remove(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.statusCode) + ' ' + reasonPhrase(answer.statusCode) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    // HTTP allows no body with these codes. Bytes sent anyway would be read as the start of the
    // next answer.
    const bool bodyless = answer.statusCode == 204 || answer.statusCode == 304 || answer.statusCode < 200;
    const bool streamed = answer.delivery == PeerAnswer::Delivery::stream;
    // A streamed answer announces its full size up front, or no size at all when it is not
    // declared.
    if (!bodyless && (!streamed || answer.declared))
        out += "Content-Length: " + QByteArray::number(streamed ? answer.streamBytes : answer.body.size()) + "\r\n";
    out += "\r\n";
    if (!bodyless && !streamed)
        out += answer.body;
    socket->write(out);
    socket->flush();
    if (streamed)
        stream(socket, answer.streamBytes, answer.declared);
}

void HttpPeer::stream(QTcpSocket* socket, qint64 bytes, bool declared)
{
    // The body is "[" and then spaces. A piece goes out only when everything before it has left
    // for the client, so what streamed() counts is what the client could take, give or take a piece.
    static constexpr qint64 kPiece = 64 * 1024;
    // Shared because the lambda is copied into the connection below and also called directly, and
    // both copies must count down the same remainder.
    auto left = std::make_shared<qint64>(bytes);
    const QPointer<QTcpSocket> guarded = socket;
    const auto next = [this, guarded, left, bytes, declared] {
        // Bytes still waiting mean the client has not kept up; bytesWritten calls this again once
        // more has left.
        if (!guarded || guarded->bytesToWrite() > 0 || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        if (*left <= 0) {
            if (!declared)
                guarded->disconnectFromHost(); // the end of a body whose length was not announced
            return;
        }
        // The last piece is cut to what remains: 150000 bytes go out as 65536, 65536 and 18928.
        QByteArray piece(std::min(kPiece, *left), ' ');
        // True only for the first piece, before anything has been subtracted.
        if (*left == bytes)
            piece[0] = '[';
        *left -= piece.size();
        streamed_ += piece.size();
        guarded->write(piece);
    };
    connect(socket, &QTcpSocket::bytesWritten, this, next);
    // Starts the chain by hand: if the head has already been flushed, no bytesWritten signal would
    // come to do it.
    next();
}

} // namespace lumaret::testing
