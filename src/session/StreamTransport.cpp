#include "session/StreamTransport.h"

#include <QAbstractSocket>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>

namespace lumaret {

StreamTransport::StreamTransport(QObject* parent)
    : QObject(parent)
    , ws_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    ws_->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
    connect(ws_, &QWebSocket::connected, this, [this] {
        if (ended_)
            return;
        TcpLink::shared().limitUnsent(tcp() ? tcp()->socketDescriptor() : -1, kMostUnsent);
        opened_ = true;
        if (auto report = onOpen)
            report();
    });
    connect(ws_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (auto report = onMessage; report && !ended_)
            report(text.toUtf8());
    });
    connect(ws_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        if (auto report = onMessage; report && !ended_)
            report(data);
    });
    // QWebSocket announces closing only when it closes itself: on the server's close frame (or
    // a protocol fault it answers with a close frame). An abrupt end of the TCP connection
    // comes as an error instead.
    connect(ws_, &QWebSocket::aboutToClose, this, [this] { closeFrame_ = true; });
    connect(ws_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        errors_.append(ws_->errorString());
        scheduleEnding();
    });
    connect(ws_, &QWebSocket::disconnected, this, &StreamTransport::scheduleEnding);
    connect(ws_, &QWebSocket::bytesWritten, this, [this] { written(); });
}

StreamTransport::~StreamTransport()
{
    cancel();
}

void StreamTransport::open(const QUrl& url)
{
    ws_->open(url);
}

void StreamTransport::sendText(const QByteArray& text, std::function<void()> done)
{
    if (!isOpen()) {
        if (done)
            done();
        return;
    }
    ws_->sendTextMessage(QString::fromUtf8(text));
    track(text.size(), std::move(done));
}

void StreamTransport::sendBinary(const QByteArray& data, std::function<void()> done)
{
    if (!isOpen()) {
        if (done)
            done();
        return;
    }
    ws_->sendBinaryMessage(data);
    track(data.size(), std::move(done));
}

qint64 StreamTransport::wireSize(qint64 payload)
{
    // QWebSocket sends a message as frames of at most 512 KiB, each masked (4 bytes) behind a
    // header of 2 bytes and a longer length where needed.
    constexpr qint64 kFrame = 512 * 512 * 2;
    qint64 size = 0;
    qint64 left = payload;
    do {
        const qint64 part = std::min(left, kFrame);
        size += 2 + (part > 65535 ? 8 : part > 125 ? 2 : 0) + 4 + part;
        left -= part;
    } while (left > 0);
    return size;
}

void StreamTransport::track(qint64 payload, std::function<void()> done)
{
    // Where this message's last byte lies in the outgoing stream. What has left is told by what
    // still waits in the connection's buffer: QWebSocket's bytesWritten leaves out writes made
    // while it is being told, which are the ones a completion makes.
    queued_ += wireSize(payload);
    pending_.push_back({queued_, std::move(done)});
    written();
}

void StreamTransport::written()
{
    // Asked anew for each message: a completion may send more. An empty buffer means everything
    // has left, whatever the count says (QWebSocket answers a ping by itself).
    while (!pending_.empty()
           && (ws_->bytesToWrite() == 0 || pending_.front().end <= queued_ - ws_->bytesToWrite())) {
        auto done = std::move(pending_.front().done);
        pending_.pop_front();
        if (done)
            done();
    }
}

void StreamTransport::completeAll()
{
    while (!pending_.empty()) {
        auto done = std::move(pending_.front().done);
        pending_.pop_front();
        if (done)
            done();
    }
}

void StreamTransport::scheduleEnding()
{
    if (ended_ || endingScheduled_)
        return;
    endingScheduled_ = true;
    // QWebSocket reads received bytes through a queued call; letting it run first means the
    // messages and the close frame that came before the end are seen before the end is told.
    QMetaObject::invokeMethod(this, &StreamTransport::finish, Qt::QueuedConnection);
}

void StreamTransport::finish()
{
    if (ended_)
        return;
    ended_ = true;
    Ending ending;
    for (const QString& error : std::as_const(errors_)) {
        if (auto status = refusedStatus(error)) {
            ending = {error, status};
            break;
        }
    }
    if (!ending.httpStatus) {
        if (closeFrame_)
            ending.reason = QStringLiteral("closed (%1)").arg(int(ws_->closeCode()));
        else if (!errors_.isEmpty())
            ending.reason = errors_.first();
        else
            ending.reason = QStringLiteral("connection ended");
    }
    completeAll();
    if (auto report = onEnd)
        report(ending);
}

void StreamTransport::timeOut()
{
    if (ended_ || opened_)
        return;
    errors_.append(QStringLiteral("The request timed out."));
    ended_ = true;
    completeAll();
    ws_->abort();
    if (auto report = onEnd)
        report({QStringLiteral("The request timed out."), std::nullopt});
}

void StreamTransport::cancel()
{
    onOpen = nullptr;
    onMessage = nullptr;
    onEnd = nullptr;
    ended_ = true;
    completeAll();
    ws_->disconnect(this);
    if (ws_->state() == QAbstractSocket::ConnectedState) {
        // What still waits in the connection's own buffer (a stop behind audio, then the close
        // frame) would go with it: the system takes it all, and sends it after the connection
        // is gone, as it does with what it already holds.
        if (QAbstractSocket* socket = tcp()) {
            TcpLink::shared().limitUnsent(socket->socketDescriptor(), std::nullopt);
            const std::optional<TcpLink::State> state = TcpLink::shared().state(socket->socketDescriptor());
            const qint64 held = state ? state->held : 0;
            const qint64 needed = held + std::min<qint64>(ws_->bytesToWrite(), 1 << 24) + kCloseRoom;
            // The system counts its bookkeeping in the buffer and doubles what is set for it.
            if (socket->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toLongLong() < 2 * needed)
                socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(needed));
        }
        ws_->close(QWebSocketProtocol::CloseCodeNormal);
        ws_->flush();
    } else {
        ws_->abort();
    }
}

void StreamTransport::limitUnsent(int bytes)
{
    bytes = std::clamp(bytes, kLeastUnsent, kMostUnsent);
    if (bytes == unsentLimit_ || !isOpen())
        return;
    unsentLimit_ = bytes;
    if (QAbstractSocket* socket = tcp())
        TcpLink::shared().limitUnsent(socket->socketDescriptor(), bytes);
}

std::optional<TcpLink::State> StreamTransport::linkState() const
{
    QAbstractSocket* socket = tcp();
    if (!socket || !isOpen())
        return std::nullopt;
    return TcpLink::shared().state(socket->socketDescriptor());
}

qint64 StreamTransport::bytesToWrite() const
{
    return ws_->bytesToWrite();
}

QAbstractSocket* StreamTransport::tcp() const
{
    // QWebSocket offers no socket options; its TCP socket is its child.
    return ws_->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
}

std::optional<int> StreamTransport::refusedStatus(const QString& errorText)
{
    static const QRegularExpression pattern(QStringLiteral("Unhandled http status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace lumaret
