#include "calendar/CalendarReader.h"

#include <QPointer>

namespace lumaret {

namespace {
QPointer<CalendarReader>& installed()
{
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

} // namespace lumaret
