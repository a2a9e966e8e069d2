#pragma once

#include <QString>

#include <vector>

namespace lumaret {

// One account (source) of this computer's calendars with its calendars, for the calendar
// settings.
struct CalendarAccount {
    struct Calendar {
        QString id;
        QString title;
        bool on = false; // read for meetings

        bool operator==(const Calendar&) const = default;
    };

    QString id;
    QString title;
    std::vector<Calendar> calendars;

    bool operator==(const CalendarAccount&) const = default;
};

} // namespace lumaret
