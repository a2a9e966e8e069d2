#include "shell/SingleInstance.h"

#include "foundation/Log.h"
#include "platform/InstanceSocket.h"
#include "shell/LaunchSwitches.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace lumaret {

struct SingleInstance::Connection {
    QPointer<QLocalSocket> socket;
    QByteArray message;
    TimerId deadline = 0;
    bool done = false;
};

SingleInstance::SingleInstance(QString name, Scheduler& scheduler) : name_(std::move(name)), scheduler_(scheduler) { }

SingleInstance::~SingleInstance()
{
    for (const auto& c : connections_) {
        if (c->deadline)
            scheduler_.cancel(c->deadline);
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
        }
    }
}

SingleInstance::Handover SingleInstance::handOver(const QString& name, const QStringList& arguments, int waitMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(waitMilliseconds))
        return Handover::none;
    if (!InstanceSocket::sameUser(socket.socketDescriptor())) {
        Log::write(QStringLiteral("did not hand this launch over: another user's program listens for it"));
        socket.abort();
        return Handover::foreign;
    }
    socket.write(encode(arguments) + '\n');
    // The answer comes once the instance has taken the message; a refusal hangs up without one.
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(waitMilliseconds))
        answer += socket.readAll();
    answer += socket.readAll();
    // Giving up: from here the instance can no longer answer, and acts on the message only when
    // its answer got here first. A launch told "not taken" is never acted on later.
    if (!answer.contains('\n'))
        answer += InstanceSocket::stopHearing(socket.socketDescriptor());
    return answer.startsWith(kAnswer) ? Handover::taken : Handover::refused;
}

bool SingleInstance::forward(const QString& name, const QStringList& arguments, int waitMilliseconds)
{
    return handOver(name, arguments, waitMilliseconds) == Handover::taken;
}

SingleInstance::Launch SingleInstance::launch(const QStringList& arguments, double waitSeconds)
{
    const QDeadlineTimer deadline(qint64(waitSeconds * 1000));
    const QString lockFile = name_ + QStringLiteral(".lock");
    unsigned long pause = 10;
    // Runs from when the socket's name was first found held while nothing answered on it.
    std::optional<QDeadlineTimer> held;
    for (;;) {
        InstanceSocket::Lock::Outcome outcome;
        QString reason;
        lock_ = InstanceSocket::Lock::take(lockFile, outcome, &reason);
        if (outcome == InstanceSocket::Lock::Outcome::taken) {
            // No copy runs: a socket still there was left by one that ended without tidying.
            QLocalServer::removeServer(name_);
            listen();
            return Launch::running;
        }
        const int wait = int(std::max<qint64>(deadline.remainingTime(), 100));
        if (outcome == InstanceSocket::Lock::Outcome::unavailable) {
            // Without the lock the socket's own name decides: binding it fails while anything
            // holds it, so of launches at the same moment exactly one becomes the copy. It is
            // never taken over, as nothing tells a running copy from a socket left behind.
            notice_ = QStringLiteral("cannot take the lock %1 (%2): the socket %3 decides which launch runs")
                          .arg(lockFile, reason, name_);
            const Handover handover = handOver(name_, arguments, wait);
            if (handover == Handover::taken)
                return Launch::handedOver;
            if (handover != Handover::refused) {
                if (listen(false))
                    return Launch::running;
                // Where no socket can be made at all (a folder out of room, a name too long for
                // a socket) nothing holds the name, and no copy will answer on it: the launch
                // runs at once, as the listen said.
                if (!nameHeld_)
                    return Launch::running;
                // Held by a copy that has not begun to listen yet, or by a socket nobody answers
                // on: the first answers soon, the second never.
                if (!held)
                    held = QDeadlineTimer(qint64(kHeldNameWait * 1000));
                else if (held->hasExpired()) {
                    Log::write(QStringLiteral("cannot listen for later launches: %1 is there already, and nothing answers on it")
                                   .arg(name_));
                    return Launch::running;
                }
            }
        } else if (handOver(name_, arguments, wait) == Handover::taken) {
            // A copy runs: it may not listen yet, or be busy with other launches.
            return Launch::handedOver;
        }
        if (deadline.hasExpired())
            return Launch::unanswered;
        QThread::msleep(pause);
        pause = std::min(pause * 2, 200ul);
    }
}

bool SingleInstance::listen(bool takeOver)
{
    server_ = std::make_unique<QLocalServer>();
    // With an access option the server puts its socket in place by renaming it over whatever has
    // the name: only the lock's holder may. Without one it binds the name itself, which fails
    // while anything holds it (the folder is the user's alone either way).
    if (takeOver)
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    nameHeld_ = false;
    if (!server_->listen(name_)) {
        const bool held = server_->serverError() == QAbstractSocket::AddressInUseError;
        nameHeld_ = held;
        // Left behind by an instance that did not end cleanly: nobody answered on it.
        if (!takeOver || !held || !QLocalServer::removeServer(name_) || !server_->listen(name_)) {
            // A name held is the caller's to handle: another launch may be about to listen.
            if (takeOver || !held)
                Log::write(QStringLiteral("cannot listen for later launches: %1").arg(server_->errorString()));
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::stopListening()
{
    for (const auto& c : connections_)
        if (!c->done)
            drop(c.get(), QString());
    server_.reset();
}

bool SingleInstance::listening() const
{
    return server_ && server_->isListening();
}

QByteArray SingleInstance::encode(const QStringList& arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& v : document.array()) {
        if (!v.isString())
            return std::nullopt;
        arguments << v.toString();
    }
    return arguments;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!InstanceSocket::sameUser(socket->socketDescriptor())) {
            Log::write(QStringLiteral("dropped a connection from another launch: another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (open() >= kConnectionLimit) {
            // One line per run of refusals, so a flood does not fill the log.
            if (!refusing_)
                Log::write(QStringLiteral("refused connections from other launches: %1 are open").arg(kConnectionLimit));
            refusing_ = true;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        refusing_ = false;
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->socket = socket;
        connections_.push_back(std::move(connection));
        connect(socket, &QLocalSocket::readyRead, this, [this, c] { read(c); });
        connect(socket, &QLocalSocket::disconnected, this, [this, c] { finish(c); });
        // Counted from the opening, not from the last byte: a trickle cannot keep it open.
        c->deadline = scheduler_.after(kTimeLimit, [this, c] {
            c->deadline = 0;
            drop(c, QStringLiteral("open for too long"));
        });
        // Bytes and the close may both have arrived before the connection was taken.
        read(c);
        if (c->socket && c->socket->state() == QLocalSocket::UnconnectedState)
            finish(c);
    }
}

int SingleInstance::open() const
{
    return int(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->done; }));
}

void SingleInstance::read(Connection* c)
{
    if (c->done || !c->socket)
        return;
    const QByteArray bytes = c->socket->readAll();
    if (bytes.isEmpty())
        return;
    c->message += bytes;
    const qsizetype end = c->message.indexOf('\n');
    if ((end < 0 ? c->message.size() : end) > kMessageLimit) {
        drop(c, QStringLiteral("too long"));
        return;
    }
    if (end >= 0) {
        c->message.truncate(end);
        take(c, true);
    }
}

void SingleInstance::finish(Connection* c)
{
    if (c->done)
        return;
    read(c);
    if (c->done)
        return;
    // A launch of an earlier version ends its message by hanging up.
    take(c, false);
}

void SingleInstance::take(Connection* c, bool answer)
{
    c->done = true;
    const QByteArray message = c->message;
    // The answer goes out before anything is acted on, and only a launch that received it counts
    // its arguments as taken: one that stopped waiting (after its time ran out while this copy
    // was busy or stopped) was told to try again, so its link is not opened now.
    if (answer && !(c->socket && InstanceSocket::answer(c->socket->socketDescriptor(), QByteArray(kAnswer)))) {
        drop(c, QStringLiteral("the launch stopped waiting for its answer"));
        return;
    }
    drop(c, QString(), answer);
    const std::optional<QStringList> arguments = decode(message);
    if (!arguments) {
        Log::write(QStringLiteral("dropped a message from another launch: not a list of arguments"));
        return;
    }
    const QStringList links = LaunchSwitches(*arguments).links();
    if (const qsizetype others = arguments->size() - links.size(); others > 0)
        Log::write(QStringLiteral("dropped %1 arguments of another launch that are not links").arg(others));
    if (onLaunch)
        onLaunch(links);
}

void SingleInstance::drop(Connection* c, const QString& why, bool answer)
{
    if (!why.isEmpty())
        Log::write(QStringLiteral("dropped a connection from another launch: %1").arg(why));
    c->done = true;
    if (c->deadline) {
        scheduler_.cancel(c->deadline);
        c->deadline = 0;
    }
    if (QLocalSocket* socket = c->socket) {
        socket->disconnect(this);
        if (answer) {
            // The answer is out (take()); the socket goes once closed.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            if (socket->state() == QLocalSocket::UnconnectedState)
                socket->deleteLater();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    // Removed on the next turn: `c` may be in use by the caller's caller.
    QMetaObject::invokeMethod(this, [this, c] {
        std::erase_if(connections_, [c](const std::unique_ptr<Connection>& p) { return p.get() == c; });
    }, Qt::QueuedConnection);
}

} // namespace lumaret
