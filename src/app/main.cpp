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
#include "meetings/MeetingLedger.h"
#include "meetings/MeetingSync.h"
#include "meetings/PastCallsHook.h"
#include "indicator/DemoMode.h"
#include "indicator/LedgerHook.h"
#include "mainwindow/MainWindowController.h"
#include "indicator/IndicatorPanel.h"
#include "session/IndicatorModel.h"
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
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Lumaret_IndicatorPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MeetingsPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MainWindowPlugin)

using namespace lumaret;

namespace {

// The launch switches known so far. A switch with a value takes the argument right after its
// first occurrence, whatever it is; given last, it has none.
struct LaunchSwitches {
    std::optional<QString> snapshotPath; // "--snapshot": write the indicator gallery and quit
    bool demo = false;                   // "--demo": play the demo in the indicator panel
    bool any = false;                    // analytics stay off with any of them

    LaunchSwitches(int argc, char** argv)
    {
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        const qsizetype snapshot = args.indexOf(QStringLiteral("--snapshot"));
        if (snapshot >= 0 && snapshot + 1 < args.size())
            snapshotPath = args.at(snapshot + 1);
        demo = args.contains(QStringLiteral("--demo"));
        any = snapshot >= 0 || demo;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Without a display the toolkit aborts with advice that does not apply; say what is missing.
    if (!GraphicalSession::reachable(argc, argv)) {
        std::fprintf(stderr, "%s\n", GraphicalSession::kMissingMessage);
        return 1;
    }

    // Read before the toolkit starts: the gallery is drawn at two pixels per point.
    const LaunchSwitches switches(argc, argv);
    if (switches.snapshotPath)
        qputenv("QT_SCALE_FACTOR", "2");

    BundleInfo::setCurrent(BundleInfo::program());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana Norvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The gallery comes before anything else is made, and the program quits whatever happened.
    if (switches.snapshotPath) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DemoMode::writeSnapshot(*switches.snapshotPath);
        return 0;
    }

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
    // The meeting ledger and the record upload: the watcher tracks and checks meetings, the
    // prompt's answers reach the ledger, a sign-out blanks the notes of the records sent. Made
    // here, so the ledger's beginning is stored at the first launch.
    MeetingLedgerHook::setShared(&MeetingLedger::shared());
    MeetingSyncHook::setShared(&MeetingSync::shared());
    LedgerHook::shared().answered = [](const QString& key, const QString& answer) {
        MeetingLedger::shared().answered(key, answer);
    };
    SignOutHooks::shared().clearSentMeetingNotes = [] { MeetingSync::shared().clearSentNotes(); };
    if (!switches.demo)
        MeetingLedger::shared().onChange = [] { MeetingSync::shared().sync(); };
    // Google's reads refresh the meetings; a disconnect reaches the ledger and the record upload.
    GoogleCalendar& google = GoogleCalendar::shared();
    google.refreshWatcher = [] { CalendarWatcher::shared().refresh(); };
    google.forgetMeetings = [](const QString& calendar) { MeetingLedgerHook::shared().forget(calendar); };
    google.calendarDisconnected = [](const QString& calendar) { MeetingSyncHook::shared().calendarDisconnected(calendar); };

    if (switches.any)
        Analytics::shared().setEnabled(false);

    // The demo plays into the one indicator model, shown in the floating panel.
    std::unique_ptr<IndicatorModel> indicator;
    std::unique_ptr<IndicatorPanelController> panel;
    std::unique_ptr<DemoMode> demo;
    if (switches.demo) {
        indicator = std::make_unique<IndicatorModel>();
        panel = std::make_unique<IndicatorPanelController>(*indicator);
        demo = std::make_unique<DemoMode>(*indicator);
        demo->start();
        panel->show();
    }

    // Once onboarding is done, the main window opens at launch.
    std::unique_ptr<MainWindowController> mainWindow;
    if (!switches.any && defaults.boolean(QStringLiteral("onboardingDone")).value_or(false)) {
        mainWindow = std::make_unique<MainWindowController>(MainWindowServices::program(), &AuthSession::shared());
        mainWindow->show(std::nullopt, true);
    }

    Log::write(QStringLiteral("launched %1 (%2)").arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber));
    const int code = app.exec();
    if (mainWindow)
        mainWindow->saveFrame();
    mainWindow.reset();
    demo.reset();
    panel.reset();
    indicator.reset();

    Analytics::shared().flushBeforeQuit();
    PreCallNotes::setShared(nullptr);
    MeetingLedger::shared().onChange = nullptr;
    SignOutHooks::shared().clearSentMeetingNotes = nullptr;
    LedgerHook::shared().answered = nullptr;
    MeetingSyncHook::setShared(nullptr);
    MeetingLedgerHook::setShared(nullptr);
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
