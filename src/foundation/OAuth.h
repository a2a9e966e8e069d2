#pragma once

#include "foundation/Wire.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace lumaret {

// The token set of one backend, as kept in the keyring (plain JSON: "accessToken", "refreshToken"
// left out when absent, "expiresAt" in seconds since 2001, "clientID").
struct StoredTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    QDateTime expiresAt;
    QString clientID;
    bool operator==(const StoredTokens&) const = default;
    LUMARET_FIELDS(StoredTokens, accessToken, refreshToken, expiresAt, clientID)
};

// The token endpoint's answer (access_token, expires_in, refresh_token, scope).
struct TokenResponse {
    QString accessToken;
    std::optional<double> expiresIn;
    std::optional<QString> refreshToken;
    std::optional<QString> scope;
    LUMARET_FIELDS(TokenResponse, accessToken, expiresIn, refreshToken, scope)
};

// Authorization-server metadata (RFC 8414).
struct OAuthMetadata {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> registrationEndpoint;
    std::optional<QUrl> revocationEndpoint;
    bool operator==(const OAuthMetadata&) const = default;
    LUMARET_FIELDS(OAuthMetadata, authorizationEndpoint, tokenEndpoint, registrationEndpoint, revocationEndpoint)
};

// Which backends the user is signed in to: the user default "signIns", backend key -> account
// label ("" until the label is known). An entry exists exactly while signed in to that backend.
namespace SignInRecords {
inline const QString kKey = QStringLiteral("signIns");
std::optional<QString> label(const QString& backendKey);
// A label sets or replaces the entry; none removes it.
void set(const std::optional<QString>& label, const QString& backendKey);
} // namespace SignInRecords

// The sign-in's requests to the authorization server. Nothing here logs or keeps state; every
// failure is an AuthError.
namespace OAuth {

inline const QString kClientID = QStringLiteral("veltrana-norvane");
inline const QString kScope = QStringLiteral("norvane");

using Form = std::map<QString, QString>;

struct HttpAnswer {
    QByteArray body;
    int status = 0;
};

// The backend base URL as an absolute string with one trailing "/" removed.
QString backendKey(const QUrl& backendBaseURL);

// application/x-www-form-urlencoded body: pairs sorted by name, values percent-encoded with only
// RFC 3986's unreserved characters left as they are (a space is %20, never "+").
QByteArray formEncode(const Form& form);

// `address` with `parameters` (sorted by name) appended to its own query; absent when the address
// cannot be split into components.
std::optional<QUrl> adding(const QString& address, const Form& parameters);

// The message of an OAuth error body: error_description when not empty, else error (which may be
// absent or empty); absent when the body does not read.
std::optional<QString> oauthError(const QByteArray& body);

// The well-known metadata address below the configured base (its path kept).
QUrl discoveryURL(const QUrl& backendBaseURL);

// One request, whatever its status, sent at most once and given 15 s (on the Scheduler); a
// transport failure or the time-out is AuthError::offline.
QCoro::Task<HttpAnswer> send(QNetworkAccessManager& network, QUrl url, QByteArray method, QByteArray body,
                             std::vector<std::pair<QByteArray, QByteArray>> headers);
// A form POST.
QCoro::Task<HttpAnswer> formPost(QNetworkAccessManager& network, QUrl endpoint, Form form);
// A form POST to the token endpoint and its answer rules.
QCoro::Task<TokenResponse> tokenRequest(QNetworkAccessManager& network, QUrl endpoint, Form form);
// The answer rules of the token endpoint on their own.
TokenResponse tokenAnswer(const HttpAnswer& answer);
// Discovery. Endpoints that would carry codes or tokens must be https, or http on a loopback
// host; metadata naming any other address does not read.
QCoro::Task<OAuthMetadata> discover(QNetworkAccessManager& network, QUrl backendBaseURL);
OAuthMetadata metadataAnswer(const HttpAnswer& answer, const QUrl& discovery, const QString& backendKey);

} // namespace OAuth

} // namespace lumaret
