// The status-bar menu's rows after refreshes, and the call router: the start gate, the start
// surfaces, the hand-over, resume, the saved notice and signing in and out.
#include "shell/MenuFixture.h"

#include "foundation/AppSettings.h"
#include "peers/BackendOAuthRoutes.h"
#include "peers/Await.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

class MenuTest : public MenuFixture { };

// Which rows show, by title (separators as "-").
QStringList visibleRows(const QMenu& menu)
{
    // Qt takes a single "&" in an action's text as the mark of a shortcut letter, so a literal one
    // is stored as "&&". It is folded back here so the expected lists can be written as the user
    // reads them. Hidden rows are skipped, which lets one comparison check titles, order and
    // visibility.
    QStringList out;
    for (QAction* action : menu.actions())
        if (action->isVisible())
            out << (action->isSeparator() ? QStringLiteral("-") : QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
    return out;
}

// ---- the menu

TEST_F(MenuTest, RowsOfASignedOutIdleProgram)
{
    meetingNow = calendarCall();
    meetingNow->start = time->now().addSecs(300);
    menu->refresh();
    // The expected time is formatted from the meeting's own start in local time, so the row's
    // title matches in whatever time zone the test runs.
    const QString at = meetingNow->start.toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(visibleRows(menu->menu()),
              (QStringList{QStringLiteral("Idle"), QStringLiteral("Start coaching: Renewal at ") + at,
                           QStringLiteral("Coach a call…"), QStringLiteral("Pause"), QStringLiteral("Stop"),
                           QStringLiteral("-"), QStringLiteral("Connect calendar…"), QStringLiteral("Show indicator"),
                           QStringLiteral("Calls & settings"), QStringLiteral("Check for Updates…"), QStringLiteral("-"),
                           QStringLiteral("Sign in to Veltrana…"), QStringLiteral("-"),
                           QStringLiteral("Quit Veltrana Norvane")}));
    const auto& items = menu->items();
    EXPECT_FALSE(items.statusLine->isEnabled());
    EXPECT_TRUE(items.start->isEnabled());
    EXPECT_FALSE(items.pause->isEnabled());
    EXPECT_FALSE(items.stop->isEnabled());
    EXPECT_EQ(items.start->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(items.quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // This row is absent from the visible list above, but its action exists all the same and
    // carries its tooltip.
    EXPECT_EQ(items.localDevelopment->toolTip(),
              QStringLiteral("The v1 flow: a local coach server, prepared briefs, no sign-in."));
    EXPECT_TRUE(model.signedOut());

    // The tray item: the menu, the tooltip, the hollow icon and what a screen reader says of it.
    EXPECT_EQ(tray.menu, &menu->menu());
    EXPECT_EQ(tray.toolTip, QStringLiteral("Veltrana Norvane"));
    EXPECT_EQ(tray.description, QStringLiteral("Veltrana Norvane: Idle"));
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(tray.icon.availableSizes(), (QList<QSize>{QSize(18, 18), QSize(36, 36)}));
}

TEST_F(MenuTest, AltRevealsTheAddressRowsOnlyWhileHeldAtOpening)
{
    // The modifier is set before the update, since the rows are decided from what is held at that
    // moment.
    modifiers = Qt::AltModifier;
    menu->menuNeedsUpdate();
    EXPECT_TRUE(menu->items().server->isVisible());
    EXPECT_EQ(menu->items().server->text(), QStringLiteral("Veltrana URLs…"));
    EXPECT_TRUE(menu->items().localDevelopment->isVisible());
    EXPECT_FALSE(menu->items().localDevelopment->isChecked());

    modifiers = Qt::NoModifier;
    // This opening goes through the signal Qt sends when a menu is about to show, not through a
    // direct call, so it also covers the connection between the two. The rows shown by the first
    // opening have to be hidden again.
    emit menu->menu().aboutToShow();
    EXPECT_FALSE(menu->items().server->isVisible());
    EXPECT_FALSE(menu->items().localDevelopment->isVisible());
}

TEST_F(MenuTest, LocalDevelopmentShowsItsRowsAndIsNeverSignedOut)
{
    setLocalDevelopment(true);
    // A calendar call is on offer, yet no row for it is expected below and callNow() is empty:
    // local development leaves the calendar's calls out of the menu.
    meetingNow = calendarCall();
    menu->refresh();
    EXPECT_EQ(visibleRows(menu->menu()),
              (QStringList{QStringLiteral("Idle"), QStringLiteral("Coach a call…"), QStringLiteral("Pause"),
                           QStringLiteral("Stop"), QStringLiteral("-"), QStringLiteral("Show indicator"),
                           QStringLiteral("Server URL…"), QStringLiteral("Local development"),
                           QStringLiteral("Calls & settings"), QStringLiteral("Check for Updates…"),
                           QStringLiteral("-"), QStringLiteral("Quit Veltrana Norvane")}));
    EXPECT_TRUE(menu->items().localDevelopment->isChecked());
    EXPECT_FALSE(model.signedOut());
    EXPECT_FALSE(menu->callNow());

    // The offline text takes the place of "Idle" in the status line. Once a call is coached it has
    // to give way again, which the last check of this test covers.
    menu->setIdleServerOnline(false);
    EXPECT_EQ(menu->items().statusLine->text(), QStringLiteral("Server offline"));

    // Each opening asks the local server for its health, only while idle.
    int checks = 0;
    menu->hooks.checkServerHealth = [&] { ++checks; };
    emit menu->menu().aboutToShow();
    EXPECT_EQ(checks, 1);
    // With a session running, the second opening must leave the counter at 1.
    startLocal();
    emit menu->menu().aboutToShow();
    EXPECT_EQ(checks, 1);
    EXPECT_NE(menu->items().statusLine->text(), QStringLiteral("Server offline"));
}

TEST_F(MenuTest, DemoModeKeepsThePanelAndEndsWithARealStart)
{
    DemoMode demoMode(model);
    // The demo is handed over before makeMenu() so that the menu built there knows of it.
    demo = &demoMode;
    makeMenu();
    setLocalDevelopment(true);
    demoMode.start();
    startLocal();
    panel->show();
    // The local session ends here while the demo is still running. That is why the panel stays and
    // the status line reads "Demo mode" instead of "Idle".
    controller->stop();
    EXPECT_TRUE(panelVisible()) << "the demo goes on in the panel";
    EXPECT_EQ(menu->items().statusLine->text(), QStringLiteral("Demo mode"));

    // A real session arrives by the same hand-over the start surfaces use, and it is this that
    // ends the demo; nothing in the test stops it directly.
    menu->sessionCreated(SessionTarget::pilot(pilotCall()), zoomApp(), CoachMode::full, false);
    track();
    EXPECT_FALSE(demoMode.isRunning());
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_NE(menu->items().statusLine->text(), QStringLiteral("Demo mode"));
    // demoMode is a local and is destroyed at the end of this body, before the fixture's members.
    // The menu that was built with it has to go first.
    menu.reset();
}

TEST_F(MenuTest, RowsWhileCoachedPausedAndStopping)
{
    startPilot();
    // The rest of the test relies on an open link, so a failure here ends it at once.
    ASSERT_TRUE(openLink());
    const auto& items = menu->items();
    EXPECT_FALSE(items.start->isEnabled());
    EXPECT_FALSE(items.localDevelopment->isEnabled());
    EXPECT_TRUE(items.pause->isEnabled());
    EXPECT_TRUE(items.stop->isEnabled());
    EXPECT_EQ(tray.description, QStringLiteral("Veltrana Norvane: ") + controller->statusLine());
    EXPECT_EQ(coachedCall, QStringLiteral("call-1"));
    EXPECT_EQ(coachedKey, QStringLiteral("meeting-key-1"));

    model.setPaused(true);
    menu->refresh();
    EXPECT_EQ(items.pause->text(), QStringLiteral("Resume"));
    // The paused icon is kept as an image to compare with the live one below. The test asks only
    // that the two differ, not what either looks like.
    const QImage paused = tray.icon.pixmap(36, 36).toImage();

    model.setPaused(false);
    menu->refresh();
    EXPECT_NE(tray.icon.pixmap(36, 36).toImage(), paused) << "live: a filled disc";

    // Stopping a backend call is not immediate. The phase stays at stopping until the clock is
    // moved on below, and in between neither Pause nor Stop can be chosen.
    menu->stopCoaching();
    EXPECT_EQ(controller->phase(), Phase::stopping);
    EXPECT_FALSE(items.pause->isEnabled());
    EXPECT_FALSE(items.stop->isEnabled());
    EXPECT_EQ(items.statusLine->text(), QStringLiteral("Stopping…"));

    // The call ends: the main window learns the ended call before the coached one is cleared.
    hookCalls.clear();
    // Moving the clock by the whole stop timeout brings the call to its end without waiting in
    // real time.
    advance(CoachController::kBackendStopTimeout);
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(hookCalls, (QStringList{QStringLiteral("endedCall call-1"), QStringLiteral("coachedCall nil"),
                                      QStringLiteral("coachedKey nil")}));
}

TEST_F(MenuTest, TheEndOfACallHidesThePanelOnlyWithNothingToShow)
{
    // Being signed out would keep the panel open by itself, as the last part of this test shows.
    // Ruling that out first leaves the notice as the reason for the panel to stay.
    setLocalDevelopment(true); // never signed out
    int ended = 0;
    menu->onCoachingEnded = [&] { ++ended; };

    // A notice keeps the panel: a backend call ends with its notes on the way.
    startPilot();
    ASSERT_TRUE(openLink());
    panel->show();
    controller->stop();
    advance(CoachController::kBackendStopTimeout);
    EXPECT_EQ(controller->phase(), Phase::idle);
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(ended, 1);
    // Another refresh while idle must not report the same end again: the callback belongs to the
    // change from coached to idle, not to being idle.
    menu->refresh();
    EXPECT_EQ(ended, 1) << "once per call";

    // Nothing to show: the panel goes.
    model.setNotice(std::nullopt);
    // A local session reaches idle on stop() without the clock being moved, and it leaves no
    // notice behind, so nothing holds the panel open.
    startLocal();
    panel->show();
    controller->stop();
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(ended, 2);

    // Signed out, the panel offers signing in and stays.
    setLocalDevelopment(false);
    // The same steps as the run before, with only local development turned off. The panel stays
    // this time, while the end is still counted.
    startLocal();
    panel->show();
    controller->stop();
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(ended, 3);
}

TEST_F(MenuTest, ToggleIndicatorFollowsThePanel)
{
    menu->toggleIndicator();
    EXPECT_TRUE(panelVisible());
    // The row's check mark has to agree with the panel after each toggle, both on and off.
    EXPECT_TRUE(menu->items().indicator->isChecked());
    menu->toggleIndicator();
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(menu->items().indicator->isChecked());
}

// ---- the start gate and the start surfaces

TEST_F(MenuTest, StartsGoToTheQuickStartPanelOrTheStartWindow)
{
    // start() notes where the start came from, prepare() leaves that note alone, and
    // startCoaching() sets it back to "start_panel". The three calls are made in this order so
    // that each effect shows against the one before.
    menu->start(calendarCall(), QStringLiteral("offer_calendar"));
    EXPECT_EQ(menu->startVia(), QStringLiteral("offer_calendar"));
    menu->prepare(calendarCall(QStringLiteral("evt|2")));
    EXPECT_EQ(menu->startVia(), QStringLiteral("offer_calendar")) << "prepare leaves it";
    menu->startCoaching();
    EXPECT_EQ(menu->startVia(), QStringLiteral("start_panel"));
    // A start for a known meeting opens the panel quietly, while prepare() and a start without a
    // meeting activate it.
    EXPECT_EQ(quick->calls, (QStringList{QStringLiteral("quiet evt|1"), QStringLiteral("show evt|2 activate"),
                                         QStringLiteral("show none activate")}));
    EXPECT_EQ(hookCalls.count(QStringLiteral("close onboarding")), 3);

    hookCalls.clear();
    // The same three calls now have to reach the start window instead. The quick-start panel's
    // list stays at the three entries from before, which shows that none of them went to both.
    setLocalDevelopment(true);
    menu->start(calendarCall(), QStringLiteral("meeting_page"));
    menu->prepare(calendarCall(QStringLiteral("evt|2")));
    menu->startCoaching();
    EXPECT_EQ(hookCalls, (QStringList{QStringLiteral("close onboarding"), QStringLiteral("start window evt|1"),
                                      QStringLiteral("close onboarding"), QStringLiteral("start window evt|2"),
                                      QStringLiteral("close onboarding"), QStringLiteral("start window none")}));
    EXPECT_EQ(quick->calls.size(), 3);

    // The panel hangs under the tray item when the desktop says where it is.
    tray.rect = QRect(1800, 0, 24, 24);
    // The anchor is asked for after the rectangle has been set, so it reflects where the tray item
    // is now and not where it was when the menu was made.
    EXPECT_EQ(quick->anchor(), QRect(1800, 0, 24, 24));
}

TEST_F(MenuTest, TheCallNowRowReportsHowTheCallWasFound)
{
    // What tells the two sources apart is the participant. The second row has an app as well and
    // still counts as a calendar call; only the row with an empty participant is reported as
    // detected.
    struct Case {
        const char* name;
        QString participant;
        std::optional<QString> app;
        const char* via;
    } cases[] = {
        {"calendar", QStringLiteral("Dana"), std::nullopt, "offer_calendar"},
        {"calendar with an app", QStringLiteral("Dana"), QStringLiteral("us.zoom.xos"), "offer_calendar"},
        {"noticed", QString(), QStringLiteral("us.zoom.xos"), "offer_detected"},
    };
    menu->coachCallNow();
    EXPECT_TRUE(quick->calls.isEmpty()) << "nothing without a call now";
    for (const Case& c : cases) {
        meetingNow = calendarCall();
        meetingNow->participant = c.participant;
        meetingNow->app = c.app;
        // Each row replaces meetingNow, and the refresh lets the menu take up the new call before
        // its row is triggered.
        menu->refresh();
        menu->items().callNow->trigger();
        EXPECT_EQ(menu->startVia(), QString::fromLatin1(c.via)) << c.name;
    }
}

TEST_F(MenuTest, TheGateRefusesWhileCoachedStartingOrResuming)
{
    startLocal();
    menu->start(calendarCall(), QStringLiteral("meeting_page"));
    EXPECT_TRUE(panelVisible()) << "a start while coached brings the panel forward";
    EXPECT_TRUE(quick->calls.isEmpty());
    // A refused start must not leave its "meeting_page" behind, or a later start would be reported
    // with the wrong origin.
    EXPECT_EQ(menu->startVia(), QStringLiteral("start_panel"));
    controller->stop();
    panel->panel().hide();

    // A start in progress turns away all three ways in without a word: no quick-start call is
    // recorded and the panel stays hidden. That differs from the coached case above, where the
    // panel comes forward.
    quick->starting = true;
    menu->startCoaching();
    menu->prepare(calendarCall());
    menu->start(calendarCall(), QStringLiteral("meeting_page"));
    EXPECT_TRUE(quick->calls.isEmpty());
    EXPECT_FALSE(panelVisible());
    // Resuming is refused by the same gate, but it answers with a text, since its caller has a
    // place to show one.
    EXPECT_EQ(await(menu->resume({QStringLiteral("c1"), {}, {}, {}}, QStringLiteral("resume_call_page"), {})),
              QStringLiteral("A call is being started; try again in a moment."));
    EXPECT_TRUE(menu->startBlocked());
    quick->starting = false;
    EXPECT_FALSE(menu->startBlocked());

    quick->open = true;
    EXPECT_TRUE(menu->startIsOpen());
}

TEST_F(MenuTest, SwitchingStopsTheCoachedCallFirst)
{
    // With nothing coached there is nothing to stop, so the switch becomes a quiet start at once,
    // noted as coming from the meeting page.
    menu->switchTo(calendarCall());
    EXPECT_EQ(quick->calls, QStringList{QStringLiteral("quiet evt|1")});
    EXPECT_EQ(menu->startVia(), QStringLiteral("meeting_page"));

    quick->calls.clear();
    startPilot();
    ASSERT_TRUE(openLink());
    // A backend call takes time to stop, so the new meeting has to be kept until that is over. The
    // quick-start panel hears of it only after the clock has passed the stop timeout, and it must
    // then be "evt|2", the meeting asked for here.
    menu->switchTo(calendarCall(QStringLiteral("evt|2")));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("start: switching to another meeting")));
    EXPECT_EQ(controller->phase(), Phase::stopping);
    EXPECT_TRUE(quick->calls.isEmpty()) << "not before the stop has finished";
    advance(CoachController::kBackendStopTimeout);
    EXPECT_EQ(quick->calls, QStringList{QStringLiteral("quiet evt|2")});
}

// ---- the hand-over

TEST_F(MenuTest, AnAcceptedHandOverReportsStartsAndRecordsTheMeeting)
{
    // The origin is given here but reported later: it is held until the hand-over below sends the
    // event with it.
    menu->start(calendarCall(), QStringLiteral("offer_detected"));
    // The test plays the quick-start panel's part by calling its callback. The arguments are the
    // target, the app to listen to, the mode, whether the user picked that app, and the meeting's
    // key.
    quick->onStarted(SessionTarget::pilot(pilotCall()), chromeApp(), CoachMode::questionsOnly, true,
                     QStringLiteral("meeting-key-1"));
    track();
    EXPECT_EQ(controller->phase(), Phase::active);
    EXPECT_TRUE(panelVisible());
    // The origin is used up by the report, so it goes back to its default and cannot be attached
    // to the next start.
    EXPECT_EQ(menu->startVia(), QStringLiteral("start_panel"));
    // The ledger ties the meeting's key to the backend's call id, in that order.
    EXPECT_TRUE(hookCalls.contains(QStringLiteral("ledger meeting-key-1 call-1")));

    const auto started = events(QStringLiteral("norvane_coaching_started"));
    ASSERT_EQ(started.size(), 1u);
    const QJsonObject p = started[0].properties;
    EXPECT_EQ(p.value(QStringLiteral("via")).toString(), QStringLiteral("offer_detected"));
    EXPECT_EQ(p.value(QStringLiteral("mode")).toString(), QStringLiteral("questions_only"));
    EXPECT_EQ(p.value(QStringLiteral("audio_app")).toString(), chromeApp().shortName());
    EXPECT_EQ(p.value(QStringLiteral("meeting_app")), QJsonValue(true));
    EXPECT_EQ(p.value(QStringLiteral("audio_app_picked")), QJsonValue(true));
    EXPECT_EQ(p.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));
    // The property is left out for a new call, not sent as zero; a resumed call carries it.
    EXPECT_FALSE(p.contains(QStringLiteral("resumed_part")));
}

TEST_F(MenuTest, AHandOverWhileCoachedIsNeverStarted)
{
    startLocal();
    panel->panel().hide();
    menu->start(calendarCall(), QStringLiteral("offer_calendar")); // refused, but via is kept below
    hookCalls.clear();

    // A new backend call is deleted again and kept out of the ledger.
    PilotCall fresh = pilotCall();
    fresh.callId = QStringLiteral("call-9");
    // created marks a call that this start made on the backend. Deleting such a call loses
    // nothing, whereas a reopened one has it false and must stay.
    fresh.created = true;
    menu->sessionCreated(SessionTarget::pilot(fresh), zoomApp(), CoachMode::full, false, std::nullopt,
                         QStringLiteral("meeting-key-9"));
    EXPECT_TRUE(panelVisible());
    // The deletion runs after sessionCreated() has returned, so the test waits for the request to
    // reach the backend.
    ASSERT_TRUE(waitUntil([&] { return backend.deletedCalls.contains(QStringLiteral("call-9")); }));
    EXPECT_EQ(logCount(QStringLiteral("start: a call is coached already; the new one deleted")), 1);
    EXPECT_FALSE(hookCalls.join(QLatin1Char(',')).contains(QStringLiteral("ledger")));

    // A local session is dropped without a word.
    panel->panel().hide();
    // A local session has no backend call to delete. The count checked below therefore stays at
    // the 1 left by the backend call above.
    menu->sessionCreated(SessionTarget::local(SessionCreated{QStringLiteral("s-2"), QStringLiteral("ws://127.0.0.1:1")}),
                         zoomApp(), CoachMode::full, false);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(logCount(QStringLiteral("start: a call is coached already")), 1);
    EXPECT_TRUE(events(QStringLiteral("norvane_coaching_started")).empty());
    // The session coached from the beginning is still the target, so neither hand-over has
    // replaced it.
    EXPECT_EQ(controller->target()->localSession()->sessionId, QStringLiteral("s-1"));
}

// ---- resume

TEST_F(MenuTest, ResumeRefusals)
{
    const ResumableCall call{QStringLiteral("call-7"), QStringLiteral("Dana"), QStringLiteral("Renewal"),
                             QStringLiteral("meeting-key-7")};
    // An answer of nullptr means the text is the backend error's own, which is worked out in the
    // loop. logged says whether the refusal also goes to the system log: being asked to wait or to
    // sign in does not, a server failure does.
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* answer;
        bool logged;
    } cases[] = {
        {"still saving", [&] { backend.script("POST", "/v1/norvane/calls/*/reopen", {PeerAnswer::json(409, QByteArray("{}"))}); },
         "This call is still being saved. Try again in a moment.", false},
        {"sign-in", [&] {
             // Two refusals are queued, so the answer stays the same even if the request is sent
             // once more after the first one.
             backend.script("POST", "/v1/norvane/calls/*/reopen", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()});
         }, "Sign in to Veltrana to resume this call.", false},
        {"server failure", [&] {
             backend.script("POST", "/v1/norvane/calls/*/reopen", {PeerAnswer::json(500, QByteArray(R"({"detail":"boom"})"))});
         }, nullptr, true},
    };
    for (const Case& c : cases) {
        // The counts below are for one row, so whatever earlier rows logged has to go first.
        systemLog().clear();
        c.script();
        const std::optional<QString> answer = await(menu->resume(call, QStringLiteral("resume_call_page"), std::nullopt));
        ASSERT_TRUE(answer) << c.name;
        if (c.answer)
            EXPECT_EQ(*answer, QString::fromUtf8(c.answer)) << c.name;
        else
            EXPECT_EQ(*answer, BackendError::http(500, QStringLiteral("boom")).text()) << c.name;
        // Each failure has to release the resuming state, since a leftover one would turn away the
        // next attempt with the text for a start in progress.
        EXPECT_FALSE(menu->resuming()) << c.name;
        EXPECT_EQ(logCount(QStringLiteral("resume: reopening call call-7 (resume_call_page)")), 1) << c.name;
        EXPECT_EQ(logCount(QStringLiteral("resume: call call-7 not reopened: ") + *answer), c.logged ? 1 : 0) << c.name;
        EXPECT_EQ(controller->phase(), Phase::idle) << c.name;
    }
    // The origin given to resume() travels with that attempt alone and does not change the one
    // kept for ordinary starts.
    EXPECT_EQ(menu->startVia(), QStringLiteral("start_panel"));
}

// A resume whose stream would be refused fails with the reason, before the call is reopened.
TEST_F(MenuTest, ResumeWithAnUnsafeStreamAddressIsRefusedNamingItsHost)
{
    Defaults::shared().set(AppSettings::kNorvaneServiceURLKey, QStringLiteral("http://coach.example"));
    const ResumableCall call{QStringLiteral("call-7"), {}, {}, {}};
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_panel"), std::nullopt)),
              QStringLiteral("Coaching can't start: the stream address on coach.example is neither secure (wss) nor on "
                             "this computer."));
    EXPECT_FALSE(menu->resuming());
    // No request to reopen has been sent, which shows that the address is checked first. A call
    // reopened and then not coached would be left active on the backend.
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls/*/reopen"), 0);
    EXPECT_EQ(controller->phase(), Phase::idle);
}

TEST_F(MenuTest, ResumeNeedsAMeetingAppOrBrowser)
{
    const ResumableCall call{QStringLiteral("call-7"), {}, {}, {}};
    // A running app that is neither is not replaced by the default choice.
    plays(200, QStringLiteral("com.spotify.client"), 20, true, false);
    // The app is both running and playing sound, so the refusal below can only come from what kind
    // of app it is.
    inventory.app(QStringLiteral("com.spotify.client"), QStringLiteral("Spotify"), 200);
    const QString joinFirst = QStringLiteral("Join the call first: Norvane listens to the meeting app or browser it’s in.");
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_call_page"), QStringLiteral("com.spotify.client"))), joinFirst);
    EXPECT_FALSE(menu->resuming());

    // Nothing plays at all.
    inventory.streams.clear();
    // Streams and playing apps are both emptied, so the default choice has nothing to fall back on
    // either.
    audio.playing.clear();
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_call_page"), std::nullopt)), joinFirst);
    // Neither attempt has reached the backend: the app is settled before the call is reopened.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(MenuTest, AResumedCallIsCoachedAgainAndReported)
{
    const ResumableCall call{QStringLiteral("call-7"), QStringLiteral("Dana"), QStringLiteral("Renewal"),
                             QStringLiteral("meeting-key-7")};
    // An app that is not running falls back to the default choice, not picked.
    Pending<std::optional<QString>> pending(menu->resume(call, QStringLiteral("resume_call_page"), QStringLiteral("gone.app")));
    // The first resume has begun but is not finished, and the state is already set. This is what
    // lets the second attempt below be refused while the first goes on undisturbed.
    EXPECT_TRUE(menu->resuming());
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_panel"), std::nullopt)),
              QStringLiteral("A call is being started; try again in a moment."));
    // An empty answer means success; a refusal would bring a text.
    EXPECT_EQ(pending.wait(), std::nullopt);
    track();
    EXPECT_FALSE(menu->resuming());
    EXPECT_EQ(controller->phase(), Phase::active);
    const PilotCall* pilot = controller->target()->pilotCall();
    ASSERT_TRUE(pilot);
    EXPECT_EQ(pilot->callId, QStringLiteral("call-7"));
    EXPECT_EQ(pilot->participant, QStringLiteral("Dana"));
    EXPECT_EQ(pilot->goal, QStringLiteral("Renewal"));
    EXPECT_EQ(pilot->key, QStringLiteral("meeting-key-7"));
    // The call was there before this resume, so it must not count as created. If it did, a
    // hand-over that came too late would delete it together with its earlier parts.
    EXPECT_FALSE(pilot->created);
    // The grant comes with the answer to the reopen request, as the caller's ResumableCall has no
    // field for it here.
    EXPECT_FALSE(pilot->writeGrant.isEmpty());
    EXPECT_EQ(menu->startVia(), QStringLiteral("start_panel"));

    const auto started = events(QStringLiteral("norvane_coaching_started"));
    ASSERT_EQ(started.size(), 1u);
    const QJsonObject p = started[0].properties;
    EXPECT_EQ(p.value(QStringLiteral("via")).toString(), QStringLiteral("resume_call_page"));
    EXPECT_EQ(p.value(QStringLiteral("mode")).toString(), QStringLiteral("full"));
    EXPECT_EQ(p.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-7"));
    // The part number is the one the backend gave when reopening: the first stretch of the call
    // was part 1, so this one is 2.
    EXPECT_EQ(p.value(QStringLiteral("resumed_part")).toInt(), 2);
    // The app asked for was not running, so the one in use was chosen by default and is reported
    // as not picked, although the caller did name an app.
    EXPECT_EQ(p.value(QStringLiteral("audio_app_picked")), QJsonValue(false));

    // Coached now: another resume is refused with a text and the panel comes forward.
    panel->panel().hide();
    // The refusal now names a coached call, not a start in progress: the first resume is over and
    // its session is running.
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_panel"), std::nullopt)),
              QStringLiteral("A call is being coached."));
    EXPECT_TRUE(panelVisible());
}

TEST_F(MenuTest, ACallCoachedWhileTheReopenWaitsWinsAndTheReopenedCallIsKept)
{
    // A start already past the gate begins while the backend reopens the call.
    backend.route("POST", "/v1/norvane/calls/*/reopen", [&](const PeerRequest&) {
        // Starting inside the backend's handler places the local session exactly between the
        // request to reopen and its answer. The gate was open when the resume began, so it has to
        // look again once the answer is in.
        startLocal();
        // The panel is hidden so that its being visible at the end can be put down to the refused
        // resume.
        panel->panel().hide();
        return PeerAnswer::json(200, QJsonObject{{QStringLiteral("call_id"), QStringLiteral("call-7")},
                                                 {QStringLiteral("state"), QStringLiteral("active")},
                                                 {QStringLiteral("part"), 2},
                                                 {QStringLiteral("write_grant"), QStringLiteral("g")}});
    });
    const ResumableCall call{QStringLiteral("call-7"), {}, {}, {}};
    EXPECT_EQ(await(menu->resume(call, QStringLiteral("resume_panel"), std::nullopt)),
              QStringLiteral("A call is being coached."));
    EXPECT_FALSE(menu->resuming());
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(controller->target()->localSession()->sessionId, QStringLiteral("s-1"));
    EXPECT_TRUE(events(QStringLiteral("norvane_coaching_started")).empty());
    // A deletion would be sent from the event loop, so pending events are run first; counting
    // straight away could miss one.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.count("DELETE", "/v1/norvane/calls/*"), 0) << "the reopened call holds the earlier parts";
}

TEST_F(MenuTest, ResumeFromThePanelUsesTheLastCallAndItsApp)
{
    probe().lastCall() = ResumableCall{QStringLiteral("call-7"), QStringLiteral("Dana"), {}, {}};
    backend.script("POST", "/v1/norvane/calls/*/reopen", {PeerAnswer::json(409, QByteArray("{}"))});
    // An old error is put in place to show that a new attempt clears it at the start, not just
    // when its own result arrives.
    model.setResumeError(QStringLiteral("old"));
    // The model passes the request on to the menu, which takes the call from the probe. The log
    // line counted at the end shows that it went in under "resume_panel".
    model.resume();
    EXPECT_TRUE(model.resuming());
    EXPECT_FALSE(model.resumeError());
    ASSERT_TRUE(waitUntil([&] { return !model.resuming(); }));
    EXPECT_EQ(model.resumeError(), QStringLiteral("This call is still being saved. Try again in a moment."));
    EXPECT_EQ(logCount(QStringLiteral("(resume_panel)")), 1);
}

// ---- notices, links, signing in and out

TEST_F(MenuTest, TheSavedNoticeClosesItselfUnlessInUse)
{
    model.setNotice(Notice::callSaved());
    panel->show();
    // The refresh is what sees the notice and arms the close.
    menu->refresh();
    EXPECT_TRUE(menu->savedNoticeClosePending());
    advance(29);
    EXPECT_TRUE(model.notice());

    // Hovering, typing feedback, an open details field or the feedback details each put it off.
    const std::function<void(bool)> uses[] = {
        [&](bool on) { model.setIsHovering(on); },
        [&](bool on) { model.setFeedbackTyping(on); },
        [&](bool on) { model.setEditing(on ? std::optional(CallField::purpose) : std::nullopt); },
        [&](bool on) {
            // Turning this use off removes the whole card, as a card left behind could go on
            // holding the notice in the next round.
            if (!on) {
                model.setFeedback(std::nullopt);
                return;
            }
            CoachFeedback card = CoachFeedback::forCall(QStringLiteral("call-1"));
            card.phase = CoachFeedback::Phase::details;
            model.setFeedback(card);
        },
    };
    for (const auto& use : uses) {
        // Each use begins right after the one before has ended, with no time passing in between,
        // so the close finds no gap to run in. In the first round the next second brings the total
        // to 29 + 1 = 30.
        use(true);
        advance(1);
        advance(CoachController::kTickPeriod); // any pending re-arm is now 10 s out
        EXPECT_TRUE(model.notice());
        // A whole re-arm period passes with the use still on, so the close comes up again and has
        // to be put off again.
        advance(MenuBarController::kSavedNoticeRearm);
        EXPECT_TRUE(model.notice());
        use(false);
    }
    // The last use is over, and one re-arm period is enough for the close to go through. It takes
    // the panel with it, as nothing is left to show.
    advance(MenuBarController::kSavedNoticeRearm);
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(panelVisible());

    // Another notice cancels the pending close.
    model.setNotice(Notice::callSaved());
    menu->refresh();
    model.setNotice(Notice::noNote(NoNote::failed));
    // The change of notice is noticed in the refresh, and that drops the pending close. The 60
    // seconds below are well past any time at which it could still have come.
    menu->refresh();
    EXPECT_FALSE(menu->savedNoticeClosePending());
    advance(60);
    EXPECT_TRUE(model.notice());
}

TEST_F(MenuTest, DismissingWorksOnlyWhileIdle)
{
    startLocal();
    model.setNotice(Notice::analyzing());
    model.dismissNotice();
    EXPECT_TRUE(model.notice());
    controller->stop();
    // The notice is set again after the stop so that the second attempt begins like the first,
    // with the phase as the only difference.
    model.setNotice(Notice::analyzing());
    model.dismissNotice();
    EXPECT_FALSE(model.notice());
}

TEST_F(MenuTest, LinksOpenOnlySafeAddresses)
{
    // The opener stands in for the desktop's and records each address, so no browser is started.
    RecordingOpener opener;
    model.openURL(QUrl(QStringLiteral("https://app.veltrana.test/calls/1")));
    model.openURL(QUrl(QStringLiteral("http://evil.test/calls/1")));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://app.veltrana.test/calls/1"))});
    // The event is sent for the refused address as well: it counts the request to open, not its
    // success. Hence two events for one opened address.
    EXPECT_EQ(events(QStringLiteral("norvane_board_opened")).size(), 2u);
    EXPECT_EQ(events(QStringLiteral("norvane_board_opened"))[0].properties.value(QStringLiteral("from")).toString(),
              QStringLiteral("panel"));

    // With no update check connected, both ways in fall back to the download page. The one link
    // opened before and these two make 3.
    model.update();
    menu->items().update->trigger();
    EXPECT_EQ(opener.opened.size(), 3);
    EXPECT_EQ(opener.opened.last(), AppSettings::downloadPageURL());
    int checks = 0;
    menu->onCheckForUpdates = [&] { ++checks; };
    model.update();
    EXPECT_EQ(checks, 1);
    // Once a check is connected it replaces the download page, so the number of opened addresses
    // stays at 3.
    EXPECT_EQ(opener.opened.size(), 3);
}

TEST_F(MenuTest, SigningInAndOut)
{
    // No sign-in server: the failure is shown.
    menu->items().signIn->trigger();
    // The sign-in runs on after the click, so its failure arrives later and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Couldn’t sign in to Veltrana | ")));
    EXPECT_EQ(auth->state(), AuthSession::State::signedOut);

    // A cancelled sign-in shows nothing.
    alerts.clear();
    // The backend now answers the sign-in requests, so this attempt gets past the point where the
    // first one failed.
    BackendOAuthRoutes oauth(backend);
    // The browser step does nothing, so the sign-in is left waiting for an answer that never
    // comes. That holds it open long enough to check the rows and cancel it.
    auth->openBrowser = [](const QUrl&) { };
    model.signIn();
    // A redirect that is set shows that the sign-in has reached its wait for the browser.
    ASSERT_TRUE(waitUntil([&] { return auth->redirect() != nullptr; }));
    EXPECT_EQ(menu->items().signIn->text(), QStringLiteral("Cancel sign-in"));
    EXPECT_EQ(menu->items().account->text(), QStringLiteral("Finish signing in in your browser…"));
    menu->startSignIn(); // one at a time
    // While a sign-in is under way the same row cancels it, so this second click ends the attempt
    // instead of beginning another.
    menu->items().signIn->trigger();
    ASSERT_TRUE(waitUntil([&] { return auth->state() == AuthSession::State::signedOut; }));
    // Pending events are run before the check, so that an alert still on its way would be caught.
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(menu->items().signIn->text(), QStringLiteral("Sign in to Veltrana…"));
}

} // namespace
