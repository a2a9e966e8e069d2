/*
 * Holds the store-independent parts of calendar access: the window test for events, the observer
 * list and the shared instance, which falls back to a store that denies access. The fake store
 * answers from scripted lists and records what it was asked.
 */
#include "platform/CalendarStore.h"

#include "platform/Shared.h"

#include <algorithm>

namespace lumaret {

bool CalendarEvent::overlaps(const QDateTime& from, const QDateTime& to) const
{
    if (!start)
        return true;
    const QDateTime last = end.value_or(*start);
    // A missing end makes the event zero-length. For a window from 9:00 to 10:00, an event from
    // 8:00 to 9:00 is out, a zero-length one at 9:00 is in and one at 10:00 is out.
    return *start < to && (last > from || (last == *start && *start >= from));
}

CalendarStore::ObserverId CalendarStore::addObserver(std::function<void()> changed)
{
    const ObserverId id = next_++;
    observers_.emplace(id, std::move(changed));
    return id;
}

void CalendarStore::removeObserver(ObserverId id)
{
    observers_.erase(id);
}

void CalendarStore::notifyChanged()
{
    // Observers may add or remove observers while being told; walk a snapshot of the ids.
    std::vector<ObserverId> ids;
    for (const auto& [id, _] : observers_)
        ids.push_back(id);
    for (ObserverId id : ids) {
        // Looked up again, since an earlier observer may have removed this one.
        auto it = observers_.find(id);
        if (it == observers_.end() || !it->second)
            continue;
        // Runs a copy, so an observer that removes itself does not destroy the function being
        // executed.
        auto changed = it->second;
        changed();
    }
}

CalendarStore& CalendarStore::shared()
{
    if (auto* s = SharedSlot<CalendarStore>::get())
        return *s;
    static NoCalendarStore none;
    return none;
}

CalendarStore* CalendarStore::setShared(CalendarStore* store)
{
    return SharedSlot<CalendarStore>::set(store);
}

QCoro::Task<bool> NoCalendarStore::requestAccess()
{
    co_return false;
}

QCoro::Task<bool> FakeCalendarStore::requestAccess()
{
    ++requests;
    if (grantOnRequest)
        access = Authorization::fullAccess;
    co_return access == Authorization::fullAccess;
}

std::vector<StoreCalendar> FakeCalendarStore::calendars()
{
    if (access != Authorization::fullAccess)
        return {};
    return calendarList;
}

std::vector<CalendarEvent> FakeCalendarStore::events(const QDateTime& from, const QDateTime& to,
                                                     const QStringList& calendarIds)
{
    // Recorded before the access check, so refused requests show up too.
    windows.emplace_back(from, to);
    calendarsAskedFor.push_back(calendarIds);
    if (access != Authorization::fullAccess)
        return {};
    std::vector<CalendarEvent> result;
    for (const CalendarEvent& event : eventList)
        if (calendarIds.contains(event.calendarId) && event.overlaps(from, to))
            result.push_back(event);
    return result;
}

void FakeCalendarStore::clear()
{
    // Access, the request count, the failure and the observers are kept.
    calendarList.clear();
    eventList.clear();
    windows.clear();
    calendarsAskedFor.clear();
}

} // namespace lumaret
