#pragma once

#include "foundation/AppSettings.h"

// The program's hub: it owns every long-lived controller, builds and wires them at launch in a
// fixed order, reads the launch switches, chooses the first window, offers starting calls, keeps
// the live call up to date, and handles reopening, links, becoming active and quitting. Main
// thread only.

#include "platform/Scheduler.h"
#include "platform/WindowSystem.h"
#include "shell/AppUpdates.h"
#include "shell/LaunchHooks.h"
#include "shell/LaunchSwitches.h"
#include "shell/QuickStartRoute.h"
#include "shell/ShellHooks.h"
#include "shell/UpdateRestart.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class CallDetector;
class CallOffers;
class CallPromptController;
class CoachController;
class DemoMode;
class IndicatorModel;
class IndicatorPanelController;
class MenuBarController;
class QuitFlow;
class StatusItem;
class Updater;
class UpdaterDelegate;
class UpdateTiming;
class WakeNotices;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr double kLiveInterval = 30;
    static constexpr double kQuickStartDelay = 0.5;
    static constexpr double kWindowImagesDelay = 1.5;
    static constexpr double kFocusBackWithin = 10;
    static constexpr double kTourWidth = 1100;
    static constexpr double kTourHeight = 720;
    static inline const QString& kOnboardingDoneKey = AppSettings::kOnboardingDoneKey;
    static inline const QString kWalkedLine = QStringLiteral("walked through onboarding");
    // The alert when no settings program could show a pane.
    static inline const QString kNoSettingsTitle = QStringLiteral("Couldn’t open the settings");
    static QString noSettingsText(const QString& byHand);

    struct Options {
        // Subsystems above the shell, or their stand-ins.
        LaunchHooks hooks;
        // What the status-bar menu reaches besides them (local development, the calendar).
        ShellHooks shell;
        // The quick-start panel's owner and the tray item (the tray's own by default).
        QuickStartRoute::Factory quickStart;
        StatusItem* statusItem = nullptr;
        // Makes the updater, on first use.
        std::function<std::unique_ptr<Updater>(UpdaterDelegate&)> makeUpdater;
        // Wakes from sleep for the update timing; none by default.
        WakeNotices* wakes = nullptr;
        // Where the update timing's situation comes from; the coaching, start, onboarding and
        // panel sources are filled by the launch.
        UpdateRestart::SituationSources situation;
        // The program's own file and whether a path lies on a read-only mount.
        QString programPath;
        std::function<std::optional<bool>(const QString&)> readOnly = [](const QString&) { return std::nullopt; };
        // The indicator gallery.
        std::function<void(const QString& path)> writeIndicatorSnapshot;
        // Ends the event loop; prints a line on standard output.
        std::function<void()> terminate = [] { };
        std::function<void(const QString&)> print = [](const QString&) { };
        // The app in front (as the audio inventory names apps) and its window.
        std::function<std::optional<QString>()> frontApp;
    };

    AppDelegate(LaunchSwitches switches, Options options);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Launching has finished: builds, wires and opens in order.
    void launch();
    // The application became active.
    void becameActive();
    // A later launch without links, or the tray item's activation.
    void reopen();
    // The addresses the program was opened with.
    void open(const QStringList& links);
    // The one way to quit.
    void requestQuit();
    // Just before the process ends.
    void willTerminate();

    // The main menu's actions, as application shortcuts.
    void openSettings();
    void openMainWindow();
    void startCoaching();
    void checkForUpdates();
    // "About Veltrana Norvane".
    void showAbout();
    // The title and enabled state of "Check for Updates…".
    AppUpdates::MenuItem updateMenuItem();

    // ---- for tests and the wiring ----
    const LaunchSwitches& switches() const { return switches_; }
    LaunchHooks& hooks() { return options_.hooks; }
    IndicatorModel* model() const { return model_.get(); }
    CoachController* controller() const { return controller_.get(); }
    IndicatorPanelController* panel() const { return panel_.get(); }
    MenuBarController* menuBar() const { return menuBar_.get(); }
    DemoMode* demo() const { return demo_.get(); }
    CallPromptController& callPrompt() const { return *callPrompt_; }
    CallDetector& callDetector() const { return *callDetector_; }
    UpdateTiming& updateTiming() const { return *updateTiming_; }
    AppUpdates& updates() const { return *updates_; }
    CallOffers& offers() const { return *offers_; }
    QuitFlow& quitFlow() const { return *quit_; }
    bool updaterMade() const { return bool(updater_); }
    Updater& updater();
    bool liveTimerRunning() const { return liveTimer_ != 0; }
    const std::optional<QString>& focusAfterRestart() const { return focusAfterRestart_; }

private:
    void installMainMenu();
    void wireMainWindow();
    void chooseFirstWindow(bool keepClosed);
    void afterOnboarding();
    bool coaching() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    LaunchSwitches switches_;
    Options options_;

    std::unique_ptr<IndicatorModel> model_;
    std::unique_ptr<CoachController> controller_;
    std::unique_ptr<IndicatorPanelController> panel_;
    std::unique_ptr<MenuBarController> menuBar_;
    std::unique_ptr<DemoMode> demo_;
    std::unique_ptr<CallPromptController> callPrompt_;
    std::unique_ptr<CallDetector> callDetector_;
    std::unique_ptr<UpdateTiming> updateTiming_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<AppUpdates> updates_;
    std::unique_ptr<CallOffers> offers_;
    std::unique_ptr<QuitFlow> quit_;

    TimerId liveTimer_ = 0;
    TimerId focusExpiry_ = 0;
    std::optional<QString> focusAfterRestart_;
    std::optional<WindowId> focusWindow_;
    bool shortcutsInstalled_ = false;
};

} // namespace lumaret
