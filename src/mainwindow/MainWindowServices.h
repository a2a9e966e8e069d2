#pragma once

#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"
#include "history/CallHistory.h"
#include "mainwindow/MeetingStores.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace lumaret {

// A store's published value, read where it lies rather than copied: the history can hold
// thousands of calls and is read on every change. The callable returns a reference to something
// that outlives the call; one that returns a value (a copy that would dangle) does not compile.
template <class T>
class InPlace : public std::function<const T&()> {
public:
    InPlace() = default;
    template <class F>
        requires std::is_lvalue_reference_v<std::invoke_result_t<F&>>
    InPlace(F read)
        : std::function<const T&()>(std::move(read))
    {
    }
};

class CalendarWatcher;
class GoogleCalendar;

// What the main window reads and asks of the stores it shows: the calendar's meetings, the
// meeting contexts' notes, the call history. The program binds them to the shared instances;
// tests bind them to what they script.
struct MainWindowServices {
    std::function<std::vector<CustomerCall>()> upcoming;
    std::function<std::vector<CustomerCall>()> ended;
    // Begins or resumes watching the calendars.
    std::function<void()> startCalendar;
    // The source of the notes shown for a meeting key ("user", "norvane"), none without notes.
    std::function<std::optional<QString>(const QString& key)> notesSource;
    InPlace<std::vector<CallList::Call>> recent;
    InPlace<CallHistory::Summaries> summaries;
    std::function<QCoro::Task<>()> refreshHistory;
    // Deletes a past call; throws the backend client's error.
    std::function<QCoro::Task<>(QString callId)> deleteCall;
    // The store the page of one past call reads and acts through; none: call pages stay empty.
    CallHistory* history = nullptr;
    // The owners the settings page's calendar section shows; none: that block shows nothing.
    CalendarWatcher* calendar = nullptr;
    GoogleCalendar* google = nullptr;
    // ---- read by the home page ----
    std::function<bool()> connected;
    std::function<std::vector<CustomerCall>()> customerCalls;
    std::function<bool()> historyLoaded;
    // The last refresh of the call history could not load it.
    std::function<bool()> historyFailed;
    // The call history stops before the oldest calls.
    std::function<bool()> historyOlderLeftOut;
    // A past-call row came into view.
    std::function<void(const CallList::Call&)> wantSummary;
    // Marks a meeting as a customer call or not.
    std::function<void(const CustomerCall&, bool customer)> markCustomer;
    // Calls `changed`, while `context` lives, whenever the calendar or the call history publish.
    std::function<void(QObject* context, std::function<void()> changed)> watchHome;
    // Calls `changed`, while `context` lives, whenever the calendar publishes its lists.
    std::function<void(QObject* context, std::function<void()> changed)> watchCalendar;
    // What the page of one upcoming meeting reads and writes, asked for when one is shown; none
    // or without contexts and classifier: no meeting page is built.
    std::function<MeetingStores()> meetingStores;

    // Bound to CalendarWatcher::shared(), GoogleCalendar::shared(), MeetingContexts::shared() and
    // CallHistory::shared().
    static MainWindowServices program();
};

// Runs a task to its end on its own, logging whatever it throws.
void launchTask(QCoro::Task<> task, const char* what);

} // namespace lumaret
