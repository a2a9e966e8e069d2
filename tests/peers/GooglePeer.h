#pragma once

// GooglePeer: Google's OAuth 2 token and revocation endpoints and the Calendar API v3 calendar
// list and events, on one stand-in.
//   POST /token          authorization_code: a code it handed out through consent(), once, with
//                        the client_id and redirect_uri of that authorization and S256(code_verifier)
//                        equal to the challenge it saw; refresh_token: a refresh token it issued
//                        and did not revoke. Refusals are 400 {"error":"invalid_grant"}.
//   POST /revoke         form body "token=...": revokes that refresh token; always 200
//   GET  /calendar/v3/users/me/calendarList                 {"items": calendarList}
//   GET  /calendar/v3/calendars/<id>/events                 {"items": events[<id>]}; 404 for an unknown id
// The Calendar routes answer 401 unless "Authorization" is "Bearer " and an access token it
// issued and has not expired (expireAccessTokens()).
//
//   GooglePeer google;
//   GoogleCalendar calendar(google.endpoints());
//   calendar.connect();                          // the program opens the authorization address
//   calendar.handle(google.consent(opened));     // the browser comes back with a code
//   google.script("GET", GooglePeer::kEventsPath, {PeerAnswer::status(500)});

#include "calendar/GoogleEndpoints.h"
#include "peers/HttpPeer.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <map>
#include <optional>

namespace lumaret::testing {

class GooglePeer : public HttpPeer {
    Q_OBJECT
public:
    explicit GooglePeer(QObject* parent = nullptr);

    static constexpr const char* kTokenPath = "/token";
    static constexpr const char* kRevokePath = "/revoke";
    static constexpr const char* kCalendarListPath = "/calendar/v3/users/me/calendarList";
    static constexpr const char* kEventsPath = "/calendar/v3/calendars/*/events";

    // Every address of the program's Google endpoints on this stand-in.
    GoogleEndpoints endpoints() const;

    // The consent page: keeps the authorization's client id, redirect address, challenge and
    // state, and gives the address the browser is sent back to (code and state, or error).
    QUrl consent(const QUrl& authorization);
    QUrl deny(const QUrl& authorization, const QString& error = QStringLiteral("access_denied"));

    // ---- scripting ----
    std::optional<QString> email = QStringLiteral("ada@acme.com"); // the ID token's claim; none: left out
    bool idToken = true;
    bool lastingSignIn = true; // the code exchange answers with a refresh token
    std::optional<qint64> expiresIn = 3600; // none: left out of the answer
    QJsonArray calendarList;
    std::map<QString, QJsonArray> events; // by calendar id
    // Every access token issued so far is refused from now on.
    void expireAccessTokens() { accessTokens_.clear(); }

    // ---- what it saw ----
    QString challenge() const { return challenge_; }
    QString state() const { return state_; }
    QStringList revoked() const { return revoked_; }
    QStringList refreshTokens() const { return issuedRefresh_; }
    QStringList accessTokens() const { return issuedAccess_; }
    bool isValidAccessToken(const QString& token) const { return accessTokens_.contains(token); }
    int codeExchanges() const { return codeExchanges_; }
    int refreshes() const { return refreshes_; }
    int verifierMismatches() const { return verifierMismatches_; }
    // The decoded calendar identifier of each events request, in order.
    QStringList eventCalendars() const;

private:
    struct Grant {
        QString clientID;
        QString redirect;
        QString challenge;
    };

    PeerAnswer token(const PeerRequest& request);
    PeerAnswer revoke(const PeerRequest& request);
    PeerAnswer calendarListAnswer(const PeerRequest& request) const;
    PeerAnswer eventsAnswer(const PeerRequest& request) const;
    bool authorized(const PeerRequest& request) const;
    QString issueAccess();
    QString fresh(const char* prefix);

    int counter_ = 0;
    QString challenge_;
    QString state_;
    std::map<QString, Grant> codes_;
    QSet<QString> accessTokens_;
    QSet<QString> refreshTokens_;
    QStringList issuedAccess_;
    QStringList issuedRefresh_;
    QStringList revoked_;
    int codeExchanges_ = 0;
    int refreshes_ = 0;
    int verifierMismatches_ = 0;
};

} // namespace lumaret::testing
