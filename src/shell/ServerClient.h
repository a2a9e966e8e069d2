#pragma once

// The small JSON client of the local coach server used in local development. Each use makes a
// new one from the "serverBaseURL" setting, so a changed address takes effect at the next
// request. Failures are thrown as ServerError; an answer that does not decode is `badResponse`.

#include "foundation/CallCreation.h"
#include "foundation/Wire.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>

class QNetworkAccessManager;

namespace lumaret {

struct ServerClient {
    QUrl baseURL;
    QNetworkAccessManager* session = nullptr;

    static constexpr double kTimeoutSeconds = 15;

    // An answer that is not read.
    struct EmptyBody { };

    // From the settings and the program's shared network session.
    static ServerClient current();

    // One request: `path` appended to the base as a path component; the body, when given, is
    // sent as Wire JSON. Returns the decoded answer.
    template <class Answer, class Body = EmptyBody>
    QCoro::Task<Answer> send(QByteArray method, QString path, std::optional<Body> body = std::nullopt) const
    {
        std::optional<QByteArray> bytes;
        if constexpr (!std::is_same_v<Body, EmptyBody>)
            if (body)
                bytes = Wire::encode(*body);
        QCoro::Task<QByteArray> request = perform(std::move(method), std::move(path), std::move(bytes));
        const QByteArray answer = co_await std::move(request);
        if constexpr (std::is_same_v<Answer, EmptyBody>) {
            co_return EmptyBody{};
        } else {
            try {
                co_return Wire::decode<Answer>(answer);
            } catch (const DecodeError& error) {
                throw ServerError::badResponse(error.description());
            }
        }
    }

    // Whether the server answers its health check; any failure is a no.
    QCoro::Task<bool> healthy() const;

    // The request itself: the body of a 2xx answer, else the ServerError thrown.
    QCoro::Task<QByteArray> perform(QByteArray method, QString path, std::optional<QByteArray> body) const;
};

} // namespace lumaret
