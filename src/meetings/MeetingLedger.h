#pragma once

#include "foundation/AppSettings.h"

#include "calendar/CustomerCall.h"
#include "calendar/MeetingLedgerHook.h"
#include "foundation/Wire.h"
#include "meetings/MeetingSources.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

class Analytics;
class Defaults;

// One entry per calendar meeting the program saw coming: whether it offered to coach it, how the
// user answered, which backend call coached it, and, when the meeting started without an offer,
// why. Missed offers of customer meetings go to analytics; each past day's coverage is reported
// once all of its meetings are settled; the meeting-record sync reads the entries.
//
// Not observable: others learn of changes through onChange, which an offer, an answer, a coached
// call and a check that gave a meeting its reason call (tracking and forgetting never do). Kept
// across sign-outs. Main thread only; starts no work of its own.
class MeetingLedger final : public MeetingLedgerHook {
public:
    struct Entry {
        QDateTime start;
        QDateTime end;
        bool customer = false;
        bool eligible = false; // an offer is due: a customer call, or every call is coached
        QString calendar;      // "mac" or "google"
        QString day;           // the local date of the start, "yyyy-MM-dd"
        bool seen = false;     // a check ran during the offer window
        bool busy = false;     // another call was being coached during the window
        bool offersOff = false; // offers were switched off during the window
        std::optional<QDateTime> offeredAt;
        std::optional<QString> via;    // "calendar" or "detected"
        std::optional<QString> answer; // "coach", "skip" or "expired"
        std::optional<QString> callId;
        std::optional<QString> reason; // why no offer came

        // Offered, coached or given its reason: no longer follows the calendar.
        bool settled() const { return offeredAt || callId || reason; }
        // When the offer window closes: the end, at most 600 s after the start.
        QDateTime windowEnd() const;

        bool operator==(const Entry&) const = default;
        LUMARET_FIELDS(Entry, start, end, customer, eligible, calendar, day, seen, busy, offersOff, offeredAt, via,
                       answer, callId, reason)
    };

    static inline const QString kEntriesKey = QStringLiteral("meetingLedger");
    static inline const QString kSinceKey = QStringLiteral("meetingLedgerSince");
    static inline const QString kReportedDaysKey = QStringLiteral("meetingLedgerReportedDays");
    static inline const QString& kCoachAllCallsKey = AppSettings::kCoachAllCallsKey;
    static inline const QString& kOffersOffKey = AppSettings::kCallOffersOffKey;
    static inline const QString& kLocalDevelopmentKey = AppSettings::kLocalDevelopmentKey;
    static constexpr qint64 kWindowBefore = 60;   // an offer may come this long before the start
    static constexpr qint64 kWindowAfter = 600;   // and up to this long after it
    static constexpr qint64 kKeepAfterEnd = 691200; // 8 days
    static constexpr qint64 kReportedHorizon = 864000; // 10 days

    // The program's ledger on the shared user defaults and analytics; made on first use, never
    // destroyed.
    static MeetingLedger& shared();

    // Reads the stored ledger, and on the first run stores its beginning.
    MeetingLedger(Defaults& defaults, Analytics& analytics, MeetingSources sources);

    // Called after an offer, an answer or a coached call changed an entry, and after a check that
    // gave an entry its reason.
    std::function<void()> onChange;
    // Whether a call is being coached right now.
    std::function<bool()> isCoaching = [] { return false; };

    // ---- recording; none of them makes an entry ----
    // A starting call was offered, "calendar" or "detected".
    void offered(const CustomerCall& call, const QString& via);
    // The prompt's answer: "coach", "skip" or "expired". The first answer stays.
    void answered(const QString& meetingKey, const QString& answer);
    // The backend call started for a meeting. The first call stays.
    void coached(const QString& meetingKey, const QString& callId);

    // ---- the calendar watcher ----
    void track(const std::vector<CustomerCall>& upcoming) override;
    void tick() override;
    void forget(const QString& calendar) override;

    const std::map<QString, Entry>& entries() const { return entries_; }
    const QDateTime& since() const { return since_; }
    const QDateTime& launched() const { return launched_; }
    const QSet<QString>& reportedDays() const { return reportedDays_; }

    // The local date of a time in the current time zone, "yyyy-MM-dd".
    static QString dayKey(const QDateTime& time);

private:
    // Stores a changed copy of an entry, saves and tells onChange; nothing when unchanged.
    void change(const QString& meetingKey, const Entry& changed);
    // Reports each settled earlier day once; true when the reported days changed.
    bool reportDays(const QString& today, const QDateTime& now);
    void save();
    bool setting(const QString& key) const;

    Defaults& defaults_;
    Analytics& analytics_;
    MeetingSources sources_;
    std::map<QString, Entry> entries_;
    QDateTime since_;
    QDateTime launched_;
    QSet<QString> reportedDays_;
};

} // namespace lumaret
