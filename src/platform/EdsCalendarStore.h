#pragma once

#include "platform/CalendarStore.h"

#include <memory>

namespace lumaret {

// The calendars of Evolution Data Server: the registry's enabled sources with a Calendar
// extension, each read through one client kept open, occurrences expanded by the server.
//
// iCalendar has no "this is you" flag: a participant is the user when its address is the
// calendar's own (set for online accounts) or, for a calendar without one, an address of one of
// the registry's mail identities. A calendar with neither marks nobody.
//
// There is no permission database either: access is "not determined" until requestAccess()
// keeps a grant in `grantFile`, and "denied" while no calendar service answers.
class EdsCalendarStore final : public CalendarStore {
public:
    // `grantFile` empty: "calendar-access" in the program's config folder.
    explicit EdsCalendarStore(QString grantFile = {});
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    Authorization authorization() override;
    QCoro::Task<bool> requestAccess() override;
    std::vector<StoreCalendar> calendars() override;
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to,
                                      const QStringList& calendarIds) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace lumaret
