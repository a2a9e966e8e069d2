#pragma once

#include "foundation/AuthError.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class QTcpServer;
class QTcpSocket;

namespace lumaret {

// The listener could not be opened.
class ListenError : public std::runtime_error {
public:
    explicit ListenError(const QString& description) : std::runtime_error(description.toStdString()) { }
};

// A one-shot HTTP/1.1 server on 127.0.0.1 that receives the browser's redirect at the end of the
// sign-in: it accepts GET "/callback" carrying the expected state, shows a small page, hands the
// code (or the refusal) to the waiting sign-in and closes shortly after. Everything runs on the
// main thread; cancel() may be called from any thread.
class LoopbackRedirect final : public QObject, public std::enable_shared_from_this<LoopbackRedirect> {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxHeadBytes = 16384;
    static constexpr qint64 kReceiveBytes = 8192;
    // A connection that has not sent a whole head by then is closed, so idle sockets cannot pile up.
    static constexpr double kHeadTimeout = 10.0;
    // The browser still gets its page before the port closes.
    static constexpr double kCloseDelay = 1.0;

    // Listens on 127.0.0.1 (port 0: a free port). Throws ListenError.
    static std::shared_ptr<LoopbackRedirect> bind(quint16 port, const QString& state);
    ~LoopbackRedirect() override;

    quint16 port() const { return port_; }
    bool isListening() const;
    // Connections accepted and not yet closed.
    size_t openConnections() const { return connections_.size(); }
    // The code, or AuthError denied/timedOut/cancelled. One waiter at a time.
    QCoro::Task<QString> waitForCode(double timeout);
    // Ends the sign-in with `cancelled` unless it already has an outcome, and closes at once.
    void cancel();

    // The page shown in the browser (title and message escaped).
    static QByteArray page(const QString& title, const QString& message);

Q_SIGNALS:
    void outcomeRecorded();

private:
    using Outcome = std::variant<QString, AuthError>;
    struct Connection {
        QByteArray buffer;
        TimerId headTimer = 0;
        bool answered = false;
    };

    LoopbackRedirect(QString state);
    void accept();
    void receive(QTcpSocket* socket);
    void handle(const QByteArray& head, QTcpSocket* socket);
    void respond(QTcpSocket* socket, const char* status, const QString& title, const QString& message);
    void drop(QTcpSocket* socket);
    void finish(Outcome outcome, bool closeSoon);
    void close();

    QTcpServer* server_;
    quint16 port_ = 0;
    QString expectedState_;
    std::optional<Outcome> outcome_;
    std::map<QTcpSocket*, Connection> connections_;
    TimerId closeTimer_ = 0;
    TimerId timeoutTimer_ = 0;
    bool closed_ = false;
};

} // namespace lumaret
