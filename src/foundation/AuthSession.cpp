/*
 * Keeps the sign-in to the backend: runs the browser flow, holds the tokens in memory and in the
 * keyring, renews them and reads the account behind them. accessToken() goes through loadTokens(),
 * then refresh() when little time is left. Since state can change during a co_await, methods note
 * the backend key, generation_ or accessRevision_ beforehand and compare afterwards, dropping
 * answers that came too late. Code that replaces or ends the sign-in must therefore raise
 * generation_. signedOutLocally() serves the user's sign-out, a refused refresh and an unusable
 * keyring item alike.
 */
#include "foundation/AuthSession.h"

#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "foundation/NorvaneClient.h"
#include "foundation/PKCE.h"
#include "foundation/SignOutHooks.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/UrlOpener.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

namespace lumaret {

namespace {
const QString kMeetingNotesKey = QStringLiteral("meetingNotes");
const QString kMeetingNotesResetKey = QStringLiteral("meetingNotesReset");
const QString kAnalyticsUserIDKey = QStringLiteral("analyticsUserID");

// The flag keeps "no list given" apart from "an empty list", which the returned list alone can't
// show.
QStringList listOf(const std::optional<std::vector<QString>>& emails, bool& present)
{
    present = emails.has_value();
    QStringList out;
    if (emails)
        for (const QString& e : *emails)
            out.append(e);
    return out;
}
} // namespace

// A token read or refresh that is running: every caller that needs its tokens meanwhile waits
// for the same one.
class AuthSession::TokenRun final : public QObject {
    Q_OBJECT
public:
    // Lets wait() skip the signal when the run ended before anyone waited; a signal already sent
    // would not come again.
    bool done = false;
    // The runner fills either this or failure before it calls finish(); wait() relies on one of
    // them being set.
    std::optional<StoredTokens> result;
    std::exception_ptr failure;

    QCoro::Task<StoredTokens> wait()
    {
        if (!done)
            co_await qCoro(this, &TokenRun::finished);
        if (failure)
            std::rethrow_exception(failure);
        // A copy: QCoro moves from a non-const lvalue given to co_return, and several waiters read it.
        const StoredTokens tokens = *result;
        co_return tokens;
    }

    void finish()
    {
        // Set before the signal, so that a waiter resumed by it, or one arriving later, finds the
        // run complete.
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

AuthSession& AuthSession::shared()
{
    static AuthSession* session = new AuthSession; // lives as long as the program
    return *session;
}

AuthSession::AuthSession()
{
    openBrowser = [](const QUrl& url) { UrlOpener::shared().open(url); };
    readSignIn();
}

// A session is destroyed only when idle (the program's lives until exit; tests end their flows).
AuthSession::~AuthSession() = default;

QString AuthSession::backendKey()
{
    // Computed from the setting at each call, so comparing it with a key taken before a wait shows
    // whether the backend was switched.
    return OAuth::backendKey(AppSettings::backendBaseURL());
}

void AuthSession::setState(State state)
{
    if (state_ == state)
        return;
    // Assigned before the signal, so listeners read the new value. The two setters below follow
    // the same pattern, and none of them signals when nothing changed.
    state_ = state;
    Q_EMIT stateChanged();
}

void AuthSession::setAccountLabel(const std::optional<QString>& label)
{
    if (accountLabel_ == label)
        return;
    accountLabel_ = label;
    Q_EMIT accountLabelChanged();
}

void AuthSession::setAccess(const std::optional<OrganisationAccess>& access)
{
    if (access_ == access)
        return;
    access_ = access;
    Q_EMIT accessChanged();
}

// Starts over from the stored record for the current backend, without touching the keyring; the
// tokens are read when first needed.
void AuthSession::readSignIn()
{
    tokens_.reset();
    refreshTask_.reset(); // not cancelled: its answer is discarded when it comes
    loading_.reset();
    // Marks token reads and refreshes still running as out of date.
    ++generation_;
    metadataCache_.reset();
    askedForLabel_ = false;
    // An absent record means signed out. An empty one means signed in with the label not yet
    // known, which is what signIn() writes.
    const auto label = SignInRecords::label(backendKey());
    setState(label ? State::signedIn : State::signedOut);
    setAccountLabel(label && !label->isEmpty() ? label : std::nullopt);
    setAccess(std::nullopt);
}

QCoro::Task<OAuthMetadata> AuthSession::oauthMetadata()
{
    // Taken before the wait, so the answer is filed under the backend that was asked. After a
    // switch the key no longer matches and the entry is not used.
    const QString key = backendKey();
    if (metadataCache_ && metadataCache_->first == key) {
        const OAuthMetadata cached = metadataCache_->second; // a copy: co_return would move from the cache
        co_return cached;
    }
    QPointer<AuthSession> self(this);
    const OAuthMetadata metadata = co_await OAuth::discover(NorvaneClient::session(), AppSettings::backendBaseURL());
    if (self)
        metadataCache_ = std::make_pair(key, metadata);
    co_return metadata;
}

StoredTokens AuthSession::tokensFrom(const TokenResponse& answer, std::optional<QString> keptRefreshToken,
                                     const QString& clientID) const
{
    // Bounded so that any number the server names gives a valid date (a century is "never").
    constexpr double kCentury = 100 * 365.25 * 86400;
    // An answer without a lifetime gets kDefaultLifetime. For 3600 the expiry lies 3,600,000 ms
    // ahead; a negative number puts it in the past, so the next accessToken() call refreshes.
    const double lifetime = std::clamp(answer.expiresIn.value_or(kDefaultLifetime), -kCentury, kCentury);
    // A refresh answer may leave out the refresh token, and then the earlier one stays in use. A
    // new sign-in passes none to keep.
    return StoredTokens{answer.accessToken, answer.refreshToken ? answer.refreshToken : std::move(keptRefreshToken),
                        Clock::shared().now().addMSecs(qint64(lifetime * 1000.0)), clientID};
}

void AuthSession::store(const StoredTokens& tokens)
{
    // Memory comes first, so the tokens can be used at once while the keyring write runs on its
    // own.
    tokens_ = tokens;
    runLogged(saveTokens(Plain::encode(tokens), backendKey()), QStringLiteral("saving the sign-in"));
}

// Both arguments are taken by value because the caller doesn't wait: the coroutine needs its own
// copies.
QCoro::Task<> AuthSession::saveTokens(QByteArray data, QString key)
{
    const bool saved = co_await Keychain::shared().write(data, key);
    if (!saved)
        Log::write(QStringLiteral("could not save the sign-in to the Keychain; it lasts until the app quits"));
}

QCoro::Task<StoredTokens> AuthSession::loadTokens()
{
    // Tokens in memory count only while the session still holds a sign-in.
    if (tokens_ && state_ != State::signedOut) {
        const StoredTokens kept = *tokens_; // a copy: co_return would move from the member
        co_return kept;
    }
    // While a sign-in is under way, earlier tokens in memory still serve, but the keyring is not
    // read.
    if (state_ != State::signedIn)
        throw AuthError::signInRequired();
    // The user said no to the keyring's prompt: asking again on every use (each return of the
    // focus refreshes the call history) would bring it straight back.
    if (unlockCancelled_)
        throw AuthError::signInRequired();
    // One keyring read for every caller meanwhile: a locked keyring asks the user once.
    std::shared_ptr<TokenRun> run = loading_;
    if (!run || run->done) {
        run = std::make_shared<TokenRun>();
        loading_ = run;
        runLoad(QPointer<AuthSession>(this), run); // may end at once, clearing loading_
    }
    // The local pointer keeps the run alive even when loading_ has been cleared or replaced
    // meanwhile.
    const StoredTokens tokens = co_await run->wait();
    co_return tokens;
}

// Does the keyring read for a TokenRun. Every outcome after the answer goes into the run, where
// the waiters pick it up, and the session is held weakly across the wait.
QCoro::Task<> AuthSession::runLoad(QPointer<AuthSession> self, std::shared_ptr<TokenRun> run)
{
    const QString key = backendKey();
    const quint64 generation = self->generation_;
    const Keychain::Found found = co_await Keychain::shared().read(key);
    try {
        // Signed out, signed in anew or another backend while the keyring answered.
        if (!self || self->generation_ != generation || backendKey() != key) {
            // What the keyring returned is out of date, but tokens from a newer sign-in may be in
            // memory by now; the waiters get those.
            if (self && self->tokens_ && self->state_ != State::signedOut)
                run->result = self->tokens_;
            else
                throw AuthError::signInRequired();
        } else if (found.failed) {
            // The keyring could not be read (its unlock cancelled, no Secret Service): the
            // sign-in and its item stay. After a cancelled unlock only the user's next action
            // that needs the sign-in asks again; otherwise the next use does.
            if (found.cancelled && !self->unlockCancelled_) {
                self->unlockCancelled_ = true;
                Log::write(QStringLiteral("keyring unlock cancelled; asking again at the next start or sign-in"));
            }
            throw AuthError::signInRequired();
        } else {
            std::optional<StoredTokens> tokens;
            // No item, or one that can't be decoded, leaves this empty. Unlike a failed read, that
            // ends the sign-in, as there is nothing to go on with.
            if (found.data) {
                try {
                    tokens = Plain::decode<StoredTokens>(*found.data);
                } catch (const DecodeError&) {
                }
            }
            if (!tokens) {
                self->signedOutLocally();
                throw AuthError::signInRequired();
            }
            self->tokens_ = tokens;
            run->result = tokens;
        }
    } catch (...) {
        run->failure = std::current_exception();
    }
    // Cleared only when it is still this run: a sign-out may have dropped it and a later caller
    // started another.
    if (self && self->loading_ == run)
        self->loading_.reset();
    // Comes last, since it wakes the waiters, who read the result or failure at once.
    run->finish();
}

void AuthSession::userNeedsSignIn()
{
    // Lifts the block that a cancelled unlock put on loadTokens(), so the next use may prompt
    // again.
    unlockCancelled_ = false;
}

// Ends the sign-in on this machine without any network call. Revoking the tokens is left to
// signOut(), which must get hold of them before calling this.
void AuthSession::signedOutLocally()
{
    unlockCancelled_ = false;
    tokens_.reset();
    refreshTask_.reset();
    loading_.reset();
    // Without this, a refresh still running could store its tokens and bring the ended sign-in
    // back.
    ++generation_;
    const QString key = backendKey();
    runLogged(Keychain::shared().remove(key), QStringLiteral("deleting the sign-in"));
    SignInRecords::set(std::nullopt, key);
    setAccountLabel(std::nullopt);
    setAccess(std::nullopt);
    SignOutHooks::shared().organization(std::nullopt, QStringList{});
    if (state_ == State::signedIn)
        setState(State::signedOut);
}

QCoro::Task<> AuthSession::signIn()
{
    // A second call during a running flow returns at once, without an error and without waiting
    // for the first.
    if (state_ == State::signingIn)
        co_return;
    userNeedsSignIn();
    // Restored when the flow fails, so a failed attempt while signed in leaves the user signed in.
    const State previous = state_;
    setState(State::signingIn);
    const QString key = backendKey();
    std::shared_ptr<LoopbackRedirect> listener;
    std::exception_ptr failure;
    try {
        const OAuthMetadata metadata = co_await oauthMetadata();
        // The verifier stays here until the token exchange; the browser's address carries only its
        // challenge. That ties the code to this flow.
        const QString verifier = PKCE::random(32);
        const QString stateValue = PKCE::random(16);
        // Port 0 lets the system choose a free port, so the listener must be bound before the
        // redirect address can be written.
        listener = LoopbackRedirect::bind(0, stateValue);
        redirect_ = listener;
        const QString redirectURI = QStringLiteral("http://127.0.0.1:%1/callback").arg(listener->port());
        OAuth::Form parameters;
        parameters[QStringLiteral("client_id")] = OAuth::kClientID;
        parameters[QStringLiteral("code_challenge")] = PKCE::challenge(verifier);
        parameters[QStringLiteral("code_challenge_method")] = QStringLiteral("S256");
        parameters[QStringLiteral("redirect_uri")] = redirectURI;
        parameters[QStringLiteral("response_type")] = QStringLiteral("code");
        parameters[QStringLiteral("scope")] = OAuth::kScope;
        parameters[QStringLiteral("state")] = stateValue;
        const auto address = OAuth::adding(metadata.authorizationEndpoint.toString(QUrl::FullyEncoded), parameters);
        // Checked before the browser opens, because the endpoint comes from the server's metadata.
        if (!address || !isSecureOrLoopback(*address))
            throw AuthError::server(QStringLiteral("bad authorization endpoint"));
        Log::write(QStringLiteral("sign-in: opening the browser (redirect port %1)").arg(listener->port()));
        openBrowser(*address);

        const QString code = co_await listener->waitForCode(kRedirectWait);
        OAuth::Form exchange;
        exchange[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
        exchange[QStringLiteral("code")] = code;
        // Must be the same address as in the authorization request, port included, or the server
        // refuses the code.
        exchange[QStringLiteral("redirect_uri")] = redirectURI;
        exchange[QStringLiteral("client_id")] = OAuth::kClientID;
        exchange[QStringLiteral("code_verifier")] = verifier;
        const TokenResponse answer = co_await OAuth::tokenRequest(NorvaneClient::session(), metadata.tokenEndpoint, exchange);
        // The backend was switched while the user was in the browser, so these tokens belong to
        // the old one. Ending as cancelled also keeps it out of the log.
        if (backendKey() != key)
            throw AuthError::cancelled();

        ++generation_; // a refresh of earlier tokens still running must not overwrite these
        store(tokensFrom(answer, std::nullopt, OAuth::kClientID));
        // The empty label records the sign-in itself, so the next start finds it; applyAccount()
        // fills in the label later.
        SignInRecords::set(QString(), key);
        setAccountLabel(std::nullopt);
        askedForLabel_ = false;
        // Must come before loadAccountLabelIfNeeded(), which does nothing in any other state or
        // while askedForLabel_ is still set.
        setState(State::signedIn);
        Log::write(QStringLiteral("signed in to Veltrana"));
        Analytics::shared().capture(QStringLiteral("norvane_signed_in"));
        loadAccountLabelIfNeeded();
        listener->cancel();
        // Leaves the member alone when it holds another listener.
        if (redirect_ == listener)
            redirect_.reset();
        co_return;
    } catch (...) {
        // Held back so that the listener is closed and the state restored before the failure is
        // logged and passed on to the caller.
        failure = std::current_exception();
    }

    if (listener) {
        listener->cancel();
        if (redirect_ == listener)
            redirect_.reset();
    }
    if (state_ == State::signingIn)
        setState(previous);
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& e) {
        if (e.kind() != AuthError::Kind::cancelled)
            Log::write(QStringLiteral("sign-in failed: ") + Log::outside(e.text())); // may carry the server's words
        throw;
    } catch (const std::exception& e) {
        Log::write(QStringLiteral("sign-in failed: ") + Log::outside(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<> AuthSession::signOut()
{
    // The tokens to revoke: those in memory, else the item's, read before the local sign-out
    // deletes it (calls reach the keyring in order). The sign-out does not wait for the keyring.
    std::optional<StoredTokens> tokens;
    std::optional<QCoro::Task<Keychain::Found>> stored;
    if (state_ == State::signedIn) {
        if (tokens_)
            tokens = tokens_;
        else
            stored.emplace(Keychain::shared().read(backendKey()));
    }
    signedOutLocally();
    auto& defaults = Defaults::shared();
    defaults.remove(kMeetingNotesKey);
    defaults.remove(kMeetingNotesResetKey);
    SignOutHooks::shared().meetingContexts();
    SignOutHooks::shared().sentMeetingNotes();
    Log::write(QStringLiteral("signed out of Veltrana"));
    // Captured before reset(), so the event still carries the user's identity and not the new
    // anonymous one.
    Analytics::shared().capture(QStringLiteral("norvane_signed_out"));
    Analytics::shared().reset();
    if (stored) {
        QPointer<AuthSession> self(this);
        const Keychain::Found found = co_await std::move(*stored);
        if (!self)
            co_return;
        if (found.data) {
            try {
                tokens = Plain::decode<StoredTokens>(*found.data);
            } catch (const DecodeError&) {
            }
        }
    }
    // Nothing was held or readable, so there is nothing to revoke. The local sign-out is complete
    // by now, and later failures end quietly.
    if (!tokens)
        co_return;

    std::optional<OAuthMetadata> metadata;
    try {
        metadata = co_await oauthMetadata();
    } catch (...) {
        co_return;
    }
    if (!metadata->revocationEndpoint)
        co_return;
    // The refresh token is revoked when there is one, since it could otherwise fetch new access
    // tokens; else the access token itself.
    const bool refresh = tokens->refreshToken.has_value();
    try {
        OAuth::Form revocation;
        revocation[QStringLiteral("token")] = refresh ? *tokens->refreshToken : tokens->accessToken;
        revocation[QStringLiteral("token_type_hint")] = refresh ? QStringLiteral("refresh_token") : QStringLiteral("access_token");
        revocation[QStringLiteral("client_id")] = tokens->clientID;
        revocation[QStringLiteral("client_secret")] = QString();
        co_await OAuth::formPost(NorvaneClient::session(), *metadata->revocationEndpoint, revocation);
    } catch (...) {
        // The backend forgets unrevoked tokens in time; nothing to tell the user.
    }
}

// Gives a token with more than kRefreshMargin seconds left, renewing it first if need be.
// forceRefresh skips that test, for a token that should not be used again whatever its expiry.
QCoro::Task<QString> AuthSession::accessToken(bool forceRefresh)
{
    QPointer<AuthSession> self(this);
    const StoredTokens tokens = co_await loadTokens();
    if (!self)
        throw AuthError::signInRequired();
    // Seconds until expiry: 90,000 ms gives 90.0, and a token past its time gives a negative
    // number, which leads to a refresh.
    const double left = double(Clock::shared().now().msecsTo(tokens.expiresAt)) / 1000.0;
    if (!forceRefresh && left > kRefreshMargin)
        co_return tokens.accessToken;

    // Joins a refresh already running, even when forced, so that one refresh token isn't spent by
    // several requests at once.
    if (refreshTask_ && !refreshTask_->done) {
        auto run = refreshTask_;
        const StoredTokens renewed = co_await run->wait();
        co_return renewed.accessToken;
    }
    auto run = std::make_shared<TokenRun>();
    // Set before the run starts, so a call arriving during the refresh finds it.
    refreshTask_ = run;
    runRefresh(QPointer<AuthSession>(this), run, tokens);
    std::exception_ptr failure;
    QString token;
    try {
        const StoredTokens renewed = co_await run->wait();
        token = renewed.accessToken;
    } catch (...) {
        failure = std::current_exception();
    }
    if (refreshTask_ == run)
        refreshTask_.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return token;
}

// Passes the outcome of refresh() to the run. Exceptions are stored and not thrown, because the
// waiters are the ones who must see them.
QCoro::Task<> AuthSession::runRefresh(QPointer<AuthSession> self, std::shared_ptr<TokenRun> run, StoredTokens tokens)
{
    try {
        if (!self)
            throw AuthError::signInRequired();
        run->result = co_await self->refresh(std::move(tokens));
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->finish();
}

QCoro::Task<StoredTokens> AuthSession::refresh(StoredTokens tokens)
{
    const QString key = backendKey();
    const quint64 generation = generation_;
    QPointer<AuthSession> self(this);
    // The sign-in these tokens belong to is gone (signed out, signed in anew, another backend):
    // whatever the answer, it must not be stored or acted on.
    const auto stale = [&] { return !self || generation_ != generation || backendKey() != key; };

    // Tokens that can't be renewed are of no further use here, so the sign-in ends and the user
    // has to sign in again.
    if (!tokens.refreshToken) {
        signedOutLocally();
        throw AuthError::signInRequired();
    }
    const OAuthMetadata metadata = co_await oauthMetadata();
    // Repeated after each wait. The test looks at self first, so no member is read once the
    // session is gone.
    if (stale())
        throw AuthError::signInRequired();

    std::optional<TokenResponse> answer;
    // Kept until the stale test has run: a refusal of old tokens must not sign the user out of a
    // newer sign-in.
    std::optional<AuthError> failure;
    try {
        OAuth::Form form;
        form[QStringLiteral("grant_type")] = QStringLiteral("refresh_token");
        form[QStringLiteral("refresh_token")] = *tokens.refreshToken;
        form[QStringLiteral("client_id")] = tokens.clientID;
        answer = co_await OAuth::tokenRequest(NorvaneClient::session(), metadata.tokenEndpoint, form);
    } catch (const AuthError& e) {
        failure = e;
    }
    if (stale())
        throw AuthError::signInRequired();
    if (failure) {
        // Only a refusal ends the sign-in. Other failures, such as being offline, go to the caller
        // and leave the tokens for another try.
        if (failure->kind() == AuthError::Kind::denied) {
            Log::write(QStringLiteral("refresh token refused; signed out"));
            signedOutLocally();
            throw AuthError::signInRequired();
        }
        throw *failure;
    }
    const StoredTokens renewed = tokensFrom(*answer, tokens.refreshToken, tokens.clientID);
    store(renewed);
    Log::write(QStringLiteral("access token refreshed"));
    co_return renewed;
}

void AuthSession::loadAccountLabelIfNeeded()
{
    if (state_ != State::signedIn || askedForLabel_)
        return;
    // Set before the request, so a failed one isn't repeated until signIn() or readSignIn() clears
    // the flag.
    askedForLabel_ = true;
    // The account is fetched either way, for access and organisation; this decides only whether
    // the label and the analytics identity are updated too.
    const bool needed = !accountLabel_ || !Defaults::shared().contains(kAnalyticsUserIDKey);
    fetchAccount(QPointer<AuthSession>(this), backendKey(), accessRevision_, needed);
}

QCoro::Task<> AuthSession::fetchAccount(QPointer<AuthSession> self, QString key, int revision, bool needed)
{
    BackendAccount account;
    try {
        account = co_await NorvaneClient::backend().me();
    } catch (...) {
        co_return;
    }
    if (self)
        self->applyAccount(account, needed, key, revision);
}

void AuthSession::applyAccount(const BackendAccount& account, bool needed, const QString& key, int revision)
{
    if (state_ != State::signedIn || backendKey() != key)
        return;
    // A full-access request made since the fetch began has raised the revision, so this older
    // answer must not replace its result.
    if (accessRevision_ == revision)
        setAccess(OrganisationAccess{account.access, account.fullAccessRequestedAt});
    bool hasEmails = false;
    const QStringList emails = listOf(account.organizationEmails, hasEmails);
    // A missing list is passed on as absent, an empty one as an empty list.
    SignOutHooks::shared().organization(account.organizationName, hasEmails ? std::optional<QStringList>(emails) : std::nullopt);
    if (!needed)
        return;
    if (account.uid)
        Analytics::shared().identify(*account.uid, account.email, account.name);
    // The email is preferred: an empty email with the name "Ada" gives "Ada". With neither, the
    // earlier label and record stay.
    std::optional<QString> label;
    if (account.email && !account.email->isEmpty())
        label = account.email;
    else if (account.name && !account.name->isEmpty())
        label = account.name;
    if (label) {
        setAccountLabel(label);
        SignInRecords::set(label, key);
    }
}

// Reads access and organisation again for the current sign-in. A failure changes nothing and isn't
// reported.
QCoro::Task<> AuthSession::loadAccess()
{
    if (!fetches_ || state_ != State::signedIn)
        co_return;
    const QString key = backendKey();
    const int revision = accessRevision_;
    QPointer<AuthSession> self(this);
    BackendAccount account;
    try {
        account = co_await NorvaneClient::backend().me();
    } catch (...) {
        co_return;
    }
    if (!self || state_ != State::signedIn || backendKey() != key)
        co_return;
    bool hasEmails = false;
    const QStringList emails = listOf(account.organizationEmails, hasEmails);
    SignOutHooks::shared().organization(account.organizationName, hasEmails ? std::optional<QStringList>(emails) : std::nullopt);
    // If the revision was 3 at the start and requestFullAccess() made it 4, the access in this
    // answer is dropped; the organisation above is still passed on.
    if (accessRevision_ == revision)
        setAccess(OrganisationAccess{account.access, account.fullAccessRequestedAt});
}

QCoro::Task<> AuthSession::requestFullAccess()
{
    const QString key = backendKey();
    // Raised before the request goes out, so account reads already on their way can't overwrite
    // the access it grants.
    ++accessRevision_;
    QPointer<AuthSession> self(this);
    // A failure here reaches the caller, unlike in loadAccess(), and leaves the access shown so
    // far unchanged.
    const OrganisationAccess granted = co_await NorvaneClient::backend().requestFullAccess();
    if (!self || state_ != State::signedIn || backendKey() != key)
        co_return;
    setAccess(granted);
    Analytics::shared().capture(QStringLiteral("norvane_full_access_requested"));
}

} // namespace lumaret

#include "AuthSession.moc"
