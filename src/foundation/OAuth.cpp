/*
 * Speaks the client side of OAuth and remembers a sign-in label for each backend. Discovery comes
 * first: it asks the backend for its endpoints and accepts them only when they use https or a
 * loopback host; token requests are then posted as forms to such an endpoint. Sending is kept
 * apart from judging the answer, so tokenAnswer() and metadataAnswer() work on a plain body and
 * status without a network. Failures leave as AuthError: offline without a connection, denied for
 * a refusal, server for the rest.
 */
#include "foundation/OAuth.h"

#include "foundation/AuthError.h"
#include "foundation/HttpOnce.h"
#include "platform/Defaults.h"
#include "platform/UrlOpener.h"

#include <QNetworkRequest>

namespace lumaret {

// ---- SignInRecords ----

namespace {

// The stored dictionary, or none when it is not a dictionary of strings.
std::optional<QVariantMap> signIns()
{
    auto map = Defaults::shared().map(SignInRecords::kKey);
    if (!map)
        return std::nullopt;
    // One value of another type makes the whole dictionary count as absent, so label() finds
    // nothing and set() starts from an empty one.
    for (auto it = map->cbegin(); it != map->cend(); ++it)
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
    return map;
}

} // namespace

std::optional<QString> SignInRecords::label(const QString& backendKey)
{
    const auto map = signIns();
    if (!map)
        return std::nullopt;
    auto it = map->constFind(backendKey);
    if (it == map->cend())
        return std::nullopt;
    return it.value().toString();
}

// Reads, changes and writes back the whole dictionary, so entries of other backends are kept. No
// label removes the entry, and removing a missing one changes nothing.
void SignInRecords::set(const std::optional<QString>& label, const QString& backendKey)
{
    QVariantMap map = signIns().value_or(QVariantMap{});
    if (label)
        map.insert(backendKey, *label);
    else
        map.remove(backendKey);
    Defaults::shared().set(kKey, map);
}

// ---- OAuth ----

namespace OAuth {

namespace {

struct ErrorBody {
    std::optional<QString> error;
    std::optional<QString> errorDescription;
    LUMARET_FIELDS(ErrorBody, error, errorDescription)
};

constexpr double kTimeoutSeconds = 15;

bool usable(const QUrl& url) { return isSecureOrLoopback(url); }

} // namespace

// Addresses that differ only in one trailing slash give the same key, so a setting typed either
// way finds the same record. Changing this form would orphan labels already stored.
QString backendKey(const QUrl& backendBaseURL)
{
    QString text = backendBaseURL.toString(QUrl::FullyEncoded);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Only values are escaped, so names must be plain text without "&" or "=". The values "a b" for
// code and "1&2" for x give "code=a%20b&x=1%262".
QByteArray formEncode(const Form& form)
{
    QByteArray out;
    for (const auto& [name, value] : form) { // std::map: sorted by name
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8();
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

// Keeps a query the address already has and appends to it: "a=1" with state "x&y" becomes
// "a=1&state=x%26y". Returns nothing when the address does not parse strictly.
std::optional<QUrl> adding(const QString& address, const Form& parameters)
{
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty())
            query += '&';
        // These four characters may stand unescaped in a query. The separators "&" and "=" are
        // still escaped, so a value cannot start a new parameter.
        query += QUrl::toPercentEncoding(name, ":/?@") + '=' + QUrl::toPercentEncoding(value, ":/?@");
    }
    url.setQuery(QString::fromUtf8(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Prefers the readable description; when it is missing or empty, the short error code is returned,
// which may be absent too.
std::optional<QString> oauthError(const QByteArray& body)
{
    try {
        const auto e = Wire::decode<ErrorBody>(body);
        if (e.errorDescription && !e.errorDescription->isEmpty())
            return e.errorDescription;
        return e.error;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// Appends to the base's own path: "/api" and "/api/" both give
// "/api/.well-known/oauth-authorization-server". The path is read encoded, as the strict mode
// below expects.
QUrl discoveryURL(const QUrl& backendBaseURL)
{
    QUrl url = backendBaseURL;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral(".well-known/oauth-authorization-server"), QUrl::StrictMode);
    return url;
}

// Returns any HTTP status as an answer and throws only when there is none. The network manager is
// taken by reference and must outlive the task.
QCoro::Task<HttpAnswer> send(QNetworkAccessManager& network, QUrl url, QByteArray method, QByteArray body,
                             std::vector<std::pair<QByteArray, QByteArray>> headers)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    const HttpOnce::Answer answer
        = co_await HttpOnce::exchange(network, std::move(request), std::move(method), std::move(body), kTimeoutSeconds);
    if (answer.timedOut)
        throw AuthError::offline(QStringLiteral("The request timed out."));
    if (!answer.status) {
        if (answer.failure.isEmpty())
            throw AuthError::server(answer.unexpected);
        throw AuthError::offline(answer.failure);
    }
    co_return HttpAnswer{answer.body, *answer.status};
}

QCoro::Task<HttpAnswer> formPost(QNetworkAccessManager& network, QUrl endpoint, Form form)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    headers.emplace_back(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    headers.emplace_back(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    co_return co_await send(network, endpoint, QByteArrayLiteral("POST"), formEncode(form), std::move(headers));
}

TokenResponse tokenAnswer(const HttpAnswer& answer)
{
    // These two statuses are the server's refusal of the code or token, so they become denied. A
    // 503, or even a 201, says nothing about the grant and becomes a server error.
    if (answer.status == 400 || answer.status == 401) {
        const auto message = oauthError(answer.body);
        // A body without a readable error still gives a text, for example "HTTP 400".
        throw AuthError::denied(message ? *message : QStringLiteral("HTTP %1").arg(answer.status));
    }
    if (answer.status != 200)
        throw AuthError::server(QStringLiteral("token endpoint answered %1").arg(answer.status));
    try {
        return Wire::decode<TokenResponse>(answer.body);
    } catch (const DecodeError&) {
        throw AuthError::server(QStringLiteral("unreadable token response"));
    }
}

QCoro::Task<TokenResponse> tokenRequest(QNetworkAccessManager& network, QUrl endpoint, Form form)
{
    const HttpAnswer answer = co_await formPost(network, endpoint, std::move(form));
    co_return tokenAnswer(answer);
}

OAuthMetadata metadataAnswer(const HttpAnswer& answer, const QUrl& discovery, const QString& backendKey)
{
    // One message serves every failure, so it can name status 200 when the body was unreadable or
    // an endpoint was refused.
    const auto fail = [&] {
        const QString host = discovery.host().isEmpty() ? backendKey : discovery.host();
        return AuthError::server(QStringLiteral("no sign-in server at %1 (HTTP %2)").arg(host).arg(answer.status));
    };
    if (answer.status != 200)
        throw fail();
    OAuthMetadata metadata;
    try {
        metadata = Wire::decode<OAuthMetadata>(answer.body);
    } catch (const DecodeError&) {
        throw fail();
    }
    // The browser gets the authorization address; codes and tokens go to the other two.
    if (!usable(metadata.authorizationEndpoint) || !usable(metadata.tokenEndpoint)
        || (metadata.revocationEndpoint && !usable(*metadata.revocationEndpoint)))
        throw fail();
    return metadata;
}

QCoro::Task<OAuthMetadata> discover(QNetworkAccessManager& network, QUrl backendBaseURL)
{
    const QUrl discovery = discoveryURL(backendBaseURL);
    const QString key = backendKey(backendBaseURL);
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    headers.emplace_back(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    const HttpAnswer answer = co_await send(network, discovery, QByteArrayLiteral("GET"), QByteArray(), std::move(headers));
    co_return metadataAnswer(answer, discovery, key);
}

} // namespace OAuth

} // namespace lumaret
