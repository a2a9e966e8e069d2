#pragma once

// The backend's authorization server, as routes on a stand-in (the backend peer, or any HttpPeer):
//   GET  <base>/.well-known/oauth-authorization-server   metadata naming the three endpoints below
//   GET  <base>/oauth/authorize   remembers client_id, redirect_uri and code_challenge under a new
//                                 code and redirects (302) to redirect_uri with code and state;
//                                 with denyWith set it redirects with that error instead
//   POST <base>/oauth/token       authorization_code: the code once, with the same client_id and
//                                 redirect_uri, and S256(code_verifier) equal to the challenge it
//                                 saw; refresh_token: a refresh token it issued and did not revoke
//   POST <base>/oauth/revoke      revokes the token (RFC 7009), always 200
// Refusals are 400 {"error":"invalid_grant"} (or invalid_request / unsupported_grant_type).
//
//   HttpPeer peer;
//   BackendOAuthRoutes oauth(peer);
//   oauth.expiresIn = 3600;   // std::nullopt leaves expires_in out of the answer
//   ... sign in; oauth.isValidAccessToken(bearer) tells the other routes whom to serve

#include "peers/HttpPeer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace lumaret::testing {

class BackendOAuthRoutes {
public:
    // `basePath` is the backend's own path ("" for a backend at the root).
    explicit BackendOAuthRoutes(HttpPeer& peer, QByteArray basePath = {});

    QUrl authorizationEndpoint() const;
    QUrl tokenEndpoint() const;
    QUrl revocationEndpoint() const;

    // Scripting.
    std::optional<double> expiresIn = 3600;
    bool issueRefreshTokens = true;
    bool rotateRefreshTokens = false; // a refresh answer carries a new refresh token
    std::optional<QString> denyWith; // authorize redirects with error=<this>
    bool announceRevocation = true;

    // What it saw.
    bool isValidAccessToken(const QString& token) const { return accessTokens_.contains(token); }
    bool isValidRefreshToken(const QString& token) const { return refreshTokens_.contains(token); }
    QStringList revoked() const { return revoked_; }
    QStringList issuedAccessTokens() const { return issuedAccess_; }
    int codeExchanges() const { return codeExchanges_; }
    int refreshes() const { return refreshes_; }

    // Form helpers of the stand-in (also handy in tests).
    static std::map<QString, QString> form(const QByteArray& body);
    static QString s256(const QString& verifier);

private:
    struct Grant {
        QString clientID;
        QString redirectURI;
        QString challenge;
        QString method;
    };

    PeerAnswer authorize(const PeerRequest& request);
    PeerAnswer token(const PeerRequest& request);
    PeerAnswer revoke(const PeerRequest& request);
    PeerAnswer issue(bool withRefreshToken);
    QString fresh(const char* prefix);

    HttpPeer& peer_;
    QByteArray base_;
    std::map<QString, Grant> codes_;
    QSet<QString> accessTokens_;
    QSet<QString> refreshTokens_;
    QStringList issuedAccess_;
    QStringList revoked_;
    int codeExchanges_ = 0;
    int refreshes_ = 0;
    int counter_ = 0;
};

} // namespace lumaret::testing
