#pragma once

// What the status-bar menu shows, worked out from plain inputs so that every rule can be checked
// without a menu, a tray or a coaching session.

#include "calendar/CustomerCall.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace lumaret {

struct MenuInputs {
    enum class Auth { signedOut, signingIn, signedIn };

    bool busy = false;       // the coaching controller is not idle
    bool active = false;     // its phase is active (not stopping)
    bool paused = false;     // the indicator model is paused
    bool localDevelopment = false;
    Auth auth = Auth::signedOut;
    std::optional<QString> accountLabel;
    bool demoRunning = false;
    std::optional<bool> idleServerOnline;
    QString controllerStatus; // the coaching controller's status line
    std::optional<CustomerCall> meetingNow; // asked only while neither busy nor in local development
    QDateTime now;
    bool panelVisible = false;
    bool updateRequired = false;
    bool calendarConnected = false;
    bool optionHeld = false; // Alt, read as the menu opens
    // The check-for-updates row's title and enabled state, when the update timing gives them.
    std::optional<std::pair<QString, bool>> updateMenuItem;
};

struct MenuRow {
    QString title;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool operator==(const MenuRow&) const = default;
};

struct MenuState {
    bool signedOut = false; // what the indicator model is told
    QString statusLine;
    std::optional<CustomerCall> callNow;
    bool iconLive = false;
    QString iconText; // the icon's accessible description

    MenuRow status;
    MenuRow callNowRow;
    MenuRow start;
    MenuRow pause;
    MenuRow stop;
    MenuRow calendar;
    MenuRow indicator;
    MenuRow update;
    MenuRow server;
    MenuRow localDevelopment;
    MenuRow open;
    std::optional<MenuRow> checkUpdates; // absent: left as it is
    MenuRow accountSeparator;
    MenuRow account;
    MenuRow signIn;
    MenuRow signOut;
    MenuRow quit;
};

MenuState menuState(const MenuInputs& in);

// "Start coaching: " + the meeting's name, + " at HH:mm" (local time) when it starts after `now`.
QString callNowTitle(const CustomerCall& call, const QDateTime& now);

} // namespace lumaret
