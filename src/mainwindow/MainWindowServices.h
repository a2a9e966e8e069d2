#pragma once

#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"
#include "history/CallHistory.h"
#include "mainwindow/MeetingStores.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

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
    std::function<std::vector<CallList::Call>()> recent;
    std::function<CallHistory::Summaries()> summaries;
    std::function<QCoro::Task<>()> refreshHistory;
    // Deletes a past call; throws the backend client's error.
    std::function<QCoro::Task<>(QString callId)> deleteCall;
    // The store the page of one past call reads and acts through; none: call pages stay empty.
    CallHistory* history = nullptr;
    // What the page of one upcoming meeting reads and writes, asked for when one is shown; none
    // or without contexts and classifier: no meeting page is built.
    std::function<MeetingStores()> meetingStores;

    // Bound to CalendarWatcher::shared(), MeetingContexts::shared() and CallHistory::shared().
    static MainWindowServices program();
};

// Runs a task to its end on its own, logging whatever it throws.
void launchTask(QCoro::Task<> task, const char* what);

} // namespace lumaret
