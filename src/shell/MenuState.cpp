/*
 * Turns one snapshot of inputs into the title, visibility, enabled state and check mark of the
 * status-bar menu's rows. menuState settles the status line first, because the status row and the
 * icon's text both repeat it, and it calls callNowTitle only when a meeting has been let through.
 * The rows are aggregates filled by position: title, visible, enabled, checked.
 */
#include "shell/MenuState.h"

namespace lumaret {

namespace {

// Spaces and tabs only: a title of line breaks is not a blank one.
QString trimmedBlanks(const QString& text)
{
    // The two indexes close in from both ends, and the check against each other keeps an all-blank
    // text in range: for three spaces both stop at 3, and mid(3, 0) is empty.
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QString callNowTitle(const CustomerCall& call, const QDateTime& now)
{
    QString name = trimmedBlanks(call.title);
    if (name.isEmpty())
        name = QStringLiteral("call with ") + call.label();
    // Strictly later than `now`: a call starting this very moment gets no time. With a start at
    // 14:30 local time and `now` at 14:25, the name gains " at 14:30".
    if (call.start.isValid() && call.start > now)
        name += QStringLiteral(" at ") + call.start.toLocalTime().toString(QStringLiteral("HH:mm"));
    return QStringLiteral("Start coaching: ") + name;
}

MenuState menuState(const MenuInputs& in)
{
    using Auth = MenuInputs::Auth;
    MenuState s;
    const bool localDev = in.localDevelopment;
    s.signedOut = !localDev && in.auth != Auth::signedIn;

    // The first match wins. An unset idleServerOnline does not equal false, so an unknown server
    // state falls through to the controller's own line instead of reading as offline.
    if (in.demoRunning)
        s.statusLine = QStringLiteral("Demo mode");
    else if (!in.busy && localDev && in.idleServerOnline == false)
        s.statusLine = QStringLiteral("Server offline");
    else
        s.statusLine = in.controllerStatus;
    s.status = {s.statusLine, true, false, false};

    s.accountSeparator = {QString(), !localDev, true, false};
    QString account;
    if (in.auth == Auth::signingIn)
        account = QStringLiteral("Finish signing in in your browser…");
    else
        account = in.accountLabel.value_or(QStringLiteral("Signed in to Veltrana"));
    // While signing in, this row and signIn are both visible: this one holds the browser hint, the
    // other turns into the cancel command.
    s.account = {account, !(localDev || in.auth == Auth::signedOut), false, false};
    s.signIn = {in.auth == Auth::signingIn ? QStringLiteral("Cancel sign-in") : QStringLiteral("Sign in to Veltrana…"),
                !(localDev || in.auth == Auth::signedIn), true, false};
    s.signOut = {QStringLiteral("Sign out"), !(localDev || in.auth != Auth::signedIn), !in.busy, false};
    s.start = {QStringLiteral("Coach a call…"), true, !in.busy, false};

    // Left empty while busy or in local development, whatever meetingNow holds; the row below is
    // then hidden and its title stays empty.
    if (!in.busy && !localDev)
        s.callNow = in.meetingNow;
    s.callNowRow = {s.callNow ? callNowTitle(*s.callNow, in.now) : QString(), s.callNow.has_value(), true, false};

    s.pause = {in.paused ? QStringLiteral("Resume") : QStringLiteral("Pause"), true, in.active, false};
    s.stop = {QStringLiteral("Stop"), true, in.active, false};
    s.indicator = {QStringLiteral("Show indicator"), true, true, in.panelVisible};
    s.update = {QStringLiteral("Update Norvane…"), !(localDev || !in.updateRequired), true, false};
    if (in.updateMenuItem)
        s.checkUpdates = MenuRow{in.updateMenuItem->first, true, in.updateMenuItem->second, false};

    // Local development shows both rows without the key held, so the switch that leaves the mode
    // stays within reach.
    const bool revealed = localDev || in.optionHeld;
    s.server = {localDev ? QStringLiteral("Server URL…") : QStringLiteral("Veltrana URLs…"), revealed, true, false};
    s.localDevelopment = {QStringLiteral("Local development"), revealed, !in.busy, localDev};
    s.calendar = {QStringLiteral("Connect calendar…"), !(localDev || in.calendarConnected), true, false};
    s.open = {QStringLiteral("Calls & settings"), true, true, false};
    s.quit = {QStringLiteral("Quit Veltrana Norvane"), true, true, false};

    s.iconLive = in.busy && !in.paused;
    s.iconText = QStringLiteral("Veltrana Norvane: ") + s.statusLine;
    return s;
}

} // namespace lumaret
