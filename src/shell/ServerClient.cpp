/*
 * Sends one HTTP request per call and sorts the outcome into a body or a ServerError. perform
 * handles raw bytes, the send template encodes and decodes around it, and the health check turns
 * whatever send throws into false. The session is borrowed: it must be set, and must outlive the
 * request.
 */
#include "shell/ServerClient.h"

#include "foundation/AppSettings.h"
#include "foundation/HttpOnce.h"
#include "foundation/NorvaneClient.h"

#include <QNetworkRequest>

namespace lumaret {

ServerClient ServerClient::current()
{
    return ServerClient{AppSettings::serverBaseURL(),
                        &NorvaneClient::session()};
}

QCoro::Task<QByteArray> ServerClient::perform(QByteArray method, QString path, std::optional<QByteArray> body) const
{
    QNetworkRequest request(NorvaneClient::url(baseURL, path));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (body)
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    const HttpOnce::Answer answer = co_await HttpOnce::exchange(*session, std::move(request), std::move(method),
                                                                body.value_or(QByteArray()), kTimeoutSeconds);
    if (answer.timedOut)
        throw ServerError::offline(QStringLiteral("The request timed out."));
    // No status means no HTTP answer: a failure text is reported as offline, its absence as a bad
    // response.
    if (!answer.status) {
        if (answer.failure.isEmpty())
            throw ServerError::badResponse(answer.unexpected);
        throw ServerError::offline(answer.failure);
    }
    // So 204 returns its body, while 302 or 404 throws with the status and body.
    if (*answer.status < 200 || *answer.status > 299)
        throw ServerError::refused(*answer.status, answer.body);
    co_return answer.body;
}

QCoro::Task<bool> ServerClient::healthy() const
{
    try {
        // The answer must also decode as Health: a 200 with another body counts as unhealthy.
        QCoro::Task<Health> health = send<Health>("GET", QStringLiteral("/v1/health"));
        co_await std::move(health);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace lumaret
