#pragma once

// The one client of the Veltrana backend's and the Norvane coach service's REST interfaces.
//
// A client is a plain value made for one use: NorvaneClient::backend() or
// NorvaneClient::coachService() reads the base-URL setting at that moment, so a changed setting
// takes effect at the next request. Every request carries the sign-in session's access token
// (through the installed TokenProvider), is sent on the main thread through the shared network
// access manager, reaches the server at most once (HttpOnce), times out after 15 s (on the
// Scheduler, so tests drive it with fake time) and fails with BackendError (or, for sign-in
// failures other than offline and sign-in required, with the AuthError itself).
//
// Layers, outside in: send (decode the 2xx answer) -> exchange / noContent (judge the status)
// -> authorized (token and the 401 rule) -> perform (one HTTP request) -> url (the address).
//
// Tokens go only to https addresses or to http on a loopback host; any other address fails
// before a token is fetched and before anything is sent.

#include "foundation/BackendError.h"
#include "foundation/CallCreation.h"
#include "foundation/CallRecords.h"
#include "foundation/ServiceRecords.h"
#include "foundation/Wire.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace lumaret {

class TokenProvider;

class NorvaneClient {
public:
    explicit NorvaneClient(QUrl baseURL) : baseURL(std::move(baseURL)) { }

    // The backend ("backendBaseURL") and the coach service ("norvaneServiceURL"), as set now.
    static NorvaneClient backend();
    static NorvaneClient coachService();

    QUrl baseURL;

    // Where every request gets its token; the sign-in session is installed at launch. With none
    // installed every request fails with signInRequired and sends nothing.
    static TokenProvider* tokenProvider();
    static void setTokenProvider(TokenProvider* provider);
    // Tells the provider that the user asked for something needing the sign-in (see
    // TokenProvider::userNeedsSignIn); called where such an action starts.
    static void userNeedsSignIn();

    // The shared network access manager of the main thread (made on first use, owned by the
    // application object).
    static QNetworkAccessManager& session();

    // The address of `path` (which may carry an already encoded query after "?") on `base`.
    static QUrl url(const QUrl& base, const QString& path);
    // The server's error text in a failed answer: "detail", else "error", else its first 200 bytes.
    static QString message(const QByteArray& body);

    // A path segment or query value from outside, percent-encoded except for unreserved characters.
    static QString encodedComponent(const QString& text);

    // The answer of refreshMeetingContext.
    struct Refresh {
        enum class Kind { started, refused, wait };
        Kind kind = Kind::started;
        qint64 seconds = 0; // of `wait`: at least 1

        static Refresh started() { return {Kind::started, 0}; }
        static Refresh refused() { return {Kind::refused, 0}; }
        static Refresh wait(qint64 seconds) { return {Kind::wait, seconds}; }
        bool operator==(const Refresh&) const = default;
    };

    // ---- the endpoints; each is one request (allCalls a bounded series) ----
    // Call ids and source names from outside are encoded as one path segment or query value.

    QCoro::Task<BackendAccount> me() const;
    // The newest calls first, at most `limit` of them (and never more than CallList::kMostCalls),
    // however many the answer holds; `before` is a startedAt text of an earlier page.
    QCoro::Task<CallList> recentCalls(int limit, std::optional<QString> before = std::nullopt) const;
    // Every past call, 200 a page, at most 25 pages; one failed page fails the whole list. A page
    // that holds more than was asked for is the last: the backend does not page.
    struct AllCalls {
        std::vector<CallList::Call> calls;
        // The reading stopped at a full page: older calls may be left unread.
        bool olderLeftOut = false;
    };
    QCoro::Task<AllCalls> allCalls() const;
    QCoro::Task<CallDetail> callDetail(const QString& callId) const;
    // Succeeds also when the backend no longer knows the call.
    QCoro::Task<> deleteCall(const QString& callId) const;
    QCoro::Task<CallDetail> answerCallType(const QString& callId, bool customer) const;
    QCoro::Task<CallDetail> shareWithTeam(const QString& callId) const;
    QCoro::Task<CallDetail> editNote(const QString& callId, const NoteEdit& edit) const;
    QCoro::Task<WriteGrant> newGrant(const QString& callId) const;
    QCoro::Task<CallCreated> createCall(const CreateCallRequest& request) const;
    QCoro::Task<ReopenedCall> reopenCall(const QString& callId) const;
    QCoro::Task<QUrl> shareLink(const QString& callId) const;
    QCoro::Task<> sendFeedback(const QString& callId, const CoachFeedbackRequest& feedback) const;
    QCoro::Task<OrganisationAccess> requestFullAccess() const;
    QCoro::Task<Refresh> refreshMeetingContext(const QString& key, bool replace) const;
    QCoro::Task<std::vector<MeetingContext>> meetingContexts(const std::vector<QString>& keys) const;
    QCoro::Task<> saveMeetings(const std::vector<MeetingRecord>& meetings) const;
    QCoro::Task<> deleteMeetings(const std::vector<QString>& keys) const;
    // The meetings of a disconnected calendar source.
    QCoro::Task<> deleteMeetings(const QString& source) const;
    // Coach-service endpoints: call them on NorvaneClient::coachService().
    QCoro::Task<CalendarClassifyResponse> classify(const CalendarClassifyRequest& request) const;
    QCoro::Task<MeetingGoalsResponse> meetingGoals(const MeetingGoalsRequest& request) const;

private:
    friend struct NorvaneClientLayers; // tests reach the layers directly

    // The list cursor: everything but letters, marks and digits as upper-case %XX of its UTF-8
    // bytes; absent when the text cannot be encoded.
    static std::optional<QString> encodedCursor(const QString& cursor);
    static QString callPath(const QString& callId, const char* tail = "");

    // ---- the request layers (the endpoints build on these) ----

    // Encodes the request body; called for every send, so a resend encodes it again. Empty: no body.
    using Body = std::function<QByteArray()>;
    template <class R>
    static Body bodyOf(R record)
    {
        return [record = std::move(record)] { return Wire::encode(record); };
    }

    struct Answer {
        int status = 0;
        QByteArray body;
    };

    static QCoro::Task<Answer> perform(QUrl base, QByteArray method, QString path, Body body, QString token);
    static QCoro::Task<QString> token(bool forceRefresh);
    static QCoro::Task<Answer> authorized(QUrl base, QByteArray method, QString path, Body body);
    static QCoro::Task<QByteArray> exchange(QUrl base, QByteArray method, QString path, Body body);
    static QCoro::Task<> noContent(QUrl base, QByteArray method, QString path, Body body);

    template <class T>
    static QCoro::Task<T> send(QUrl base, QByteArray method, QString path, Body body)
    {
        const QByteArray bytes = co_await exchange(std::move(base), std::move(method), std::move(path), std::move(body));
        co_return decodeAnswer<T>(bytes);
    }

    // The Wire decoding of a successful answer; a decoding failure becomes badResponse with the
    // decoder's full description.
    template <class T>
    static json::Decoded<T> readAnswer(const QByteArray& bytes)
    {
        try {
            return Wire::read<T>(bytes);
        } catch (const DecodeError& error) {
            throw BackendError::badResponse(error.description());
        }
    }
    template <class T>
    static T decodeAnswer(const QByteArray& bytes)
    {
        return readAnswer<T>(bytes).value;
    }

    static constexpr double kTimeoutSeconds = 15;

    // Endpoints with more than one step; they take copies, so the task does not depend on the
    // client value that started it.
    static QCoro::Task<AllCalls> allCallsFrom(QUrl base);
    // One page of calls; `cut` when the answer held more than `limit`.
    struct Page {
        std::vector<CallList::Call> calls;
        bool cut = false;
    };
    static QCoro::Task<Page> pageAt(QUrl base, int limit, std::optional<QString> before);
    static QCoro::Task<> deleteCallAt(QUrl base, QString path);
    static QCoro::Task<QUrl> shareLinkAt(QUrl base, QString path);
    static QCoro::Task<Refresh> refreshAt(QUrl base, Body body);
    static QCoro::Task<std::vector<MeetingContext>> contextsAt(QUrl base, Body body);
    static QCoro::Task<> saveAt(QUrl base, Body body);
    static QCoro::Task<> sendFeedbackAt(QUrl base, QString path, Body body);
};

} // namespace lumaret
