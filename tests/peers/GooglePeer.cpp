/*
 * Plays Google's side of a sign-in from state in memory. consent() stands for the browser: it
 * stores the client id, redirect address and challenge under a fresh code. token() redeems that
 * code and fills the sets of valid tokens, revoke() takes refresh tokens out again, and the
 * calendar handlers look up the access token before they answer from the lists a test has filled
 * in. Scripted answers of the base class come before these handlers, so a scripted reply to a
 * token call changes no counter or set here.
 */
#include "peers/GooglePeer.h"

#include "peers/BackendOAuthRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace lumaret::testing {

namespace {

PeerAnswer invalidGrant()
{
    // Every refused grant gets this same body, so a test tells the reasons apart by the counters,
    // such as verifierMismatches().
    return PeerAnswer::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
}

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

GooglePeer::GooglePeer(QObject* parent)
    : HttpPeer(parent)
{
    // The base class searches routes from the newest back, so a test that adds its own route for
    // one of these paths replaces the handler.
    route("POST", kTokenPath, [this](const PeerRequest& r) { return token(r); });
    route("POST", kRevokePath, [this](const PeerRequest& r) { return revoke(r); });
    route("GET", kCalendarListPath, [this](const PeerRequest& r) { return calendarListAnswer(r); });
    route("GET", kEventsPath, [this](const PeerRequest& r) { return eventsAnswer(r); });
}

GoogleEndpoints GooglePeer::endpoints() const
{
    const QString base = url().toString();
    GoogleEndpoints out;
    // No route serves this address: a test hands the authorization address to consent() or deny()
    // instead of fetching it.
    out.authorization = QUrl(base + QStringLiteral("/o/oauth2/v2/auth"));
    out.token = QUrl(base + QString::fromLatin1(kTokenPath));
    out.revocation = QUrl(base + QString::fromLatin1(kRevokePath));
    out.calendarAPI = url();
    return out;
}

QUrl GooglePeer::consent(const QUrl& authorization)
{
    const QUrlQuery query(authorization);
    // The address carries its values percent-encoded. They are decoded fully here so that the
    // redirect address later equals the one in the decoded token form.
    challenge_ = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    state_ = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    const QString code = fresh("code");
    // The challenge is kept with its code as well as in challenge_, which holds only the latest
    // one, so an earlier code still checks against its own challenge after a second consent().
    codes_[code] = Grant{query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), redirect, challenge_};
    QUrl back(redirect);
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("state"), state_);
    answer.addQueryItem(QStringLiteral("code"), code);
    answer.addQueryItem(QStringLiteral("scope"), QStringLiteral("email openid https://www.googleapis.com/auth/calendar.readonly"));
    back.setQuery(answer);
    return back;
}

QUrl GooglePeer::deny(const QUrl& authorization, const QString& error)
{
    const QUrlQuery query(authorization);
    // Only the state is noted. No code is made, and challenge_ keeps the value of the last
    // consent().
    state_ = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("error"), error);
    answer.addQueryItem(QStringLiteral("state"), state_);
    back.setQuery(answer);
    return back;
}

QString GooglePeer::fresh(const char* prefix)
{
    // One counter serves all prefixes, so no two values share a number. On a new peer, consent()
    // gives code-1, and its exchange then gives 1//refresh-2 and ya29.access-3.
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(prefix)).arg(++counter_);
}

QString GooglePeer::issueAccess()
{
    const QString access = QStringLiteral("ya29.") + fresh("access");
    // The set decides what is accepted and can be cleared. The list keeps every token ever issued,
    // in order, for the test to read.
    accessTokens_.insert(access);
    issuedAccess_ << access;
    return access;
}

PeerAnswer GooglePeer::token(const PeerRequest& request)
{
    const std::map<QString, QString> form = BackendOAuthRoutes::form(request.body);
    const auto field = [&form](const char* name) {
        // A missing field reads as an empty string, which matches no issued code or refresh token
        // and so ends in a refusal.
        const auto it = form.find(QString::fromLatin1(name));
        return it == form.end() ? QString() : it->second;
    };
    QJsonObject answer{{QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("scope"), QStringLiteral("openid email https://www.googleapis.com/auth/calendar.readonly")}};
    const QString grant = field("grant_type");
    if (grant == QLatin1String("authorization_code")) {
        ++codeExchanges_;
        const auto code = codes_.find(field("code"));
        if (code == codes_.end())
            return invalidGrant();
        // Copied before the erase, which invalidates the iterator. The code is used up even if a
        // check below fails, so a retry with the right verifier is refused too.
        const Grant granted = code->second;
        codes_.erase(code); // once
        if (BackendOAuthRoutes::s256(field("code_verifier")) != granted.challenge) {
            ++verifierMismatches_;
            return invalidGrant();
        }
        if (field("client_id") != granted.clientID || field("redirect_uri") != granted.redirect)
            return invalidGrant();
        if (lastingSignIn) {
            const QString refresh = QStringLiteral("1//") + fresh("refresh");
            refreshTokens_.insert(refresh);
            issuedRefresh_ << refresh;
            answer.insert(QStringLiteral("refresh_token"), refresh);
        }
        if (idToken) {
            QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                               {QStringLiteral("aud"), granted.clientID}};
            if (email)
                claims.insert(QStringLiteral("email"), *email);
            const QByteArray header = R"({"alg":"RS256","typ":"JWT"})";
            // An ID token is three parts joined by dots. The last one is constant and not computed
            // from the others, so the token serves code that reads the claims without checking the
            // signature.
            answer.insert(QStringLiteral("id_token"), base64url(header) + QLatin1Char('.')
                                                          + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact))
                                                          + QStringLiteral(".c2lnbmF0dXJl"));
        }
    } else if (grant == QLatin1String("refresh_token")) {
        // Counted before the check, so refused refreshes are included. A successful one hands out
        // a new access token only, and the refresh token stays valid for the next time.
        ++refreshes_;
        if (!refreshTokens_.contains(field("refresh_token")))
            return invalidGrant();
    } else {
        return PeerAnswer::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
    }
    answer.insert(QStringLiteral("access_token"), issueAccess());
    // This number is only told to the client. Nothing here runs out by the clock; access tokens
    // stay valid until expireAccessTokens().
    if (expiresIn)
        answer.insert(QStringLiteral("expires_in"), double(*expiresIn));
    return PeerAnswer::json(200, answer);
}

PeerAnswer GooglePeer::revoke(const PeerRequest& request)
{
    const std::map<QString, QString> form = BackendOAuthRoutes::form(request.body);
    const auto token = form.find(QStringLiteral("token"));
    if (token != form.end()) {
        // Every token sent is recorded, known or not. Only the refresh token is withdrawn; access
        // tokens already issued keep working.
        revoked_ << token->second;
        refreshTokens_.remove(token->second);
    }
    return PeerAnswer::status(200);
}

bool GooglePeer::authorized(const PeerRequest& request) const
{
    const QByteArray header = request.header("Authorization");
    // The prefix is 7 characters long and case-sensitive, and the rest must equal an issued token
    // exactly.
    return header.startsWith("Bearer ") && accessTokens_.contains(QString::fromUtf8(header.mid(7)));
}

PeerAnswer GooglePeer::calendarListAnswer(const PeerRequest& request) const
{
    if (!authorized(request))
        return PeerAnswer::json(401, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 401}}}});
    return PeerAnswer::json(200, QJsonObject{{QStringLiteral("kind"), QStringLiteral("calendar#calendarList")},
                                             {QStringLiteral("items"), calendarList}});
}

PeerAnswer GooglePeer::eventsAnswer(const PeerRequest& request) const
{
    if (!authorized(request))
        return PeerAnswer::json(401, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 401}}}});
    // Segments count from 0 after the leading slash: calendar, v3, calendars, then the identifier
    // at 3. It is decoded after the split, so an encoded slash stays inside the identifier.
    const auto found = events.find(QUrl::fromPercentEncoding(request.segment(3)));
    if (found == events.end())
        return PeerAnswer::json(404, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 404}}}});
    return PeerAnswer::json(200, QJsonObject{{QStringLiteral("kind"), QStringLiteral("calendar#events")},
                                             {QStringLiteral("items"), found->second}});
}

QStringList GooglePeer::eventCalendars() const
{
    QStringList out;
    for (const PeerRequest& request : requests("GET", kEventsPath))
        out << QUrl::fromPercentEncoding(request.segment(3));
    return out;
}

} // namespace lumaret::testing
