#pragma once

#include "platform/TcpLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

class QAbstractSocket;
class QWebSocket;

namespace lumaret {

// One connection of the live stream: a QWebSocket with the few things the socket needs that
// QWebSocket leaves out. Lives on the thread that made it and reports there.
//
// - The HTTP status of a refused upgrade (QWebSocket only puts it into its error text).
// - Per-message send completion: each message's bytes are followed through the TCP buffer, so
//   `done` runs once they have left (or the connection is gone).
// - One ending per connection, with a reason: a close frame from the server reads "closed (N)",
//   an abrupt end the error's text, else "connection ended".
//
// After cancel() nothing is reported any more. The callbacks may cancel the transport but must
// not delete it (deleteLater).
class StreamTransport final : public QObject {
    Q_OBJECT
public:
    struct Ending {
        QString reason;
        std::optional<int> httpStatus; // the upgrade was answered with this status instead of 101
    };

    static constexpr qint64 kMaxIncomingMessage = 1048576;
    // Bytes the system may hold unsent for a connection, at most: a third of a second of both
    // audio channels. Left to itself it takes megabytes, over a minute of audio that a link which
    // stopped reading gets, stale, when it reads again, and a pause or stop waits behind it. What
    // is in flight is not bounded: a long round trip needs all of it. On a link slower than the
    // audio the socket sets less (limitUnsent), down to kLeastUnsent.
    static constexpr int kMostUnsent = 32 * 1024;
    static constexpr int kLeastUnsent = 2 * 1024;
    // Besides what waits, for the close frame and the system's bookkeeping at the end.
    static constexpr int kCloseRoom = 4 * 1024;

    std::function<void()> onOpen;
    std::function<void(const QByteArray&)> onMessage; // a text message's UTF-8 bytes, a binary one as is
    std::function<void(const Ending&)> onEnd;

    explicit StreamTransport(QObject* parent = nullptr);
    ~StreamTransport() override;

    void open(const QUrl& url);
    bool isOpen() const { return opened_ && !ended_; }
    // `done` runs on this thread once the message has left, or the connection has ended.
    void sendText(const QByteArray& text, std::function<void()> done = {});
    void sendBinary(const QByteArray& data, std::function<void()> done = {});
    // What the system may hold unsent from now on, within kLeastUnsent..kMostUnsent. What it
    // holds already goes out first.
    void limitUnsent(int bytes);
    // The system's view of the connection's way out; none before the open or after the end.
    std::optional<TcpLink::State> linkState() const;
    // Bytes the connection holds that the system has not taken yet.
    qint64 bytesToWrite() const;
    // The upgrade did not finish in time: ends the connection as a failed request.
    void timeOut();
    // Closes with code 1000 and no reason, after what was sent before; reports nothing more.
    // Pending completions run now.
    void cancel();

    // The bytes a message of `payload` bytes takes on the wire.
    static qint64 wireSize(qint64 payload);

    // The status of a refused upgrade from QWebSocket's error text
    // ("...: Unhandled http status code: 404 (Not Found)."), absent for any other text.
    static std::optional<int> refusedStatus(const QString& errorText);

private:
    struct Pending {
        qint64 end; // position in the outgoing byte stream after which the message has left
        std::function<void()> done;
    };
    QAbstractSocket* tcp() const;
    void track(qint64 payload, std::function<void()> done);
    void written();
    void completeAll();
    void scheduleEnding();
    void finish();

    QWebSocket* ws_;
    bool opened_ = false;
    bool ended_ = false;
    bool endingScheduled_ = false;
    bool closeFrame_ = false;
    QStringList errors_;
    qint64 queued_ = 0; // bytes of the messages sent, on the wire
    int unsentLimit_ = kMostUnsent;

    std::deque<Pending> pending_;
};

} // namespace lumaret
