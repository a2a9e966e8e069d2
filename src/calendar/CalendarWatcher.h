#pragma once

#include "calendar/CustomerCall.h"
#include "platform/CalendarStore.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace lumaret {

// Turns this computer's calendars into customer-call records: which events of the selected
// calendars are meetings of the user's with other people, who on them is a guest and who is from
// another organisation. The address and name rules here are shared with the Google reader.
// Main thread only.
class CalendarWatcher final : public QObject {
    Q_OBJECT

public:
    enum class Access { notAsked, granted, denied };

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

    // Reads `store` (the shared store when the watcher is shared); access is read at creation.
    explicit CalendarWatcher(CalendarStore& store, QObject* parent = nullptr);

    Access access() const { return access_; }
    static Access accessFrom(CalendarStore::Authorization authorization);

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

private:
    CalendarStore& store_;
    Access access_;
};

} // namespace lumaret
