#pragma once

#include "calendar/CallHistoryHook.h"
#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"
#include "meetings/PastCallsHook.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace lumaret {

class CallClassifier;

// The one store of the user's past calls: the list for the home page and the Recent list, the
// details of finished calls as last read, the question to ask next learnt from each call, the
// one-line summaries, and the user's note edits until the backend takes them. It also finds the
// last completed call with the customer of a calendar meeting.
//
// Main thread only. Asynchronous work (refresh, the ask-next fetch, uploads, summary passes)
// suspends only at its backend requests; every write after an answer first checks that the
// call was not deleted meanwhile. No operation throws towards its caller unless it says so.
class CallHistory final : public QObject, public CallHistoryHook, public PastCallsHook {
    Q_OBJECT
    Q_PROPERTY(std::vector<lumaret::CallList::Call> recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadedChanged)
    Q_PROPERTY(bool olderLeftOut READ olderLeftOut NOTIFY recentChanged)
    Q_PROPERTY(lumaret::CallHistory::Summaries summaries READ summaries NOTIFY summariesChanged)

public:
    // The one-line summary of a past call: its headline (or a count of findings), or for a
    // failed call the reason it has no notes.
    struct Summary {
        enum class Kind { headline, noNote };
        Kind kind = Kind::headline;
        QString text;

        static Summary headline(QString text) { return {Kind::headline, std::move(text)}; }
        static Summary noNote(QString reason) { return {Kind::noNote, std::move(reason)}; }
        bool operator==(const Summary&) const = default;
    };
    using Summaries = std::map<QString, Summary>;

    // User-defaults keys.
    static inline const QString kTypeAskedKey = QStringLiteral("callTypeAsked");
    static inline const QString kAskNextKey = QStringLiteral("callAskNext");
    static inline const QString kNoteEditsKey = QStringLiteral("callNoteEdits");
    static inline const QString kSummariesKey = QStringLiteral("callSummaries6");
    // Unsent edits of accounts that are not signed in, by account label.
    static inline const QString kParkedEditsKey = QStringLiteral("callNoteEditsByAccount");
    // The account label the queued edits were made under.
    static inline const QString kNoteEditsAccountKey = QStringLiteral("callNoteEditsAccount");

    // Stores restart from their newest entry past this many entries; the edit queue sheds the
    // edits of calls that are gone once it holds this many.
    static constexpr int kStoreLimit = 200;
    // A call whose details could not be read waits this long before being tried again.
    static constexpr double kRetryAfterFailure = 300;
    // The summary pass reads the details of this many of the newest calls.
    static constexpr int kNewestSummarized = 5;

    // The program's single instance, made on first use (with the shared classifier).
    static CallHistory& shared();

    // Reads the stores from the user defaults and removes the older summary formats. The program
    // uses shared(); tests make their own. A meeting marked after a call-type answer is marked
    // through `classifier`.
    explicit CallHistory(CallClassifier& classifier, QObject* parent = nullptr);
    ~CallHistory() override;

    // ---- published state ----

    const std::vector<CallList::Call>& recent() const { return recent_; }
    bool loaded() const { return loaded_; }
    // The last refresh could not load the list (the keyring is locked, the backend failed or its
    // answer was refused): what `recent` holds is not the account's history. The next refresh
    // tries again.
    bool loadFailed() const { return loadFailed_; }
    // The list stops before the oldest calls: the backend's pages were read only so far.
    bool olderLeftOut() const { return olderLeftOut_; }
    const Summaries& summaries() const { return summaries_; }

    // ---- the list (the calendar watcher's and the goal writer's hooks) ----

    // Reloads the past calls; returns at once while another refresh runs. While signed out it
    // empties the list and forgets the stored data.
    QCoro::Task<> refresh() override;
    // Starts, when needed, a background fetch of the last call of each meeting, for its ask-next
    // question.
    void prepare(const std::vector<CustomerCall>& meetings) override;
    // The first completed call in `recent` with the meeting's customer.
    std::optional<CallList::Call> lastCall(const CustomerCall& meeting) const override;
    // The ask-next question of a call; empty when none is known.
    QString askNext(const QString& callId) const override { return askNextQuestion(callId).value_or(QString()); }

    // The last call of the meeting and its cached details with the local edit applied (no
    // details when they are not cached); none without such a call.
    std::optional<LastCallNotes> lastCallNotes(const CustomerCall& meeting) const override;
    // The call's ask-next question when it is known and not empty.
    std::optional<QString> askNextQuestion(const QString& callId) const override;
    // The call's details are cached.
    bool holdsDetails(const QString& callId) const override { return records_.contains(callId); }

    // ---- one call ----

    // The call's details with the local edit applied; none when they cannot be had.
    QCoro::Task<std::optional<CallDetail>> record(QString callId);
    // Queues the user's edit and starts its upload; the details with every queued edit applied,
    // none when the call's details are not cached (the edit is queued all the same).
    std::optional<CallDetail> edit(const QString& callId, const NoteEdit& edit);
    // Answers the call-type question (true: a customer call); the details after the answer.
    QCoro::Task<std::optional<CallDetail>> answerType(QString callId, bool customer);
    // The details after sharing with the team, or the text to show.
    struct ShareResult {
        std::optional<CallDetail> details;
        std::optional<QString> problem;
    };
    QCoro::Task<ShareResult> shareWithTeam(QString callId);
    // Fresh details of a cached call that was private; none otherwise.
    QCoro::Task<std::optional<CallDetail>> recheckShared(QString callId);
    // Deletes the call on the backend, then here. Throws the backend client's error.
    QCoro::Task<> remove(QString callId);
    // The call-type question shown for a call: one event per call.
    void typeShown(const QString& callId, const TypeQuestion& question);

    // ---- summaries ----

    // A Recent row was shown: a completed call without summary gets one.
    void wantSummary(const CallList::Call& call);
    // One summary pass; returns at once while another runs.
    QCoro::Task<> summarize();

    // ---- rules ----

    static Summary summary(const CallDetail& detail);
    // Lower-cased, letters and digits only.
    static QString squash(const std::optional<QString>& text);
    // The cached record as the fresh row sees it: its type question, or none when its state
    // differs.
    static std::optional<CallDetail> kept(const CallDetail& record, const CallList::Call& row);
    // The details just read, with a team share or a type answer of the cached ones kept.
    static CallDetail newer(const CallDetail& fresh, const std::optional<CallDetail>& cached);
    // The calendar meeting whose customer flag a type answer should change.
    static std::optional<CustomerCall> meetingToMark(const std::optional<QString>& meetingKey,
                                                     const std::optional<QString>& before, bool customer,
                                                     const std::vector<CustomerCall>& meetings, const QDateTime& now);
    // The edit's every field is in the details as sent.
    static bool carries(const CallDetail& detail, const NoteEdit& edit);

    // ---- state read by the call screen and tests ----

    bool refreshing() const { return refreshing_; }
    bool summarizing() const { return summarizing_; }
    const std::map<QString, CallDetail>& records() const { return records_; }
    const std::map<QString, NoteEdit>& edits() const { return edits_; }
    const std::map<QString, QString>& askNextQuestions() const { return askNext_; }
    const QSet<QString>& sending() const { return sending_; }
    const QSet<QString>& fetching() const { return fetching_; }
    const QSet<QString>& deleted() const { return deleted_; }
    const std::vector<QString>& wanted() const { return wanted_; }
    const QSet<QString>& typeAsked() const { return typeAsked_; }
    const std::map<QString, QDateTime>& failed() const { return failed_; }
    // Every backend request is made only while this is true.
    bool fetches = true;

Q_SIGNALS:
    void recentChanged();
    void loadedChanged();
    void summariesChanged();

private:
    void forgetAll();
    void dropIfStale(const CallList::Call& row);
    void saveSummaries();
    void saveAskNext();
    void saveTypeAsked();
    void saveEdits();
    void remember(const QString& callId, const CallDetail& details);
    CallDetail keep(const QString& callId, const CallDetail& details);
    CallDetail withEdit(const QString& callId, const CallDetail& details) const;
    std::optional<CallDetail> cached(const QString& callId) const;
    void send(const QString& callId);
    QCoro::Task<> upload(QString callId, NoteEdit sent);
    void finishUpload(const QString& callId, const NoteEdit& sent);
    QCoro::Task<> fetchAskNext(QSet<QString> ids);
    std::optional<CallDetail> applyAnswer(const QString& callId, bool customer,
                                          const std::optional<TypeQuestion>& question, const CallDetail& details);
    void setRowQuestion(const QString& callId, const std::optional<TypeQuestion>& question);
    void setRecent(std::vector<CallList::Call> recent);
    void setLoaded(bool loaded, bool failed = false);
    void setSummary(const QString& callId, std::optional<Summary> summary);
    void changed();

    // Edits of other accounts: the signed-in account takes back its own, the queue of another
    // account is set aside. Returns whether the queue may be sent now.
    bool adoptEditsOf(const std::optional<QString>& label);
    void parkEdits();
    std::map<QString, std::map<QString, NoteEdit>> parked() const;
    void saveParked(const std::map<QString, std::map<QString, NoteEdit>>& parked);

    // Runs a task to its end, logging whatever it throws.
    static void launch(QCoro::Task<> task, const char* what);

    CallClassifier& classifier_;
    std::vector<CallList::Call> recent_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    bool olderLeftOut_ = false;
    Summaries summaries_;
    std::map<QString, CallDetail> records_;
    std::map<QString, QString> askNext_;
    QSet<QString> fetching_;
    std::map<QString, QDateTime> failed_;
    QSet<QString> deleted_;
    std::map<QString, NoteEdit> edits_;
    // The account label `edits_` belongs to; none when not known.
    std::optional<QString> editsAccount_;
    QSet<QString> sending_;
    bool refreshing_ = false;
    bool summarizing_ = false;
    // The log said the list cannot load while the keyring stays locked (its unlock cancelled).
    bool saidLocked_ = false;
    // The refresh's failure last logged, until a list loads: a refresh runs at every return of the
    // focus and every 20 s, and one answer refused again is said once.
    std::optional<QString> saidFailure_;
    std::vector<QString> wanted_;
    // The same ids, looked up once per listed call in every scan of a summary pass.
    QSet<QString> wantedIds_;
    QSet<QString> typeAsked_;
};

} // namespace lumaret
