/*
 * Fills the main window's table of services from the program's shared stores. The callables look
 * up their shared instance when they run, while the history, calendar and google pointers are
 * fetched as the table is built. Reads and requests go straight through to the stores, and the two
 * watch functions turn store signals into one plain callback. The file also starts tasks that
 * nobody awaits.
 */
#include "mainwindow/MainWindowServices.h"

#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleCalendar.h"
#include "calendar/CallClassifier.h"
#include "foundation/LoggedTask.h"
#include "meetings/MeetingContexts.h"

namespace lumaret {

MainWindowServices MainWindowServices::program()
{
    MainWindowServices s;
    s.upcoming = [] { return CalendarWatcher::shared().upcoming(); };
    s.ended = [] { return CalendarWatcher::shared().ended(); };
    s.startCalendar = [] { CalendarWatcher::shared().start(); };
    s.notesSource = [](const QString& key) -> std::optional<QString> {
        if (auto shown = MeetingContexts::shared().notes(key))
            return shown->source;
        return std::nullopt;
    };
    // The written-out reference return type is required: a plain lambda would deduce a value, and
    // InPlace accepts only callables that return an lvalue reference.
    s.recent = []() -> const auto& { return CallHistory::shared().recent(); };
    s.summaries = []() -> const auto& { return CallHistory::shared().summaries(); };
    s.refreshHistory = [] { return CallHistory::shared().refresh(); };
    s.deleteCall = [](QString callId) { return CallHistory::shared().remove(std::move(callId)); };
    s.history = &CallHistory::shared();
    s.calendar = &CalendarWatcher::shared();
    s.google = &GoogleCalendar::shared();
    s.connected = [] { return CalendarWatcher::shared().connected(); };
    s.customerCalls = [] { return CalendarWatcher::shared().customerCalls(); };
    s.historyLoaded = [] { return CallHistory::shared().loaded(); };
    s.historyFailed = [] { return CallHistory::shared().loadFailed(); };
    s.historyOlderLeftOut = [] { return CallHistory::shared().olderLeftOut(); };
    s.wantSummary = [](const CallList::Call& call) { CallHistory::shared().wantSummary(call); };
    s.markCustomer = [](const CustomerCall& call, bool customer) { CallClassifier::shared().set(call, customer); };
    s.watchHome = [](QObject* context, std::function<void()> changed) {
        CalendarWatcher& calendar = CalendarWatcher::shared();
        CallHistory& history = CallHistory::shared();
        // With context as the receiver, Qt drops these connections when it is destroyed. Each
        // connection holds its own copy of changed, and a store that emits several of these
        // signals runs it several times, so it must bear repeated calls.
        QObject::connect(&calendar, &CalendarReader::listsChanged, context, changed);
        QObject::connect(&calendar, &CalendarWatcher::accessChanged, context, changed);
        QObject::connect(&calendar, &CalendarWatcher::accountsChanged, context, changed);
        QObject::connect(&history, &CallHistory::recentChanged, context, changed);
        QObject::connect(&history, &CallHistory::loadedChanged, context, changed);
        QObject::connect(&history, &CallHistory::summariesChanged, context, changed);
    };
    s.watchCalendar = [](QObject* context, std::function<void()> changed) {
        QObject::connect(&CalendarWatcher::shared(), &CalendarReader::listsChanged, context, changed);
    };
    s.meetingStores = [] {
        MeetingStores m;
        m.contexts = &MeetingContexts::shared();
        m.classifier = &CallClassifier::shared();
        m.setGoal = [](const QString& goal, const QString& key) { CalendarWatcher::shared().setGoal(goal, key); };
        return m;
    };
    return s;
}

void launchTask(QCoro::Task<> task, const char* what)
{
    // The text is copied into a QString here, so what need only stay valid for this call, even if
    // the task runs on long after.
    runLogged(std::move(task), QStringLiteral("main window: ") + QString::fromLatin1(what));
}

} // namespace lumaret
