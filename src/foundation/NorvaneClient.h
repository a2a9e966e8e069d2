#pragma once

// The one client of the Veltrana backend's and the Norvane coach service's REST interfaces.
//
// A client is a plain value made for one use: NorvaneClient::backend() or
// NorvaneClient::coachService() reads the base-URL setting at that moment, so a changed setting
// takes effect at the next request. Every request carries the sign-in session's access token
// (through the installed TokenProvider), is sent on the main thread through the shared network
// access manager, times out after 15 s (on the Scheduler, so tests drive it with fake time) and
// fails with BackendError (or, for sign-in failures other than offline and sign-in required,
// with the AuthError itself).
//
// Layers, outside in: send (decode the 2xx answer) -> exchange / noContent (judge the status)
// -> authorized (token and the 401 rule) -> perform (one HTTP request) -> url (the address).
//
// Tokens go only to https addresses or to http on a loopback host; any other address fails
// before a token is fetched and before anything is sent.

#include "foundation/BackendError.h"
#include "foundation/Wire.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lumaret {

class TokenProvider;

class NorvaneClient {
public:
    explicit NorvaneClient(QUrl baseURL) : baseURL(std::move(baseURL)) { }

    // The backend ("backendBaseURL") and the coach service ("norvaneServiceURL"), as set now.
    static NorvaneClient backend();
    static NorvaneClient coachService();

    QUrl baseURL;

    // Where every request gets its token; the sign-in session is installed at launch. With none
    // installed every request fails with signInRequired and sends nothing.
    static TokenProvider* tokenProvider();
    static void setTokenProvider(TokenProvider* provider);

    // The shared network access manager of the main thread (made on first use, owned by the
    // application object).
    static QNetworkAccessManager& session();

    // The address of `path` (which may carry an already encoded query after "?") on `base`.
    static QUrl url(const QUrl& base, const QString& path);
    // The server's error text in a failed answer: "detail", else "error", else its first 200 bytes.
    static QString message(const QByteArray& body);

    // A path segment or query value from outside, percent-encoded except for unreserved characters.
    static QString encodedComponent(const QString& text);

private:
    friend struct NorvaneClientLayers; // tests reach the layers directly

    // ---- the request layers (the endpoints build on these) ----

    // Encodes the request body; called for every send, so a resend encodes it again. Empty: no body.
    using Body = std::function<QByteArray()>;
    template <class R>
    static Body bodyOf(R record)
    {
        return [record = std::move(record)] { return Wire::encode(record); };
    }

    struct Answer {
        int status = 0;
        QByteArray body;
    };

    static QCoro::Task<Answer> perform(QUrl base, QByteArray method, QString path, Body body, QString token);
    static QCoro::Task<QString> token(bool forceRefresh);
    static QCoro::Task<Answer> authorized(QUrl base, QByteArray method, QString path, Body body);
    static QCoro::Task<QByteArray> exchange(QUrl base, QByteArray method, QString path, Body body);
    static QCoro::Task<> noContent(QUrl base, QByteArray method, QString path, Body body);

    template <class T>
    static QCoro::Task<T> send(QUrl base, QByteArray method, QString path, Body body)
    {
        const QByteArray bytes = co_await exchange(std::move(base), std::move(method), std::move(path), std::move(body));
        co_return decodeAnswer<T>(bytes);
    }

    // The Wire decoding of a successful answer; a decoding failure becomes badResponse with the
    // decoder's full description.
    template <class T>
    static T decodeAnswer(const QByteArray& bytes)
    {
        try {
            return Wire::decode<T>(bytes);
        } catch (const DecodeError& error) {
            throw BackendError::badResponse(error.description());
        }
    }

    static constexpr double kTimeoutSeconds = 15;
};

} // namespace lumaret
