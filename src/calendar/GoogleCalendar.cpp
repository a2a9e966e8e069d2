#include "calendar/GoogleCalendar.h"

namespace lumaret {

GoogleCalendar& GoogleCalendar::shared()
{
    static GoogleCalendar* calendar = new GoogleCalendar; // lives as long as the program
    return *calendar;
}

void GoogleCalendar::start()
{
}

void GoogleCalendar::setAccount(const std::optional<QString>& account)
{
    if (account_ == account)
        return;
    account_ = account;
    emit accountChanged();
}

} // namespace lumaret
