/*
 * Passes the calendar watcher's calls on to the shared GoogleCalendar, which is looked up anew
 * each time, so no pointer, meeting or account is kept here.
 */
#include "calendar/GoogleMeetings.h"

#include "calendar/GoogleCalendar.h"

namespace lumaret {

std::vector<CustomerCall> GoogleCalendarMeetings::calls() const
{
    return GoogleCalendar::shared().calls();
}

std::optional<QString> GoogleCalendarMeetings::account() const
{
    return GoogleCalendar::shared().account();
}

void GoogleCalendarMeetings::start()
{
    GoogleCalendar::shared().start();
}

GoogleCalendarMeetings& GoogleCalendarMeetings::shared()
{
    static GoogleCalendarMeetings meetings;
    return meetings;
}

} // namespace lumaret
