/*
 * Puts the program together and joins its parts with callbacks, holding little logic of its own.
 * The constructor makes the parts that do not need the indicator's model; launch() then either
 * renders and ends, or makes the model, the coaching controller, the panel and the menu, in that
 * order, and connects them. A call noticed by the calendar or the call detector goes to the
 * offers, from there to the prompt, and a click on the prompt goes to the menu, which starts
 * coaching. The shared answer to whether a session runs is coaching(), false until the controller
 * exists. The hooks in the options have to be filled in before launch(), which copies several of
 * them into the menu.
 */
#include "shell/AppDelegate.h"

#include "audio/CallDetector.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "indicator/CallPrompt.h"
#include "indicator/DemoMode.h"
#include "indicator/IndicatorPanel.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/SettingsPanes.h"
#include "platform/Updater.h"
#include "session/CoachController.h"
#include "session/IndicatorModel.h"
#include "shell/AlertWindow.h"
#include "shell/CallOffers.h"
#include "shell/MenuBarController.h"
#include "shell/QuickStartController.h"
#include "shell/QuickStartPanel.h"
#include "shell/QuitFlow.h"
#include "shell/UpdateTiming.h"
#include "shell/WindowImages.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QWindow>

namespace lumaret {

namespace {
// A setting that was never stored reads as false, so each key has to be phrased so that "not set"
// is the normal case of a fresh installation.
bool flag(const QString& key)
{
    return Defaults::shared().boolean(key).value_or(false);
}
} // namespace

// Nothing starts here: the detector listens and the windows open from launch(). The hooks below
// can therefore run while controller_ and menuBar_ are still null, which is why several of them
// test for it.
AppDelegate::AppDelegate(LaunchSwitches switches, Options options)
    : switches_(std::move(switches)), options_(std::move(options))
{
    // Onboarding and the main window are owned above the shell and reached through the hooks.
    callPrompt_ = std::make_unique<CallPromptController>();
    callDetector_ = std::make_unique<CallDetector>();
    updateTiming_ = std::make_unique<UpdateTiming>();
    if (options_.wakes)
        updateTiming_->observeWakes(*options_.wakes);
    // The updater is passed as a function, not as an object, so it is made on first use; launch()
    // can still end in a render or a demo without one.
    updates_ = std::make_unique<AppUpdates>(*updateTiming_, [this]() -> Updater& { return updater(); });
    // Brings the first visible window in Qt's list to the front; with none visible it does
    // nothing.
    updates_->activate = [] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) {
                w->requestActivate();
                break;
            }
    };

    QPointer<AppDelegate> self(this);
    CallOffers::Hooks o;
    o.idle = [this] { return !coaching(); };
    o.coachedApp = [this] { return controller_ ? controller_->sourceBundleID() : QString(); };
    // A stop without a controller has nothing to end, so it is dropped.
    o.stop = [this](const QString& reason) {
        if (controller_)
            controller_->stop(reason);
    };
    o.meetingNow = [this] { return options_.hooks.calendar.meetingNow(); };
    o.offerOnce = [this](const CustomerCall& c) { return options_.hooks.calendar.offerOnce(c); };
    o.live = [this] { return callDetector_->live(); };
    o.ledgerOffered = [this](const CustomerCall& c, const QString& via) { options_.hooks.ledger.offered(c, via); };
    o.prompt = [this](const CustomerCall& c, std::function<void()> onStart) {
        callPrompt_->show(c, std::move(onStart));
        // A quick-start panel opened before keeps clear of it, with the keys where they were.
        if (menuBar_)
            menuBar_->quickStart().keepClear();
    };
    // The prompt's own start: a click, as the prompt never takes the keys.
    o.start = [self](const CustomerCall& c, const QString& via) {
        if (self && self->menuBar_)
            self->menuBar_->start(c, via, true);
    };
    o.liveCall = [this] { return options_.hooks.mainWindow.liveCall(); };
    o.setLiveCall = [this](const std::optional<CustomerCall>& c) { options_.hooks.mainWindow.setLiveCall(c); };
    o.catchUpAfterCall = [this] { updates_->catchUpAfterCall(); };
    offers_ = std::make_unique<CallOffers>(std::move(o));

    QuitFlow::Hooks q;
    q.commitEdits = [] { return QuitFlow::commitTextEdits(); };
    q.coaching = [this] { return coaching(); };
    // Uses controller_ unchecked, so it must be called only after the coaching hook above has
    // answered true, which implies that a controller exists. The flow's completion goes along, so
    // quitting can continue once the stop is done.
    q.stop = [this](std::function<void()> completion) { controller_->stop(std::nullopt, std::move(completion)); };
    q.clearUpdateFlags = [this] {
        updateTiming_->checkRefused = false;
        updateTiming_->restartAsked = false;
    };
    q.quit = [this] { options_.terminate(); };
    quit_ = std::make_unique<QuitFlow>(std::move(q));
}

AppDelegate::~AppDelegate()
{
    // A launch that ended in a render never reached installMainMenu(), so there may be no filter
    // to take back.
    if (shortcutsInstalled_)
        QCoreApplication::instance()->removeEventFilter(this);
    Scheduler& scheduler = Scheduler::shared();
    // The timer's callback holds a plain `this`, so it must not be left to fire after this object
    // is gone. An id of 0 stands for no timer.
    if (liveTimer_)
        scheduler.cancel(liveTimer_);
    if (focusExpiry_)
        scheduler.cancel(focusExpiry_);
    // The neighbours' callbacks point here: take them back before the members go.
    callDetector_->onCallStarted = nullptr;
    callDetector_->onCallEnded = nullptr;
    callDetector_->onLiveChange = nullptr;
    // Users go before what they use: the menu holds references to the controller and the panel,
    // while the demo, the panel and the controller each hold one to the model, which therefore
    // goes last. Changing this order leaves references to destroyed objects.
    menuBar_.reset();
    demo_.reset();
    panel_.reset();
    controller_.reset();
    model_.reset();
}

// The null check covers both the time before launch() has made the controller and the time after
// the destructor has reset it. Any phase other than idle counts as coaching.
bool AppDelegate::coaching() const
{
    return controller_ && controller_->phase() != CoachController::Phase::idle;
}

Updater& AppDelegate::updater()
{
    // Made once and then kept, so every caller shares the same updater. The first request decides
    // the moment: either launch() or an earlier need of updates_.
    if (!updater_) {
        if (options_.makeUpdater)
            updater_ = options_.makeUpdater(*updateTiming_);
        else
            updater_ = std::make_unique<PackageManagedUpdater>(*updateTiming_, [self = QPointer<AppDelegate>(this)](const QString& text) {
                // The menu is looked up when there is something to say, not when the updater is
                // made, because the updater may be made before the menu is.
                if (self && self->menuBar_ && self->menuBar_->showAlert)
                    self->menuBar_->showAlert(text, QString());
            });
    }
    return *updater_;
}

// The steps depend on their order: each part is made before the callbacks that use it are set, and
// callbacks are set before the calendar or the detector starts, so a call reported at once is not
// lost. The renders and the demo return early and leave out the later steps.
void AppDelegate::launch()
{
    QPointer<AppDelegate> self(this);
    LaunchHooks& hooks = options_.hooks;

    // 1. Renders and runs for a look are not product use.
    if (switches_.anyOfEight())
        Analytics::shared().setEnabled(false);

    // 2. The renders that end the launch.
    switch (switches_.render()) {
    case LaunchSwitches::Render::snapshot:
        if (options_.writeIndicatorSnapshot)
            options_.writeIndicatorSnapshot(*switches_.snapshotPath());
        // The return has to follow: asking the application to end does not by itself keep the rest
        // of this function from running.
        options_.terminate();
        return;
    // The walk reports its end through a callback, so the program must stay alive after this
    // return; termination waits for that callback, unlike in the two snapshot cases.
    case LaunchSwitches::Render::walk:
        hooks.onboarding.walkThrough(*switches_.walkPrefix(), [self] {
            if (!self)
                return;
            self->options_.print(kWalkedLine);
            self->options_.terminate();
        });
        return;
    case LaunchSwitches::Render::onboardingSnapshot:
        hooks.onboarding.writeSnapshot(*switches_.onboardingSnapshotPath());
        options_.terminate();
        return;
    case LaunchSwitches::Render::none:
        break;
    }

    // 3. The indicator, the coaching controller and the panel; the demo only when asked.
    model_ = std::make_unique<IndicatorModel>();
    // Takes the model by reference, as the panel and the demo do, so the model is made first.
    controller_ = std::make_unique<CoachController>(*model_);
    // Its view is made when it first shows: most launches open another window first.
    panel_ = std::make_unique<IndicatorPanelController>(*model_, WindowSystem::shared(), IndicatorPanelController::defaultRoot(),
                                                        IndicatorPanelController::Build::onFirstShow);
    if (switches_.demo())
        demo_ = std::make_unique<DemoMode>(*model_);
    // The quick-start panel opens clear of a call prompt shown at the same corner, which would
    // float above it.
    QuickStartController::keepClearOf = [prompt = QPointer<CallPromptController>(callPrompt_.get())]() -> std::optional<QRect> {
        // This hook and the alerts' area below are static and can outlive this object, so they
        // hold weak pointers and answer "nothing" once the window's owner is gone. A prompt that
        // exists but is hidden still has a geometry, hence the visibility test.
        const QWindow* shown = prompt ? prompt->panel() : nullptr;
        if (!shown || !shown->isVisible())
            return std::nullopt;
        return shown->geometry();
    };
    // Alerts open centred on the panel's screen, near where the user looks.
    AlertWindow::area = [panel = QPointer<IndicatorPanelController>(panel_.get())] {
        return panel ? panel->screenArea() : std::nullopt;
    };

    // 4. The status-bar menu and call router.
    MenuBarController::Options menuOptions;
    menuOptions.demo = demo_.get();
    menuOptions.statusItem = options_.statusItem;
    menuOptions.quickStart = options_.quickStart;
    menuOptions.hooks = options_.shell;
    // Refers to the menu's own copy of the shell hooks, so the assignments below leave
    // options_.shell as it was. They must come before menuOptions is moved into the menu.
    ShellHooks& shell = menuOptions.hooks;
    shell.showMainWindow = [this](const QString& page, bool activating) {
        // Only the exact text "settings" leads to the settings page: "home", an empty text or an
        // unknown name all open the home page.
        options_.hooks.mainWindow.show(page == QStringLiteral("settings") ? MainWindowPage::settings() : MainWindowPage::home(),
                                       activating);
    };
    shell.coachedCall = hooks.mainWindow.coachedCall;
    shell.setCoachedCall = hooks.mainWindow.setCoachedCall;
    shell.setEndedCall = hooks.mainWindow.setEndedCall;
    shell.coachedKey = hooks.mainWindow.coachedKey;
    shell.setCoachedKey = hooks.mainWindow.setCoachedKey;
    shell.closeOnboarding = hooks.onboarding.close;
    shell.meetingNow = hooks.calendar.meetingNow;
    shell.quit = [self] {
        if (self)
            self->requestQuit();
    };
    menuBar_ = std::make_unique<MenuBarController>(*controller_, *panel_, std::move(menuOptions));

    // 5. The main window's callbacks, then the menu's.
    wireMainWindow();
    menuBar_->onCheckForUpdates = [self] {
        if (self)
            self->checkForUpdates();
    };
    menuBar_->updateMenuItem = [self]() -> std::optional<std::pair<QString, bool>> {
        // Without this object there is no update row to describe, which is told apart from a row
        // that exists but is disabled.
        if (!self)
            return std::nullopt;
        const AppUpdates::MenuItem item = self->updateMenuItem();
        return std::pair{item.title, item.enabled};
    };
    menuBar_->onCoachingEnded = [self] {
        if (self)
            self->offers_->coachingEnded();
    };
    menuBar_->onActivated = [self] {
        if (self)
            self->reopen();
    };

    // 6.
    installMainMenu();

    // 7. The update timing's view of the program.
    const std::function<bool()> coaching = [self] { return self && self->coaching(); };
    // Uses menuBar_ unchecked, so it may be handed out only here, after step 4 has made the menu.
    const std::function<bool()> startOpen = [self] { return self && self->menuBar_->startIsOpen(); };
    updateTiming_->isCoaching = coaching;
    // Starts from the sources given in the options and replaces the four that this object can
    // answer itself; the others stay as they were given.
    UpdateRestart::SituationSources sources = options_.situation;
    sources.coaching = coaching;
    sources.onboardingVisible = hooks.onboarding.visible;
    sources.startOpen = startOpen;
    sources.panelOpen = [self] { return self && self->panel_->panel().isVisible(); };
    // The sources are captured by value but each is a function, so every call samples the
    // situation as it is at that moment, not as it was at launch.
    updateTiming_->situation = [sources] { return UpdateRestart::sample(sources); };
    updateTiming_->page = [self] { return self ? self->options_.hooks.mainWindow.page() : MainWindowPage::home(); };
    updates_->isCoaching = coaching;
    updates_->startIsOpen = startOpen;
    updates_->isStarting = [self] { return self && self->menuBar_->quickStart().isStarting(); };
    updates_->resuming = [self] { return self && self->menuBar_->resuming(); };
    updates_->requiredVersion = [self]() -> std::optional<QString> {
        return self && self->controller_ ? self->controller_->updateRequired() : std::nullopt;
    };
    updates_->alert = [self](const AppUpdates::Alert& alert) {
        if (self && self->menuBar_ && self->menuBar_->showAlert)
            self->menuBar_->showAlert(alert.message, alert.informativeText);
    };
    // A settings button that finds no settings program to start says what to open by hand.
    SettingsPanes::shared().unopened = [self](const QString& pane, const QString& byHand) {
        Log::write(QStringLiteral("no settings program could show ") + pane);
        if (self && self->menuBar_ && self->menuBar_->showAlert)
            self->menuBar_->showAlert(kNoSettingsTitle, noSettingsText(byHand));
    };

    // 8. The updater, outside the demo; a copy that cannot update itself is warned about.
    if (!demo_) {
        // Runs before the updater is asked for on the next line, so what it notes in the defaults
        // is already there if the updater is made now.
        UpdateRestart::checkFeedIfNewVersion(BundleInfo::current().buildNumber, Defaults::shared());
        updater();
        // The warning is kept to ordinary launches: a launch for a look, or one on the
        // local-development setting, skips it.
        if (!switches_.anyOfEight() && !flag(CallOffers::kLocalDevelopmentKey))
            updates_->checkCopyCanUpdate(options_.programPath, options_.readOnly);
    }

    // 9. The demo plays in the panel, and that is the whole launch.
    if (demo_) {
        demo_->start();
        panel_->show();
        // Steps 10 to 20 are left out, so a demo run sends no opening event, starts neither
        // calendar nor detector, and opens neither onboarding nor the main window.
        return;
    }

    // 10.
    Analytics::shared().capture(QStringLiteral("norvane_app_opened"),
                                QJsonObject{
                                    {QStringLiteral("first_open"), Analytics::shared().firstOpen()},
                                    {QStringLiteral("signed_in"), AuthSession::shared().state() == AuthSession::State::signedIn},
                                    {QStringLiteral("onboarding_done"), flag(kOnboardingDoneKey)},
                                    {QStringLiteral("offers_coaching"), !flag(CallOffers::kCallOffersOffKey)},
                                });
    // 11.
    AuthSession::shared().loadAccountLabelIfNeeded();
    // 12. The meeting ledger.
    hooks.ledger.setIsCoaching(coaching);
    // A change in the ledger leads straight to a sync, so whoever changes it need not ask for one.
    hooks.ledger.setOnChange([self] {
        if (self)
            self->options_.hooks.ledger.sync();
    });
    // 13. The calendar's starting calls.
    hooks.calendar.setOnCallStarting([self](const CustomerCall& call) {
        if (self)
            self->offers_->offer(call, QStringLiteral("calendar"));
    });
    // Comes after the callback is set: a meeting found while starting would otherwise have nobody
    // to tell.
    hooks.calendar.start();
    // 14. The call detector's.
    callDetector_->onCallStarted = [this](const QString& app) { offers_->callStarted(app); };
    callDetector_->onCallEnded = [this](const QString& app) { offers_->callEnded(app); };
    // A change is passed on at once; the repeating timer below asks for the same update, so the
    // live call is also looked at again when the detector reports nothing.
    callDetector_->onLiveChange = [this] { offers_->updateLive(); };
    // 15.
    liveTimer_ = Scheduler::shared().every(kLiveInterval, [this] { offers_->updateLive(); });
    // 16.
    callDetector_->start();
    // 17.
    const bool keepClosed = switches_.keepMainWindowClosed();
    // 18.
    hooks.onboarding.setOnTour([self] {
        if (self)
            self->options_.hooks.mainWindow.startTour();
    });
    // 19.
    chooseFirstWindow(keepClosed);
    // 20. The quick-start panel for a look, and images of the windows when a prefix is given.
    if (switches_.start()) {
        // The id is not kept, so this timer is not cancelled on destruction; the weak pointer
        // makes a late run harmless.
        Scheduler::shared().after(kQuickStartDelay, [self] {
            if (self)
                self->menuBar_->quickStart().show(std::nullopt, false, false);
        });
        // Both delays count from about the same moment, so the panel appears in the images only if
        // kWindowImagesDelay is longer than kQuickStartDelay plus the time to draw it. The windows
        // are listed when the timer fires, not now.
        if (const std::optional<QString> prefix = switches_.startPrefix())
            Scheduler::shared().after(kWindowImagesDelay,
                                      [prefix = *prefix] { WindowImages::write(prefix, WindowImages::visibleWindows()); });
    }
}

QString AppDelegate::noSettingsText(const QString& byHand)
{
    return QStringLiteral("No settings program could be started. Open %1 yourself.").arg(byHand);
}

// Has to run after the menu and the controller are made, as the callbacks check for this object
// but not for those two.
void AppDelegate::wireMainWindow()
{
    QPointer<AppDelegate> self(this);
    MainWindowCallbacks c;
    c.onStart = [self](const CustomerCall& call) {
        if (self)
            self->menuBar_->start(call, QStringLiteral("meeting_page"));
    };
    c.onSwitch = [self](const CustomerCall& call) {
        if (self)
            self->menuBar_->switchTo(call);
    };
    c.onSetup = [self](const QString& step) {
        if (!self)
            return;
        // Set before onboarding is shown, so that closing it, however soon, already leads back to
        // the main window.
        self->options_.hooks.onboarding.setOnClose([self] {
            if (self)
                self->afterOnboarding();
        });
        self->options_.hooks.onboarding.show(step);
    };
    c.onStartLive = [self](const CustomerCall& call) {
        if (self)
            self->menuBar_->start(call, QStringLiteral("home_button"));
    };
    c.onOpenStart = [self] {
        if (self)
            self->menuBar_->startCoaching();
    };
    c.onPrepare = [self](const CustomerCall& call) {
        if (self)
            self->menuBar_->prepare(call);
    };
    c.onStopCoaching = [self] {
        if (self)
            self->controller_->stop();
    };
    // A coroutine lambda keeps its captures in the closure and not in its own frame, so `self` is
    // read only before the wait; code added after the co_await needs a local copy taken first. The
    // call is a parameter by value and so lives in the frame.
    c.onResume = [self](ResumableCall call) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->menuBar_->resume(std::move(call), QStringLiteral("resume_call_page"), std::nullopt);
    };
    c.isCoaching = [self] { return self && self->coaching(); };
    options_.hooks.mainWindow.setCallbacks(std::move(c));
}

void AppDelegate::afterOnboarding()
{
    MainWindowHooks& window = options_.hooks.mainWindow;
    window.show(std::nullopt, true);
    // Room is made after the window is shown, and only when a tour exists, so a window without one
    // keeps its size.
    if (window.hasTour())
        window.makeRoom(kTourWidth, kTourHeight);
}

// Decides between onboarding, no window, and the main window, tested in that order. Onboarding
// therefore wins even over the switch that keeps the window closed, while the local-development
// setting skips it.
void AppDelegate::chooseFirstWindow(bool keepClosed)
{
    QPointer<AppDelegate> self(this);
    if (!flag(CallOffers::kLocalDevelopmentKey) && !flag(kOnboardingDoneKey)) {
        // A first run: onboarding, whatever the switches; the main window follows it.
        options_.hooks.onboarding.setOnClose([self] {
            if (self)
                self->afterOnboarding();
        });
        options_.hooks.onboarding.show(std::nullopt);
        return;
    }
    // Returns before the restart record is asked for, so a launch kept closed neither uses it nor
    // arranges to hand the focus back.
    if (keepClosed)
        return;
    const std::optional<UpdateRestart::Record> record = UpdateRestart::takeRestart(Defaults::shared(), Clock::shared().now());
    // No record of a restart means an ordinary launch: the window opens and takes the focus.
    if (!record) {
        options_.hooks.mainWindow.show(std::nullopt, true);
        return;
    }
    focusAfterRestart_ = record->front;
    // Limits how long the focus may be handed back. Without the limit, the user opening the
    // program much later would be sent to another app's window.
    focusExpiry_ = Scheduler::shared().after(kFocusBackWithin, [self] {
        if (!self)
            return;
        // The timer has run, so its id is cleared and the destructor does not cancel it.
        self->focusExpiry_ = 0;
        self->focusAfterRestart_.reset();
        self->focusWindow_.reset();
    });
    const QString own = BundleInfo::current().identifier;
    // The window may take the focus when no front app was recorded or when it was this program.
    // With own "app.a", a recorded "app.a" gives true and "app.b" gives false. An empty own
    // identifier matches nothing, so two unknown names are not taken for the same app.
    const bool activating = !record->front || (!own.isEmpty() && *record->front == own);
    if (!activating) {
        // The app the user was in is in front now: remember its window to hand the focus back to.
        WindowSystem& windows = WindowSystem::shared();
        const std::optional<QString> front = options_.frontApp ? options_.frontApp() : frontAppIdentifier(windows);
        // The window is remembered only if the recorded app is still in front. If the user has
        // moved on, or the front app cannot be told, focusWindow_ stays empty and becameActive()
        // hands nothing back.
        if (front == record->front)
            focusWindow_ = windows.frontWindow();
    }
    // A main window that was closed before the restart stays closed; an open one returns to its
    // page.
    if (record->windowOpen)
        options_.hooks.mainWindow.show(record->page, activating);
}

// Gives the focus back once after an update restart. It relies on chooseFirstWindow() having
// stored the app and its window, and does nothing on an ordinary launch.
void AppDelegate::becameActive()
{
    if (!focusAfterRestart_)
        return;
    // Both values are emptied as they are read, so a second activation, this time by the user,
    // finds nothing and keeps the focus here.
    const QString app = *std::exchange(focusAfterRestart_, std::nullopt);
    const std::optional<WindowId> window = std::exchange(focusWindow_, std::nullopt);
    // If the user was in this program before the restart, the focus is already where it belongs.
    if (app == BundleInfo::current().identifier || !window)
        return;
    WindowSystem::shared().activate(*window);
}

void AppDelegate::reopen()
{
    // A window that is already open is left on the page it shows.
    if (options_.hooks.mainWindow.visible())
        return;
    options_.hooks.mainWindow.show(std::nullopt, true);
}

void AppDelegate::open(const QStringList& links)
{
    // Each link is tried on its own, so an unknown one does not stop those after it. The log line
    // leaves out the link's text.
    for (const QString& link : links)
        if (!options_.hooks.calendar.handleLink(QUrl(link)))
            Log::write(QStringLiteral("opened with an unknown link"));
}

// The menu's quit and Ctrl+Q both come through here, so neither skips the quit flow's hooks for
// pending text edits and a running session.
void AppDelegate::requestQuit()
{
    quit_->requestQuit();
}

void AppDelegate::willTerminate()
{
    Analytics::shared().flushBeforeQuit();
}

void AppDelegate::openSettings()
{
    options_.hooks.mainWindow.show(MainWindowPage::settings(), true);
}

void AppDelegate::openMainWindow()
{
    options_.hooks.mainWindow.show(MainWindowPage::home(), true);
}

void AppDelegate::startCoaching()
{
    // There is no menu before launch() has made it, nor after a launch that only rendered; the
    // request is then dropped.
    if (menuBar_)
        menuBar_->startCoaching();
}

void AppDelegate::showAbout()
{
    // The desktop has no standard about panel: the program's own alert names it and its version.
    const BundleInfo& info = BundleInfo::current();
    // With version 1.4 and build 210 the second text reads "Version 1.4 (210)".
    if (menuBar_ && menuBar_->showAlert)
        menuBar_->showAlert(QStringLiteral("Veltrana Norvane"),
                            QStringLiteral("Version %1 (%2)").arg(info.shortVersion, info.buildNumber));
}

void AppDelegate::checkForUpdates()
{
    updates_->checkForUpdates();
}

AppUpdates::MenuItem AppDelegate::updateMenuItem()
{
    return updates_->updateMenuItem();
}

void AppDelegate::installMainMenu()
{
    // No global menu here: the main menu's keys are shortcuts of the whole application.
    QCoreApplication::instance()->installEventFilter(this);
    // Tells the destructor that there is a filter to remove.
    shortcutsInstalled_ = true;
}

// Sees the events of the whole application before their receivers do. Returning true consumes the
// key, so a text field never gets these combinations; returning false passes it on unchanged.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses reach the window first and then its items; take each once, at the window.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be Ctrl and nothing else: Ctrl+Shift+N passes through, and so does Ctrl
    // with the keypad's 0, because Qt adds a keypad modifier to it.
    if (key->modifiers() != Qt::ControlModifier)
        return false;
    auto* window = static_cast<QWindow*>(watched);
    switch (key->key()) {
    case Qt::Key_Comma: openSettings(); return true;
    case Qt::Key_N: startCoaching(); return true;
    case Qt::Key_0: openMainWindow(); return true;
    case Qt::Key_Q: requestQuit(); return true;
    // Acts on the window that received the key, whichever of the program's windows that is. An
    // alert closed this way answers -1, as when it is closed from its title bar.
    case Qt::Key_W: window->close(); return true;
    case Qt::Key_M: window->showMinimized(); return true;
    // The tray menu's own keys, through its rows: a row that is off does nothing.
    case Qt::Key_P:
        if (menuBar_ && menuBar_->items().pause->isEnabled())
            menuBar_->items().pause->trigger();
        // The key is consumed even when the row is off or there is no menu, so it does not reach
        // the window with another meaning.
        return true;
    case Qt::Key_Period:
        if (menuBar_ && menuBar_->items().stop->isEnabled())
            menuBar_->items().stop->trigger();
        return true;
    default: return false;
    }
}

} // namespace lumaret
