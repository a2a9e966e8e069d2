#include "calendar/CalendarReader.h"
#include "calendar/CalendarWatcher.h"
#include "calendar/GoalWriterHook.h"
#include "calendar/GoogleCalendar.h"
#include "calendar/MeetingContextsHook.h"
#include "calendar/MeetingLedgerHook.h"
#include "calendar/MeetingSyncHook.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "foundation/SignOutHooks.h"
#include "history/CallHistory.h"
#include "meetings/ContextsPreCallNotes.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingGoalWriter.h"
#include "meetings/PastCallsHook.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/EdsCalendarStore.h"
#include "platform/GraphicalSession.h"
#include "platform/Paths.h"
#include "platform/QuitSignals.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"

#include <QApplication>

#include <cstdio>

using namespace lumaret;

int main(int argc, char** argv)
{
    // Without a display the toolkit aborts with advice that does not apply; say what is missing.
    if (!GraphicalSession::reachable(argc, argv)) {
        std::fprintf(stderr, "%s\n", GraphicalSession::kMissingMessage);
        return 1;
    }

    BundleInfo::setCurrent(BundleInfo::program());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana Norvane"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Stopping the program by signal (logging out, Ctrl-C) quits the event loop like any other
    // quit, so the flushes below run.
    QuitSignals quitSignals;

    Paths::shared().ensureCreated();
    Defaults defaults(Paths::shared().defaultsFile());
    Defaults::setShared(&defaults);

    // The sound server is reached only by the program itself, never by default, so that tests
    // and tools do not touch the desktop's audio.
    AudioSystem::setShared(&PulseAudioSystem::instance());
    AudioInventory::setShared(&PulseInventory::instance());
    NorvaneClient::setTokenProvider(&AuthSession::shared());
    // Like the sound server, the calendar server is reached only by the program itself.
    EdsCalendarStore calendars;
    CalendarStore::setShared(&calendars);
    // The watcher and the goal writer learn of past calls from the call history, which sits
    // above them.
    CallHistoryHook::setShared(&CallHistory::shared());
    PastCallsHook::setShared(&CallHistory::shared());
    // The live session and the views read the meetings the watcher publishes.
    CalendarReader::setShared(&CalendarWatcher::shared());
    // Meeting preparation: the pre-call notes and the written goals the watcher asks for, and the
    // notes a sign-out forgets.
    MeetingContextsHook::setShared(&MeetingContexts::shared());
    GoalWriterHook::setShared(&MeetingGoalWriter::shared());
    SignOutHooks::shared().forgetMeetingContexts = [] { MeetingContexts::shared().forgetAll(); };
    ContextsPreCallNotes preCallNotes(MeetingContexts::shared());
    PreCallNotes::setShared(&preCallNotes);
    // Google's reads refresh the meetings; a disconnect reaches the ledger and the record upload.
    GoogleCalendar& google = GoogleCalendar::shared();
    google.refreshWatcher = [] { CalendarWatcher::shared().refresh(); };
    google.forgetMeetings = [](const QString& calendar) { MeetingLedgerHook::shared().forget(calendar); };
    google.calendarDisconnected = [](const QString& calendar) { MeetingSyncHook::shared().calendarDisconnected(calendar); };

    Log::write(QStringLiteral("launched %1 (%2)").arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber));
    const int code = app.exec();

    Analytics::shared().flushBeforeQuit();
    PreCallNotes::setShared(nullptr);
    SignOutHooks::shared().forgetMeetingContexts = nullptr;
    GoalWriterHook::setShared(nullptr);
    MeetingContextsHook::setShared(nullptr);
    CalendarReader::setShared(nullptr);
    PastCallsHook::setShared(nullptr);
    CallHistoryHook::setShared(nullptr);
    CalendarStore::setShared(nullptr);
    NorvaneClient::setTokenProvider(nullptr);
    defaults.flush();
    Defaults::setShared(nullptr);
    Log::write(quitSignals.received() ? QStringLiteral("quit on %1").arg(QuitSignals::name(quitSignals.received()))
                                      : QStringLiteral("quit"));
    // The log's writer thread stops with the process: the last lines must be in the file first.
    Log::writer().drain();
    return code;
}
