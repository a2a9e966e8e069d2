/*
 * Runs the tray icon and its menu and routes the ways a coached call can begin. Changes in
 * coaching or sign-in and the opening of the menu lead to refresh(), which collects MenuInputs,
 * has menuState() turn them into a MenuState and writes that to the actions. New starts pass
 * startBlocked(), then the quick-start route or, in local development, the start window, and come
 * back through sessionCreated() to startSession(); resume() reopens a call on the backend and goes
 * to startSession() directly. Stored callbacks and coroutines that use the controller hold a
 * QPointer to it, since they can outlive it.
 */
#include "shell/MenuBarController.h"

#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "foundation/NorvaneClient.h"
#include "indicator/DemoMode.h"
#include "indicator/IndicatorPanel.h"
#include "indicator/NorvaneIcon.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/StatusItem.h"
#include "platform/UrlOpener.h"
#include "session/CoachController.h"
#include "session/IndicatorModel.h"
#include "shell/AlertWindow.h"
#include "shell/ServerClient.h"
#include "shell/StartSessionWindowController.h"
#include "foundation/SignOutHooks.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

namespace lumaret {

namespace {

// These sentences are answers of resume(), shown to the user as they stand; they are not log
// texts.
const QString kJoinFirst = QStringLiteral("Join the call first: Norvane listens to the meeting app or browser it’s in.");
const QString kBeingCoached = QStringLiteral("A call is being coached.");
const QString kBeingStarted = QStringLiteral("A call is being started; try again in a moment.");

// Looks the mode up in the table of its JSON texts, so analytics uses the same word as the wire
// format. A mode without an entry gives an empty string.
QString modeText(CoachMode mode)
{
    for (const auto& [value, text] : json::EnumTexts<CoachMode>::values)
        if (value == mode)
            return QString::fromLatin1(text);
    return {};
}

} // namespace

QIcon MenuBarController::trayIcon(bool live)
{
    // The drawing is black for a template; the tray has no template images, so it gets a white copy.
    QImage image = norvaneIcon(live).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // SourceIn keeps the alpha already in the image and replaces the colour: a
        // half-transparent black edge pixel becomes half-transparent white, so the smooth outline
        // survives. The inner block ends the painter before the image is scaled.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), Qt::white);
    }
    QIcon icon;
    // Two sizes let the tray pick 36 pixels on a screen with a scale factor of 2 instead of
    // enlarging the 18-pixel picture.
    icon.addPixmap(QPixmap::fromImage(image.scaled(18, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    icon.addPixmap(QPixmap::fromImage(image.scaled(36, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return icon;
}

MenuBarController::MenuBarController(CoachController& controller, IndicatorPanelController& panel)
    : MenuBarController(controller, panel, Options())
{
}

// Objects passed in through the options are borrowed and must outlive the controller. A null
// analytics_ is kept as null and resolved at each use by analytics(), while auth_ is a reference
// and is settled here for good.
MenuBarController::MenuBarController(CoachController& controller, IndicatorPanelController& panel, Options options)
    : hooks(std::move(options.hooks))
    , controller_(controller)
    , panel_(panel)
    , model_(controller.model())
    , demo_(options.demo)
    , auth_(options.auth ? *options.auth : AuthSession::shared())
    , analytics_(options.analytics)
    , statusItem_(options.statusItem)
    , quickStartFactory_(std::move(options.quickStart))
    , modifiers_(std::move(options.modifiers))
    , menu_(std::make_unique<QMenu>())
{
    // ownStatusItem_ is filled just when none was supplied; the rest of the class works through
    // statusItem_ and need not know who owns it.
    if (!statusItem_) {
        ownStatusItem_ = std::make_unique<TrayStatusItem>();
        statusItem_ = ownStatusItem_.get();
    }
    // queryKeyboardModifiers() asks for the keys held at this moment. The modifiers of the last
    // event delivered to the program could be out of date when the menu opens from the tray.
    if (!modifiers_)
        modifiers_ = [] { return QGuiApplication::queryKeyboardModifiers(); };
    // Waits for the answer and returns the index of the pressed button in dialog.buttons with the
    // field texts. The texts are read before the alert, a local object, goes away.
    runDialog = [](const Dialog& dialog) {
        std::vector<AlertWindow::Field> fields;
        for (const auto& [label, text] : dialog.fields)
            fields.push_back(AlertWindow::Field{label, text});
        AlertWindow alert(dialog.message, dialog.informative, dialog.buttons, std::move(fields));
        const int button = alert.exec();
        return std::pair<int, QStringList>(button, alert.fieldTexts());
    };
    beep = [] { AlertWindow::beep(); };
    // Unlike runDialog this does not wait. The alert lives on the heap and frees itself once
    // answered, with deleteLater() because the answer arrives from inside the alert's own code.
    showAlert = [](const QString& message, const QString& informative) {
        auto* alert = new AlertWindow(message, informative, {QStringLiteral("OK")});
        alert->onAnswer = [alert](int, const QStringList&) { alert->deleteLater(); };
        alert->show();
    };

    // 1. The rows, in menu order; every enabled state is set by refresh().
    items_.statusLine = menu_->addAction(QStringLiteral("Idle"));
    items_.statusLine->setEnabled(false);
    // Has no title of its own; apply() supplies one from the current call.
    items_.callNow = addItem(QString(), {}, &MenuBarController::coachCallNow);
    items_.start = addItem(QStringLiteral("Coach a call…"), QKeySequence(Qt::CTRL | Qt::Key_N),
                           &MenuBarController::startCoaching);
    items_.pause = addItem(QStringLiteral("Pause"), QKeySequence(Qt::CTRL | Qt::Key_P), &MenuBarController::togglePause);
    items_.stop = addItem(QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_Period), &MenuBarController::stopCoaching);
    items_.separator1 = menu_->addSeparator();
    items_.calendar = addItem(QStringLiteral("Connect calendar…"), {}, nullptr);
    connect(items_.calendar, &QAction::triggered, this, [this] { hooks.showMainWindow(QStringLiteral("settings"), true); });
    items_.indicator = addItem(QStringLiteral("Show indicator"), {}, &MenuBarController::toggleIndicator);
    items_.indicator->setCheckable(true);
    items_.update = addItem(QStringLiteral("Update Norvane…"), {}, &MenuBarController::openDownloadPage);
    items_.server = addItem(QStringLiteral("Veltrana URLs…"), {}, &MenuBarController::editServerURL);
    items_.localDevelopment = addItem(QStringLiteral("Local development"), {}, &MenuBarController::toggleLocalDevelopment);
    items_.localDevelopment->setCheckable(true);
    items_.localDevelopment->setToolTip(QStringLiteral("The v1 flow: a local coach server, prepared briefs, no sign-in."));
    items_.open = addItem(QStringLiteral("Calls && settings"), {}, nullptr);
    connect(items_.open, &QAction::triggered, this, [this] { hooks.showMainWindow(QStringLiteral("home"), true); });
    items_.checkUpdates = addItem(QStringLiteral("Check for Updates…"), {}, nullptr);
    // The callback is looked up at the click, so it may be set, replaced or cleared after the menu
    // is built.
    connect(items_.checkUpdates, &QAction::triggered, this, [this] {
        if (onCheckForUpdates)
            onCheckForUpdates();
    });
    items_.accountSeparator = menu_->addSeparator();
    items_.account = menu_->addAction(QString());
    items_.account->setEnabled(false);
    items_.signIn = addItem(QStringLiteral("Sign in to Veltrana…"), {}, &MenuBarController::signInOrCancel);
    items_.signOut = addItem(QStringLiteral("Sign out"), {}, &MenuBarController::signOut);
    items_.separator2 = menu_->addSeparator();
    items_.quit = addItem(QStringLiteral("Quit Veltrana Norvane"), QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr);
    connect(items_.quit, &QAction::triggered, this, [this] { hooks.quit(); });
    // The menu is brought up to date just before it opens, which catches inputs that announce no
    // change, such as the clock and the held modifier key.
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarController::menuNeedsUpdate);

    statusItem_->setMenu(menu_.get());
    statusItem_->setToolTip(QStringLiteral("Veltrana Norvane"));
    statusItem_->onActivated = [self = QPointer(this)] {
        if (self && self->onActivated)
            self->onActivated();
    };

    // 2. What the panel, the coaching controller and the sign-in session tell the router.
    const QPointer<MenuBarController> self(this);
    // Holds the analytics pointer instead of the controller, so opening a link does not depend on
    // this object being alive. A null pointer is resolved to the shared instance when the link is
    // opened.
    model_.onOpenURL = [analytics = analytics_](const QUrl& url) {
        (analytics ? *analytics : Analytics::shared()).capture(QStringLiteral("norvane_board_opened"),
                                                              QJsonObject{{QStringLiteral("from"), QStringLiteral("panel")}});
        UrlOpener::shared().open(url);
    };
    // The model and the coaching controller are held by reference and may live longer than this
    // object. Their callbacks are not cleared in the destructor; the QPointer test makes them do
    // nothing once it is gone.
    model_.onDismissNotice = [self] {
        if (self)
            self->dismissNotice();
    };
    model_.onResume = [self] {
        if (self)
            self->resumeFromPanel();
    };
    model_.onSignIn = [self] {
        if (self)
            self->startSignIn();
    };
    model_.onUpdate = [self] {
        if (self)
            self->openDownloadPage();
    };
    controller_.onChange = [self] {
        if (self)
            self->refresh();
    };
    connect(&auth_, &AuthSession::stateChanged, this, &MenuBarController::refresh);
    connect(&auth_, &AuthSession::accountLabelChanged, this, &MenuBarController::refresh);

    // Comes before show() so that the rows have their titles and states when the tray item first
    // appears.
    refresh();
    statusItem_->show();
}

MenuBarController::~MenuBarController()
{
    // A handle of 0 means no timer is pending. The status item may belong to someone else and live
    // on, so it has to let go of the menu, which is destroyed with this object, and of the
    // activation callback.
    if (savedNoticeClose_)
        Scheduler::shared().cancel(savedNoticeClose_);
    statusItem_->setMenu(nullptr);
    statusItem_->onActivated = {};
}

QAction* MenuBarController::addItem(const QString& title, const QKeySequence& key, void (MenuBarController::*action)())
{
    QAction* item = menu_->addAction(title);
    if (!key.isEmpty())
        item->setShortcut(key);
    // A null action leaves the item unconnected; the caller then connects its own lambda.
    if (action)
        connect(item, &QAction::triggered, this, action);
    return item;
}

bool MenuBarController::idle() const
{
    return controller_.phase() == CoachController::Phase::idle;
}

bool MenuBarController::localDevelopment() const
{
    // A setting that was never stored counts as off.
    return Defaults::shared().boolean(StartSessionModel::kLocalDevelopmentKey).value_or(false);
}

Analytics& MenuBarController::analytics() const
{
    return analytics_ ? *analytics_ : Analytics::shared();
}

void MenuBarController::launch(QCoro::Task<> task, const QString& what)
{
    runLogged(std::move(task), what);
}

// ---- the menu ----

MenuInputs MenuBarController::inputs()
{
    // Gathers all the facts the menu depends on in one value, so that menuState() decides from a
    // single snapshot. busy covers every phase but idle, while active is true in the active phase
    // alone.
    MenuInputs in;
    in.busy = !idle();
    in.active = controller_.phase() == CoachController::Phase::active;
    in.paused = model_.paused();
    in.localDevelopment = localDevelopment();
    switch (auth_.state()) {
    case AuthSession::State::signedOut: in.auth = MenuInputs::Auth::signedOut; break;
    case AuthSession::State::signingIn: in.auth = MenuInputs::Auth::signingIn; break;
    case AuthSession::State::signedIn: in.auth = MenuInputs::Auth::signedIn; break;
    }
    in.accountLabel = auth_.accountLabel();
    in.demoRunning = demo_ && demo_->isRunning();
    in.idleServerOnline = idleServerOnline_;
    in.controllerStatus = controller_.statusLine();
    // The calendar is asked just when the answer can lead to an offer; while a call is coached or
    // in local development meetingNow stays empty.
    if (!in.busy && !in.localDevelopment)
        in.meetingNow = hooks.meetingNow();
    in.now = Clock::shared().now();
    in.panelVisible = panel_.panel().isVisible();
    in.updateRequired = controller_.updateRequired().has_value();
    in.calendarConnected = !in.localDevelopment && hooks.calendarConnected();
    in.optionHeld = modifiers_().testFlag(Qt::AltModifier);
    if (updateMenuItem)
        in.updateMenuItem = updateMenuItem();
    return in;
}

// Besides redrawing the menu this carries the side effects of a state change: hiding the panel,
// telling the main window about the coached call, and timing the saved notice. Each is found by
// comparing with remembered values, so repeated calls with nothing changed do no harm. Code that
// alters an input without a signal must call it itself.
void MenuBarController::refresh()
{
    const MenuInputs in = inputs();
    const MenuState state = menuState(in);

    if (model_.signedOut() != state.signedOut)
        model_.setSignedOut(state.signedOut);

    // A coached call has just ended: the panel goes unless it still has something to say.
    if (wasActive_ && !in.busy) {
        // Runs on the step from busy to idle. A remaining notice or a signed-out state is
        // something the user still has to see, and a running demo needs the panel for itself.
        if (!in.demoRunning && !model_.notice() && !state.signedOut)
            panel_.panel().hide();
        if (onCoachingEnded)
            onCoachingEnded();
    }
    // Remembers busy, not the narrower active, so a call that ended before it became active also
    // counts as ended.
    wasActive_ = in.busy;

    // The main window learns which backend call is coached; the ended one before the new one.
    const PilotCall* pilot = controller_.target() ? controller_.target()->pilotCall() : nullptr;
    // Without a target, or with one that has no pilot call, the id is empty, which the comparison
    // below reads as no backend call being coached.
    const std::optional<QString> pilotId = pilot ? std::optional<QString>(pilot->callId) : std::nullopt;
    if (hooks.coachedCall() != pilotId) {
        // The ended id is read from the hook before setCoachedCall() overwrites it: with "a"
        // coached and no pilot call left, "a" is reported as ended and then the coached id is
        // cleared.
        if (!pilot)
            hooks.setEndedCall(hooks.coachedCall());
        hooks.setCoachedCall(pilotId);
    }
    // Tracked apart from the call id, because a call can lack a meeting key; a key left from an
    // earlier meeting is cleared then.
    const std::optional<QString> pilotKey = pilot ? pilot->key : std::nullopt;
    if (hooks.coachedKey() != pilotKey)
        hooks.setCoachedKey(pilotKey);

    // The call-saved notice closes itself after a while; any other notice stops that.
    const bool saved = model_.notice() && model_.notice()->kind() == Notice::Kind::callSaved;
    // The pending handle keeps further refreshes from restarting the timer, so the delay counts
    // from the first refresh that saw the notice.
    if (saved && !savedNoticeClose_)
        closeSavedNotice(kSavedNoticeDelay);
    else if (!saved && savedNoticeClose_) {
        Scheduler::shared().cancel(savedNoticeClose_);
        savedNoticeClose_ = 0;
    }

    // Keeps the call behind the row just drawn, so that a click in coachCallNow() acts on the call
    // the user was shown.
    callNow_ = state.callNow;
    apply(state);
}

void MenuBarController::apply(const MenuState& s)
{
    // Copies one row to its action. Titles in MenuState carry a single "&", as it is doubled here:
    // "Q&A" becomes "Q&&A", which Qt displays as "Q&A". The comparison is made with the doubled
    // text, since that is what the action holds.
    const auto set = [](QAction* item, const MenuRow& row) {
        // A single "&" would mark a mnemonic ("Calls & settings", a meeting's title).
        QString text = row.title;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (item->text() != text)
            item->setText(text);
        item->setVisible(row.visible);
        item->setEnabled(row.enabled);
        // setChecked() emits toggled but not triggered, so setting the mark here does not run the
        // row's own action.
        if (item->isCheckable())
            item->setChecked(row.checked);
    };
    set(items_.statusLine, s.status);
    set(items_.callNow, s.callNowRow);
    set(items_.start, s.start);
    set(items_.pause, s.pause);
    set(items_.stop, s.stop);
    set(items_.calendar, s.calendar);
    set(items_.indicator, s.indicator);
    set(items_.update, s.update);
    set(items_.server, s.server);
    set(items_.localDevelopment, s.localDevelopment);
    set(items_.open, s.open);
    // Without this row in the state, the action keeps its present title, visibility and enabled
    // state.
    if (s.checkUpdates)
        set(items_.checkUpdates, *s.checkUpdates);
    items_.accountSeparator->setVisible(s.accountSeparator.visible);
    set(items_.account, s.account);
    set(items_.signIn, s.signIn);
    set(items_.signOut, s.signOut);
    set(items_.quit, s.quit);

    // refresh() runs often, and trayIcon() paints and scales two pictures, so the icon is rebuilt
    // just when its look or text differs.
    if (iconLive_ != s.iconLive || iconText_ != s.iconText) {
        iconLive_ = s.iconLive;
        iconText_ = s.iconText;
        statusItem_->setIcon(trayIcon(s.iconLive), s.iconText);
    }
}

void MenuBarController::menuNeedsUpdate()
{
    // Shows what is known at once; the health check answers later through setIdleServerOnline(),
    // which refreshes again. The check is skipped whenever a demo object is attached, whether or
    // not it is running.
    refresh();
    if (!demo_ && idle() && localDevelopment())
        hooks.checkServerHealth ? hooks.checkServerHealth() : checkServerHealth();
}

void MenuBarController::setIdleServerOnline(std::optional<bool> online)
{
    // An empty value means not known yet, as opposed to a check that found the server offline.
    idleServerOnline_ = online;
    refresh();
}

void MenuBarController::togglePause()
{
    controller_.togglePause();
}

void MenuBarController::stopCoaching()
{
    controller_.stop();
}

void MenuBarController::toggleIndicator()
{
    if (panel_.panel().isVisible())
        panel_.panel().hide();
    else
        panel_.show();
    // Called by hand so that the row's check mark follows the panel's new visibility.
    refresh();
}

// ---- the router ----

QuickStartRoute& MenuBarController::quickStart()
{
    // Built on first use and kept for later starts. Its callback hands the prepared session to
    // sessionCreated() with no resumed part, and passes on the meeting key for the ledger.
    if (!quickStart_) {
        const QPointer<MenuBarController> self(this);
        StartSessionModel::Started onStarted = [self](const SessionTarget& target, const AudioSource& source,
                                                      CoachMode mode, bool picked, const std::optional<QString>& key) {
            if (self)
                self->sessionCreated(target, source, mode, picked, std::nullopt, key);
        };
        quickStart_ = (quickStartFactory_ ? quickStartFactory_ : QuickStartRoute::panel())(std::move(onStarted),
                                                                                           trayAnchor());
    }
    return *quickStart_;
}

bool MenuBarController::startBlocked()
{
    // The common gate of every start, with a side effect: when a call is already being coached the
    // panel comes up, so that the request gets a visible answer. While idle it refuses during a
    // start still being prepared or a resume waiting for the backend, as two sessions could
    // otherwise begin.
    if (!idle()) {
        panel_.show();
        return true;
    }
    return quickStart().isStarting() || resuming_;
}

void MenuBarController::start(const CustomerCall& call, const QString& via, bool byPointer)
{
    if (startBlocked())
        return;
    // Set after the gate, so a refused request cannot relabel a start that is already under way.
    // startSession() reads the route later, when the session is ready.
    startVia_ = via;
    hooks.closeOnboarding();
    if (localDevelopment())
        hooks.showStartWindow ? hooks.showStartWindow(call) : startWindow().show(call);
    else
        quickStart().startQuietly(call, byPointer);
}

// Brings up the start panel on the call instead of starting it quietly as start() does; in local
// development both lead to the same start window.
void MenuBarController::prepare(const CustomerCall& call)
{
    if (startBlocked())
        return;
    hooks.closeOnboarding();
    if (localDevelopment())
        hooks.showStartWindow ? hooks.showStartWindow(call) : startWindow().show(call);
    else
        quickStart().show(call, false, true);
}

void MenuBarController::startCoaching()
{
    if (startBlocked())
        return;
    startVia_ = QStringLiteral("start_panel");
    hooks.closeOnboarding();
    if (localDevelopment())
        hooks.showStartWindow ? hooks.showStartWindow(std::nullopt) : startWindow().show(std::nullopt);
    else
        quickStart().show(std::nullopt, false, true);
}

void MenuBarController::coachCallNow()
{
    if (!callNow_)
        return;
    // A copy, because a refresh() during the start may replace callNow_.
    const CustomerCall call = *callNow_;
    // A call with an app but no participant was noticed by its audio; one with a participant is
    // reported as a calendar offer even when it also names an app.
    const bool detected = call.participant.isEmpty() && call.app.has_value();
    start(call, detected ? QStringLiteral("offer_detected") : QStringLiteral("offer_calendar"));
}

void MenuBarController::switchTo(const CustomerCall& call)
{
    if (idle()) {
        start(call, QStringLiteral("meeting_page"));
        return;
    }
    Log::write(QStringLiteral("start: switching to another meeting"));
    // The new start waits for the stop to finish. Called right after stop(), start() could still
    // find the controller busy and be turned away by startBlocked(). The call is captured by value
    // to last until then.
    controller_.stop(QStringLiteral("switched"), [self = QPointer(this), call] {
        if (self)
            self->start(call, QStringLiteral("meeting_page"));
    });
}

bool MenuBarController::startIsOpen()
{
    if (quickStart().holdsPanel())
        return true;
    // Looks at the pointer instead of calling startWindow(), which would create the window merely
    // to ask whether it is open.
    return startWindow_ && startWindow_->isOpen();
}

StartSessionWindowController& MenuBarController::startWindow()
{
    if (!startWindow_) {
        const QPointer<MenuBarController> self(this);
        // The window's callback carries no meeting key, so sessions begun here do not reach the
        // coached hook in sessionCreated().
        startWindow_ = std::make_unique<StartSessionWindowController>(
            [self](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked) {
                if (self)
                    self->sessionCreated(target, source, mode, picked);
            });
        startWindow_->anchor = trayAnchor();
    }
    return *startWindow_;
}

std::function<std::optional<QRect>()> MenuBarController::trayAnchor()
{
    // The geometry is asked for at each call instead of being stored, since the tray item may move
    // while a panel keeps this function.
    const QPointer<MenuBarController> self(this);
    return [self]() -> std::optional<QRect> { return self ? self->statusItem_->geometry() : std::nullopt; };
}

// ---- local development and the server addresses ----

std::optional<QUrl> MenuBarController::webURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The scheme as written: the parser lower-cases it.
    const QString scheme = trimmed.section(QLatin1Char(':'), 0, 0);
    if (scheme == QLatin1String("https"))
        return url;
    // Bearer tokens, refresh tokens and sign-in codes go to these addresses: plain http only
    // on this computer.
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

void MenuBarController::toggleLocalDevelopment()
{
    // The mode decides which start route and which server are used, so it cannot change under a
    // call in progress.
    if (!idle())
        return;
    Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, !localDevelopment());
    startWindow().close();
    model_.setNotice(std::nullopt);
    // An earlier health answer says nothing about the new mode, so the state returns to unknown
    // until the next check.
    idleServerOnline_ = std::nullopt;
    refresh();
}

void MenuBarController::editServerURL()
{
    if (!localDevelopment()) {
        editPilotURLs();
        return;
    }
    const QString current = AppSettings::serverBaseURL()
                                .toString(QUrl::FullyEncoded);
    // The button is an index into the list given here: 0 saves, 1 cancels and changes no setting,
    // 2 restores the default. Reordering the labels means changing the tests below.
    const auto [button, texts] = runDialog(
        Dialog{QStringLiteral("Coach server URL"),
               QStringLiteral("Base URL of the Lumaret server. Default: ") + AppSettings::kDefaultServerURL,
               {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to default")},
               {{QString(), current}}});
    if (button == 0) {
        // No token goes to the coach server: plain http is fine for any host.
        const QString text = texts.value(0).trimmed();
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = text.section(QLatin1Char(':'), 0, 0);
        // A relative text such as "localhost" has no host and is refused with a beep, leaving the
        // stored address as it was.
        if (url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            Defaults::shared().set(AppSettings::kServerBaseURLKey, url.toString(QUrl::FullyEncoded));
        else
            beep();
    } else if (button == 2) {
        Defaults::shared().set(AppSettings::kServerBaseURLKey, AppSettings::kDefaultServerURL);
    }
    idleServerOnline_ = std::nullopt;
    refresh();
}

void MenuBarController::editPilotURLs()
{
    // The old backend address is kept for the comparison at the end, which decides whether the
    // sign-in has to be read again.
    const QString backend = AppSettings::backendBaseURL().toString(QUrl::FullyEncoded);
    const QString service = AppSettings::norvaneServiceURL().toString(QUrl::FullyEncoded);
    const auto [button, texts] = runDialog(
        Dialog{QStringLiteral("Veltrana URLs"),
               QStringLiteral("The Veltrana backend signs you in and keeps your calls; the Norvane service coaches the "
                              "call. Defaults:\n")
                   + AppSettings::kDefaultBackendURL + QLatin1Char('\n') + AppSettings::kDefaultNorvaneServiceURL,
               {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to defaults")},
               {{QStringLiteral("Backend"), backend}, {QStringLiteral("Norvane service"), service}}});
    if (button == 2) {
        AppSettings::set(QUrl(AppSettings::kDefaultBackendURL), AppSettings::kDefaultBackendURL,
                         AppSettings::kBackendBaseURLKey);
        AppSettings::set(QUrl(AppSettings::kDefaultNorvaneServiceURL), AppSettings::kDefaultNorvaneServiceURL,
                         AppSettings::kNorvaneServiceURLKey);
    } else if (button == 0) {
        const std::optional<QUrl> newBackend = webURL(texts.value(0));
        const std::optional<QUrl> newService = webURL(texts.value(1));
        // Both addresses are checked before either is stored, so one bad field leaves both
        // settings untouched.
        if (!newBackend || !newService) {
            beep();
        } else {
            AppSettings::set(*newBackend, AppSettings::kDefaultBackendURL, AppSettings::kBackendBaseURLKey);
            AppSettings::set(*newService, AppSettings::kDefaultNorvaneServiceURL, AppSettings::kNorvaneServiceURLKey);
        }
    }
    // Compares the setting read back, not the typed text, which covers saving and resetting alike.
    // Changing the Norvane service alone leaves the sign-in as it is.
    if (AppSettings::backendBaseURL().toString(QUrl::FullyEncoded) != backend) {
        // A sign-in belongs to one backend: take up the one kept for the new address.
        auth_.readSignIn();
        SignOutHooks::shared().organization(std::nullopt, QStringList());
    }
    refresh();
}

void MenuBarController::checkServerHealth()
{
    const QPointer<MenuBarController> self(this);
    // The lambda captures nothing and takes the pointer as a parameter on purpose. A coroutine's
    // parameters are copied into its frame, while captures stay in the lambda object, which is
    // gone after this statement, before the answer arrives.
    launch([](QPointer<MenuBarController> self) -> QCoro::Task<> {
        QCoro::Task<bool> health = ServerClient::current().healthy();
        const bool online = co_await std::move(health);
        if (self)
            self->setIdleServerOnline(online);
    }(self), QStringLiteral("server health check"));
}

void MenuBarController::sessionCreated(const SessionTarget& target, const AudioSource& source, CoachMode mode,
                                       bool picked, std::optional<qint64> resumedPart,
                                       const std::optional<QString>& sentMeetingKey)
{
    // Tested again although startBlocked() passed earlier: preparing a session takes time, and
    // another call may have begun meanwhile.
    if (!idle()) {
        // Another call began while this one was being prepared: the new one is never coached.
        if (const PilotCall* call = target.pilotCall()) {
            // The id is passed by value because target is a reference that need not last until the
            // backend answers. The deletion uses nothing of the controller, so it can finish
            // without it.
            launch([](QString callId) -> QCoro::Task<> {
                try {
                    co_await NorvaneClient::backend().deleteCall(callId);
                } catch (...) {
                    // Nothing more to do: the call stays unused on the backend.
                }
            }(call->callId), QStringLiteral("deleting the superfluous call"));
            Log::write(QStringLiteral("start: a call is coached already; the new one deleted"));
        }
        panel_.show();
        return;
    }
    // Only a call that is really coached belongs in the ledger.
    if (const PilotCall* call = target.pilotCall(); call && sentMeetingKey)
        hooks.coached(*sentMeetingKey, call->callId);
    startSession(target, source, mode, picked, resumedPart);
}

// The last step shared by new and resumed calls. The caller must have made sure that the
// controller is idle, as nothing is tested here.
void MenuBarController::startSession(const SessionTarget& target, const AudioSource& source, CoachMode mode,
                                     bool picked, std::optional<qint64> resumedPart)
{
    if (demo_)
        demo_->stop();
    QJsonObject properties{
        {QStringLiteral("via"), startVia_},
        {QStringLiteral("mode"), modeText(mode)},
        {QStringLiteral("audio_app"), source.shortName()},
        {QStringLiteral("meeting_app"), source.isMeetingApp},
        {QStringLiteral("audio_app_picked"), picked},
    };
    if (const PilotCall* call = target.pilotCall())
        properties.insert(QStringLiteral("call_id"), call->callId);
    // Present for resumed calls alone, which tells them apart from new ones in analytics. A double
    // holds whole numbers exactly up to 2^53.
    if (resumedPart)
        properties.insert(QStringLiteral("resumed_part"), double(*resumedPart));
    analytics().capture(QStringLiteral("norvane_coaching_started"), properties);
    // The route has been recorded, so it falls back to the default; otherwise the next session
    // that sets no route would report this one's.
    startVia_ = QStringLiteral("start_panel");
    // Starting comes first, so that the refresh() below reads the controller's new phase and
    // target.
    controller_.start(target, source, mode, picked);
    panel_.show();
    refresh();
}

// Returns nothing on success, otherwise a sentence for the user. The parameters are taken by value
// because the coroutine is suspended while the backend answers. Everything that can be refused
// locally is tested before the call is reopened there.
QCoro::Task<std::optional<QString>> MenuBarController::resume(ResumableCall call, QString via, std::optional<QString> app)
{
    // Tells the gate's two reasons apart: still idle means that another start or resume is in
    // preparation, otherwise a call is being coached.
    if (startBlocked())
        co_return idle() ? kBeingStarted : kBeingCoached;

    const std::vector<AudioSource> sources = AudioProcessList::sources();
    std::optional<AudioSource> source;
    bool picked = false;
    if (app) {
        for (const AudioSource& s : sources) {
            if (s.bundleID == *app) {
                source = s;
                // Set just when the requested app is found among the sources. If it is not there,
                // the default selection is used and the session counts as not picked.
                picked = true;
                break;
            }
        }
    }
    if (!source)
        source = AudioProcessList::defaultSelection(
            sources, Defaults::shared().string(StartSessionModel::kLastAudioSourceKey));
    // The default selection may be some other program; without a meeting app or browser there
    // would be no call to listen to.
    if (!source || !(source->isMeetingApp || AudioProcessList::isBrowser(source->bundleID)))
        co_return kJoinFirst;

    // Known before the call is reopened: a call that could not be streamed stays as it is.
    const PilotCall target{call.callId, {}, call.participant, call.goal, call.key, false};
    if (std::optional<QString> refusal = CoachController::streamRefusal(SessionTarget::pilot(target))) {
        Log::write(QStringLiteral("resume: not started: ") + Log::outside(*refusal));
        co_return refusal;
    }

    // Closes startBlocked() for the time of the await below. Each way out from here that still has
    // a controller must reset it, or every later start would be refused.
    resuming_ = true;
    NorvaneClient::userNeedsSignIn();
    Log::write(QStringLiteral("resume: reopening call ") + Log::outside(call.callId) + QStringLiteral(" (") + via
               + QStringLiteral(")"));
    const QPointer<MenuBarController> self(this);
    std::optional<ReopenedCall> reopened;
    std::optional<QString> failure;
    bool expected = false; // a refusal the user can act on, not worth a log line
    try {
        reopened = co_await NorvaneClient::backend().reopenCall(call.callId);
    } catch (const BackendError& error) {
        // Taken as expected first and withdrawn in the last branch, so that a 409 answer and a
        // needed sign-in reach the user without a log line.
        expected = true;
        if (error.kind() == BackendError::Kind::http && error.status() == 409)
            failure = QStringLiteral("This call is still being saved. Try again in a moment.");
        else if (error.kind() == BackendError::Kind::signInRequired)
            failure = QStringLiteral("Sign in to Veltrana to resume this call.");
        else {
            expected = false;
            failure = error.text();
        }
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // After the await the controller may be gone; from here on no member, resuming_ included, may
    // be touched without this test.
    if (!self)
        co_return std::nullopt;
    if (!reopened) {
        resuming_ = false;
        if (!expected)
            Log::write(QStringLiteral("resume: call ") + Log::outside(call.callId) + QStringLiteral(" not reopened: ")
                       + Log::outside(*failure));
        co_return failure;
    }

    // Set after the backend has agreed, so a failed resume leaves the route of the next start
    // alone.
    startVia_ = via;
    PilotCall pilot{call.callId, reopened->writeGrant, call.participant, call.goal, call.key, false};
    if (!idle()) {
        // A start already past the gate won; the reopened call keeps its earlier parts untouched.
        panel_.show();
        resuming_ = false;
        co_return kBeingCoached;
    }
    // Bypasses sessionCreated(): that function deletes the backend call when the controller is
    // busy, which must not happen to a call that already has earlier parts.
    startSession(SessionTarget::pilot(std::move(pilot)), *source, CoachMode::full, picked, reopened->part);
    resuming_ = false;
    co_return std::nullopt;
}

void MenuBarController::resumeFromPanel()
{
    // The model's flag turns away a second click while the first resume is waiting.
    // resumeFromPanelTask() clears it.
    if (!controller_.lastCall() || model_.resuming())
        return;
    model_.setResuming(true);
    model_.setResumeError(std::nullopt);
    // Prefers the app that was captured before. An empty identifier is passed as none, so that
    // resume() goes straight to the default selection.
    const QString app = controller_.sourceBundleID();
    launch(resumeFromPanelTask(*controller_.lastCall(), app.isEmpty() ? std::nullopt : std::optional<QString>(app)),
           QStringLiteral("resume from the panel"));
}

QCoro::Task<> MenuBarController::resumeFromPanelTask(ResumableCall call, std::optional<QString> app)
{
    const QPointer<MenuBarController> self(this);
    const std::optional<QString> answer = co_await resume(std::move(call), QStringLiteral("resume_panel"), std::move(app));
    if (!self)
        co_return;
    model_.setResuming(false);
    // On success the answer is empty, which also clears the error on the panel.
    model_.setResumeError(answer);
}

void MenuBarController::dismissNotice()
{
    // During a call the panel and its history belong to that call, so the request is ignored.
    if (!idle())
        return;
    model_.setNotice(std::nullopt);
    model_.setHistory({});
    panel_.panel().hide();
    refresh();
}

void MenuBarController::closeSavedNotice(double seconds)
{
    // At most one close is pending: arming again replaces the earlier timer and keeps the new
    // handle, so that refresh() and the destructor can cancel it.
    if (savedNoticeClose_)
        Scheduler::shared().cancel(savedNoticeClose_);
    savedNoticeClose_ = Scheduler::shared().after(seconds, [self = QPointer(this)] {
        if (self)
            self->savedNoticeDue();
    });
}

void MenuBarController::savedNoticeDue()
{
    // The timer has fired, so its handle is dropped first; the refresh() inside dismissNotice()
    // would otherwise try to cancel it.
    savedNoticeClose_ = 0;
    if (!model_.notice() || model_.notice()->kind() != Notice::Kind::callSaved)
        return;
    // Closing now would throw away what the user is reading or typing on the card.
    const bool inUse = model_.isHovering() || model_.feedbackTyping() || model_.editing().has_value()
                       || (model_.feedback() && model_.feedback()->phase == CoachFeedback::Phase::details);
    // Tries again after the shorter or longer rearm interval for as long as the card is in use;
    // each attempt repeats the tests above.
    if (inUse)
        closeSavedNotice(kSavedNoticeRearm);
    else
        dismissNotice();
}

// ---- signing in and out ----

void MenuBarController::signInOrCancel()
{
    // The same menu row serves both purposes: during a sign-in a click cancels the waiting
    // redirect, if there is one, and starts nothing new.
    if (auth_.state() == AuthSession::State::signingIn) {
        if (auto redirect = auth_.redirect())
            redirect->cancel();
        return;
    }
    startSignIn();
}

void MenuBarController::startSignIn()
{
    // Also reached from the panel, so the state is tested here and a sign-in under way is not
    // begun twice.
    if (auth_.state() != AuthSession::State::signedOut)
        return;
    launch(signInTask(), QStringLiteral("sign-in from the menu"));
}

QCoro::Task<> MenuBarController::signInTask()
{
    const QPointer<MenuBarController> self(this);
    std::optional<QString> failure;
    try {
        co_await auth_.signIn();
    } catch (const AuthError& error) {
        // A cancelled sign-in was the user's own choice and brings up no alert; failure stays
        // empty.
        if (error.kind() != AuthError::Kind::cancelled)
            failure = error.text();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // self is tested before showAlert, which is a member and must not be read once the controller
    // is gone.
    if (failure && self && self->showAlert)
        self->showAlert(QStringLiteral("Couldn’t sign in to Veltrana"), *failure);
}

void MenuBarController::signOut()
{
    // Signing out waits until no call is coached, since a pilot call depends on the backend
    // sign-in.
    if (!idle())
        return;
    launch(auth_.signOut(), QStringLiteral("sign-out from the menu"));
}

void MenuBarController::openDownloadPage()
{
    // With an updater attached the request goes to it; the download page in the browser is the
    // fallback.
    if (onCheckForUpdates)
        onCheckForUpdates();
    else
        UrlOpener::shared().open(AppSettings::downloadPageURL());
}

} // namespace lumaret
