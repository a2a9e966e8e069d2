/*
 * Connects a Google account for the signed-in owner and turns its calendar events into
 * CustomerCall values. runConnect() waits for handle() to deliver the browser's redirect, trades
 * the code for tokens and stores them in the keyring under the owner's key. start() then sets a
 * timer whose refresh() launches runRead(), which lists the calendars, fetches the chosen ones'
 * events through get() and publishes the result through the setters. Owner and account can change
 * while a read waits, so both are compared again before calls are published. belong() switches
 * owners and keeps the stored record; disconnect() deletes and revokes it.
 */
#include "calendar/GoogleCalendar.h"

#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleError.h"
#include "calendar/InviteGoal.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/HttpOnce.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OAuth.h"
#include "foundation/PKCE.h"
#include "foundation/TextLength.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/UrlOpener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <coroutine>
#include <stdexcept>

namespace lumaret {

namespace {

// The domain suffix that ends every Google OAuth client identifier, and the reverse-domain
// prefix Google gives the URL schemes of installed apps.
const QString kClientSuffix = QStringLiteral(".apps.googleusercontent.com");
const QString kSchemePrefix = QStringLiteral("com.googleusercontent.apps.");
const QString kRedirectPath = QStringLiteral(":/oauth2redirect");

constexpr qint64 kReadBack = 10800; // 3 hours
constexpr qint64 kReadAhead = 604800; // 7 days
// Half an hour, in seconds: a meeting that starts at 10:00 and has no readable end is taken to end
// at 10:30.
constexpr qint64 kLengthWithoutEnd = 1800;

GoogleCalendar* installedCalendar = nullptr;

// A request that brought no HTTP answer: the transport's own description.
class TransportFailure : public std::runtime_error {
public:
    // The text is held as UTF-8, which describe() reads back with fromStdString(), so characters
    // outside ASCII survive the trip.
    explicit TransportFailure(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
};

// The instance went away while a read waited; the read just ends.
struct Gone { };

// Status 0 lies outside 200 to 299, so the callers' ordinary status check rejects an answer that
// was not HTTP.
struct HttpAnswer {
    int status = 0; // 0: the answer was not HTTP
    QByteArray body;
};

// Cuts spaces and tabs only; a line break at either end stays. A text of nothing but blanks comes
// back empty, because start runs up to end.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The user-facing text of a failure.
QString describe(const std::exception_ptr& failure)
{
    // Rethrowing is how the type is got back out of an exception_ptr. Handlers are tried in order,
    // so the types with a text of their own stand ahead of std::exception.
    try {
        std::rethrow_exception(failure);
    } catch (const GoogleError& error) {
        return error.message().value_or(QString());
    } catch (const DecodeError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QDateTime later(const QDateTime& time, qint64 seconds)
{
    // Bounded so that any lifetime Google names gives a valid date (a century is "never").
    constexpr qint64 kCentury = qint64(100 * 365.25 * 86400);
    // Seconds of 3600 give a time one hour on. The clamp bounds both directions, so a hugely
    // negative lifetime gives a date a century back.
    return time.addSecs(std::clamp(seconds, -kCentury, kCentury));
}

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

Headers formHeaders()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")}};
}

// One request, sent at most once on the shared network access manager and given 60 s on the
// Scheduler. Tokens and codes go only to https, or to http on a loopback host.
QCoro::Task<HttpAnswer> send(QUrl url, QByteArray method, QByteArray body, Headers headers)
{
    // Checked before the request is built, so for a refused address nothing goes out and the
    // caller gets a TransportFailure.
    if (!isSecureOrLoopback(url))
        throw TransportFailure(QStringLiteral("Refused to send to an address that is not https."));
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    const HttpOnce::Answer answer = co_await HttpOnce::exchange(NorvaneClient::session(), std::move(request), std::move(method),
                                                                std::move(body), GoogleCalendar::kRequestTimeout);
    if (answer.timedOut)
        throw TransportFailure(QStringLiteral("The request timed out."));
    // Without a status there are two cases: a transport failure with a description is thrown,
    // while an answer without one is passed on as status 0 with its body.
    if (!answer.status) {
        if (!answer.failure.isEmpty())
            throw TransportFailure(answer.failure);
        co_return HttpAnswer{0, answer.body}; // an answer that is not HTTP
    }
    co_return HttpAnswer{*answer.status, answer.body};
}

// Serves both the code exchange in runConnect() and the refresh in accessToken(). A 400 or 401
// means the grant itself was refused and becomes kSignedOut, which makes runRead() drop the
// connection. Other failures carry the number instead, so a 503 reads "Google sign-in failed
// (503)" and the stored record stays for the next try.
QCoro::Task<GoogleCalendar::TokenResponse> tokenRequest(QUrl endpoint, OAuth::Form form)
{
    const HttpAnswer answer = co_await send(std::move(endpoint), QByteArrayLiteral("POST"), OAuth::formEncode(form), formHeaders());
    if (answer.status == 400 || answer.status == 401)
        throw GoogleError::withMessage(GoogleError::kSignedOut);
    if (answer.status < 200 || answer.status > 299)
        throw GoogleError::withMessage(QStringLiteral("Google sign-in failed (%1)").arg(answer.status));
    co_return Wire::decode<GoogleCalendar::TokenResponse>(answer.body);
}

// Revocation is started and not awaited; its answer and any failure are ignored.
QCoro::Task<> revokeDetached(QUrl endpoint, QByteArray body)
{
    try {
        co_await send(std::move(endpoint), QByteArrayLiteral("POST"), std::move(body), formHeaders());
    } catch (...) {
    }
}

// The attendee's display name, else one made from the address ("jane.doe@..." -> "Jane Doe").
QString attendeeName(const GoogleCalendar::Attendee& attendee)
{
    // With neither a proper display name nor an address there is nothing to make a name from, and
    // the result is empty.
    if (!CalendarWatcher::isProperName(attendee.displayName) && !attendee.email)
        return {};
    return CalendarWatcher::personName(attendee.displayName, attendee.email.value_or(QString()));
}

} // namespace

// The browser sign-in's suspended connection: resumed exactly once, with the code or a failure.
// Copies share one state, as the coroutine machinery may await a copy.
class GoogleCalendar::SignInWait {
public:
    // True when finish() ran before the wait was awaited, in which case the coroutine goes
    // straight on to await_resume() without suspending.
    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { state_->waiting = waiting; }
    QString await_resume() const
    {
        // The failure is rethrown inside the awaiting coroutine, so runConnect() handles a
        // cancelled wait and a failed token request in the same catch block.
        if (state_->failure)
            std::rethrow_exception(state_->failure);
        return state_->code;
    }

    void finish(std::optional<QString> code, std::exception_ptr failure) const
    {
        // The first result wins; a redirect, a cancel and the timeout may all try to finish the
        // same wait.
        if (state_->done)
            return;
        state_->done = true;
        state_->code = code.value_or(QString());
        state_->failure = failure;
        // The handle is emptied before it is resumed, and done is already set, so nothing that
        // runs during the resumption can resume it again. The coroutine runs on inside this call
        // until its next suspension or its end.
        if (auto waiting = std::exchange(state_->waiting, {}))
            waiting.resume();
    }

private:
    struct State {
        bool done = false;
        QString code;
        std::exception_ptr failure;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What one read carries between its requests.
struct GoogleCalendar::Read {
    // Watches the instance without keeping it alive; expired() after a wait tells the read that it
    // has nobody left to publish to.
    std::weak_ptr<GoogleCalendar*> self;
    std::optional<QString> owner;
    // Replaced by get() after a forced refresh, so the remaining requests of the same read use the
    // new token.
    QString token;
    bool refreshed = false; // the one forced token refresh after a 401 is spent
};

// ---- the instance ----

GoogleCalendar& GoogleCalendar::shared()
{
    // An instance installed through setShared() takes precedence; the built-in one is created at
    // the first call made while none is installed.
    if (installedCalendar)
        return *installedCalendar;
    static GoogleCalendar* calendar = new GoogleCalendar; // lives as long as the program
    return *calendar;
}

GoogleCalendar* GoogleCalendar::setShared(GoogleCalendar* calendar)
{
    // Returns the instance installed before, or null if none was, so that a caller can put it
    // back. Ownership does not change hands here.
    return std::exchange(installedCalendar, calendar);
}

GoogleCalendar::GoogleCalendar(GoogleEndpoints endpoints, QObject* parent)
    : QObject(parent)
    , endpoints_(std::move(endpoints))
    , self_(std::make_shared<GoogleCalendar*>(this))
{
    AuthSession& session = AuthSession::shared();
    const std::optional<QString>& label = session.accountLabel();
    // An empty label counts as no owner, here and in the handler below.
    if (label && !label->isEmpty()) {
        owner_ = label;
        // Has to come before account_ is read, since adoption moves the account name to the key
        // that is read next.
        adoptUnowned(*label);
    }
    account_ = Defaults::shared().string(keyFor(kAccountBase, owner_));
    // Qualified because this class's own connect() hides the one from QObject. The handler asks
    // the session for the label again and leaves it to belong() to ignore an unchanged one.
    ownerWatch_ = QObject::connect(&session, &AuthSession::accountLabelChanged, this, [this] {
        const std::optional<QString>& changed = AuthSession::shared().accountLabel();
        belong(changed && !changed->isEmpty() ? changed : std::nullopt);
    });
}

GoogleCalendar::~GoogleCalendar()
{
    // Must precede the resumption below: runConnect() continues inside that call and has to find
    // its weak pointer expired, so that it returns without touching members.
    self_.reset(); // whatever still runs for this instance finds it gone
    stopTimer();
    // A sign-in still waiting for the browser ends here rather than waiting for ever.
    if (pending_) {
        // Taken out of pending_ first; the local copy keeps the wait alive while its coroutine is
        // resumed.
        const Pending pending = *std::exchange(pending_, std::nullopt);
        resume(pending, std::nullopt, std::make_exception_ptr(GoogleError::cancelledByUser()));
    }
    QObject::disconnect(ownerWatch_);
    // Leaves no dangling pointer behind, so shared() falls back to the built-in instance.
    if (installedCalendar == this)
        installedCalendar = nullptr;
}

std::optional<QString> GoogleCalendar::clientID() const
{
    // An identifier that is blank after trimming counts as not configured: connect() and start()
    // then do nothing, handle() declines addresses and accessToken() reports signed out.
    const QString id = trimBlanks(BundleInfo::current().googleClientId);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> GoogleCalendar::redirectAddress() const
{
    const std::optional<QString> id = clientID();
    if (!id)
        return std::nullopt;
    // An identifier of "12-ab" plus the Google suffix loses the suffix and gives
    // "com.googleusercontent.apps.12-ab:/oauth2redirect". The same address must be used in the
    // authorization request, the code exchange and handle().
    QString reversed = *id;
    reversed.remove(kClientSuffix);
    return kSchemePrefix + reversed + kRedirectPath;
}

std::optional<QString> GoogleCalendar::redirectScheme() const
{
    const std::optional<QString> address = redirectAddress();
    if (!address)
        return std::nullopt;
    // Everything before the first colon; for the identifier "12-ab" plus the suffix that is
    // "com.googleusercontent.apps.12-ab".
    return address->left(address->indexOf(QLatin1Char(':')));
}

QString GoogleCalendar::keyFor(const QString& base, const std::optional<QString>& owner)
{
    // Base "x" and owner "ann" give "x.ann"; without an owner the bare "x" is used, which is the
    // key adoptUnowned() later looks under.
    return owner ? base + QLatin1Char('.') + *owner : base;
}

QVariantMap GoogleCalendar::selection(const std::optional<QString>& owner)
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(keyFor(kSelectionBase, owner));
    if (!stored)
        return {};
    // One value that is not a bool discards the whole map, so the user's choices count as unset
    // and runRead() falls back to switching on the primary calendar alone.
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != QMetaType::Bool)
            return {};
    return *stored;
}

// Has three outcomes: a record, none, or an exception. A missing record and one that does not
// decode both give none, which accessToken() treats as signed out; a keyring that could not be
// read throws, so it is not mistaken for that.
QCoro::Task<std::optional<GoogleCalendar::Stored>> GoogleCalendar::load(std::optional<QString> owner)
{
    const QString account = keyFor(kKeychainBase, owner);
    const Keychain::Found found = co_await Keychain::shared().read(account);
    // Not a missing record: the connection stays, and the next read asks the keyring again.
    if (found.failed)
        throw GoogleError::withMessage(QStringLiteral("Couldn't read the Google sign-in from the keyring"));
    if (!found.data)
        co_return std::nullopt;
    try {
        co_return Plain::decode<Stored>(*found.data);
    } catch (const DecodeError&) {
        co_return std::nullopt;
    }
}

// ---- published state ----

void GoogleCalendar::setAccount(const std::optional<QString>& account)
{
    // An equal value is dropped without a signal. The other setters below work the same way, so a
    // periodic read that finds nothing new leaves listeners undisturbed.
    if (account_ == account)
        return;
    account_ = account;
    Q_EMIT accountChanged();
}

void GoogleCalendar::setCalendars(std::vector<Calendar> calendars)
{
    if (calendars_ == calendars)
        return;
    calendars_ = std::move(calendars);
    Q_EMIT calendarsChanged();
}

void GoogleCalendar::setConnecting(bool connecting)
{
    if (connecting_ == connecting)
        return;
    connecting_ = connecting;
    Q_EMIT connectingChanged();
}

void GoogleCalendar::setError(const std::optional<QString>& error)
{
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

void GoogleCalendar::setCalls(std::vector<CustomerCall> calls)
{
    if (calls_ == calls)
        return;
    calls_ = std::move(calls);
    Q_EMIT callsChanged();
}

void GoogleCalendar::setFetchedAt(const std::optional<QDateTime>& fetchedAt)
{
    if (fetchedAt_ == fetchedAt)
        return;
    fetchedAt_ = fetchedAt;
    Q_EMIT fetchedAtChanged();
}

// ---- the ID token ----

std::optional<QString> GoogleCalendar::TokenResponse::email() const
{
    // Every step that fails gives no address rather than an error; runConnect() then shows
    // "Google" as the account name.
    if (!idToken)
        return std::nullopt;
    // An ID token is a JWT: header, payload and signature joined by dots. The address is in the
    // second piece, the payload.
    const QStringList pieces = idToken->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QString payload = pieces.at(1);
    // JWTs use the URL-safe Base64 alphabet without padding. The letters are mapped back and "="
    // is added up to a multiple of four, so a payload of 10 characters becomes 12.
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    const auto bytes = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue email = document.object().value(QStringLiteral("email"));
    if (!email.isString())
        return std::nullopt;
    return email.toString();
}

// ---- sign-in ----

void GoogleCalendar::connect()
{
    const std::optional<QString> id = clientID();
    // connecting_ stays true until runConnect() ends, so a second click cannot replace the wait
    // that is in pending_.
    if (!id || connecting_)
        return;
    setError(std::nullopt);
    setConnecting(true);
    // The redirect can be dereferenced because it exists whenever the client identifier does. The
    // owner is passed by value, fixing whom the connection is for even if the session changes
    // meanwhile.
    runConnect(*id, *redirectAddress(), owner_);
}

// Runs the whole sign-in: builds the authorization address, opens the browser, waits for the
// redirect, trades the code for tokens and saves them. After a wait it uses its own copies and
// checks the weak pointer before it touches members.
QCoro::Task<> GoogleCalendar::runConnect(QString clientID, QString redirect, std::optional<QString> owner)
{
    const std::weak_ptr<GoogleCalendar*> weak = self_;
    // The verifier stays in the program until the code exchange, and only its hash goes to the
    // browser, so a code is of no use without it. The state value ties the redirect to this one
    // attempt.
    const QString verifier = PKCE::random(32);
    const QString state = PKCE::random(16);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientID);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email ") + kReadOnlyScope);
    query.addQueryItem(QStringLiteral("code_challenge"), PKCE::challenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    // Lets the user pick an account even with one already signed in, and asks for consent again
    // even if it was given before.
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account consent"));
    QUrl authorization = endpoints_.authorization;
    authorization.setQuery(query);
    const QUrl tokenEndpoint = endpoints_.token;

    auto wait = std::make_shared<SignInWait>();
    // Must be in place before the browser opens, since handle() turns away a redirect while
    // nothing is pending.
    pending_ = Pending{state, verifier, wait};
    // An abandoned browser tab must not block connecting for the rest of the run.
    Scheduler::shared().after(kConsentWait, [weak, held = std::weak_ptr<SignInWait>(wait)] {
        const auto self = weak.lock();
        const auto waiting = held.lock();
        if (!self || !waiting)
            return;
        GoogleCalendar& calendar = **self;
        // Comparing the wait itself keeps an old timeout from ending a newer sign-in: by then
        // pending_ may be empty or belong to another attempt.
        if (calendar.pending_ && calendar.pending_->wait == waiting) {
            const Pending pending = *std::exchange(calendar.pending_, std::nullopt);
            resume(pending, std::nullopt, std::make_exception_ptr(GoogleError::cancelledByUser()));
        }
    });
    UrlOpener::shared().open(authorization);

    std::exception_ptr failure;
    try {
        // Suspended until handle(), cancelConnect(), the timeout or the destructor finishes the
        // wait; the last three make this line throw.
        const QString code = co_await *wait;
        OAuth::Form form;
        form[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
        form[QStringLiteral("code")] = code;
        form[QStringLiteral("client_id")] = clientID;
        form[QStringLiteral("redirect_uri")] = redirect;
        form[QStringLiteral("code_verifier")] = verifier;
        const TokenResponse answer = co_await tokenRequest(tokenEndpoint, std::move(form));
        // An access token alone would last only until it expires, and accessToken() could not get
        // another without the refresh token.
        if (!answer.refreshToken)
            throw GoogleError::withMessage(QStringLiteral("Google didn't return a lasting sign-in"));
        const QString account = answer.email().value_or(QStringLiteral("Google"));
        // The lifetime counts from the moment the answer is handled: 3600 seconds received at
        // 10:00 gives an expiry of 11:00. An answer without a lifetime gets kDefaultLifetime.
        const Stored stored{*answer.refreshToken, answer.accessToken,
                            later(Clock::shared().now(), answer.expiresIn.value_or(kDefaultLifetime))};
        // Without the tokens in the keyring the connection would be gone at the first read.
        const QByteArray record = Plain::encode(stored);
        const QString item = keyFor(kKeychainBase, owner);
        const bool saved = co_await Keychain::shared().write(record, item);
        if (!saved)
            throw GoogleError::withMessage(QStringLiteral("Couldn't save the Google sign-in"));
        // Set before the instance is checked: the tokens are already saved, and without the
        // account name beside them the connection would not be found at the next launch.
        Defaults::shared().set(keyFor(kAccountBase, owner), account);
        const auto self = weak.lock();
        if (!self)
            co_return;
        // The signed-in backend account changed while the browser was open: the connection is
        // kept for the account that started it, and nothing is published for the new one.
        if (owner_ == owner) {
            // Nothing has been read for the new connection yet; runRead() sets this again after
            // its first complete pass.
            hasRead_ = false;
            setAccount(account);
            Log::write(QStringLiteral("google calendar: connected"));
            Analytics::shared().capture(QStringLiteral("norvane_calendar_connected"),
                                        QJsonObject{{QStringLiteral("calendar"), kCalendarName}});
            if (bringToFront)
                bringToFront();
            // Needs account_, which was set above; without it start() returns at once.
            start();
        }
    } catch (...) {
        // Only captured here, so that success and failure share the clean-up below.
        failure = std::current_exception();
    }
    // The instance may have gone during one of the waits, so this has to come before any member is
    // touched.
    if (weak.expired())
        co_return;
    if (failure) {
        // Usually handle() or a cancel has already emptied pending_; this covers a failure that
        // left it in place, and spares an entry that belongs to another wait.
        if (pending_ && pending_->wait == wait)
            pending_.reset();
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const GoogleError& error) {
            cancelled = error.cancelled();
        } catch (...) {
        }
        // Cancelling is the user's own choice and shows no error; other failures are put into
        // words by describe().
        if (!cancelled)
            setError(describe(failure));
    }
    setConnecting(false);
}

void GoogleCalendar::resume(const Pending& pending, std::optional<QString> code, std::exception_ptr failure)
{
    // Continues runConnect() before returning. Callers therefore empty pending_ first and pass a
    // copy, so the coroutine does not find its finished wait still registered.
    pending.wait->finish(std::move(code), std::move(failure));
}

void GoogleCalendar::cancelConnect()
{
    if (!pending_)
        return;
    const Pending pending = *std::exchange(pending_, std::nullopt);
    resume(pending, std::nullopt, std::make_exception_ptr(GoogleError::cancelledByUser()));
}

// Returns true when the address was a sign-in redirect and has been dealt with, even if it was
// ignored, and false when the caller may offer it elsewhere.
bool GoogleCalendar::handle(const QUrl& url)
{
    const std::optional<QString> redirect = redirectAddress();
    if (!redirect || !pending_)
        return false;
    // Exactly the redirect address: its scheme, no host, its path; an address that only begins
    // like it is someone else's.
    const QUrl expected(*redirect);
    // Schemes compare without regard to case, while the path must match exactly. The query is left
    // out of the comparison, since it carries the answer.
    if (url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) != 0 || !url.authority().isEmpty()
        || url.path(QUrl::FullyEncoded) != expected.path(QUrl::FullyEncoded))
        return false;

    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Gives the first item of that name, and tells an absent item (none) from an empty one.
    const auto value = [&items](const QString& name) -> std::optional<QString> {
        for (const auto& [key, itemValue] : items)
            if (key == name)
                return itemValue;
        return std::nullopt;
    };
    const std::optional<QString> state = value(QStringLiteral("state"));
    // Not the answer to this sign-in (a crafted link, an old tab): the waiting sign-in goes on
    // and takes the genuine redirect when it comes.
    if (state != pending_->state) {
        Log::write(QStringLiteral("google calendar: ignored a sign-in redirect that belongs to no waiting sign-in"));
        return true;
    }
    // From here on the sign-in is settled: a second redirect finds nothing pending and gets false.
    const Pending pending = *std::exchange(pending_, std::nullopt);
    const std::optional<QString> code = value(QStringLiteral("code"));
    // A code wins over an error item. "access_denied" means that the user refused, so it ends like
    // a cancel, without an error text; anything else is shown as a failed sign-in.
    if (code) {
        resume(pending, code, nullptr);
    } else if (value(QStringLiteral("error")) == QStringLiteral("access_denied")) {
        resume(pending, std::nullopt, std::make_exception_ptr(GoogleError::cancelledByUser()));
    } else {
        resume(pending, std::nullopt,
               std::make_exception_ptr(GoogleError::withMessage(QStringLiteral("Google sign-in failed"))));
    }
    return true;
}

// Returns the stored access token while it is fresh enough and otherwise trades the refresh token
// for a new one. forceRefresh skips the stored token, for when Google has refused it before its
// expiry.
QCoro::Task<QString> GoogleCalendar::accessToken(bool forceRefresh)
{
    // Copied before the first wait, so the later write goes to the same record that was read.
    const std::optional<QString> owner = owner_;
    const auto self = std::weak_ptr<GoogleCalendar*>(self_);
    std::optional<Stored> stored = co_await load(owner);
    // runRead() catches Gone and ends without an error or a log line.
    if (self.expired())
        throw Gone{};
    const std::optional<QString> id = clientID();
    if (!stored || !id)
        throw GoogleError::withMessage(GoogleError::kSignedOut);
    const QDateTime now = Clock::shared().now();
    // The margin turns seconds into milliseconds. With a margin of 60 seconds, a token expiring at
    // 11:00 would be handed out until just before 10:59, so that it does not run out during the
    // request.
    if (!forceRefresh && stored->accessToken && stored->expiresAt
        && *stored->expiresAt > now.addMSecs(qint64(kRefreshMargin * 1000)))
        co_return *stored->accessToken;

    OAuth::Form form;
    form[QStringLiteral("grant_type")] = QStringLiteral("refresh_token");
    form[QStringLiteral("refresh_token")] = stored->refreshToken;
    form[QStringLiteral("client_id")] = *id;
    const TokenResponse answer = co_await tokenRequest(endpoints_.token, std::move(form));
    // The stored refresh token stays (one in the answer is ignored); the record goes to the
    // owner this started with, whoever is signed in now. A failed write is ignored.
    stored->accessToken = answer.accessToken;
    stored->expiresAt = later(Clock::shared().now(), answer.expiresIn.value_or(kDefaultLifetime));
    // The new token is returned without waiting for the keyring. If the write fails, the old
    // record remains and the next read simply refreshes again.
    Keychain::shared().write(Plain::encode(*stored), keyFor(kKeychainBase, owner)); // not awaited
    co_return answer.accessToken;
}

// ---- owners ----

void GoogleCalendar::adoptUnowned(const QString& owner)
{
    Defaults& defaults = Defaults::shared();
    // A connection made while no owner was known sits under the bare keys. The first owner without
    // a connection of their own takes it over: name, tokens and calendar choices.
    const std::optional<QString> unowned = defaults.string(kAccountBase);
    if (!unowned)
        return;
    // An owner who already has a connection keeps it, and the unowned one stays where it is.
    if (defaults.string(keyFor(kAccountBase, owner)))
        return;
    // One step in the keyring's order: a read of the owner's item made after this finds it.
    Keychain::shared().move(kKeychainBase, keyFor(kKeychainBase, owner));
    defaults.set(keyFor(kAccountBase, owner), *unowned);
    defaults.remove(kAccountBase);
    // The choices go along so that the calendars the user switched on or off stay that way under
    // the new key.
    if (const std::optional<QVariant> chosen = defaults.value(kSelectionBase)) {
        defaults.set(keyFor(kSelectionBase, owner), *chosen);
        defaults.remove(kSelectionBase);
    }
}

void GoogleCalendar::belong(const std::optional<QString>& label)
{
    // The session may announce a label that has not changed; returning here keeps the lists and
    // the timer as they are.
    if (label == owner_)
        return;
    // The new owner may have no connection, in which case start() below sets no timer and the old
    // one would go on.
    stopTimer();
    if (label)
        adoptUnowned(*label);
    // From this point a read still running for the previous owner finds its owner different and
    // publishes no calls.
    owner_ = label;
    setAccount(Defaults::shared().string(keyFor(kAccountBase, owner_)));
    setCalendars({});
    setCalls({});
    // The lists were emptied above, and this marks them as not yet read rather than as read and
    // found empty.
    hasRead_ = false;
    setError(std::nullopt);
    // The previous owner's connection stays as it is, ready for that account's next sign-in.
    if (forgetMeetings)
        forgetMeetings(kCalendarName);
    if (refreshWatcher)
        refreshWatcher();
    // Does nothing unless the new owner has a stored account.
    start();
}

// Serves both the user's own disconnect and the one made when Google refuses the sign-in; byUser
// decides which callback hears of it. Local state is cleared at once, without waiting for the
// keyring or for Google.
void GoogleCalendar::disconnect(bool byUser)
{
    // The record is read before the delete reaches the keyring; its token is revoked when read.
    runLogged(revokeWhenRead(load(owner_), endpoints_.revocation), QStringLiteral("google calendar: revoking"));
    Keychain::shared().remove(keyFor(kKeychainBase, owner_));
    Defaults::shared().remove(keyFor(kAccountBase, owner_));

    // Remembered before setAccount() clears it, so that a call without a connection sends no
    // analytics and no callback.
    const bool wasConnected = account_.has_value();
    if (wasConnected)
        Analytics::shared().capture(QStringLiteral("norvane_calendar_disconnected"),
                                    QJsonObject{{QStringLiteral("calendar"), kCalendarName}, {QStringLiteral("by_user"), byUser}});
    // Also stops a read in progress: runRead() checks account_ before it publishes and gives up
    // when it is empty.
    setAccount(std::nullopt);
    setCalendars({});
    setCalls({});
    setFetchedAt(std::nullopt);
    hasRead_ = false;
    stopTimer();
    if (wasConnected) {
        // Exactly one of the two is told: calendarDisconnected when the user asked for it,
        // forgetMeetings when the connection was lost.
        if (byUser) {
            if (calendarDisconnected)
                calendarDisconnected(kCalendarName);
        } else if (forgetMeetings) {
            forgetMeetings(kCalendarName);
        }
    }
    if (refreshWatcher)
        refreshWatcher();
}

QCoro::Task<> GoogleCalendar::revokeWhenRead(QCoro::Task<std::optional<Stored>> stored, QUrl endpoint)
{
    std::optional<Stored> record;
    // If the keyring could not be read there is no token to revoke, so the error is dropped and
    // record stays empty.
    try {
        record = co_await std::move(stored);
    } catch (const GoogleError&) {
    }
    if (!record)
        co_return;
    // In the body, form-encoded: a token in the address would travel into logs along the way.
    OAuth::Form form;
    // The refresh token is the lasting grant; revoking it at Google also ends the access tokens
    // made from it.
    form[QStringLiteral("token")] = record->refreshToken;
    QByteArray body = OAuth::formEncode(form);
    co_await revokeDetached(std::move(endpoint), std::move(body));
}

// ---- reading ----

void GoogleCalendar::stopTimer()
{
    // timerHeld_ watches an object owned by the scheduled callback. Once it has expired, the
    // scheduler has let the callback go, and the raw scheduler pointer is not used any more.
    if (timer_ != 0 && timerScheduler_ && !timerHeld_.expired())
        timerScheduler_->cancel(timer_);
    timer_ = 0;
    timerScheduler_ = nullptr;
    timerHeld_.reset();
}

void GoogleCalendar::start()
{
    if (!account_ || !clientID())
        return;
    // Calling start() again keeps a live timer and only triggers another read; a timer whose
    // callback has been dropped is replaced.
    if (timer_ == 0 || timerHeld_.expired()) {
        timerScheduler_ = &Scheduler::shared();
        // The value is unused: the object exists so that its lifetime shows whether the scheduler
        // still holds the callback.
        auto held = std::make_shared<int>(0);
        timerHeld_ = held;
        timer_ = timerScheduler_->every(kReadInterval, [weak = std::weak_ptr<GoogleCalendar*>(self_), held = std::move(held)] {
            if (const auto self = weak.lock())
                (*self)->refresh();
        });
    }
    // The timer first fires after a full interval, so the first read is made here.
    refresh();
}

void GoogleCalendar::refresh()
{
    if (!account_)
        return;
    // Not awaited. The owner is passed by value so that the read can tell later whether it still
    // applies.
    runRead(owner_);
}

// One complete pass: token, calendar list, events of the calendars that are on, then publication.
// Calls are published only when every request succeeded, so a failure halfway leaves the previous
// ones standing.
QCoro::Task<> GoogleCalendar::runRead(std::optional<QString> owner)
{
    Read read{self_, owner, {}, false};
    try {
        read.token = co_await accessToken();
        if (read.self.expired())
            co_return;
        QUrl listURL = endpoints_.calendarAPI;
        // Appended to the endpoint's own path, so a base address that already has a path keeps it.
        listURL.setPath(listURL.path() + QStringLiteral("/calendar/v3/users/me/calendarList"));
        const CalendarList list = co_await get<CalendarList>(listURL, read);
        // Another owner, or a disconnect, since the read began: nothing is published for it.
        if (read.self.expired() || owner_ != owner || !account_)
            co_return;

        const QVariantMap chosen = selection(owner);
        std::vector<Calendar> found;
        for (const CalendarList::Item& item : list.items) {
            Calendar calendar;
            calendar.id = item.id;
            // The user's own name for the calendar comes first, then its general title, and the
            // identifier if there is neither.
            calendar.title = item.summaryOverride.value_or(item.summary.value_or(item.id));
            calendar.primary = item.primary.value_or(false);
            const auto choice = chosen.constFind(item.id);
            // A stored choice decides in both directions, so a primary calendar can be off.
            // Without one, only the primary calendar is on.
            calendar.on = choice != chosen.cend() ? choice.value().toBool() : calendar.primary;
            found.push_back(std::move(calendar));
        }
        // The primary calendar leads and the rest follow by title: "Work" as primary comes before
        // "Alpha" and "Beta".
        std::stable_sort(found.begin(), found.end(), [](const Calendar& a, const Calendar& b) {
            if (a.primary != b.primary)
                return a.primary;
            return a.title < b.title;
        });
        // Passes a copy: the loop below keeps using found across its waits, while setCalendar()
        // may change calendars_ in the meantime.
        setCalendars(found);

        const QDateTime now = Clock::shared().now();
        // At 12:00 on a Monday the window runs from 09:00 that day to 12:00 on the next Monday, so
        // a meeting already under way is still included.
        const QDateTime from = now.addSecs(-kReadBack);
        const QDateTime to = now.addSecs(kReadAhead);
        std::vector<CustomerCall> all;
        for (const Calendar& calendar : found) {
            if (!calendar.on)
                continue;
            std::vector<CustomerCall> part = co_await events(calendar.id, from, to, read);
            if (read.self.expired())
                co_return;
            std::move(part.begin(), part.end(), std::back_inserter(all));
        }
        // Each events request was a wait, so owner and connection are checked once more before
        // anything is published.
        if (owner_ != owner || !account_)
            co_return;
        // Merges the calendars into one timeline; meetings that start together keep the order of
        // their calendars.
        std::stable_sort(all.begin(), all.end(), [](const CustomerCall& a, const CustomerCall& b) { return a.start < b.start; });
        setCalls(std::move(all));
        hasRead_ = true;
        setError(std::nullopt);
        // Called after the calls and hasRead_ are set, so a watcher that looks at them sees the
        // new read.
        if (refreshWatcher)
            refreshWatcher();
        setFetchedAt(Clock::shared().now());
    } catch (const Gone&) {
        co_return;
    } catch (...) {
        // A destroyed instance has no use for the error, and the checks below read members.
        if (read.self.expired())
            co_return;
        const std::exception_ptr failure = std::current_exception();
        bool signedOut = false;
        try {
            std::rethrow_exception(failure);
        } catch (const GoogleError& error) {
            signedOut = error.signedOut();
        } catch (...) {
        }
        // Only a refused sign-in of the owner still in place drops the connection. Other failures,
        // such as a timeout or a 503, are logged and the timer tries again.
        if (signedOut && owner_ == owner) {
            // disconnect() leaves the error alone, so this text remains to explain why the
            // calendars are gone.
            setError(QStringLiteral("Google asked to connect again."));
            disconnect(false);
        } else {
            Log::write(QStringLiteral("google calendar: refresh failed: ") + Log::outside(describe(failure)));
        }
    }
}

// Sends one GET with the read's token and decodes the answer. The token and the spent-refresh mark
// live in the Read shared by all requests of a pass, so the passed reference must outlive the
// wait; runRead() holds it in its own frame.
template <class T>
QCoro::Task<T> GoogleCalendar::get(QUrl url, Read& read)
{
    // Runs at most twice: a 401 followed by a 200 decodes the second answer, while two in a row
    // throw kSignedOut. The mark is not reset between calendars, so a 401 on a later one throws
    // without another refresh.
    for (;;) {
        // Built anew on each turn, because the token may have been replaced since the last one.
        Headers headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + read.token.toUtf8()}};
        const HttpAnswer answer = co_await send(url, QByteArrayLiteral("GET"), QByteArray(), std::move(headers));
        if (answer.status == 401) {
            // An access token can be refused before its time (revoked, clock skew): one forced
            // refresh and one more try; only a refused refresh drops the connection.
            if (read.refreshed)
                throw GoogleError::withMessage(GoogleError::kSignedOut);
            read.refreshed = true;
            const auto self = read.self.lock();
            if (!self)
                throw Gone{};
            read.token = co_await (*self)->accessToken(true);
            continue;
        }
        // A 403, for example, becomes "Google Calendar answered 403", which runRead() logs without
        // disconnecting.
        if (answer.status < 200 || answer.status > 299)
            throw GoogleError::withMessage(QStringLiteral("Google Calendar answered %1").arg(answer.status));
        co_return Plain::decode<T>(answer.body);
    }
}

QCoro::Task<std::vector<CustomerCall>> GoogleCalendar::events(QString id, QDateTime from, QDateTime to, Read& read)
{
    // Worked out before the request, while the account is known; it may already be empty if a
    // disconnect came during the previous calendar's request.
    const std::optional<QString> ownDomain = account_ ? CalendarWatcher::domain(*account_) : std::nullopt;
    const QSet<QString> mine = CalendarWatcher::ownAddresses();

    // A "/" in the identifier is sent encoded, so it stays one path segment.
    const QByteArray encoded = QUrl::toPercentEncoding(id, QByteArrayLiteral("!$&'()*+,;=:@"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("timeMin"), formatTime(from));
    query.addQueryItem(QStringLiteral("timeMax"), formatTime(to));
    // Has Google expand a repeating event into its single occurrences, each with its own start;
    // ordering by start time requires it.
    query.addQueryItem(QStringLiteral("singleEvents"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("startTime"));
    query.addQueryItem(QStringLiteral("maxResults"), QStringLiteral("250"));
    QString base = endpoints_.calendarAPI.toString(QUrl::FullyEncoded);
    // Prevents a double slash where the path is joined on.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Built from encoded bytes instead of setPath(), so that the escapes made above are taken as
    // they are and not encoded a second time.
    const QUrl url = QUrl::fromEncoded(base.toUtf8() + "/calendar/v3/calendars/" + encoded + "/events?"
                                           + query.toString(QUrl::FullyEncoded).toUtf8(),
                                       QUrl::StrictMode);

    const EventList list = co_await get<EventList>(url, read);
    std::vector<CustomerCall> calls;
    // Events that customerCall() does not count as meetings with guests are left out here.
    for (const Event& event : list.items)
        if (auto call = customerCall(event, ownDomain, mine))
            calls.push_back(std::move(*call));
    co_return calls;
}

// Saves the choice under the current owner, shows it in the list at once and then reads again, so
// that the calls follow. The list changes even if that read fails.
void GoogleCalendar::setCalendar(const QString& id, bool on)
{
    // Starts from the stored choices so that the other calendars keep theirs; the map is written
    // back whole.
    QVariantMap chosen = selection(owner_);
    chosen.insert(id, on);
    Defaults::shared().set(keyFor(kSelectionBase, owner_), chosen);
    // Changed in a copy, because setCalendars() compares with calendars_ and would see no
    // difference, and send no signal, if that had been edited in place.
    std::vector<Calendar> updated = calendars_;
    for (Calendar& calendar : updated)
        if (calendar.id == id)
            calendar.on = on;
    setCalendars(std::move(updated));
    if (account_)
        refresh();
}

std::optional<QDateTime> GoogleCalendar::parseTime(const QString& text)
{
    // An internet date and time: a zone is required, a fraction of a second is allowed.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|z|[+-]\\d{2}:\\d{2})$"));
    // A text without a zone is refused, since Qt would take it for local time and shift the
    // meeting.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks the shape only; a month of 13 passes it and is caught by isValid(). A
    // time of 09:00:00+02:00 comes back as 07:00 UTC.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

QString GoogleCalendar::formatTime(const QDateTime& time)
{
    // The quoted T and Z are literal letters. The Z is true because of the conversion to UTC
    // before it; fractions of a second are dropped.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Turns one event into a call, or none if it is not a timed meeting that the user takes part in
// with at least one other person. The early returns go first, then the user's own domain is
// settled, and the guests are judged against it.
std::optional<CustomerCall> GoogleCalendar::customerCall(const Event& event, const std::optional<QString>& ownDomain,
                                                         const QSet<QString>& mine)
{
    if (event.status == QStringLiteral("cancelled"))
        return std::nullopt;
    // Google marks entries such as focus time or out of office with other types; an event without
    // a type is accepted as an ordinary one.
    if (event.eventType && *event.eventType != QStringLiteral("default"))
        return std::nullopt;
    // All-day events carry a date in place of a time and are left out here.
    if (!event.start || !event.start->dateTime)
        return std::nullopt;
    const std::optional<QDateTime> start = parseTime(*event.start->dateTime);
    if (!start)
        return std::nullopt;
    std::optional<QDateTime> end;
    // An end that is missing or cannot be parsed stays empty and is filled in from the start
    // further down.
    if (event.end && event.end->dateTime)
        end = parseTime(*event.end->dateTime);

    static const std::vector<Attendee> none;
    const std::vector<Attendee>& attendees = event.attendees ? *event.attendees : none;
    // Points into the event's own attendee list, so it is valid only as long as event is.
    const Attendee* me = nullptr;
    for (const Attendee& attendee : attendees)
        if (attendee.isSelf.value_or(false)) {
            me = &attendee;
            break;
        }
    // Only an outright refusal excludes the meeting; a tentative or unanswered invitation still
    // counts.
    if (me && me->responseStatus == QStringLiteral("declined"))
        return std::nullopt;
    if (!me && !(event.organizer && event.organizer->isSelf.value_or(false)))
        return std::nullopt; // the user neither attends nor organises

    std::optional<QString> ownEmail = me ? me->email : std::nullopt;
    if (!ownEmail && event.organizer)
        ownEmail = event.organizer->email;
    // The address found for this event decides first; the connected account's domain is the
    // fallback. Without either, nobody could be sorted into inside and outside, so the event is
    // dropped.
    std::optional<QString> eventDomain = ownEmail ? CalendarWatcher::domain(*ownEmail) : std::nullopt;
    if (!eventDomain)
        eventDomain = ownDomain;
    if (!eventDomain)
        return std::nullopt;

    std::vector<CustomerCall::Guest> guests;
    for (const Attendee& attendee : attendees) {
        // Leaves out the user, rooms and equipment, and entries without an address, which have no
        // domain to judge by.
        if (attendee.isSelf.value_or(false) || attendee.resource.value_or(false) || !attendee.email)
            continue;
        // Lower case lets the address match the user's own addresses and gives a domain that can
        // be compared.
        const QString address = attendee.email->toLower();
        if (mine.contains(address))
            continue;
        const std::optional<QString> domain = CalendarWatcher::domain(address);
        if (!domain || domain->endsWith(CalendarWatcher::kResourceDomain))
            continue;
        CustomerCall::Guest guest;
        guest.email = address;
        guest.name = attendeeName(attendee);
        guest.named = CalendarWatcher::isProperName(attendee.displayName);
        // With an event domain of "example.com", a guest from there is inside and one from
        // "example.org" is outside. A personal mail domain is outside even when it equals the
        // event's, since sharing it does not make two people colleagues.
        guest.outside = *domain != *eventDomain || CalendarWatcher::personalDomains().contains(*domain);
        guests.push_back(std::move(guest));
    }
    // Colleagues count as guests too, so a purely internal meeting is kept; one with only the user
    // and rooms is not.
    if (guests.empty())
        return std::nullopt;

    // Everyone lends their name to the goal, the user and rooms included.
    QStringList names;
    // An attendee with neither a proper name nor an address adds an empty entry.
    for (const Attendee& attendee : attendees)
        names << attendeeName(attendee);

    // All occurrences of a repeating event share the iCalUID, so the start is added to make the
    // key of a single meeting; the event's own id serves when there is none.
    const QString identifier = event.iCalUID.value_or(event.id);
    CustomerCall call;
    call.key = CustomerCall::meetingKey(identifier, *start);
    call.title = event.summary.value_or(QString());
    call.start = *start;
    call.end = end.value_or(start->addSecs(kLengthWithoutEnd));
    // Comes before the goal, which reads call.company; nothing else here fills that field.
    CalendarWatcher::seat(call, std::move(guests));
    call.ownCompany = CalendarWatcher::company(*eventDomain);
    call.goal = InviteGoal::goal(event.summary, event.description, call.company, names);
    // Without an attendee entry the organizer is the user, as the check near the top let no other
    // case through.
    const Attendee* named = me ? me : (event.organizer ? &*event.organizer : nullptr);
    if (named && named->displayName) {
        const QString selfName = trimmedHorizontally(*named->displayName);
        if (!selfName.isEmpty())
            call.selfName = selfName;
    }
    // The identifier without the start, so the occurrences of one repeating meeting have the same
    // series but different keys.
    call.series = identifier;
    // Google sets recurringEventId only on an occurrence of a repeating event, so its presence is
    // enough.
    call.repeats = event.recurringEventId.has_value();
    call.notes = event.description;
    call.customerSource = QStringLiteral("rule");
    call.calendar = kCalendarName;
    return call;
}

} // namespace lumaret
