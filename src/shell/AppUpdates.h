#pragma once

#include "platform/Scheduler.h"
#include "shell/UpdateRestart.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaret {

class Updater;
class UpdateTiming;

// The application's update operations: the update menu item's title, the user's "Check for
// Updates…", catching up after a coached call, and the warning for a copy that cannot update
// itself. Main thread only.
class AppUpdates final {
public:
    struct MenuItem {
        QString title;
        bool enabled = false;
        bool operator==(const MenuItem&) const = default;
    };
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
        bool operator==(const Alert&) const = default;
    };

    static constexpr double kCatchUpRetry = 5;

    // `updater` answers the program's updater, created on first use.
    AppUpdates(UpdateTiming& timing, std::function<Updater&()> updater);
    ~AppUpdates();
    AppUpdates(const AppUpdates&) = delete;
    AppUpdates& operator=(const AppUpdates&) = delete;

    // Filled at launch: whether a call is coached (the coaching controller's phase is not idle),
    // whether a start surface is open (quick-start panel or start window), whether the quick-start
    // panel is starting a call, whether a finished call is being resumed.
    std::function<bool()> isCoaching = [] { return false; };
    std::function<bool()> startIsOpen = [] { return false; };
    std::function<bool()> isStarting = [] { return false; };
    std::function<bool()> resuming = [] { return false; };
    // The version the coach service asked for when it refused this one (empty when it named
    // none); none while it has not refused.
    std::function<std::optional<QString>()> requiredVersion = [] { return std::nullopt; };
    // Brings the application forward; shows a modal alert.
    std::function<void()> activate = [] { };
    std::function<void(const Alert&)> alert = [](const Alert&) { };

    MenuItem updateMenuItem();
    // The menu's "Check for Updates…" and the update items of the status-bar menu and the panel:
    // the waiting update installs, else the updater checks with its own interface, or, when the
    // coach service has refused this version, is told that a newer one is needed.
    void checkForUpdates();
    // After a coached call (and again every 5 s while a start is under way).
    void catchUpAfterCall();
    bool catchUpPending() const { return afterCallAgain_ != 0; }
    // Logs why, then on the next turn of the main loop brings the program forward and explains.
    void warnCannotUpdate(UpdateRestart::CannotUpdate reason);
    // At launch: warns when the updater replaces the program in place and the copy at
    // `programPath` cannot be replaced. Answers the reason warned about.
    std::optional<UpdateRestart::CannotUpdate> checkCopyCanUpdate(
        const QString& programPath, const std::function<std::optional<bool>(const QString&)>& readOnly);

private:
    UpdateTiming& timing_;
    std::function<Updater&()> updater_;
    TimerId afterCallAgain_ = 0;
    QObject context_;
};

} // namespace lumaret
