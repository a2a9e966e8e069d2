/*
 * Keeps the one installed reader behind a guarded pointer, falls back to a reader without
 * meetings, and answers the store look-ups as if nothing were stored.
 */
#include "calendar/CalendarReader.h"

#include <QPointer>

namespace lumaret {

namespace {
QPointer<CalendarReader>& installed()
{
    // The pointer clears itself when the reader is destroyed, so shared() then falls back instead
    // of returning a dangling reference.
    static QPointer<CalendarReader> reader;
    return reader;
}
} // namespace

CalendarReader& CalendarReader::shared()
{
    if (CalendarReader* reader = installed().data())
        return *reader;
    static NoCalendar none;
    return none;
}

CalendarReader* CalendarReader::setShared(CalendarReader* reader)
{
    CalendarReader* previous = installed().data();
    installed() = reader;
    return previous;
}

std::optional<QString> CalendarReader::userGoal(const QString&) const
{
    return std::nullopt;
}

std::optional<PersonRole> CalendarReader::guestRole(const QString&) const
{
    return std::nullopt;
}

bool CalendarReader::isTeammateOrColleague(const QString&) const
{
    return false;
}

bool CalendarReader::nameIsGuessed(const CustomerCall::Guest& guest) const
{
    return !guest.named; // nobody typed a name
}

} // namespace lumaret
