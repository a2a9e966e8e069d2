#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/PersonRole.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// What the live session and the indicator read of the calendar watcher: its published lists and
// the meeting look-up. Main thread only. The calendar watcher implements it and installs itself
// as the shared reader; until then the shared reader knows no meetings.
class CalendarReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Upcoming calendar calls.
    virtual std::vector<CustomerCall> upcoming() const = 0;
    // Calls that already ended.
    virtual std::vector<CustomerCall> ended() const = 0;
    // Today's calls around now (the last two started, then the first two to come) whose title,
    // participant or a guest's name contains the typed text (trimmed of spaces and tabs,
    // compared case-insensitively); empty when the trimmed text is empty or no calendar is
    // connected.
    virtual std::vector<CustomerCall> meetingsAround(const QString& matching) const = 0;
    // The calendar meeting happening now (or within 10 minutes) nearest to now; none by default.
    virtual std::optional<CustomerCall> meetingNow() const { return std::nullopt; }

    // What a new call's brief reads of the user's own stores. The installed reader answers from
    // them; a reader that keeps none answers as if nothing were stored.
    //
    // The goal the user typed for a meeting, an empty (cleared) one included; none when none.
    virtual std::optional<QString> userGoal(const QString& meetingKey) const;
    // The valid role the user gave the guest with this address; none for no or another text.
    virtual std::optional<PersonRole> guestRole(const QString& email) const;
    // The address is one of the user's teammates or of the organisation's colleagues.
    virtual bool isTeammateOrColleague(const QString& email) const;
    // The guest's name was made from its address and the user typed none.
    virtual bool nameIsGuessed(const CustomerCall::Guest& guest) const;

    // The installed reader (one that knows no meetings unless another was installed).
    static CalendarReader& shared();
    // Installs `reader` (not owned); nullptr returns to the empty one. Returns the previous one.
    static CalendarReader* setShared(CalendarReader* reader);

signals:
    // `upcoming` or `ended` changed.
    void listsChanged();
};

// The reader before any calendar is connected: no meetings at all.
class NoCalendar final : public CalendarReader {
    Q_OBJECT
public:
    using CalendarReader::CalendarReader;
    std::vector<CustomerCall> upcoming() const override { return {}; }
    std::vector<CustomerCall> ended() const override { return {}; }
    std::vector<CustomerCall> meetingsAround(const QString&) const override { return {}; }
};

} // namespace lumaret
