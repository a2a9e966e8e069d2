#pragma once

#include "calendar/MeetingSyncHook.h"
#include "foundation/ServiceRecords.h"
#include "meetings/MeetingSources.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

class Defaults;
class MeetingLedger;

// Keeps the backend's meeting records in step with the calendar: uploads the record of every
// upcoming meeting that changed since its last upload (all of them once a day), sends the offer
// outcome of meetings that started, and deletes the records of meetings that vanished before they
// ended and of a whole calendar the user disconnected. The records sent belong to one account
// (the owner); queued deletions are kept per account until it signs in again.
//
// Works in the background: failures go to the log and postpone the next try (5 minutes, or a day
// when the backend refused). Has no timer of its own but the delayed sync of syncSoon(). Main
// thread only.
class MeetingSync final : public QObject, public MeetingSyncHook {
    Q_OBJECT
public:
    static inline const QString kSentKey = QStringLiteral("meetingRecordsSent");
    static inline const QString kDeletesKey = QStringLiteral("meetingRecordsToDeleteByAccount");
    static inline const QString kOwnerKey = QStringLiteral("meetingRecordsOwner");
    static inline const QString kLastFullKey = QStringLiteral("meetingRecordsLastFull");
    static inline const QString kSourcePrefix = QStringLiteral("source:");
    static constexpr qint64 kFullEvery = 86400;
    static constexpr qint64 kKeepEnded = 172800;
    static constexpr qint64 kRetryAfterFailure = 300;
    static constexpr qint64 kRetryAfterRefusal = 86400;
    static constexpr double kSoonDelay = 3.0;
    static constexpr size_t kUploadBatch = 50;
    static constexpr size_t kDeleteBatch = 100;
    static constexpr qsizetype kMaxKeyBytes = 1024;

    // The program's sync on the shared user defaults and ledger; made on first use, never
    // destroyed.
    static MeetingSync& shared();

    // Reads the stored state; what cannot be read starts empty.
    MeetingSync(Defaults& defaults, MeetingLedger& ledger, MeetingSources sources, QObject* parent = nullptr);
    ~MeetingSync() override;

    // ---- what the others call ----
    // Builds the wanted records and starts an upload run when there is anything to send.
    void sync() override;
    // One sync 3.0 s after the last of a burst of calls.
    void syncSoon() override;
    // Forgets the calendar's meetings and queues the deletion of all of its records.
    void calendarDisconnected(const QString& calendar) override;
    // Sign-out: the records already sent lose their notes, everything else stays.
    void clearSentNotes();
    void save();

    const std::map<QString, MeetingRecord>& sent() const { return sent_; }
    const std::map<QString, QStringList>& deletes() const { return deletes_; }
    const std::optional<QString>& owner() const { return owner_; }
    const QDateTime& lastFull() const { return lastFull_; }
    bool syncing() const { return syncing_; }
    bool again() const { return again_; }
    const QDateTime& nextTry() const { return nextTry_; }
    int generation() const { return generation_; }

    // The log text of a failed request: "offline", the status code, "signed out" or
    // "unexpected answer".
    static QString describe(std::exception_ptr error);

private:
    struct Run {
        QString account;
        int generation = 0;
        QStringList deletions;
        std::vector<MeetingRecord> uploads;
        bool full = false;
        QDateTime started;
    };

    void queueCancelled();
    void queueDelete(const QString& entry);
    bool current(const Run& run) const;
    static QCoro::Task<> upload(QPointer<MeetingSync> self, Run run);
    // Postpones the next sync after a failure and logs it.
    void failed(std::exception_ptr error);
    // A batch went through (some records perhaps refused alone): it is what the backend has now.
    void accepted(const Run& run, const std::vector<MeetingRecord>& batch);
    // The end of every run: the full pass, the failure, the deletion queue, the summary line, and
    // the sync asked for meanwhile.
    void finish(const Run& run, std::exception_ptr failure, int saved, int refused, const QStringList& handled);

    Defaults& defaults_;
    MeetingLedger& ledger_;
    MeetingSources sources_;
    std::map<QString, MeetingRecord> sent_;
    std::map<QString, QStringList> deletes_;
    std::optional<QString> owner_;
    QDateTime lastFull_;
    bool syncing_ = false;
    bool again_ = false;
    QDateTime nextTry_;
    int generation_ = 0;
    TimerId soon_ = 0;
    Scheduler* soonScheduler_ = nullptr;
};

} // namespace lumaret
