#pragma once

// Helpers of the sign-in tests: run a coroutine to its end from a test, and a fake browser that
// plays the user against the authorization server and the loopback listener over real TCP.

#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OAuth.h"
#include "peers/BackendOAuthRoutes.h"
#include "peers/BackendPeer.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/UrlOpener.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lumaret::testing {

// The result of a coroutine started by a test: its value, its AuthError or another failure.
template <class T>
struct Started {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::optional<AuthError> error;
    std::exception_ptr other;
    bool succeeded() const { return done && value.has_value(); }
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Started<T>> pending)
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
std::shared_ptr<Started<T>> start(QCoro::Task<T> task)
{
    auto pending = std::make_shared<Started<T>>();
    drive(std::move(task), pending);
    return pending;
}

// Runs the task to its end, pumping the event loop (real network on 127.0.0.1 only).
template <class T>
std::shared_ptr<Started<T>> finish(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto pending = start(std::move(task));
    waitUntil([&] { return pending->done; }, timeoutMs);
    return pending;
}

// What the keychain holds for `account`, read as the program reads it (the event loop runs
// meanwhile, as a real keyring answers from its own thread).
inline Keychain::Found readItem(Keychain& keychain, const QString& account)
{
    auto read = finish(keychain.read(account));
    return read->value.value_or(Keychain::Found{std::nullopt, true});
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

// Everything a sign-in needs, for real except the browser and (in unit tests) the keyring: the
// backend stand-in with its authorization server, the session, the client using the session.
class SignInWorld {
public:
    explicit SignInWorld(Keychain& keychain) : keychain_(keychain)
    {
        resetDefaults();
        systemLog().clear();
        previousKeychain_ = Keychain::setShared(&keychain_);
        Defaults::shared().set(QStringLiteral("backendBaseURL"), backend.url().toString());
        backend.acceptToken = [this](const QString& token) { return oauth.isValidAccessToken(token); };
        session = std::make_unique<AuthSession>();
        NorvaneClient::setTokenProvider(session.get());
    }
    ~SignInWorld()
    {
        NorvaneClient::setTokenProvider(nullptr);
        session.reset();
        Keychain::setShared(previousKeychain_);
        resetDefaults();
    }

    std::optional<StoredTokens> storedTokens() const
    {
        const auto bytes = readItem(keychain_, AuthSession::backendKey()).data;
        if (!bytes)
            return std::nullopt;
        return Plain::decode<StoredTokens>(*bytes);
    }

    // Signs in through the fake browser and waits for the account label.
    void signIn()
    {
        auto done = finish(session->signIn());
        ASSERT_TRUE(done->succeeded()) << (done->error ? done->error->what() : "no outcome");
        ASSERT_TRUE(waitUntil([this] { return session->accountLabel().has_value(); }));
    }

    ScopedFakeTime time;
    BackendPeer backend;
    BackendOAuthRoutes oauth{backend};
    ScopedBrowser browser;
    std::unique_ptr<AuthSession> session;

private:
    Keychain& keychain_;
    Keychain* previousKeychain_;
};

// The sign-in from start to end: browser, listener, code exchange, keyring, a request with the
// new token, one refresh for two callers, and a sign-out that revokes.
inline void signInEndToEnd(SignInWorld& world)
{
    AuthSession& session = *world.session;
    ASSERT_EQ(session.state(), AuthSession::State::signedOut);

    // What the sign-in left the moment it became signed in: the account fetch may answer any
    // time after that.
    std::optional<std::optional<QString>> entryAtSignIn, labelAtSignIn;
    QMetaObject::Connection watch = QObject::connect(&session, &AuthSession::stateChanged, [&] {
        if (session.state() == AuthSession::State::signedIn && !entryAtSignIn) {
            entryAtSignIn = SignInRecords::label(AuthSession::backendKey());
            labelAtSignIn = session.accountLabel();
        }
    });
    auto signIn = start(session.signIn());
    EXPECT_EQ(session.state(), AuthSession::State::signingIn);
    ASSERT_TRUE(waitUntil([&] { return signIn->done; }));
    ASSERT_TRUE(signIn->succeeded()) << (signIn->error ? signIn->error->what() : "other failure");
    EXPECT_EQ(session.state(), AuthSession::State::signedIn);
    EXPECT_FALSE(session.redirect());

    // The authorization address the browser got, and the page it was shown.
    ASSERT_EQ(world.browser.browser.opened.size(), 1);
    const QUrl authorization = world.browser.browser.opened.first();
    QStringList names;
    for (const auto& item : QUrlQuery(authorization).queryItems())
        names.append(item.first);
    EXPECT_EQ(names, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                  "response_type", "scope", "state"}));
    EXPECT_EQ(queryValue(authorization, "client_id"), "veltrana-norvane");
    EXPECT_EQ(queryValue(authorization, "scope"), "norvane");
    EXPECT_EQ(queryValue(authorization, "state").size(), 22);
    ASSERT_TRUE(world.browser.browser.lastPage);
    EXPECT_EQ(world.browser.browser.lastPage->status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(world.oauth.codeExchanges(), 1);
    ASSERT_EQ(world.oauth.issuedAccessTokens().size(), 1);

    // The tokens are in the keyring.
    const auto stored = world.storedTokens();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, world.oauth.issuedAccessTokens().first());
    ASSERT_TRUE(stored->refreshToken);
    EXPECT_TRUE(world.oauth.isValidRefreshToken(*stored->refreshToken));
    EXPECT_EQ(stored->clientID, "veltrana-norvane");
    EXPECT_EQ(stored->expiresAt, Clock::shared().now().addSecs(3600));
    QObject::disconnect(watch);
    ASSERT_TRUE(entryAtSignIn && labelAtSignIn);
    EXPECT_EQ(*entryAtSignIn, QString());
    EXPECT_FALSE(*labelAtSignIn);

    // The account fetch goes through the client with the new token, and names the account.
    ASSERT_TRUE(waitUntil([&] { return session.accountLabel().has_value(); }));
    EXPECT_EQ(session.accountLabel(), "ada@example.com");
    EXPECT_EQ(SignInRecords::label(AuthSession::backendKey()), "ada@example.com");
    EXPECT_EQ(Defaults::shared().string(QStringLiteral("analyticsUserID")), "user-1");
    auto account = finish(NorvaneClient::backend().me());
    ASSERT_TRUE(account->succeeded());
    EXPECT_EQ(world.backend.last().header("Authorization"), "Bearer " + stored->accessToken.toUtf8());

    // Two callers that force a refresh share one token request.
    auto first = start(session.accessToken(true));
    auto second = start(session.accessToken(true));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->succeeded());
    ASSERT_TRUE(second->succeeded());
    EXPECT_EQ(world.oauth.refreshes(), 1);
    EXPECT_EQ(*first->value, world.oauth.issuedAccessTokens().last());
    EXPECT_EQ(*second->value, *first->value);
    EXPECT_NE(*first->value, stored->accessToken);
    const auto renewed = world.storedTokens();
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->accessToken, *first->value);
    EXPECT_EQ(renewed->refreshToken, stored->refreshToken); // the answer carried none
    auto again = finish(NorvaneClient::backend().me());
    ASSERT_TRUE(again->succeeded());
    EXPECT_EQ(world.backend.last().header("Authorization"), "Bearer " + first->value->toUtf8());

    // The sign-out revokes the refresh token and leaves nothing behind.
    auto signOut = finish(session.signOut());
    ASSERT_TRUE(signOut->succeeded());
    EXPECT_EQ(world.oauth.revoked(), QStringList({*stored->refreshToken}));
    EXPECT_FALSE(world.oauth.isValidRefreshToken(*stored->refreshToken));
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    EXPECT_FALSE(world.storedTokens());
    EXPECT_FALSE(SignInRecords::label(AuthSession::backendKey()));
    EXPECT_FALSE(session.accountLabel());

    // No token or code reached the log.
    const QStringList lines = systemLog().lines();
    EXPECT_TRUE(systemLog().contains("signed in to Veltrana"));
    EXPECT_TRUE(systemLog().contains("access token refreshed"));
    EXPECT_TRUE(systemLog().contains("signed out of Veltrana"));
    for (const QString& secret : world.oauth.issuedAccessTokens() + QStringList({*stored->refreshToken}))
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("code-")) << line.toStdString();
}

} // namespace lumaret::testing
