// What the status-bar menu shows for each state of coaching, sign-in and local development.
#include "shell/MenuState.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

using Auth = MenuInputs::Auth;

// The date is the same for all times, so at(10, 5) is exactly five minutes after at(10, 0). Local
// time keeps the hour expected in a title the same in whatever zone the test runs.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute), Qt::LocalTime);
}

// Lasts 1800 seconds: a meeting from at(9, 55) ends at 10:25 and is still going on at 10:00, the
// time signedInIdle() uses as now.
CustomerCall meeting(const QString& title, const QDateTime& start, const QString& participant = QStringLiteral("Dana Reyes"))
{
    CustomerCall call;
    call.key = QStringLiteral("evt|1");
    call.title = title;
    call.start = start;
    call.end = start.addSecs(1800);
    call.participant = participant;
    return call;
}

// The starting point of the tables below. Each case changes a fresh copy, so a case lists just
// what differs from it and nothing carries over to the next one.
MenuInputs signedInIdle()
{
    MenuInputs in;
    in.auth = Auth::signedIn;
    in.accountLabel = QStringLiteral("dana@acme.test");
    in.controllerStatus = QStringLiteral("Idle");
    in.now = at(10, 0);
    return in;
}

// The rows whose visibility depends on the mode, as one line: which are shown.
QString shown(const MenuState& s)
{
    QStringList out;
    // The order of this table is the order of the words in the expected strings, so moving an
    // entry breaks the cases even when the menu is unchanged. The pointers lead into s and are
    // used only while it lives.
    const std::pair<const char*, const MenuRow*> rows[] = {
        {"callNow", &s.callNowRow}, {"calendar", &s.calendar}, {"update", &s.update},
        {"server", &s.server}, {"localDev", &s.localDevelopment}, {"accountSep", &s.accountSeparator},
        {"account", &s.account}, {"signIn", &s.signIn}, {"signOut", &s.signOut},
    };
    for (const auto& [name, row] : rows)
        if (row->visible)
            out << QString::fromLatin1(name);
    return out.join(QLatin1Char(' '));
}

TEST(MenuState, RowsShownPerModeAndSignIn)
{
    struct Case {
        const char* name;
        std::function<void(MenuInputs&)> change;
        const char* shown;
        // Signing in still counts as signed out, while local development does not, even with auth
        // set to signedOut.
        bool signedOut;
    };
    const Case cases[] = {
        {"signed in", [](MenuInputs&) { }, "calendar accountSep account signOut", false},
        {"signed out", [](MenuInputs& in) { in.auth = Auth::signedOut; }, "calendar accountSep signIn", true},
        {"signing in", [](MenuInputs& in) { in.auth = Auth::signingIn; }, "calendar accountSep account signIn", true},
        {"option held", [](MenuInputs& in) { in.optionHeld = true; },
         "calendar server localDev accountSep account signOut", false},
        {"calendar connected, update required", [](MenuInputs& in) {
             // Two independent inputs in one case: the connected calendar takes "calendar" away
             // and the required update adds "update", which leaves the account rows as they were.
             in.calendarConnected = true;
             in.updateRequired = true;
         }, "update accountSep account signOut", false},
        {"meeting now", [](MenuInputs& in) { in.meetingNow = meeting(QStringLiteral("Renewal"), at(10, 5)); },
         "callNow calendar accountSep account signOut", false},
        // Local development hides everything of the account and of the backend, and never
        // counts as signed out.
        {"local development, signed out", [](MenuInputs& in) {
             // Each of the other inputs would change the rows by itself, so the case shows that
             // local development wins over them. The server and localDev rows appear here without
             // the option key.
             in.localDevelopment = true;
             in.auth = Auth::signedOut;
             in.updateRequired = true;
             in.meetingNow = meeting(QStringLiteral("Renewal"), at(10, 5));
         }, "server localDev", false},
        {"busy hides the call now", [](MenuInputs& in) {
             // The meeting is set on purpose: without it callNow would be hidden anyway and the
             // case would prove nothing about busy.
             in.busy = in.active = true;
             in.meetingNow = meeting(QStringLiteral("Renewal"), at(10, 5));
         }, "calendar accountSep account signOut", false},
    };
    for (const Case& c : cases) {
        MenuInputs in = signedInIdle();
        c.change(in);
        const MenuState s = menuState(in);
        EXPECT_EQ(shown(s), QString::fromLatin1(c.shown)) << c.name;
        EXPECT_EQ(s.signedOut, c.signedOut) << c.name;
    }
}

TEST(MenuState, Texts)
{
    MenuInputs in = signedInIdle();
    MenuState s = menuState(in);
    EXPECT_EQ(s.account.title, QStringLiteral("dana@acme.test"));
    EXPECT_EQ(s.signIn.title, QStringLiteral("Sign in to Veltrana…"));
    EXPECT_EQ(s.server.title, QStringLiteral("Veltrana URLs…"));
    EXPECT_FALSE(s.localDevelopment.checked);
    EXPECT_EQ(s.pause.title, QStringLiteral("Pause"));

    // With no label to show, the account row falls back to a general text instead of an empty
    // title.
    in.accountLabel.reset();
    EXPECT_EQ(menuState(in).account.title, QStringLiteral("Signed in to Veltrana"));

    in.auth = Auth::signingIn;
    // The label is put back so that the next check shows the signing-in text winning over a known
    // account.
    in.accountLabel = QStringLiteral("dana@acme.test");
    s = menuState(in);
    EXPECT_EQ(s.account.title, QStringLiteral("Finish signing in in your browser…"));
    EXPECT_EQ(s.signIn.title, QStringLiteral("Cancel sign-in"));

    in = signedInIdle();
    in.localDevelopment = true;
    s = menuState(in);
    EXPECT_EQ(s.server.title, QStringLiteral("Server URL…"));
    EXPECT_TRUE(s.localDevelopment.checked);

    in = signedInIdle();
    in.busy = in.active = in.paused = true;
    EXPECT_EQ(menuState(in).pause.title, QStringLiteral("Resume"));
}

TEST(MenuState, CallNowTitle)
{
    // The time is added only for a start later than now: 10:05 gets "at 10:05", while 9:55 and
    // exactly 10:00 get none. Titles are trimmed first, and one of nothing but blanks gives way to
    // the participant.
    const QDateTime now = at(10, 0);
    struct Case {
        CustomerCall call;
        const char* title;
    } cases[] = {
        {meeting(QStringLiteral("  Renewal\t"), at(10, 5)), "Start coaching: Renewal at 10:05"},
        {meeting(QStringLiteral(" \t "), at(10, 5)), "Start coaching: call with Dana Reyes at 10:05"},
        // Already started: no time.
        {meeting(QStringLiteral("Renewal"), at(9, 55)), "Start coaching: Renewal"},
        {meeting(QStringLiteral("Renewal"), now), "Start coaching: Renewal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callNowTitle(c.call, now), QString::fromUtf8(c.title));
}

TEST(MenuState, StatusLineAndIcon)
{
    struct Case {
        const char* name;
        std::function<void(MenuInputs&)> change;
        const char* status;
        // Follows busy unless paused: stopping, which is busy but no longer active, is still live,
        // and stopping while paused is not.
        bool live;
    };
    const Case cases[] = {
        {"idle", [](MenuInputs&) { }, "Idle", false},
        {"demo", [](MenuInputs& in) { in.demoRunning = true; in.busy = true; }, "Demo mode", true},
        {"local server down", [](MenuInputs& in) {
             // The online flag has three states: unset means not known and keeps the controller's
             // status. "Server offline" needs a definite false, local development and no running
             // session, as the neighbouring cases show one by one.
             in.localDevelopment = true;
             in.idleServerOnline = false;
         }, "Server offline", false},
        {"local server unknown", [](MenuInputs& in) { in.localDevelopment = true; }, "Idle", false},
        {"server down but not local", [](MenuInputs& in) { in.idleServerOnline = false; }, "Idle", false},
        {"local server down while busy", [](MenuInputs& in) {
             in.localDevelopment = true;
             in.idleServerOnline = false;
             in.busy = in.active = true;
             in.controllerStatus = QStringLiteral("Listening");
         }, "Listening", true},
        {"paused", [](MenuInputs& in) {
             in.busy = in.active = in.paused = true;
             in.controllerStatus = QStringLiteral("Paused");
         }, "Paused", false},
        {"stopping", [](MenuInputs& in) {
             in.busy = true;
             in.controllerStatus = QStringLiteral("Stopping…");
         }, "Stopping…", true},
        {"stopping while paused", [](MenuInputs& in) { in.busy = in.paused = true; }, "Idle", false},
    };
    for (const Case& c : cases) {
        MenuInputs in = signedInIdle();
        c.change(in);
        const MenuState s = menuState(in);
        // Read as UTF-8 because of the ellipsis in "Stopping…", which fromLatin1 would turn into
        // three characters.
        EXPECT_EQ(s.statusLine, QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(s.status.title, s.statusLine) << c.name;
        EXPECT_FALSE(s.status.enabled) << c.name;
        EXPECT_EQ(s.iconLive, c.live) << c.name;
        EXPECT_EQ(s.iconText, QStringLiteral("Veltrana Norvane: ") + QString::fromUtf8(c.status)) << c.name;
    }
}

TEST(MenuState, EnabledRowsFollowThePhase)
{
    struct Case {
        const char* name;
        bool busy, active;
        // Two flags cover five rows: start, sign-out and local development are enabled only when
        // not busy, pause and stop only when active. While stopping, busy without active, all five
        // are disabled.
        bool startEnabled, pauseEnabled;
    } cases[] = {
        {"idle", false, false, true, false},
        {"active", true, true, false, true},
        {"stopping", true, false, false, false},
    };
    for (const Case& c : cases) {
        MenuInputs in = signedInIdle();
        in.busy = c.busy;
        in.active = c.active;
        const MenuState s = menuState(in);
        EXPECT_EQ(s.start.enabled, c.startEnabled) << c.name;
        EXPECT_EQ(s.signOut.enabled, c.startEnabled) << c.name;
        EXPECT_EQ(s.localDevelopment.enabled, c.startEnabled) << c.name;
        EXPECT_EQ(s.pause.enabled, c.pauseEnabled) << c.name;
        EXPECT_EQ(s.stop.enabled, c.pauseEnabled) << c.name;
    }

    MenuInputs in = signedInIdle();
    in.panelVisible = true;
    EXPECT_TRUE(menuState(in).indicator.checked);
    EXPECT_FALSE(menuState(in).checkUpdates) << "left alone until the update timing says";
    // The pair carries the title and whether the row is enabled, and both must arrive unchanged in
    // checkUpdates.
    in.updateMenuItem = std::pair(QStringLiteral("Restart to Update"), false);
    // An assertion that ends the test, since the lines after it dereference the optional.
    ASSERT_TRUE(menuState(in).checkUpdates);
    EXPECT_EQ(menuState(in).checkUpdates->title, QStringLiteral("Restart to Update"));
    EXPECT_FALSE(menuState(in).checkUpdates->enabled);
}

} // namespace
