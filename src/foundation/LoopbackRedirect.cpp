#include "foundation/LoopbackRedirect.h"

#include "platform/SerialQueue.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace lumaret {

namespace {

// The ampersand goes first: replaced later, it would escape the other results again and turn "<"
// into "&amp;lt;" instead of "&lt;".
QString escaped(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

// Query parameters, percent-decoded ("+" stays "+"); the first occurrence of a name counts.
std::map<QString, QString> parameters(const QString& encodedQuery)
{
    std::map<QString, QString> out;
    if (encodedQuery.isEmpty())
        return out;
    // Splitting comes before decoding, so an encoded separator stays inside its value:
    // "code=a%26b" gives "a&b". Only the first "=" divides an item, so "a=b=c" gives a the value
    // "b=c".
    for (const QString& item : encodedQuery.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8());
        const QString value = eq < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        out.try_emplace(name, value);
    }
    return out;
}

const QString kOutOfDateTitle = QStringLiteral("This sign-in page is out of date");
const QString kOutOfDateMessage = QStringLiteral("Go back to Veltrana Norvane and sign in again.");
const QString kNotFinishedTitle = QStringLiteral("Sign-in didn\u2019t finish");

} // namespace

std::shared_ptr<LoopbackRedirect> LoopbackRedirect::bind(quint16 port, const QString& state)
{
    // Deleted through the event loop: the last owner may let go from inside one of its handlers.
    std::shared_ptr<LoopbackRedirect> redirect(new LoopbackRedirect(state),
                                               [](LoopbackRedirect* r) { r->deleteLater(); });
    if (!redirect->server_->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        const QString reason = redirect->server_->errorString();
        redirect->close();
        throw ListenError(reason);
    }
    // Read back from the server, because a requested port of 0 makes the system pick a free one.
    redirect->port_ = redirect->server_->serverPort();
    return redirect;
}

LoopbackRedirect::LoopbackRedirect(QString state)
    : server_(new QTcpServer(this)), expectedState_(std::move(state))
{
    connect(server_, &QTcpServer::newConnection, this, &LoopbackRedirect::accept);
}

LoopbackRedirect::~LoopbackRedirect()
{
    // The scheduled callbacks hold weak pointers and would do nothing from here on; cancelling
    // spares the shared scheduler from keeping them.
    Scheduler::shared().cancel(closeTimer_);
    Scheduler::shared().cancel(timeoutTimer_);
    for (const auto& [socket, connection] : connections_)
        Scheduler::shared().cancel(connection.headTimer);
}

bool LoopbackRedirect::isListening() const
{
    return !closed_ && server_->isListening();
}

void LoopbackRedirect::accept()
{
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (closed_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection connection;
        std::weak_ptr<LoopbackRedirect> weak = weak_from_this();
        // Limits how long a peer can hold a connection without completing its head. The socket is
        // looked up again when the timer fires, since its entry may be gone by then.
        connection.headTimer = Scheduler::shared().after(kHeadTimeout, [weak, socket] {
            if (auto self = weak.lock()) {
                auto it = self->connections_.find(socket);
                if (it != self->connections_.end() && !it->second.answered)
                    self->drop(socket);
            }
        });
        connections_.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto it = connections_.find(socket);
            if (it == connections_.end())
                return;
            if (it->second.answered) {
                connections_.erase(it);
                socket->deleteLater();
            } else {
                drop(socket); // the peer went away before its head was complete
            }
        });
        // Bytes may have arrived before readyRead was connected, and nothing would announce those
        // again.
        receive(socket);
    }
}

void LoopbackRedirect::receive(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || it->second.answered)
        return;
    Connection& connection = it->second;
    while (socket->bytesAvailable() > 0) {
        connection.buffer += socket->read(kReceiveBytes);
        // The whole buffer is searched, not just the new bytes, because the blank line may be
        // split between two reads.
        const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            Scheduler::shared().cancel(connection.headTimer);
            connection.headTimer = 0;
            const QByteArray head = connection.buffer.left(end);
            connection.buffer.clear();
            // Answering can remove this connection's entry at once, so the head is a copy of its
            // own and the connection reference must not be used after this call.
            handle(head, socket);
            return; // a request body is never read
        }
        // Checked after each read, so the buffer passes the limit by at most kReceiveBytes before
        // the socket is dropped.
        if (connection.buffer.size() > kMaxHeadBytes) {
            drop(socket);
            return;
        }
    }
}

void LoopbackRedirect::handle(const QByteArray& head, QTcpSocket* socket)
{
    const QString text = QString::fromUtf8(head);
    const qsizetype lineEnd = text.indexOf(QLatin1String("\r\n"));
    const QString requestLine = lineEnd < 0 ? text : text.left(lineEnd);
    // "GET /callback?code=a&state=b HTTP/1.1" gives three pieces, the second being the target. An
    // empty head gives none and ends as not found.
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    const auto notFound = [&] {
        respond(socket, "404 Not Found", QStringLiteral("Nothing here"),
                QStringLiteral("This address is only used to sign in."));
    };
    if (pieces.size() < 2 || pieces[0] != QLatin1String("GET"))
        return notFound();
    // The target is only a path and query, so a fixed scheme and host make it a full URL to parse.
    // The path is compared decoded, while the query stays encoded for parameters() to split.
    const QUrl url(QStringLiteral("http://127.0.0.1") + pieces[1], QUrl::StrictMode);
    if (!url.isValid() || url.path(QUrl::FullyDecoded) != QLatin1String("/callback"))
        return notFound();

    const auto query = parameters(url.query(QUrl::FullyEncoded));
    const auto value = [&](const char* name) -> std::optional<QString> {
        auto it = query.find(QString::fromLatin1(name));
        return it == query.end() ? std::nullopt : std::optional<QString>(it->second);
    };

    // The state comes first: an outdated tab must neither end nor learn anything of this sign-in.
    const auto state = value("state");
    // A missing or wrong state and an outcome already recorded get the same page, and finish() is
    // not called. Reloading the tab after a successful sign-in therefore lands here too.
    if (!state || *state != expectedState_ || outcome_)
        return respond(socket, "400 Bad Request", kOutOfDateTitle, kOutOfDateMessage);

    // An error wins over a code when both are present. With error=access_denied and an empty
    // description, the detail is "access_denied".
    if (const auto error = value("error")) {
        const auto description = value("error_description");
        const QString detail = description && !description->isEmpty() ? *description : *error;
        // Answered before finish(), so the connection is already marked when close() drops the
        // unanswered ones.
        respond(socket, "200 OK", kNotFinishedTitle,
                detail + QStringLiteral(". Go back to Veltrana Norvane and try again."));
        return finish(AuthError::denied(detail), true);
    }
    const auto code = value("code");
    if (code && !code->isEmpty()) {
        respond(socket, "200 OK", QStringLiteral("You\u2019re signed in"),
                QStringLiteral("Go back to Veltrana Norvane. You can close this tab."));
        return finish(*code, true);
    }
    // Without finish() the wait goes on, and a later request with the right state can still bring
    // a code.
    respond(socket, "400 Bad Request", kNotFinishedTitle,
            QStringLiteral("The answer had no code. Go back to Veltrana Norvane and try again."));
}

void LoopbackRedirect::respond(QTcpSocket* socket, const char* status, const QString& title, const QString& message)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // Set before writing: from here receive() ignores further bytes, and the disconnected handler
    // only removes the entry and deletes the socket.
    it->second.answered = true;
    const QByteArray body = page(title, message);
    QByteArray head = QByteArray("HTTP/1.1 ") + status + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    // Counted in UTF-8 bytes, not characters: the curly apostrophe in a title takes three.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost(); // after the bytes are out: one request per connection
}

// The entry and the signal connections go before abort(), which can emit disconnected at once and
// would lead back here. Deletion is deferred because the call may come from one of the socket's
// own handlers.
void LoopbackRedirect::drop(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it != connections_.end()) {
        Scheduler::shared().cancel(it->second.headTimer);
        connections_.erase(it);
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LoopbackRedirect::finish(Outcome outcome, bool closeSoon)
{
    if (outcome_)
        return; // the first outcome wins
    outcome_ = std::move(outcome);
    Scheduler::shared().cancel(timeoutTimer_);
    timeoutTimer_ = 0;
    // The waiter resumes from the event loop, never from inside a socket handler.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT outcomeRecorded(); }, Qt::QueuedConnection);
    if (closeSoon && !closed_) {
        std::weak_ptr<LoopbackRedirect> weak = weak_from_this();
        // The delay leaves time for the page to reach the browser and for a repeated request to be
        // answered.
        closeTimer_ = Scheduler::shared().after(kCloseDelay, [weak] {
            if (auto self = weak.lock())
                self->close();
        });
    }
}

// Records no outcome and stops the timeout, so a pending waiter needs finish() to have run before.
// Calling it again does nothing.
void LoopbackRedirect::close()
{
    if (closed_)
        return;
    closed_ = true;
    Scheduler::shared().cancel(closeTimer_);
    Scheduler::shared().cancel(timeoutTimer_);
    closeTimer_ = timeoutTimer_ = 0;
    server_->close();
    // Answered connections finish sending their page; every other one is closed now.
    std::vector<QTcpSocket*> open;
    // Collected first, because drop() erases from connections_ and would invalidate this loop's
    // iterator.
    for (const auto& [socket, connection] : connections_)
        if (!connection.answered)
            open.push_back(socket);
    for (QTcpSocket* socket : open)
        drop(socket);
}

void LoopbackRedirect::cancel()
{
    // From another thread the call is only handed over to the main one, so it can return before
    // anything is cancelled.
    if (!isMainThread()) {
        std::weak_ptr<LoopbackRedirect> weak = weak_from_this();
        runOnMain([weak] {
            if (auto self = weak.lock())
                self->cancel();
        });
        return;
    }
    // The outcome is recorded before closing, so the waiter wakes with the cancellation. No
    // delayed close is needed, as close() follows directly.
    finish(AuthError::cancelled(), false);
    close();
}

QCoro::Task<QString> LoopbackRedirect::waitForCode(double timeout)
{
    auto self = shared_from_this(); // alive until the wait ends
    // An outcome recorded before this call is used at once: its signal may already have gone out,
    // and waiting for it could last forever.
    if (!outcome_) {
        std::weak_ptr<LoopbackRedirect> weak = self;
        // A further call replaces the earlier timeout instead of adding a second one.
        Scheduler::shared().cancel(timeoutTimer_);
        timeoutTimer_ = Scheduler::shared().after(timeout, [weak] {
            if (auto s = weak.lock())
                s->finish(AuthError::timedOut(), true);
        });
        co_await qCoro(this, &LoopbackRedirect::outcomeRecorded);
    }
    // finish() sets outcome_ before the signal is sent, so it holds a value here whether or not
    // there was a wait.
    if (const auto* error = std::get_if<AuthError>(&*outcome_))
        throw *error;
    const QString code = std::get<QString>(*outcome_); // a copy: co_return would move from the outcome
    co_return code;
}

// Styles and the picture are inline, so the page needs no second request, which would only get the
// not-found answer. Both arguments are escaped, because the message can carry an error description
// taken from the request.
QByteArray LoopbackRedirect::page(const QString& title, const QString& message)
{
    QString html;
    html += QStringLiteral("<!doctype html>\n<html lang=\"en\">\n<head>\n");
    html += QStringLiteral("<meta charset=\"utf-8\">\n");
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    html += QStringLiteral("<title>Veltrana Norvane</title>\n");
    html += QStringLiteral(
        "<style>html{font-size:20px}"
        "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#1D1F24;color:#F2F3F5;font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif}"
        "main{text-align:center;padding:2rem;max-width:28rem}"
        "h1{font-size:1.6rem;font-weight:600;margin:1.2rem 0 .5rem}"
        "p{font-size:1rem;line-height:1.5;color:#8E939C;margin:0}</style>\n");
    html += QStringLiteral("</head>\n<body>\n<main>\n");
    html += QStringLiteral(
        "<svg width=\"72\" height=\"72\" viewBox=\"0 0 24 24\" aria-hidden=\"true\">"
        "<circle cx=\"12\" cy=\"12\" r=\"12\" fill=\"#1F3A8A\"/>"
        "<polygon points=\"12,4.3 14,12 10,12\" fill=\"#3FD4C6\"/>"
        "<polygon points=\"12,19.7 14,12 10,12\" fill=\"white\" fill-opacity=\".35\"/></svg>\n");
    html += QStringLiteral("<h1>") + escaped(title) + QStringLiteral("</h1>\n");
    html += QStringLiteral("<p>") + escaped(message) + QStringLiteral("</p>\n");
    html += QStringLiteral("</main>\n</body>\n</html>\n");
    return html.toUtf8();
}

} // namespace lumaret
