#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

// Someone on an event: an attendee or the organizer.
struct CalendarParticipant {
    enum class Type { unknown, person, room, resource, group };
    enum class Status { unknown, pending, accepted, declined, tentative, delegated, completed, inProcess };

    // The calendar's own address (or one of the user's identities) is this participant's.
    bool isCurrentUser = false;
    Type type = Type::unknown;
    Status status = Status::unknown;
    // The participant's address as the calendar holds it ("mailto:jane@acme.com"); "" when none.
    QString url;
    std::optional<QString> name;

    bool operator==(const CalendarParticipant&) const = default;
};

// One calendar of the store, with the account (source) it belongs to.
struct StoreCalendar {
    enum class Type { local, remote, subscription, birthday };

    QString id;
    QString title;
    Type type = Type::local;
    // The account; absent for a calendar that belongs to none.
    std::optional<QString> sourceId;
    QString sourceTitle;

    bool operator==(const StoreCalendar&) const = default;
};

// One occurrence of an event; a recurring event gives one per occurrence in the window asked for.
struct CalendarEvent {
    QString calendarId;
    bool allDay = false;
    // Absent when the event has no attendee list at all.
    std::optional<std::vector<CalendarParticipant>> attendees;
    std::optional<CalendarParticipant> organizer;
    // UTC; absent when the calendar gives none.
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QString> title;
    std::optional<QString> notes;
    bool hasRecurrenceRules = false;
    // Shared by every occurrence of a series and by every copy of the event in other calendars.
    std::optional<QString> externalIdentifier;
    // This one occurrence.
    std::optional<QString> eventIdentifier;
    // The event in this calendar.
    std::optional<QString> calendarItemIdentifier;

    bool operator==(const CalendarEvent&) const = default;

    // The occurrence overlaps [from, to); one without a start always does, so callers see it.
    bool overlaps(const QDateTime& from, const QDateTime& to) const;
};

// The calendars of this computer: whether the program may read them, which there are, the
// occurrences in a window, and a notice when any of that changes.
// All calls are made on the main thread and never wait on another process: a store that has to
// ask one answers from its last good read and reads again in the background, telling the
// observers when that brought something new or the calendars stopped or started being readable.
// Observers are called on the main thread too.
class CalendarStore {
public:
    enum class Authorization { notDetermined, fullAccess, denied };
    using ObserverId = quint64;

    virtual ~CalendarStore() = default;

    virtual Authorization authorization() = 0;
    // Asks for access; true when it is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Every calendar of events, enabled or not by the user's selection; empty without access.
    virtual std::vector<StoreCalendar> calendars() = 0;
    // Occurrences of the given calendars that overlap [from, to), recurrences expanded, in the
    // store's order; empty without access.
    virtual std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to,
                                              const QStringList& calendarIds) = 0;
    // Why the last try to read the calendars failed (the answers are then those of the last good
    // read); none while they can be read.
    virtual std::optional<QString> readFailure() const { return std::nullopt; }

    // `changed` runs after calendars or their events changed (also by another program).
    ObserverId addObserver(std::function<void()> changed);
    void removeObserver(ObserverId id);

    static CalendarStore& shared();
    // Installs `store` (not owned); nullptr returns to a store without calendars.
    static CalendarStore* setShared(CalendarStore* store);

protected:
    // Tells every observer; an observer added or removed meanwhile is honoured.
    void notifyChanged();

private:
    std::map<ObserverId, std::function<void()>> observers_;
    ObserverId next_ = 1;
};

// What the program sees where no calendar service runs: access denied, nothing to read.
class NoCalendarStore final : public CalendarStore {
public:
    Authorization authorization() override { return Authorization::denied; }
    QCoro::Task<bool> requestAccess() override;
    std::vector<StoreCalendar> calendars() override { return {}; }
    std::vector<CalendarEvent> events(const QDateTime&, const QDateTime&, const QStringList&) override { return {}; }
};

// For tests: scripted calendars and events, access as told, changes on demand.
class FakeCalendarStore final : public CalendarStore {
public:
    Authorization authorization() override { return access; }
    // Grants when `grantOnRequest`, else leaves access as it is; counts the requests.
    QCoro::Task<bool> requestAccess() override;
    std::vector<StoreCalendar> calendars() override;
    // The scripted events of the calendars asked for that overlap the window (an event without
    // a start is always included, so callers see it), in the order they were added.
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to,
                                      const QStringList& calendarIds) override;

    std::optional<QString> readFailure() const override { return failure; }

    // Fires the change notice, as a change by another program would.
    void change() { notifyChanged(); }
    void clear();

    Authorization access = Authorization::fullAccess;
    bool grantOnRequest = true;
    int requests = 0;
    std::vector<StoreCalendar> calendarList;
    std::vector<CalendarEvent> eventList;
    // The calendar service cannot be read, for this reason (tell the observers with change()).
    std::optional<QString> failure;
    // Each window asked for, in order.
    std::vector<std::pair<QDateTime, QDateTime>> windows;
    std::vector<QStringList> calendarsAskedFor;
};

} // namespace lumaret
