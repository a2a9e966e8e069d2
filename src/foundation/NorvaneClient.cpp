#include "foundation/NorvaneClient.h"

#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/Log.h"
#include "foundation/TokenProvider.h"
#include "platform/Scheduler.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace lumaret {

namespace {

TokenProvider* gTokenProvider = nullptr;

// Error bodies of both services: {"detail": "..."} or {"error": "..."}.
struct ErrorBody {
    std::optional<QString> detail;
    std::optional<QString> error;
    LUMARET_FIELDS(ErrorBody, detail, error)
};

const QString kInsecureAddress = QStringLiteral("the address must use https");

// The path-append rule: one "/" between base path and path only when neither side has one;
// characters a path cannot hold are escaped, existing escapes are kept.
std::optional<QUrl> appendingPath(const QUrl& base, const QString& path)
{
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path;
    QUrl result = base;
    result.setPath(joined, QUrl::TolerantMode);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace

NorvaneClient NorvaneClient::backend()
{
    return NorvaneClient(AppSettings::backendBaseURL());
}

NorvaneClient NorvaneClient::coachService()
{
    return NorvaneClient(AppSettings::norvaneServiceURL());
}

TokenProvider* NorvaneClient::tokenProvider()
{
    return gTokenProvider;
}

void NorvaneClient::setTokenProvider(TokenProvider* provider)
{
    gTokenProvider = provider;
}

QNetworkAccessManager& NorvaneClient::session()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect would carry the bearer token elsewhere; 3xx is judged like any other status.
        shared->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *shared;
}

QUrl NorvaneClient::url(const QUrl& base, const QString& path)
{
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    if (question < 0)
        return appendingPath(base, path).value_or(base);
    if (auto prefix = appendingPath(base, path.left(question))) {
        QUrl result = *prefix;
        // The caller has encoded the query's values already: take it as it is.
        result.setQuery(path.mid(question + 1), QUrl::TolerantMode);
        if (result.isValid())
            return result;
    }
    return appendingPath(base, path).value_or(base);
}

QString NorvaneClient::message(const QByteArray& body)
{
    try {
        const ErrorBody decoded = Wire::decode<ErrorBody>(body);
        if (decoded.detail)
            return *decoded.detail;
        if (decoded.error)
            return *decoded.error;
    } catch (const DecodeError&) {
    }
    return QString::fromUtf8(body.left(200));
}

QString NorvaneClient::encodedComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QCoro::Task<NorvaneClient::Answer> NorvaneClient::perform(QUrl base, QByteArray method, QString path, Body body,
                                                          QString token)
{
    const QUrl address = url(base, path);
    if (!isSecureOrLoopback(address))
        throw BackendError::offline(kInsecureAddress);

    QNetworkRequest request(address);
    request.setTransferTimeout(0); // the time-out below runs on the Scheduler
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QByteArray data;
    if (body) {
        data = body(); // an encoding failure ends the request before anything is sent
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        session().sendCustomRequest(request, method, data), [](QNetworkReply* r) { r->deleteLater(); });
    QPointer<QNetworkReply> guarded = reply.get();
    auto timedOut = std::make_shared<bool>(false);
    const TimerId timer = Scheduler::shared().after(kTimeoutSeconds, [guarded, timedOut] {
        if (guarded && !guarded->isFinished()) {
            *timedOut = true;
            guarded->abort();
        }
    });
    co_await reply.get();
    Scheduler::shared().cancel(timer);

    if (*timedOut)
        throw BackendError::offline(QStringLiteral("The request timed out."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw BackendError::offline(reply->errorString());
        throw BackendError::badResponse(QStringLiteral("not HTTP"));
    }
    co_return Answer{status.toInt(), reply->readAll()};
}

QCoro::Task<QString> NorvaneClient::token(bool forceRefresh)
{
    TokenProvider* provider = gTokenProvider;
    if (!provider)
        throw BackendError::signInRequired();
    try {
        co_return co_await provider->accessToken(forceRefresh);
    } catch (const AuthError& error) {
        if (error.kind() == AuthError::Kind::offline)
            throw BackendError::offline(error.message());
        if (error.kind() == AuthError::Kind::signInRequired)
            throw BackendError::signInRequired();
        throw;
    }
}

QCoro::Task<NorvaneClient::Answer> NorvaneClient::authorized(QUrl base, QByteArray method, QString path, Body body)
{
    // Checked before the token is fetched: no token is ever made or sent for such an address.
    if (!isSecureOrLoopback(url(base, path)))
        throw BackendError::offline(kInsecureAddress);

    const QString first = co_await token(false);
    Answer answer = co_await perform(base, method, path, body, first);
    if (answer.status != 401)
        co_return answer;

    const QString fresh = co_await token(true);
    answer = co_await perform(base, method, path, body, fresh);
    if (answer.status != 401)
        co_return answer;

    Log::write(QStringLiteral("the backend rejected a fresh access token; signed out"));
    if (TokenProvider* provider = gTokenProvider)
        provider->signedOutLocally();
    throw BackendError::signInRequired();
}

QCoro::Task<QByteArray> NorvaneClient::exchange(QUrl base, QByteArray method, QString path, Body body)
{
    const Answer answer = co_await authorized(std::move(base), std::move(method), std::move(path), std::move(body));
    if (answer.status >= 200 && answer.status <= 299)
        co_return answer.body;
    if (answer.status == 410)
        throw BackendError::deleted();
    if (answer.status == 404)
        throw BackendError::notFound();
    throw BackendError::http(answer.status, message(answer.body));
}

QCoro::Task<> NorvaneClient::noContent(QUrl base, QByteArray method, QString path, Body body)
{
    const Answer answer = co_await authorized(std::move(base), std::move(method), std::move(path), std::move(body));
    if (answer.status == 404)
        throw BackendError::notFound();
    if (answer.status >= 200 && answer.status <= 299)
        co_return;
    throw BackendError::http(answer.status, message(answer.body));
}

} // namespace lumaret
