/*
 * Plays an OAuth authorization server with PKCE on an HTTP peer, without any sign-in page: an
 * authorization request is answered at once with a redirect. The code handed out there is the key
 * to a stored grant, which the token route takes out and checks before it issues tokens. Issued
 * tokens live in two sets that the validity queries read and the revoke route shrinks. The
 * scripting fields are read while a request is served, so a test can change them between requests.
 */
#include "peers/BackendOAuthRoutes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace lumaret::testing {

namespace {

// The token route's refusals go through here, so a client finds the reason in the body's "error"
// and not in the status, which is 400 for each.
PeerAnswer refused(const char* error)
{
    return PeerAnswer::json(400, QJsonObject{{"error", QString::fromLatin1(error)}});
}

} // namespace

// The handlers capture this object, so it has to stay at its address and outlive any request the
// peer still serves through them.
BackendOAuthRoutes::BackendOAuthRoutes(HttpPeer& peer, QByteArray basePath) : peer_(peer), base_(std::move(basePath))
{
    // The paths below bring their own leading slash: "/backend/" becomes "/backend" and "/"
    // becomes empty, the same as a backend at the root.
    if (base_.endsWith('/'))
        base_.chop(1);
    peer_.route("GET", base_ + "/.well-known/oauth-authorization-server", [this](const PeerRequest&) {
        QJsonObject metadata{
            {"issuer", peer_.url().toString() + QString::fromUtf8(base_)},
            {"authorization_endpoint", authorizationEndpoint().toString()},
            {"token_endpoint", tokenEndpoint().toString()},
            {"response_types_supported", QJsonArray{"code"}},
            {"code_challenge_methods_supported", QJsonArray{"S256"}},
        };
        // Only the announcement is left out; the revoke route itself is registered either way.
        if (announceRevocation)
            metadata.insert("revocation_endpoint", revocationEndpoint().toString());
        return PeerAnswer::json(200, metadata);
    });
    peer_.route("GET", base_ + "/oauth/authorize", [this](const PeerRequest& r) { return authorize(r); });
    peer_.route("POST", base_ + "/oauth/token", [this](const PeerRequest& r) { return token(r); });
    peer_.route("POST", base_ + "/oauth/revoke", [this](const PeerRequest& r) { return revoke(r); });
}

// This path and those of the two endpoints below must match the routes registered in the
// constructor, since clients find them through the metadata.
QUrl BackendOAuthRoutes::authorizationEndpoint() const
{
    return QUrl(peer_.url().toString() + QString::fromUtf8(base_) + QStringLiteral("/oauth/authorize"));
}

QUrl BackendOAuthRoutes::tokenEndpoint() const
{
    return QUrl(peer_.url().toString() + QString::fromUtf8(base_) + QStringLiteral("/oauth/token"));
}

QUrl BackendOAuthRoutes::revocationEndpoint() const
{
    return QUrl(peer_.url().toString() + QString::fromUtf8(base_) + QStringLiteral("/oauth/revoke"));
}

// Splits at the first "=" only, so a value may contain more of them. A name without "=" gets an
// empty value, empty pairs are skipped, and the first of several equal names wins: "a=1&&b&a=2"
// gives a = "1" and b = "".
std::map<QString, QString> BackendOAuthRoutes::form(const QByteArray& body)
{
    std::map<QString, QString> out;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.try_emplace(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return out;
}

// The PKCE transform: the 32-byte digest becomes 43 characters of URL-safe base64, with the
// padding dropped as the challenge has it.
QString BackendOAuthRoutes::s256(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// One counter serves codes, access and refresh tokens, so no two values share a number: a first
// sign-in gives code-1-…, access-2-… and refresh-3-…. Nothing here is random, so the same order of
// requests yields the same values in each run.
QString BackendOAuthRoutes::fresh(const char* prefix)
{
    const int n = ++counter_;
    const QByteArray tail = QCryptographicHash::hash(QByteArray::number(n) + prefix, QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(prefix)).arg(n).arg(QString::fromLatin1(tail));
}

PeerAnswer BackendOAuthRoutes::authorize(const PeerRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.query()));
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    // Without a usable redirect address there is nowhere to send an error, so this one is answered
    // directly. A missing redirect_uri is an empty, hence invalid, URL and ends here too.
    if (!redirect.isValid() || query.queryItemValue("response_type") != QLatin1String("code"))
        return PeerAnswer::text(400, "bad authorization request", "text/plain");
    QUrlQuery back;
    // A denial creates no code. The state is added on both paths, because the client needs it to
    // match the answer to its request.
    if (denyWith) {
        back.addQueryItem("error", *denyWith);
    } else {
        const QString code = fresh("code");
        // Stored as sent and judged only at the exchange: a challenge method other than S256 still
        // gets a code here, which the token route then refuses.
        codes_[code] = Grant{query.queryItemValue("client_id", QUrl::FullyDecoded), redirect.toString(),
                             query.queryItemValue("code_challenge", QUrl::FullyDecoded),
                             query.queryItemValue("code_challenge_method", QUrl::FullyDecoded)};
        back.addQueryItem("code", code);
    }
    back.addQueryItem("state", state);
    QUrl location = redirect;
    location.setQuery(back);
    return PeerAnswer::status(302).withHeader("Location", location.toEncoded());
}

PeerAnswer BackendOAuthRoutes::issue(bool withRefreshToken)
{
    const QString access = fresh("access");
    // This set holds the tokens valid now, while the list beside it keeps each one issued, even
    // after it is revoked.
    accessTokens_.insert(access);
    issuedAccess_.append(access);
    QJsonObject answer{{"access_token", access}, {"token_type", "Bearer"}, {"scope", "norvane"}};
    // Only tells the client a lifetime. The token stays valid here until it is revoked, however
    // much time passes.
    if (expiresIn)
        answer.insert("expires_in", *expiresIn);
    if (withRefreshToken) {
        const QString refresh = fresh("refresh");
        refreshTokens_.insert(refresh);
        answer.insert("refresh_token", refresh);
    }
    return PeerAnswer::json(200, answer);
}

PeerAnswer BackendOAuthRoutes::token(const PeerRequest& request)
{
    // Compared by prefix, so a charset after the media type is accepted.
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return refused("invalid_request");
    const auto f = form(request.body);
    // An absent field reads as an empty string, which the checks below then treat as a wrong
    // value.
    const auto value = [&](const char* name) {
        auto it = f.find(QString::fromLatin1(name));
        return it == f.end() ? QString() : it->second;
    };
    const QString grantType = value("grant_type");
    if (grantType == QLatin1String("authorization_code")) {
        // Counts attempts, refused ones included.
        ++codeExchanges_;
        auto it = codes_.find(value("code"));
        if (it == codes_.end())
            return refused("invalid_grant");
        // Copied, because the erase below destroys the stored grant. The code is gone before the
        // checks run, so a failed exchange uses it up as well.
        const Grant grant = it->second;
        codes_.erase(it); // a code is good once
        if (grant.clientID != value("client_id") || grant.redirectURI != value("redirect_uri")
            || grant.method != QLatin1String("S256") || s256(value("code_verifier")) != grant.challenge)
            return refused("invalid_grant");
        return issue(issueRefreshTokens);
    }
    if (grantType == QLatin1String("refresh_token")) {
        ++refreshes_;
        const QString refresh = value("refresh_token");
        // An absent client_id is refused in the same way as an unknown or revoked token.
        if (!refreshTokens_.contains(refresh) || value("client_id").isEmpty())
            return refused("invalid_grant");
        // With rotation the old token ends here and the answer carries its successor; without it
        // the answer has no refresh token and the old one remains good.
        if (rotateRefreshTokens)
            refreshTokens_.remove(refresh);
        return issue(rotateRefreshTokens);
    }
    return refused("unsupported_grant_type");
}

PeerAnswer BackendOAuthRoutes::revoke(const PeerRequest& request)
{
    const auto f = form(request.body);
    auto it = f.find(QStringLiteral("token"));
    if (it != f.end()) {
        // Recorded even if the token was never issued, so a test can see just what the client
        // sent. Only the named token ends: revoking a refresh token leaves the access tokens
        // issued beside it valid.
        revoked_.append(it->second);
        accessTokens_.remove(it->second);
        refreshTokens_.remove(it->second);
    }
    return PeerAnswer::status(200);
}

} // namespace lumaret::testing
