#pragma once

// What the status-bar menu and the call router reach above the shell (the main window, the
// onboarding window, the calendar, the meeting ledger) and the local-development pieces built
// elsewhere. The launch fills them; until then each does nothing and reads as empty.

#include "calendar/CustomerCall.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumaret {

struct ShellHooks {
    // ---- main window ----
    // Shows the main window on a page ("home", "settings").
    std::function<void(const QString& page, bool activating)> showMainWindow = [](const QString&, bool) { };
    // The main-window model's record of the backend call being coached, the one that just ended
    // and the coached meeting's key.
    std::function<std::optional<QString>()> coachedCall = [] { return std::optional<QString>(); };
    std::function<void(const std::optional<QString>&)> setCoachedCall = [](const std::optional<QString>&) { };
    std::function<void(const std::optional<QString>&)> setEndedCall = [](const std::optional<QString>&) { };
    std::function<std::optional<QString>()> coachedKey = [] { return std::optional<QString>(); };
    std::function<void(const std::optional<QString>&)> setCoachedKey = [](const std::optional<QString>&) { };

    // ---- onboarding ----
    // Closes the onboarding window when there is one.
    std::function<void()> closeOnboarding = [] { };

    // ---- calendar ----
    std::function<std::optional<CustomerCall>()> meetingNow = [] { return std::optional<CustomerCall>(); };
    // A calendar on this computer is granted or a Google account is connected.
    std::function<bool()> calendarConnected = [] { return false; };

    // ---- meeting ledger ----
    // The meeting with this key is being coached in the backend call `callId`.
    std::function<void(const QString& key, const QString& callId)> coached = [](const QString&, const QString&) { };

    // ---- local development ----
    // Stand-ins for the menu's own local-development pieces; left empty, the menu controller
    // runs its own (the start window it owns, the health check).
    // The older start window: shows it for a meeting (or none).
    std::function<void(const std::optional<CustomerCall>&)> showStartWindow;
    // Asks the local coach server for its health while the menu opens; answers through
    // MenuBarController::setIdleServerOnline.
    std::function<void()> checkServerHealth;

    // ---- the program ----
    std::function<void()> quit = [] { };
};

} // namespace lumaret
