#pragma once

// The status-bar menu and the one router through which every coached call is started, resumed
// and stopped. It owns the tray item's menu (19 rows of actions), brings every row, the icon and
// the main window's coached call up to date on each refresh, gates and routes starts to the
// quick-start panel (or, in local development, the start window), takes the prepared session
// back from either and hands it to the coaching controller. Main thread only.

#include "audio/AudioProcesses.h"
#include "calendar/CustomerCall.h"
#include "foundation/LiveMessages.h"
#include "platform/Scheduler.h"
#include "session/ResumableCall.h"
#include "session/SessionTarget.h"
#include "shell/MenuState.h"
#include "shell/QuickStartRoute.h"
#include "shell/ShellHooks.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace lumaret {

class Analytics;
class AuthSession;
class CoachController;
class DemoMode;
class IndicatorModel;
class IndicatorPanelController;
class StartSessionWindowController;
class StatusItem;

class MenuBarController final : public QObject {
    Q_OBJECT
public:
    struct Options {
        DemoMode* demo = nullptr;          // present only in demo mode
        AuthSession* auth = nullptr;       // AuthSession::shared()
        Analytics* analytics = nullptr;    // Analytics::shared()
        StatusItem* statusItem = nullptr;  // else a tray icon of its own
        QuickStartRoute::Factory quickStart; // the quick-start panel by default
        // The keyboard modifiers held right now; Alt reveals the address rows.
        std::function<Qt::KeyboardModifiers()> modifiers;
        ShellHooks hooks;
    };

    // The menu's rows, top to bottom.
    struct Items {
        QAction* statusLine = nullptr;
        QAction* callNow = nullptr;
        QAction* start = nullptr;
        QAction* pause = nullptr;
        QAction* stop = nullptr;
        QAction* separator1 = nullptr;
        QAction* calendar = nullptr;
        QAction* indicator = nullptr;
        QAction* update = nullptr;
        QAction* server = nullptr;
        QAction* localDevelopment = nullptr;
        QAction* open = nullptr;
        QAction* checkUpdates = nullptr;
        QAction* accountSeparator = nullptr;
        QAction* account = nullptr;
        QAction* signIn = nullptr;
        QAction* signOut = nullptr;
        QAction* separator2 = nullptr;
        QAction* quit = nullptr;
    };

    static constexpr double kSavedNoticeDelay = 30;
    static constexpr double kSavedNoticeRearm = 10;

    MenuBarController(CoachController& controller, IndicatorPanelController& panel);
    MenuBarController(CoachController& controller, IndicatorPanelController& panel, Options options);
    ~MenuBarController() override;

    // The tray's icon, white (the desktop's panels are dark), at 18 and 36 pixels.
    static QIcon trayIcon(bool live);

    // ---- the menu ----
    void refresh();
    // Just before the menu opens.
    void menuNeedsUpdate();
    QMenu& menu() const { return *menu_; }
    const Items& items() const { return items_; }
    const std::optional<CustomerCall>& callNow() const { return callNow_; }
    StatusItem& statusItem() const { return *statusItem_; }
    // The last health check of the local coach server; nullopt: none since the last reset.
    std::optional<bool> idleServerOnline() const { return idleServerOnline_; }
    void setIdleServerOnline(std::optional<bool> online);

    // Set by the launch: check for updates now; the check-for-updates row's title and enabled
    // state (nullopt leaves it); a coached call has ended; the tray item was activated.
    std::function<void()> onCheckForUpdates;
    std::function<std::optional<std::pair<QString, bool>>()> updateMenuItem;
    std::function<void()> onCoachingEnded;
    std::function<void()> onActivated;
    // Shows a failure to the user: a message and its details. The alert window by default.
    std::function<void(const QString& message, const QString& informative)> showAlert;

    ShellHooks hooks;

    // ---- the router ----
    bool startBlocked();
    // `byPointer`: asked with a click on the call prompt, not from the keys (see QuickStartRoute).
    void start(const CustomerCall& call, const QString& via, bool byPointer = false);
    void prepare(const CustomerCall& call);
    void startCoaching();
    void coachCallNow();
    void switchTo(const CustomerCall& call);
    bool startIsOpen();
    QuickStartRoute& quickStart();
    // The start window of local development, made on first use.
    StartSessionWindowController& startWindow();
    // Where the status-bar item is, for the start windows that open under it.
    std::function<std::optional<QRect>()> trayAnchor();
    bool resuming() const { return resuming_; }
    const QString& startVia() const { return startVia_; }

    // The hand-over of both start surfaces. `sentMeetingKey`: the meeting key a new backend call
    // was created with; the ledger records it once the call is accepted.
    void sessionCreated(const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                        std::optional<qint64> resumedPart = std::nullopt,
                        const std::optional<QString>& sentMeetingKey = std::nullopt);
    // Reopens a finished backend call and coaches it again. nullopt when it is coached again;
    // otherwise the text to show.
    QCoro::Task<std::optional<QString>> resume(ResumableCall call, QString via, std::optional<QString> app);
    void resumeFromPanel();
    void dismissNotice();
    void closeSavedNotice(double seconds);
    bool savedNoticeClosePending() const { return savedNoticeClose_ != 0; }
    void startSignIn();
    void signInOrCancel();
    void signOut();
    void openDownloadPage();

    // ---- local development and the server addresses ----
    // An address typed into the two-address dialog: trimmed; http only for a loopback host
    // (tokens go there), https for any host; nullopt when not usable.
    static std::optional<QUrl> webURL(const QString& text);
    void toggleLocalDevelopment();
    void editServerURL();
    void editPilotURLs();
    void checkServerHealth();

    // An alert with text fields: the button pressed (-1 for none) and the fields' texts. The
    // alert window by default; tests answer instead.
    struct Dialog {
        QString message;
        QString informative;
        QStringList buttons;
        std::vector<std::pair<QString, QString>> fields; // label, text
    };
    std::function<std::pair<int, QStringList>(const Dialog&)> runDialog;
    std::function<void()> beep;

    // The plain menu actions.
    void togglePause();
    void stopCoaching();
    void toggleIndicator();

private:
    QAction* addItem(const QString& title, const QKeySequence& key, void (MenuBarController::*action)());
    MenuInputs inputs();
    void apply(const MenuState& state);
    void savedNoticeDue();
    // The accepted hand-over: report, start the session, show the panel.
    void startSession(const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                      std::optional<qint64> resumedPart);
    bool idle() const;
    bool localDevelopment() const;
    Analytics& analytics() const;
    void launch(QCoro::Task<> task, const QString& what);
    QCoro::Task<> signInTask();
    QCoro::Task<> resumeFromPanelTask(ResumableCall call, std::optional<QString> app);

    CoachController& controller_;
    IndicatorPanelController& panel_;
    IndicatorModel& model_;
    DemoMode* demo_;
    AuthSession& auth_;
    Analytics* analytics_;
    std::unique_ptr<StatusItem> ownStatusItem_;
    StatusItem* statusItem_;
    QuickStartRoute::Factory quickStartFactory_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
    std::unique_ptr<QMenu> menu_;
    Items items_;
    std::unique_ptr<QuickStartRoute> quickStart_;
    std::unique_ptr<StartSessionWindowController> startWindow_;
    std::optional<CustomerCall> callNow_;
    QString startVia_ = QStringLiteral("start_panel");
    bool resuming_ = false;
    std::optional<bool> idleServerOnline_;
    bool wasActive_ = false;
    TimerId savedNoticeClose_ = 0;
    std::optional<bool> iconLive_;
    QString iconText_;
};

} // namespace lumaret
