#pragma once

#include "foundation/AppSettings.h"

#include "calendar/CalendarAccount.h"
#include "calendar/CalendarReader.h"
#include "calendar/CustomerCall.h"
#include "platform/CalendarStore.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

class CallClassifier;
class GoogleMeetings;

// The user's meetings, from this computer's calendars and from Google, as customer-call records:
// classified, with their goals, split into those still to come and those that ended in the last
// 3 hours. Each refresh drives the call history and meeting preparation; every 30 s a customer
// call starting now is offered once through onCallStarting.
//
// This computer's events become records here: which events of the selected calendars are
// meetings of the user's with other people, who on them is a guest and who is from another
// organisation. The address and name rules here are shared with the Google reader.
// Main thread only.
class CalendarWatcher final : public CalendarReader {
    Q_OBJECT
    Q_PROPERTY(Access access READ access NOTIFY accessChanged)
    Q_PROPERTY(int calendarCount READ calendarCount NOTIFY calendarCountChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY readableChanged)

public:
    enum class Access { notAsked, granted, denied };
    Q_ENUM(Access)

    // Stored meeting keys already offered, oldest first.
    static inline const QString kOfferedKey = QStringLiteral("calendarOfferedCalls");
    static constexpr int kOfferedLimit = 100;
    // Local date of the last week report.
    static inline const QString kReportDayKey = QStringLiteral("analyticsCalendarDay");
    static inline const QString& kCoachAllCallsKey = AppSettings::kCoachAllCallsKey;
    static constexpr double kCheckInterval = 30;
    static constexpr qint64 kLookBack = 10800;    // meetings ended this long ago are still listed
    static constexpr qint64 kLookAhead = 604800;  // 7 days
    static constexpr qint64 kOfferAhead = 60;     // a call is offered this long before its start
    static constexpr qint64 kOfferLate = 600;     // and up to this long after it
    static constexpr qint64 kNowAhead = 600;      // a meeting this close counts as happening now
    static constexpr qint64 kReportDelay = 120;   // watching this long before the week report

    // Public mail providers anyone can sign up with: a guest there counts as outside even on the
    // user's own domain, and no company is named after them.
    static const QSet<QString>& personalDomains();
    // The domain Google gives its room, equipment and shared calendars; never a guest.
    static inline const QString kResourceDomain = QStringLiteral("resource.calendar.google.com");
    // Second-level labels skipped when naming a company ("acme.co.uk" is Acme).
    static const QSet<QString>& secondLevelLabels();
    // The user's choice per calendar identifier.
    static inline const QString kSelectionKey = QStringLiteral("calendarSelection");

    static CalendarWatcher& shared();

    // Reads `store`, has `classifier` decide and takes Google's meetings from `google`; access is
    // read at creation. Becomes the change receiver of the classifier, the call history, the goal
    // writer and the meeting contexts. The store must outlive the watcher.
    CalendarWatcher(CalendarStore& store, CallClassifier& classifier, GoogleMeetings& google, QObject* parent = nullptr);
    // With the shared classifier and the shared Google reader.
    explicit CalendarWatcher(CalendarStore& store, QObject* parent = nullptr);
    ~CalendarWatcher() override;

    Access access() const { return access_; }
    // This computer's calendars could be read at the last try; when not, the lists keep the
    // meetings of the last good read.
    bool readable() const { return readable_; }
    static Access accessFrom(CalendarStore::Authorization authorization);

    // ---- watching ----

    // Begins or resumes watching: safe to call any number of times.
    void start();
    // Asks for access to this computer's calendars and starts watching once granted.
    QCoro::Task<> requestAccess();
    // This computer's calendars are granted or a Google account is connected.
    bool connected() const;
    // Rebuilds the lists and drives the call history and meeting preparation.
    void refresh();
    // The 30 s check: week report, ledger, contexts, and at most one due call offered.
    void check();
    bool watching() const { return timer_ != 0; }
    const std::optional<QDateTime>& watchingSince() const { return watchingSince_; }

    // Receives each call offered for coaching.
    std::function<void(const CustomerCall&)> onCallStarting;

    // ---- what it publishes ----

    std::vector<CustomerCall> upcoming() const override { return upcoming_; }
    std::vector<CustomerCall> ended() const override { return ended_; }
    // The calls of `upcoming` that are customer calls, in order.
    std::vector<CustomerCall> customerCalls() const;
    // Number of this computer's calendars, selected or not.
    int calendarCount() const { return calendarCount_; }
    // This computer's calendar accounts with their calendars, sorted by title.
    const std::vector<CalendarAccount>& accounts() const { return accounts_; }

    // The calendar meeting happening now (or within 10 minutes) nearest to now.
    std::optional<CustomerCall> meetingNow() const override;
    std::vector<CustomerCall> meetingsAround(const QString& matching) const override;
    // The user's own stores, for a new call's brief.
    std::optional<QString> userGoal(const QString& meetingKey) const override;
    std::optional<PersonRole> guestRole(const QString& email) const override;
    bool isTeammateOrColleague(const QString& email) const override;
    bool nameIsGuessed(const CustomerCall::Guest& guest) const override;

    // ---- the user's choices ----

    // True, after recording its key, when the call was not offered before.
    bool offerOnce(const CustomerCall& call);
    // Switches one of this computer's calendars on or off for meetings.
    void setCalendar(const QString& calendarId, bool on);
    // Stores the user's goal for a meeting and shows it at once.
    void setGoal(const QString& goal, const QString& meetingKey);

    // The goal precedence: the user's goal, the context's, the writer's, the invite's, and for
    // customer calls the question to ask next from the last call. Order and number kept.
    static std::vector<CustomerCall> withGoals(std::vector<CustomerCall> calls);

    // Meetings of the selected calendars that overlap the window, sorted by start.
    std::vector<CustomerCall> macCalls(const QDateTime& from, const QDateTime& to) const;

    // Whether a calendar is read for meetings: the user's choice, else on unless it is a
    // subscription or the birthdays calendar. `selection` as stored under kSelectionKey.
    static bool isOn(const StoreCalendar& calendar, const QVariantMap& selection);
    // The stored selection; empty when missing or not a map of booleans.
    static QVariantMap selection();

    // One occurrence as a meeting, or none when it is not a meeting of the user's with others.
    static std::optional<CustomerCall> customerCall(const CalendarEvent& event, const std::optional<QString>& ownDomain,
                                                    const QSet<QString>& mine);
    // Fills what a meeting's guests decide (whether it is a customer call, the company, the
    // participant) from every guest the calendar lists, in its order, and keeps kGuestLimit of
    // them (CustomerCall::seat). Both calendar readers build their meetings with it.
    static void seat(CustomerCall& call, std::vector<CustomerCall::Guest> guests);
    // The signed-in account's label and the Google account that are addresses, lower-cased.
    static QSet<QString> ownAddresses();
    // A participant's mail address, lower-cased.
    static std::optional<QString> email(const CalendarParticipant& participant);
    // The lower-cased domain of an address; none without "@" or a "." after it.
    static std::optional<QString> domain(const QString& email);
    // A company name made from a domain ("mail.acme.co.uk" -> "Acme"); none for personal mail.
    static std::optional<QString> company(const QString& domain);
    // The participant's name, else one made from the address ("jane.doe@..." -> "Jane Doe").
    static QString name(const CalendarParticipant& participant, const QString& email);
    // Whether a display name is one (not blank, not an address).
    static bool isProperName(const std::optional<QString>& name);
    // The display name when it is one, else a name made from the address ("jane.doe@..." -> "Jane Doe").
    static QString personName(const std::optional<QString>& name, const QString& email);

Q_SIGNALS:
    void accessChanged();
    void calendarCountChanged();
    void accountsChanged();
    void readableChanged();

private:
    // Google's meetings of the window, then this computer's, one per key (Google's kept), by start.
    std::vector<CustomerCall> rawCalls(const QDateTime& from, const QDateTime& to) const;
    // Raw calls of the window with the classifier's verdicts and the goals applied.
    std::vector<CustomerCall> decided(const QDateTime& from, const QDateTime& to) const;
    void weekReport();
    void setAccess(Access access);
    void readAccounts();
    static QStringList offered();
    static void record(const QString& key, QStringList offered);

    CalendarStore& store_;
    CallClassifier& classifier_;
    GoogleMeetings& google_;
    Access access_;
    bool readable_ = true;
    std::vector<CustomerCall> upcoming_;
    std::vector<CustomerCall> ended_;
    int calendarCount_ = 0;
    std::vector<CalendarAccount> accounts_;
    TimerId timer_ = 0;
    std::optional<CalendarStore::ObserverId> observer_;
    // Absent until watching starts.
    std::optional<QDateTime> watchingSince_;
};

} // namespace lumaret
