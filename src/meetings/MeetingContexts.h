#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/MeetingContextsHook.h"
#include "meetings/MeetingContextEntry.h"
#include "meetings/NotesSection.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

class Defaults;

// The backend's pre-call notes of the user's upcoming meetings. Asks for them in batches of 50 on
// two cadences (the next day's meetings every 5 minutes, the next 20 minutes' every 2), keeps them
// in the user defaults (at most 300 meetings, the latest starts), asks the backend to write a
// meeting's notes again and polls while it writes. Failures are only logged; when the backend
// has no notes at all it is left alone for an hour.
//
// Main thread only. The calendar watcher drives it through its hook; the meeting page reads the
// published state and calls the page operations.
class MeetingContexts final : public QObject, public MeetingContextsHook {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one store is MeetingContexts::shared()")
    Q_PROPERTY(QVariantMap entries READ entriesForViews NOTIFY entriesChanged)
    Q_PROPERTY(QVariantMap refreshed READ refreshedForViews NOTIFY refreshedChanged)
    Q_PROPERTY(QVariantMap waitUntil READ waitUntilForViews NOTIFY waitUntilChanged)
    Q_PROPERTY(QStringList refused READ refusedForViews NOTIFY refusedChanged)
    Q_PROPERTY(QStringList expanded READ expandedForViews NOTIFY expandedChanged)

public:
    using Entry = MeetingContextEntry;

    static inline const QString kStoreKey = QStringLiteral("meetingContexts");
    static constexpr int kLimit = 300;
    static constexpr int kBatch = 50;
    static constexpr int kMaxKeyBytes = 1024;
    static constexpr qint64 kDayEvery = 300;
    static constexpr qint64 kDayAhead = 86400;
    static constexpr qint64 kSoonEvery = 120;
    static constexpr qint64 kSoonAhead = 1200;
    static constexpr qint64 kNothingYetWait = 3600;
    static constexpr int kPolls = 24;
    static constexpr double kPollEvery = 5;
    static constexpr qint64 kAutoRefreshBefore = 1500;

    // The program's store, on the shared user defaults; made on first use, never destroyed.
    static MeetingContexts& shared();

    // Reads the stored contexts; a stored value that does not decode counts as none.
    explicit MeetingContexts(Defaults& defaults, QObject* parent = nullptr);
    ~MeetingContexts() override;

    const std::map<QString, Entry>& entries() const { return entries_; }
    const std::map<QString, QDateTime>& refreshed() const { return refreshed_; }
    const std::map<QString, QDateTime>& waitUntil() const { return waitUntil_; }
    const QSet<QString>& refused() const { return refused_; }
    const QSet<QString>& expanded() const { return expanded_; }
    const QSet<QString>& asked() const { return asked_; }
    const QSet<QString>& polling() const { return polling_; }
    const QDateTime& lastDay() const { return lastDay_; }
    const QDateTime& lastSoon() const { return lastSoon_; }
    const QDateTime& nextTry() const { return nextTry_; }

    // ---- the calendar watcher ----
    void fetchDue(const std::vector<CustomerCall>& upcoming, const QDateTime& now) override;
    std::optional<QString> goal(const QString& meetingKey) const override;

    struct Due {
        std::vector<QString> keys;
        bool day = false;
        bool soon = false;
    };
    static Due due(const std::vector<CustomerCall>& meetings, const QDateTime& now, const QDateTime& lastDay,
                   const QDateTime& lastSoon);

    // Asks for the contexts of the keys, 50 at a time. Never throws.
    QCoro::Task<> fetch(std::vector<QString> keys);

    // ---- the meeting page ----
    // The page of `meeting` is shown: fetch its context, and once per run ask for new notes when
    // they are missing or stale from 25 minutes before its start until its end.
    QCoro::Task<> opened(CustomerCall meeting);
    // Asks the backend to write the notes again; true when it started. Never throws.
    QCoro::Task<bool> refresh(QString meetingKey, bool replace);
    Q_INVOKABLE void refreshInBackground(const QString& meetingKey, bool replace);
    // Back to the service's current version of the notes.
    Q_INVOKABLE void reset(const QString& meetingKey);
    // The user copied the service's notes into their own.
    Q_INVOKABLE void copied(const QString& meetingKey);
    Q_INVOKABLE void expand(const QString& meetingKey, bool open);
    // The notes shown for a meeting: the user's own, else the context's.
    std::optional<NotesSection::Shown> notes(const QString& meetingKey) const;

    // Sign-out: everything forgotten, the stored value removed.
    void forgetAll();

    // The log word of a failed request.
    static QString describe(std::exception_ptr error);

    // ---- internal steps, public for tests ----
    void update(const std::vector<MeetingContext>& contexts);
    void withoutNotes(const std::vector<QString>& keys);
    void save();
    // The start seconds of a key for the cut; a key without a finite number counts as 0.
    static double startOf(const QString& meetingKey);

Q_SIGNALS:
    void entriesChanged();
    void refreshedChanged();
    void waitUntilChanged();
    void refusedChanged();
    void expandedChanged();

private:
    using Goals = std::map<QString, std::optional<QString>>;
    Goals goals(const std::vector<QString>& keys) const;
    void changed(const Goals& before);
    void poll(const QString& meetingKey);
    QCoro::Task<> pollTask(QString meetingKey);
    static QCoro::Task<> refreshFor(QPointer<MeetingContexts> self, QString meetingKey, bool replace);

    QVariantMap entriesForViews() const;
    QVariantMap refreshedForViews() const;
    QVariantMap waitUntilForViews() const;
    QStringList refusedForViews() const;
    QStringList expandedForViews() const;

    Defaults& defaults_;
    std::map<QString, Entry> entries_;
    std::map<QString, QDateTime> refreshed_;
    std::map<QString, QDateTime> waitUntil_;
    QSet<QString> refused_;
    QSet<QString> expanded_;
    QSet<QString> asked_;
    QSet<QString> polling_;
    QDateTime lastDay_;
    QDateTime lastSoon_;
    QDateTime nextTry_;
};

} // namespace lumaret
