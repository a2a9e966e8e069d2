#pragma once

// Helpers of the sign-in tests: run a coroutine to its end from a test, and a fake browser that
// plays the user against the authorization server and the loopback listener over real TCP.

#include "foundation/AuthError.h"
#include "platform/UrlOpener.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lumaret::testing {

// The result of a coroutine started by a test: its value, its AuthError or another failure.
template <class T>
struct Pending {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::optional<AuthError> error;
    std::exception_ptr other;
    bool succeeded() const { return done && value.has_value(); }
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            pending->value = true;
        } else {
            pending->value = co_await std::move(task);
        }
    } catch (const AuthError& e) {
        pending->error = e;
    } catch (...) {
        pending->other = std::current_exception();
    }
    pending->done = true;
}

// Starts the task now (QCoro tasks are eager); the test then pumps the event loop.
template <class T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto pending = std::make_shared<Pending<T>>();
    drive(std::move(task), pending);
    return pending;
}

// Runs the task to its end, pumping the event loop (real network on 127.0.0.1 only).
template <class T>
std::shared_ptr<Pending<T>> finish(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto pending = start(std::move(task));
    waitUntil([&] { return pending->done; }, timeoutMs);
    return pending;
}

// A raw HTTP exchange with a server on 127.0.0.1: sends `request` and reads until the server
// closes. `closedWithoutAnswer` is set when the server closed having sent nothing.
struct RawExchange {
    QByteArray answer;
    bool connected = false;
    bool closed = false;

    QByteArray status() const { return answer.left(answer.indexOf("\r\n")); }
    QByteArray head() const { return answer.left(answer.indexOf("\r\n\r\n")); }
    QByteArray body() const
    {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : answer.mid(end + 4);
    }
};

inline std::shared_ptr<RawExchange> exchange(quint16 port, const QByteArray& request, bool wait = true)
{
    auto result = std::make_shared<RawExchange>();
    auto* socket = new QTcpSocket;
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request, result] {
        result->connected = true;
        socket->write(request);
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, result] { result->answer += socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, result] {
        result->answer += socket->readAll();
        result->closed = true;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket, result](QAbstractSocket::SocketError) {
        result->closed = true;
        socket->deleteLater();
    });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (wait)
        waitUntil([&] { return result->closed; });
    return result;
}

inline std::shared_ptr<RawExchange> get(quint16 port, const QByteArray& target)
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The user's browser. It is handed the authorization address; by default it asks the
// authorization server (which redirects) and then follows the redirect to the listener over real
// TCP, as a browser does. `play` replaces that, to act otherwise (wrong state, an error, nothing).
class FakeBrowser final : public UrlOpener {
public:
    QList<QUrl> opened;
    std::function<void(const QUrl&)> play;
    std::shared_ptr<RawExchange> lastPage;

    // The redirect the authorization server gave for `authorization`, fetched without following.
    static QUrl redirectFrom(const QUrl& authorization)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(authorization);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        waitUntil([&] { return reply->isFinished(); });
        const QUrl location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        return location;
    }

    // Visits the loopback address, as the browser follows the redirect.
    void visit(const QUrl& redirect)
    {
        QByteArray target = redirect.path(QUrl::FullyEncoded).toUtf8();
        if (redirect.hasQuery())
            target += '?' + redirect.query(QUrl::FullyEncoded).toUtf8();
        lastPage = get(quint16(redirect.port()), target);
    }

protected:
    bool openChecked(const QUrl& url) override
    {
        opened.append(url);
        // As a browser does: later, from the event loop, not inside the caller.
        QMetaObject::invokeMethod(qApp, [this, url] {
            if (play)
                play(url);
            else
                visit(redirectFrom(url));
        }, Qt::QueuedConnection);
        return true;
    }
};

// Installs a fake browser for its lifetime.
class ScopedBrowser {
public:
    ScopedBrowser() : previous_(UrlOpener::setShared(&browser)) { }
    ~ScopedBrowser() { UrlOpener::setShared(previous_); }
    FakeBrowser browser;

private:
    UrlOpener* previous_;
};

inline QString queryValue(const QUrl& url, const QString& name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace lumaret::testing
