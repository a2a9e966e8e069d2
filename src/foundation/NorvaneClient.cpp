/*
 * Turns backend and coach-service operations into authenticated HTTP requests, and the answers
 * into records or errors. An endpoint builds its path and a body encoder and hands them, with a
 * copy of the base address, to static coroutines, so a running task needs neither the client value
 * nor the caller's arguments. The request then passes the address check, the token step and the
 * single send, and its status is judged on the way back. All clients share one token provider and
 * one network access manager, so a provider has to be installed before the first request.
 */
#include "foundation/NorvaneClient.h"

#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/HttpOnce.h"
#include "foundation/Log.h"
#include "foundation/TokenProvider.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

namespace lumaret {

namespace {

// Not owned: whoever installs a provider must keep it alive, or install null before destroying it,
// because later requests call through this raw pointer. There is no lock, so it belongs to the
// main thread.
TokenProvider* gTokenProvider = nullptr;

// Error bodies of both services: {"detail": "..."} or {"error": "..."}.
struct ErrorBody {
    // Both fields are optional, so message() can tell which one the service sent; `detail` wins
    // when both are there.
    std::optional<QString> detail;
    std::optional<QString> error;
    static constexpr qsizetype textLimit = TextBound::kLine; // shown as the failure's text
    LUMARET_FIELDS(ErrorBody, detail, error)
};

// Bodies and answers of single endpoints.
struct CallTypeBody {
    bool customer = false;
    LUMARET_FIELDS(CallTypeBody, customer)
};
struct VisibilityBody {
    QString visibility;
    LUMARET_FIELDS(VisibilityBody, visibility)
};
struct Link {
    QString shareUrl;
    LUMARET_FIELDS(Link, shareUrl)
};
struct RefreshBody {
    QString meetingKey;
    bool replace = false;
    LUMARET_FIELDS(RefreshBody, meetingKey, replace)
};
struct Wait {
    // Optional because refreshAt() has its own waiting time for an answer without it.
    std::optional<qint64> retryAfter;
    LUMARET_FIELDS(Wait, retryAfter)
};
struct MeetingKeysBody {
    std::vector<QString> meetingKeys;
    LUMARET_FIELDS(MeetingKeysBody, meetingKeys)
};
struct ContextsAnswer {
    std::vector<MeetingContext> contexts;
    LUMARET_FIELDS(ContextsAnswer, contexts)
};
struct SaveBody {
    std::vector<MeetingRecord> meetings;
    LUMARET_FIELDS(SaveBody, meetings)
};
struct Saved {
    qint64 saved = 0;
    LUMARET_FIELDS(Saved, saved)
};

// Tied to the most calls pageAt() keeps: allCallsFrom() recognises a full page by this exact
// count, which a larger page size could never reach.
constexpr int kPageSize = int(CallList::kMostCalls);
// Bounds the series: 25 full pages of 200 give 5000 calls, then the reading stops even if the
// backend has more.
constexpr int kMostPages = 25;

const QString kInsecureAddress = QStringLiteral("the address must use https");

// The path-append rule: one "/" between base path and path only when neither side has one;
// characters a path cannot hold are escaped, existing escapes are kept.
std::optional<QUrl> appendingPath(const QUrl& base, const QString& path)
{
    // Read fully encoded, so an escape in the base path, such as %2F, stays an escape after the
    // join and does not become a separator.
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path;
    QUrl result = base;
    // Tolerant mode leaves the %XX sequences made by encodedComponent() alone and escapes stray
    // characters. A base path "/api" and a path "v1/x" give "/api/v1/x"; the base's other parts
    // stay as they are.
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

void NorvaneClient::userNeedsSignIn()
{
    if (TokenProvider* provider = gTokenProvider)
        provider->userNeedsSignIn();
}

QNetworkAccessManager& NorvaneClient::session()
{
    // The application object owns the manager and deletes it with itself. The QPointer then turns
    // null, so a later application object gets a new manager instead of a dangling pointer.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect would carry the bearer token elsewhere; 3xx is judged like any other status.
        shared->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *shared;
}

// Splits the path at its first "?" because setPath() would escape that character as %3F and the
// server would see one long path. "/v1/norvane/calls?limit=200" becomes the path
// "/v1/norvane/calls" and the query "limit=200". If the split form gives no valid address, the
// whole text is tried as a path, and as the last resort the bare base is returned, so the result
// is not an error the caller has to handle.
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

// Does not throw for an unreadable body: a decoding failure, or a body with neither field, falls
// through to the raw text. An HTML error page from a proxy therefore still yields something to
// show.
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
    // The limit counts bytes, so a multi-byte character at the cut can end as a replacement
    // character.
    return QString::fromUtf8(body.left(200));
}

// The slash is escaped too, so an id such as "a/b" stays one path segment, "a%2Fb". The result is
// pure ASCII, which makes the Latin-1 conversion lossless.
QString NorvaneClient::encodedComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Works in two passes: the first rejects text that has no UTF-8 form, the second encodes code
// point by code point. "10:30+02" becomes "10%3A30%2B02"; escaping the plus matters because many
// servers read a bare one in a query as a space.
std::optional<QString> NorvaneClient::encodedCursor(const QString& cursor)
{
    QString out;
    const QList<uint> points = cursor.toUcs4();
    // The check has to look at the UTF-16 units: in `points` a lone surrogate has already been
    // replaced by U+FFFD and would be encoded as if it were real text.
    for (qsizetype i = 0; i < cursor.size(); ++i) {
        if (cursor.at(i).isSurrogate()
            && !(cursor.at(i).isHighSurrogate() && i + 1 < cursor.size() && cursor.at(i + 1).isLowSurrogate()))
            return std::nullopt; // a lone surrogate has no UTF-8 form
        // Steps over the low half of a valid pair, which would otherwise look like a lone
        // surrogate in the next round.
        if (cursor.at(i).isHighSurrogate())
            ++i;
    }
    for (const uint point : points) {
        switch (QChar::category(char32_t(point))) {
        case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier: case QChar::Letter_Other:
        case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
            break;
        default:
            // One code point can give several escapes, one for each UTF-8 byte: the euro sign
            // becomes %E2%82%AC. Two digits with zero padding keep a byte such as 0x0A at "%0A".
            for (const char byte : QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1).toUtf8())
                out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// The id is encoded but the tail is appended as it is, so a tail must be a literal that is already
// fit for a path. The id "a/b" with "/type" gives "/v1/norvane/calls/a%2Fb/type".
QString NorvaneClient::callPath(const QString& callId, const char* tail)
{
    return QStringLiteral("/v1/norvane/calls/") + encodedComponent(callId) + QLatin1String(tail);
}

// ---- endpoints

QCoro::Task<BackendAccount> NorvaneClient::me() const
{
    return send<BackendAccount>(baseURL, "GET", QStringLiteral("/v1/norvane/me"), {});
}

// Only the calls are handed on; whether the page was cut matters to allCalls() alone.
QCoro::Task<CallList> NorvaneClient::recentCalls(int limit, std::optional<QString> before) const
{
    Page page = co_await pageAt(baseURL, limit, std::move(before));
    co_return CallList{std::move(page.calls)};
}

// Fetches one page and enforces the limit itself, whatever the server returns. It uses
// readAnswer() instead of send() because it needs the decoder's record of cut lists as well as the
// value.
QCoro::Task<NorvaneClient::Page> NorvaneClient::pageAt(QUrl base, int limit, std::optional<QString> before)
{
    QString path = QStringLiteral("/v1/norvane/calls?limit=%1").arg(limit);
    if (before) {
        // A cursor that cannot be encoded is left out, and the request then carries the limit
        // alone.
        if (const auto cursor = encodedCursor(*before))
            path += QStringLiteral("&before=") + *cursor;
    }
    const QByteArray bytes = co_await exchange(std::move(base), "GET", std::move(path), {});
    json::Decoded<CallList> read = readAnswer<CallList>(bytes);
    Page page{std::move(read.value.calls), false};
    // Clamped before the conversion to an unsigned type: a limit of -1 becomes 0 instead of a huge
    // number, and one above kMostCalls becomes kMostCalls.
    const std::size_t most = std::size_t(std::clamp<qsizetype>(limit, 0, CallList::kMostCalls));
    // If the decoder already shortened a list, the size alone no longer shows that the answer was
    // too long. A cut list counts only when the page still holds all that was asked for.
    page.cut = read.cuts.lists > 0 && page.calls.size() >= most;
    // With a limit of 50 and an answer of 80 calls, the first 50 stay and the page is marked as
    // cut.
    if (page.calls.size() > most) {
        page.calls.resize(most);
        page.cut = true;
    }
    co_return page;
}

QCoro::Task<NorvaneClient::AllCalls> NorvaneClient::allCalls() const
{
    return allCallsFrom(baseURL);
}

// Follows the cursor from page to page until one is not full. Pages of 200, 200 and 30 give 430
// calls and olderLeftOut false; exactly 400 calls take a third, empty page to find the end. An
// exception from a page leaves through here, and the calls gathered so far are dropped.
QCoro::Task<NorvaneClient::AllCalls> NorvaneClient::allCallsFrom(QUrl base)
{
    AllCalls all;
    std::optional<QString> cursor;
    for (int request = 1;; ++request) {
        const Page page = co_await pageAt(base, kPageSize, cursor);
        all.calls.insert(all.calls.end(), page.calls.begin(), page.calls.end());
        const bool full = page.cut || int(page.calls.size()) == kPageSize;
        // The order of the tests matters: back() is reached only for a full page, so it is never
        // called on an empty list. A full page whose last call has no startedAt ends the series
        // too, since there is no cursor to go on with.
        if (page.cut || !full || !page.calls.back().startedAt || request == kMostPages) {
            all.olderLeftOut = full;
            co_return all;
        }
        // The last call of this page is where the next request continues, so the pages must be
        // kept in the order the server sent them.
        cursor = page.calls.back().startedAt;
    }
}

QCoro::Task<CallDetail> NorvaneClient::callDetail(const QString& callId) const
{
    return send<CallDetail>(baseURL, "GET", callPath(callId), {});
}

QCoro::Task<> NorvaneClient::deleteCall(const QString& callId) const
{
    return deleteCallAt(baseURL, callPath(callId));
}

// Both 404 and 410 count as success, which makes repeating a delete harmless. Other failures, such
// as a missing sign-in or no network, still reach the caller.
QCoro::Task<> NorvaneClient::deleteCallAt(QUrl base, QString path)
{
    try {
        co_await exchange(std::move(base), "DELETE", std::move(path), {});
    } catch (const BackendError& error) {
        // Gone either way.
        if (error.kind() != BackendError::Kind::notFound && error.kind() != BackendError::Kind::deleted)
            throw;
    }
}

QCoro::Task<CallDetail> NorvaneClient::answerCallType(const QString& callId, bool customer) const
{
    return send<CallDetail>(baseURL, "PUT", callPath(callId, "/type"), bodyOf(CallTypeBody{customer}));
}

QCoro::Task<CallDetail> NorvaneClient::shareWithTeam(const QString& callId) const
{
    return send<CallDetail>(baseURL, "PUT", callPath(callId, "/visibility"),
                            bodyOf(VisibilityBody{QStringLiteral("org")}));
}

QCoro::Task<CallDetail> NorvaneClient::editNote(const QString& callId, const NoteEdit& edit) const
{
    return send<CallDetail>(baseURL, "PATCH", callPath(callId, "/note"), bodyOf(edit));
}

// Sent without a body: the empty function tells perform() to set no content type.
QCoro::Task<WriteGrant> NorvaneClient::newGrant(const QString& callId) const
{
    return send<WriteGrant>(baseURL, "POST", callPath(callId, "/grant"), {});
}

QCoro::Task<CallCreated> NorvaneClient::createCall(const CreateCallRequest& request) const
{
    return send<CallCreated>(baseURL, "POST", QStringLiteral("/v1/norvane/calls"), bodyOf(request));
}

QCoro::Task<ReopenedCall> NorvaneClient::reopenCall(const QString& callId) const
{
    return send<ReopenedCall>(baseURL, "POST", callPath(callId, "/reopen"), {});
}

QCoro::Task<QUrl> NorvaneClient::shareLink(const QString& callId) const
{
    return shareLinkAt(baseURL, callPath(callId, "/share"));
}

// Strict parsing refuses a malformed address instead of repairing it, so the user never gets a
// link that differs from the server's text.
QCoro::Task<QUrl> NorvaneClient::shareLinkAt(QUrl base, QString path)
{
    const Link link = co_await send<Link>(std::move(base), "POST", std::move(path), {});
    const QUrl url(link.shareUrl, QUrl::StrictMode);
    if (link.shareUrl.isEmpty() || !url.isValid())
        throw BackendError::badResponse(QStringLiteral("share_url"));
    co_return url;
}

QCoro::Task<> NorvaneClient::sendFeedback(const QString& callId, const CoachFeedbackRequest& feedback) const
{
    return sendFeedbackAt(baseURL, callPath(callId, "/feedback"), bodyOf(feedback));
}

QCoro::Task<> NorvaneClient::sendFeedbackAt(QUrl base, QString path, Body body)
{
    co_await exchange(std::move(base), "PUT", std::move(path), std::move(body));
}

QCoro::Task<OrganisationAccess> NorvaneClient::requestFullAccess() const
{
    return send<OrganisationAccess>(baseURL, "POST", QStringLiteral("/v1/norvane/full-access-request"), {});
}

QCoro::Task<NorvaneClient::Refresh> NorvaneClient::refreshMeetingContext(const QString& key, bool replace) const
{
    return refreshAt(baseURL, bodyOf(RefreshBody{key, replace}));
}

// Calls authorized() directly because exchange() would throw for 409 and 429, which are ordinary
// results here, and the 429 body is needed for the waiting time.
QCoro::Task<NorvaneClient::Refresh> NorvaneClient::refreshAt(QUrl base, Body body)
{
    const Answer answer = co_await authorized(std::move(base), "POST", QStringLiteral("/v1/norvane/meetings/context/refresh"),
                                              std::move(body));
    if (answer.status >= 200 && answer.status <= 299)
        co_return Refresh::started();
    if (answer.status == 404)
        throw BackendError::notFound();
    if (answer.status == 429) {
        // Used when the body is unreadable or names no time. A body with 0 or a negative number is
        // raised to 1 below, so a caller that waits and retries cannot spin.
        qint64 seconds = 60;
        try {
            if (const auto after = Wire::decode<Wait>(answer.body).retryAfter)
                seconds = *after;
        } catch (const DecodeError&) {
        }
        co_return Refresh::wait(std::max<qint64>(seconds, 1));
    }
    if (answer.status == 409)
        co_return Refresh::refused();
    throw BackendError::http(answer.status, message(answer.body));
}

QCoro::Task<std::vector<MeetingContext>> NorvaneClient::meetingContexts(const std::vector<QString>& keys) const
{
    return contextsAt(baseURL, bodyOf(MeetingKeysBody{keys}));
}

QCoro::Task<std::vector<MeetingContext>> NorvaneClient::contextsAt(QUrl base, Body body)
{
    ContextsAnswer answer = co_await send<ContextsAnswer>(std::move(base), "POST",
                                                          QStringLiteral("/v1/norvane/meetings/context"), std::move(body));
    co_return std::move(answer.contexts);
}

QCoro::Task<> NorvaneClient::saveMeetings(const std::vector<MeetingRecord>& meetings) const
{
    return saveAt(baseURL, bodyOf(SaveBody{meetings}));
}

QCoro::Task<> NorvaneClient::saveAt(QUrl base, Body body)
{
    // The count must be there, but the sync counts what it sent.
    co_await send<Saved>(std::move(base), "PUT", QStringLiteral("/v1/norvane/meetings"), std::move(body));
}

// Goes through noContent(), so the body of a successful answer is not decoded. A 404 is an error
// here, unlike in deleteCall().
QCoro::Task<> NorvaneClient::deleteMeetings(const std::vector<QString>& keys) const
{
    return noContent(baseURL, "POST", QStringLiteral("/v1/norvane/meetings/delete"), bodyOf(MeetingKeysBody{keys}));
}

QCoro::Task<> NorvaneClient::deleteMeetings(const QString& source) const
{
    return noContent(baseURL, "DELETE", QStringLiteral("/v1/norvane/meetings?source=") + encodedComponent(source), {});
}

QCoro::Task<CalendarClassifyResponse> NorvaneClient::classify(const CalendarClassifyRequest& request) const
{
    return send<CalendarClassifyResponse>(baseURL, "POST", QStringLiteral("/v1/calendar/classify"), bodyOf(request));
}

QCoro::Task<MeetingGoalsResponse> NorvaneClient::meetingGoals(const MeetingGoalsRequest& request) const
{
    return send<MeetingGoalsResponse>(baseURL, "POST", QStringLiteral("/v1/calendar/goals"), bodyOf(request));
}

// ---- request layers

QCoro::Task<NorvaneClient::Answer> NorvaneClient::perform(QUrl base, QByteArray method, QString path, Body body,
                                                          QString token)
{
    const QUrl address = url(base, path);
    // Repeats the check of authorized() right where the token is attached, so a direct call of
    // this layer is covered as well.
    if (!isSecureOrLoopback(address))
        throw BackendError::offline(kInsecureAddress);

    QNetworkRequest request(address);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QByteArray data;
    if (body) {
        data = body(); // an encoding failure ends the request before anything is sent
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }

    const HttpOnce::Answer answer = co_await HttpOnce::exchange(session(), std::move(request), std::move(method),
                                                                std::move(data), kTimeoutSeconds);
    if (answer.timedOut)
        throw BackendError::offline(QStringLiteral("The request timed out."));
    // No status means no usable HTTP answer. A failure text marks a network problem and is
    // reported as offline; otherwise the description of the unexpected answer becomes badResponse.
    if (!answer.status) {
        if (!answer.failure.isEmpty())
            throw BackendError::offline(answer.failure);
        throw BackendError::badResponse(answer.unexpected);
    }
    co_return Answer{*answer.status, answer.body};
}

// Translates the two sign-in failures that callers treat like backend failures, offline and
// sign-in required. Other kinds, such as a refusal, pass through as AuthError.
QCoro::Task<QString> NorvaneClient::token(bool forceRefresh)
{
    TokenProvider* provider = gTokenProvider;
    if (!provider)
        throw BackendError::signInRequired();
    try {
        // Awaited inside the try block: returning the provider's task unawaited would let its
        // exceptions bypass the handlers below.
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
    // The arguments are copied, not moved, because the second attempt needs them again. A request
    // is sent a second time only after a 401, so other failures are never repeated here.
    Answer answer = co_await perform(base, method, path, body, first);
    if (answer.status != 401)
        co_return answer;

    // The first token may have been expired or withdrawn while it still looked valid locally, so
    // the provider is told to get a new one.
    const QString fresh = co_await token(true);
    answer = co_await perform(base, method, path, body, fresh);
    if (answer.status != 401)
        co_return answer;

    Log::write(QStringLiteral("the backend rejected a fresh access token; signed out"));
    // Read again from the global, because the provider may have been replaced or removed during
    // the awaits above.
    if (TokenProvider* provider = gTokenProvider)
        provider->signedOutLocally();
    throw BackendError::signInRequired();
}

// The status rule for most endpoints: 2xx returns the body, 410 and 404 get their own error kinds
// so callers can tell them apart, and the rest, including 3xx, carries the status and the server's
// text.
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

// Differs from exchange() in that the body is dropped and a 410 is reported as a plain HTTP error.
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
