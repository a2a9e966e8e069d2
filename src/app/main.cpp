#include "calendar/CalendarReader.h"
#include "calendar/CalendarWatcher.h"
#include "calendar/GoalWriterHook.h"
#include "calendar/GoogleCalendar.h"
#include "calendar/SignInReturn.h"
#include "calendar/MeetingContextsHook.h"
#include "calendar/MeetingLedgerHook.h"
#include "calendar/MeetingSyncHook.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "foundation/SignOutHooks.h"
#include "history/CallHistory.h"
#include "history/CallPageActions.h"
#include "meetings/ContextsPreCallNotes.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingGoalWriter.h"
#include "meetings/MeetingLedger.h"
#include "meetings/MeetingSync.h"
#include "meetings/PastCallsHook.h"
#include "indicator/DemoMode.h"
#include "indicator/LedgerHook.h"
#include "indicator/ViewEngine.h"
#include "mainwindow/MainWindowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/TourHooks.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/DisplayAwake.h"
#include "platform/EdsCalendarStore.h"
#include "platform/GraphicalSession.h"
#include "platform/IdleTime.h"
#include "platform/InstanceSocket.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/QuitSignals.h"
#include "platform/ReadOnlyMount.h"
#include "platform/SessionBus.h"
#include "platform/SuddenExit.h"
#include "platform/Typeface.h"
#include "platform/WakeNotices.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"
#include "shell/AlertWindow.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchSwitches.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

Q_IMPORT_QML_PLUGIN(Lumaret_IndicatorPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MeetingsPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MainWindowPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_OnboardingPlugin)

using namespace lumaret;

namespace {

// Ends the event loop, also when asked before it runs: a quit asked while the launch still runs
// (a signal read by a wait inside it) would otherwise be lost.
bool quitAsked = false;
void terminate()
{
    quitAsked = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

} // namespace

// The program's entry: reads the switches, hands a plain launch to the running instance, wires
// what sits above the shell into the launch and runs the event loop.
struct LumaretApp {
    static int main(int argc, char** argv);
};

int LumaretApp::main(int argc, char** argv)
{
    // The switches are answered before anything else, also without a display.
    const LaunchSwitches switches = LaunchSwitches::fromMain(argc, argv);
    if (switches.help()) {
        std::fputs(LaunchSwitches::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (const std::optional<QString> unknown = switches.unknown()) {
        std::fprintf(stderr, "lumaret: unknown switch %s\n\n%s", unknown->toLocal8Bit().constData(),
                     LaunchSwitches::usage().toLocal8Bit().constData());
        return 2;
    }

    // Without a display the toolkit aborts with advice that does not apply; say what is missing.
    if (!GraphicalSession::reachable(argc, argv)) {
        std::fprintf(stderr, "%s\n", GraphicalSession::kMissingMessage);
        return 1;
    }

    // Read before the toolkit starts: the gallery is drawn at two pixels per point.
    const bool gallery = switches.render() == LaunchSwitches::Render::snapshot;
    if (gallery)
        qputenv("QT_SCALE_FACTOR", "2");

    BundleInfo::setCurrent(BundleInfo::program());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana Norvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    Typeface::install();
    // Linux has no Dock to stay out of: the policy is kept for what may ask, with no effect.
    app.setProperty("activationPolicy", switches.prohibited() ? QStringLiteral("prohibited") : QStringLiteral("regular"));

    // Windows are drawn by Qt Quick's software renderer, as the view tests and the gallery draw
    // them: the views are flat shapes and text, and it redraws only the parts that changed.
    // Through OpenGL every frame redraws the whole window, and where OpenGL itself runs in
    // software (no graphics driver, a virtual machine, a remote desktop) the live panel took
    // over twice the CPU of the call's sound and socket, and OpenGL's threads and memory doubled
    // the program's size. QT_QUICK_BACKEND, Qt's own switch, still picks another renderer, except
    // for the gallery, whose pictures are always the software renderer's.
    if (gallery || qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    // The gallery comes before anything else is made, and the program quits whatever happened.
    if (gallery) {
        DemoMode::writeSnapshot(*switches.snapshotPath());
        return 0;
    }

    // One instance per user: a plain launch hands its arguments to the running one, or becomes
    // it. Launches with switches run on their own.
    std::unique_ptr<SingleInstance> instance;
    // Said once, on the terminal too (and in the log by the copy that runs): where copies do not
    // meet, meet somewhere unusual, or may run side by side.
    QStringList launchNotices;
    const auto say = [&launchNotices](const QString& notice) {
        if (notice.isEmpty())
            return;
        launchNotices << notice;
        std::fprintf(stderr, "Veltrana Norvane: %s\n", notice.toLocal8Bit().constData());
    };
    if (!switches.anyOfEight()) {
        const InstanceSocket::Place place = InstanceSocket::place(BundleInfo::current().identifier);
        say(place.notice);
        if (place.socket) {
            instance = std::make_unique<SingleInstance>(*place.socket);
            switch (instance->launch(switches.arguments())) {
            case SingleInstance::Launch::handedOver:
                return 0;
            case SingleInstance::Launch::unanswered:
                std::fprintf(stderr, "Veltrana Norvane: the running copy did not take this launch; try again\n");
                return 1;
            case SingleInstance::Launch::running:
                say(instance->notice());
                break;
            }
        }
    }

    // Stopping the program by signal (logging out, Ctrl-C) quits like any other quit.
    QuitSignals quitSignals;

    const auto tell = [](const QString& line) { std::fprintf(stderr, "Veltrana Norvane: %s\n", line.toLocal8Bit().constData()); };
    Paths& paths = Paths::shared();
    if (!paths.ensureCreated())
        tell(QStringLiteral("the program's folders (%1, %2) could not all be made or made private")
                 .arg(paths.configDir(), paths.stateDir()));
    // A log that cannot be written is said here, as nothing else would show it; a link or a pipe
    // in its place is set aside by the log itself.
    const PrivateFiles::Kind logKind = PrivateFiles::entry(paths.logFile()).kind;
    std::optional<QString> logRefused;
    if (logKind != PrivateFiles::Kind::link && logKind != PrivateFiles::Kind::other)
        logRefused = PrivateFiles::refusal(paths.logFile());
    if (!logRefused)
        logRefused = PrivateFiles::unwritable(paths.stateDir());
    if (logRefused)
        tell(QStringLiteral("log: cannot write %1 (%2)").arg(paths.logFile(), *logRefused));
    for (const QString& notice : launchNotices)
        Log::write(notice);
    // The store's notices (a file set aside, values dropped, changes that cannot be saved) go to
    // the log; when the settings cannot be kept they are said on the terminal too.
    // Later notices come from the store's own thread, and go to the log only.
    std::mutex settingsNoticesMutex;
    std::optional<QStringList> settingsNotices = QStringList();
    Defaults defaults(paths.defaultsFile(), [&](const QString& line) {
        Log::write(line);
        std::lock_guard lock(settingsNoticesMutex);
        if (settingsNotices)
            *settingsNotices << line;
    });
    {
        std::lock_guard lock(settingsNoticesMutex);
        if (!defaults.saves() || defaults.unsaved())
            for (const QString& line : std::as_const(*settingsNotices))
                tell(line);
        settingsNotices.reset();
    }
    Defaults::setShared(&defaults);
    // Before the keyring and the calendar server are reached: a lost bus is not a quit.
    SessionBus::watch([] { Log::write(QStringLiteral("session bus lost")); });
    // Losing the display ends the process from inside the toolkit: flush what can be, say so.
    const auto displayLost = [&defaults](int status) {
        defaults.flush();
        Log::write(QStringLiteral("quit: the display went away (%1)").arg(status));
        Log::writer().drain();
    };
    SuddenExit::arm(displayLost);

    // The sound server is reached only by the program itself, never by default, so that tests
    // and tools do not touch the desktop's audio.
    AudioSystem::setShared(&PulseAudioSystem::instance());
    AudioInventory::setShared(&PulseInventory::instance());
    NorvaneClient::setTokenProvider(&AuthSession::shared());
    // Like the sound server, the calendar server is reached only by the program itself. Its
    // reasons go to the log, as the settings store's do.
    EdsCalendarStore calendars({}, [](const QString& line) { Log::write(line); });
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
    // here, so the ledger's beginning is stored at the first launch; the launch wires the rest.
    MeetingLedgerHook::setShared(&MeetingLedger::shared());
    MeetingSyncHook::setShared(&MeetingSync::shared());
    LedgerHook::shared().answered = [](const QString& key, const QString& answer) {
        MeetingLedger::shared().answered(key, answer);
    };
    SignOutHooks::shared().clearSentMeetingNotes = [] { MeetingSync::shared().clearSentNotes(); };
    // Google's reads refresh the meetings; a disconnect reaches the ledger and the record upload.
    GoogleCalendar& google = GoogleCalendar::shared();
    google.refreshWatcher = [] { CalendarWatcher::shared().refresh(); };
    google.forgetMeetings = [](const QString& calendar) { MeetingLedgerHook::shared().forget(calendar); };
    google.calendarDisconnected = [](const QString& calendar) { MeetingSyncHook::shared().calendarDisconnected(calendar); };
    returnToSignInWindow(google);

    // Every window builds its views in one engine, which outlives them all.
    ViewEngine views;

    // What the launch reaches above the shell.
    AppDelegate::Options options;
    MainWindowController mainWindow(MainWindowServices::program(), &AuthSession::shared());
    MainWindowModel& mainModel = mainWindow.model();
    TourHooks::install(mainModel);
    OnboardingWindowController onboardingWindow;
    OnboardingHooks& onboarding = options.hooks.onboarding;
    onboarding.show = [&onboardingWindow](const std::optional<QString>& step) {
        onboardingWindow.show(step ? OnboardingWindowController::stepNamed(*step) : std::nullopt);
    };
    onboarding.walkThrough = [&onboardingWindow](const QString& prefix, std::function<void()> done) {
        onboardingWindow.walkThrough(prefix, std::move(done));
    };
    onboarding.writeSnapshot = [](const QString& path) { OnboardingWindowController::writeSnapshot(path); };
    onboarding.setOnTour = [&onboardingWindow](std::function<void()> f) { onboardingWindow.onTour = std::move(f); };
    onboarding.setOnClose = [&onboardingWindow](std::function<void()> f) { onboardingWindow.onClose = std::move(f); };
    onboarding.visible = [&onboardingWindow] { return onboardingWindow.isVisible(); };
    onboarding.close = [&onboardingWindow] { onboardingWindow.close(); };
    MainWindowHooks& window = options.hooks.mainWindow;
    window.show = [&mainWindow](const std::optional<MainWindowPage>& page, bool activating) { mainWindow.show(page, activating); };
    window.makeRoom = [&mainWindow](double width, double height) { mainWindow.makeRoom(width, height); };
    window.page = [&mainModel] { return mainModel.page(); };
    window.visible = [&mainWindow] { return mainWindow.isOpen() && !mainWindow.isMinimized(); };
    window.hasTour = [&mainModel] { return mainModel.tour() != nullptr; };
    window.startTour = [&mainModel] {
        if (mainModel.makeTour)
            mainModel.setTour(mainModel.makeTour(QStringLiteral("onboarding")));
        mainModel.setPage(MainWindowPage::practice());
    };
    window.liveCall = [&mainModel] { return mainModel.liveCall(); };
    window.setLiveCall = [&mainModel](const std::optional<CustomerCall>& call) { mainModel.setLiveCall(call); };
    window.coachedCall = [&mainModel] { return mainModel.coachedCall(); };
    window.setCoachedCall = [&mainModel](const std::optional<QString>& id) { mainModel.setCoachedCall(id); };
    window.setEndedCall = [&mainModel](const std::optional<QString>& id) { mainModel.setEndedCall(id); };
    window.coachedKey = [&mainModel] { return mainModel.coachedKey(); };
    window.setCoachedKey = [&mainModel](const std::optional<QString>& key) { mainModel.setCoachedKey(key); };
    window.setCallbacks = [&mainModel](MainWindowCallbacks c) {
        mainModel.onStart = c.onStart;
        mainModel.onSwitch = c.onSwitch;
        mainModel.onSetup = [f = c.onSetup](const OnboardingFlow::Step& step) { f(step.reported()); };
        mainModel.onStartLive = c.onStartLive;
        mainModel.onOpenStart = c.onOpenStart;
        mainModel.onPrepare = c.onPrepare;
        mainModel.onStopCoaching = c.onStopCoaching;
        mainModel.onResume = c.onResume;
        mainModel.isCoaching = c.isCoaching;
    };
    CalendarHooks& calendar = options.hooks.calendar;
    calendar.setOnCallStarting = [](std::function<void(const CustomerCall&)> f) { CalendarWatcher::shared().onCallStarting = std::move(f); };
    calendar.start = [] { CalendarWatcher::shared().start(); };
    calendar.meetingNow = [] { return CalendarWatcher::shared().meetingNow(); };
    calendar.offerOnce = [](const CustomerCall& call) { return CalendarWatcher::shared().offerOnce(call); };
    calendar.handleLink = [](const QUrl& url) { return GoogleCalendar::shared().handle(url); };
    LedgerHooks& ledger = options.hooks.ledger;
    ledger.setIsCoaching = [](std::function<bool()> f) { MeetingLedger::shared().isCoaching = std::move(f); };
    ledger.setOnChange = [](std::function<void()> f) { MeetingLedger::shared().onChange = std::move(f); };
    ledger.offered = [](const CustomerCall& call, const QString& via) { MeetingLedger::shared().offered(call, via); };
    ledger.sync = [] { MeetingSync::shared().sync(); };
    options.shell.coached = [](const QString& key, const QString& callId) { MeetingLedger::shared().coached(key, callId); };
    options.shell.calendarConnected = [] { return CalendarWatcher::shared().connected(); };
    options.terminate = terminate;
    options.print = [](const QString& line) {
        std::fputs(line.toLocal8Bit().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    options.programPath = QCoreApplication::applicationFilePath();
    options.readOnly = [](const QString& path) { return isOnReadOnlyMount(path); };
    std::unique_ptr<IdleTime> idle = makeSystemIdleTime();
    DBusDisplayAwake displayAwake;
    LogindWakeNotices wakes;
    options.wakes = &wakes;
    // The main window's sense of "today" is checked again after a sleep.
    mainWindow.days().observeWakes(wakes);
    options.situation.idleSeconds = [&idle] { return idle ? idle->secondsSinceInput() : std::nullopt; };
    options.situation.displayHeldAwake = [&displayAwake] { return displayAwake.heldAwake(); };

    auto delegate = std::make_unique<AppDelegate>(switches, std::move(options));
    // The main window's "Check for Updates…", titled as the update timing says.
    mainModel.onUpdate = [&delegate] { delegate->checkForUpdates(); };
    mainModel.onAbout = [&delegate] { delegate->showAbout(); };
    // The call page's questions (resuming over edited notes) in the program's alert.
    CallPageActions::ask = [](const CallPageActions::Question& q, std::function<void(bool)> answered) {
        AlertWindow::ask(q.title, q.message, q.confirm, q.cancel, std::move(answered));
    };
    mainModel.setUpdateTitle(delegate->updateMenuItem().title);
    quitSignals.setQuitRequest([&delegate](int) { delegate->requestQuit(); });
    if (instance)
        instance->onLaunch = [&delegate](const QStringList& links) {
            if (links.isEmpty())
                delegate->reopen();
            else
                delegate->open(links);
        };
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, delegate.get(), [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate->becameActive();
    });

    Log::write(QStringLiteral("launched %1 (%2)").arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber));
    delegate->launch();
    if (const QStringList links = switches.links(); !links.isEmpty())
        delegate->open(links);
    // Armed again once the launch has made its shared objects, so that they outlive the handler.
    SuddenExit::arm(displayLost);
    const int code = quitAsked ? 0 : app.exec();
    SuddenExit::disarm();
    // A password prompt of the keyring would outlive the program, waiting for nobody.
    Keychain::shared().cancelUnlocks();
    // Later launches wait for the next copy, which starts once this one has ended.
    if (instance)
        instance->stopListening();
    // The quit is under way: a later signal adds nothing, also while the teardown below turns
    // the event loop (the analytics flush) or after the delegate is gone.
    quitSignals.setQuitRequest([](int) { });

    delegate->willTerminate();
    mainWindow.saveFrame();
    mainModel.onUpdate = nullptr;
    mainModel.onAbout = nullptr;
    CallPageActions::ask = nullptr;
    if (instance)
        instance->onLaunch = nullptr;
    delegate.reset();
    PreCallNotes::setShared(nullptr);
    MeetingLedger::shared().onChange = nullptr;
    MeetingLedger::shared().isCoaching = [] { return false; };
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
    instance.reset();
    return code;
}

int main(int argc, char** argv)
{
    return LumaretApp::main(argc, argv);
}
