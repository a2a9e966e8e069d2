// The update timing: which checks may run, a downloaded update waiting for a quiet moment, the
// restart record, the update menu item, catching up after a call and the copy that cannot update.

#include "platform/Defaults.h"
#include "platform/Updater.h"
#include "platform/WakeNotices.h"
#include "shell/AppUpdates.h"
#include "shell/UpdateRestart.h"
#include "shell/UpdateTiming.h"
#include "support/FakeTime.h"
#include "support/FakeUpdater.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace lumaret {
namespace {

using namespace lumaret::testing;
using Situation = UpdateRestart::Situation;

// Drives UpdateTiming and AppUpdates through a fake updater, with a fake clock and the program's
// state supplied by the fixture. A test sets fields such as coaching, page or situation, lets a
// download arrive, moves the clock or emits a wake, and then looks at what was installed, logged,
// captured as an event, shown as an alert or saved in the defaults. The timing decides when to
// restart, UpdateRestart stores and restores what the restart needs, and AppUpdates offers the
// menu item and catches up after a call. This struct is one captured event.
struct Event {
    QString name;
    QJsonObject properties;
};

// Ages in the tables are in seconds, so 7 * kDay - 1 is 604799, one second short of a week.
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// The callbacks read the fixture's fields each time they are called, so a test changes the
// program's state by setting a field, with no need to build the objects again.
class UpdateTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        systemLog().clear();
        resetDefaults();
        fresh();
    }
    void TearDown() override
    {
        // Torn down from the user to the used: updates refers to the updater and the timing, and
        // the updater refers to the timing.
        updates.reset();
        updater.reset();
        timing.reset();
        resetDefaults();
    }

    // A new timing, updater and set of update operations, made now, with empty defaults and log.
    void fresh()
    {
        // The defaults are emptied before anything is built, so the new objects start without a
        // saved restart or check time. Fields such as coaching, alerts and activations are not
        // reset here; a loop that changes them sets them again itself.
        resetDefaults();
        systemLog().clear();
        // The old users of the timing go before it is replaced, or they would hold a reference to
        // a deleted object.
        updates.reset();
        updater.reset();
        timing = std::make_unique<UpdateTiming>();
        timing->isCoaching = [this] { return coaching; };
        timing->situation = [this] {
            // Counts how often the timing looks at the situation, which is how the tests see the
            // watch ticking.
            ++samples;
            return situation;
        };
        timing->page = [this] { return page; };
        timing->windowOpen = [this] { return windowOpen; };
        timing->frontApp = [this] { return front; };
        timing->capture = [this](const QString& name, const QJsonObject& properties) { events.push_back({name, properties}); };
        timing->observeWakes(wakes);
        updater = std::make_unique<FakeUpdater>(*timing);
        updates = std::make_unique<AppUpdates>(*timing, [this]() -> Updater& { return *updater; });
        updates->isCoaching = [this] { return coaching; };
        updates->startIsOpen = [this] { return startIsOpen; };
        updates->isStarting = [this] { return isStarting; };
        updates->resuming = [this] { return resuming; };
        updates->activate = [this] { ++activations; };
        updates->alert = [this](const AppUpdates::Alert& a) { alerts.push_back(a); };
        // Cleared last, so that nothing done while building is counted as the test's own.
        events.clear();
        samples = 0;
    }

    std::vector<Event> eventsNamed(const QString& name) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }
    int logCount(const QString& line) const { return int(systemLog().lines().count(line)); }

    // Declared first, so the fake clock is in place before the objects below are made and goes
    // only after them.
    ScopedFakeTime time;
    WakeNotices wakes;
    std::unique_ptr<UpdateTiming> timing;
    std::unique_ptr<FakeUpdater> updater;
    std::unique_ptr<AppUpdates> updates;

    bool coaching = false;
    bool startIsOpen = false;
    bool isStarting = false;
    bool resuming = false;
    // Empty means no suitable situation, so nothing restarts on its own until a test fills it in.
    std::optional<Situation> situation;
    // Not the home page, so that a saved page shows whether this one was kept or replaced by home.
    MainWindowPage page = MainWindowPage::meeting(QStringLiteral("cal/ev|1"));
    bool windowOpen = false;
    std::optional<QString> front;
    std::vector<Event> events;
    std::vector<AppUpdates::Alert> alerts;
    int samples = 0;
    int activations = 0;
};

TEST_F(UpdateTimingTest, OnlyAScheduledCheckDuringACoachedCallIsRefused)
{
    struct Case {
        UpdateCheckKind kind;
        bool coaching;
        bool refused;
    };
    // A check the user asks for and one that only gathers information go through even during a
    // call; the last row is the one that is refused.
    const Case cases[] = {
        {UpdateCheckKind::user, true, false},
        {UpdateCheckKind::informationOnly, true, false},
        {UpdateCheckKind::scheduledBackground, false, false},
        {UpdateCheckKind::scheduledBackground, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 10 + c.coaching);
        fresh();
        coaching = c.coaching;
        const std::optional<UpdateCheckRefusal> refusal = updater->askCheck(c.kind);
        EXPECT_EQ(refusal.has_value(), c.refused);
        // The refusal is also remembered here, because catchUpAfterCall uses it to run the check
        // once the call is over.
        EXPECT_EQ(timing->checkRefused, c.refused);
        if (refusal) {
            EXPECT_EQ(*refusal, (UpdateCheckRefusal{QStringLiteral("com.veltrana.norvane"), 1,
                                                    QStringLiteral("A call is being coached; the update can wait.")}));
        }
    }
}

TEST_F(UpdateTimingTest, ADownloadedUpdateWaitsAndIsWatchedUntilItsCycleEnds)
{
    // The clock moves first, so that the arrival time cannot be confused with the time the objects
    // were made.
    time->advance(50);
    const QDateTime arrived = time->now();
    EXPECT_TRUE(updater->download(QStringLiteral("2.1")));
    EXPECT_EQ(logCount(QStringLiteral("update 2.1 downloaded: installs when Norvane quits or this computer is idle")), 1);
    ASSERT_EQ(eventsNamed(QStringLiteral("norvane_update_downloaded")).size(), 1u);
    EXPECT_EQ(events[0].properties, (QJsonObject{{QStringLiteral("to_version"), QStringLiteral("2.1")}}));
    EXPECT_TRUE(timing->updateWaits());
    EXPECT_EQ(timing->version(), QStringLiteral("2.1"));
    EXPECT_EQ(timing->downloadedAt(), arrived);

    // Watched every 30 s.
    time->advance(29);
    EXPECT_EQ(samples, 0);
    time->advance(1);
    EXPECT_EQ(samples, 1);
    // Another 60 s brings two more looks, at 60 s and 90 s after the download.
    time->advance(60);
    EXPECT_EQ(samples, 3);

    // The same version again: no second event, but the time and the watch start anew.
    time->advance(10);
    EXPECT_TRUE(updater->download(QStringLiteral("2.1")));
    EXPECT_EQ(eventsNamed(QStringLiteral("norvane_update_downloaded")).size(), 1u);
    EXPECT_EQ(timing->downloadedAt(), time->now());
    EXPECT_TRUE(updater->download(QStringLiteral("2.2")));
    EXPECT_EQ(eventsNamed(QStringLiteral("norvane_update_downloaded")).size(), 2u);

    // Ending the cycle drops the waiting update and stops the watch: at one look every 30 s, the
    // following hour would otherwise bring 120.
    updater->finishCycle();
    EXPECT_FALSE(timing->updateWaits());
    EXPECT_FALSE(timing->watching());
    samples = 0;
    time->advance(3600);
    EXPECT_EQ(samples, 0);
}

TEST_F(UpdateTimingTest, AnIdleRestartWaitsForAQuietMomentThatSuitsTheUpdatesAge)
{
    // Idle for far longer than any limit in the table, so a row that refuses does so because of
    // what it changes.
    const Situation quiet{.onboardingDone = true, .idle = 100000};
    struct Case {
        const char* name;
        double age;
        Situation situation;
        std::optional<double> wokeAgo;
        bool restarts;
    };
    auto with = [&](auto change) {
        Situation s = quiet;
        change(s);
        return s;
    };
    // The rows give the limits in pairs. A young update needs 600 s of quiet with the window open
    // and 90 s with it closed. From one day on, 90 s is enough even with the window open, and a
    // visible panel no longer blocks; from seven days on, neither does a display held awake. The
    // microphone, a meeting, unfinished onboarding and an open start surface still block after 30
    // days.
    const Case cases[] = {
        {"all quiet", 2 * kHour, quiet, {}, true},
        {"coaching", 2 * kHour, with([](Situation& s) { s.coaching = true; }), {}, false},
        {"app on the microphone", 30 * kDay, with([](Situation& s) { s.onMicrophone = true; }), {}, false},
        {"meeting now", 30 * kDay, with([](Situation& s) { s.meetingSoon = true; }), {}, false},
        {"onboarding not done", 30 * kDay, with([](Situation& s) { s.onboardingDone = false; }), {}, false},
        {"start surface open", 30 * kDay, with([](Situation& s) { s.startOpen = true; }), {}, false},
        {"window open, 599 s quiet", 2 * kHour, with([](Situation& s) { s.windowOpen = true; s.idle = 599; }), {}, false},
        {"window open, 600 s quiet", 2 * kHour, with([](Situation& s) { s.windowOpen = true; s.idle = 600; }), {}, true},
        {"window open, woke 599 s ago", 2 * kHour, with([](Situation& s) { s.windowOpen = true; }), 599, false},
        {"window open, woke 600 s ago", 2 * kHour, with([](Situation& s) { s.windowOpen = true; }), 600, true},
        {"window closed, 90 s quiet", 2 * kHour, with([](Situation& s) { s.idle = 90; }), {}, true},
        {"window closed, 89 s quiet", 2 * kHour, with([](Situation& s) { s.idle = 89; }), {}, false},
        {"woke 30 s ago after hours", 2 * kHour, quiet, 30, false},
        {"panel visible, young", kDay - 1, with([](Situation& s) { s.panelOpen = true; }), {}, false},
        {"panel visible, a day old", kDay, with([](Situation& s) { s.panelOpen = true; s.idle = 90; }), {}, true},
        {"a day old, window open, 90 s quiet", kDay, with([](Situation& s) { s.windowOpen = true; s.idle = 90; }), {}, true},
        {"display held awake, 6 days", 7 * kDay - 1, with([](Situation& s) { s.displayHeldAwake = true; }), {}, false},
        {"display held awake, 7 days, 90 s", 7 * kDay, with([](Situation& s) { s.displayHeldAwake = true; s.idle = 90; }), {}, true},
        {"display held awake, 7 days, 89 s", 7 * kDay, with([](Situation& s) { s.displayHeldAwake = true; s.idle = 89; }), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QDateTime start = time->now();
        situation = c.situation;
        ASSERT_TRUE(updater->download(QStringLiteral("3.0")));
        if (c.wokeAgo) {
            // For a wake 599 s ago at an age of two hours, the clock goes to 7200 - 599 = 6601 s,
            // the wake is sent, and then the clock moves on to 7200 s. The wake limits the quiet
            // time although idle still says 100000.
            time->setWallClock(start.addMSecs(qint64((c.age - *c.wokeAgo) * 1000)));
            emit wakes.woke();
        }
        time->setWallClock(start.addMSecs(qint64(c.age * 1000)));
        timing->restartIfIdle();
        EXPECT_EQ(updater->installed.size(), c.restarts ? 1 : 0);
        // A restart leaves its time in the defaults and a refusal must not, as a later launch
        // would take that for a restart.
        EXPECT_EQ(Defaults::shared().date(UpdateRestart::kRestartKey).has_value(), c.restarts);
        time->setWallClock(start);
    }

    // Input within the last 90 s: no situation, nothing happens.
    fresh();
    situation.reset();
    ASSERT_TRUE(updater->download(QStringLiteral("3.0")));
    time->advance(2 * kHour);
    // The watch did look, so the empty list below comes from the missing situation and not from a
    // stopped timer.
    EXPECT_GT(samples, 0);
    EXPECT_TRUE(updater->installed.isEmpty());
}

TEST_F(UpdateTimingTest, AnIdleRestartSavesWhatToBringBackAndTriesAgainLater)
{
    struct Case {
        bool windowOpen;
        std::optional<QString> front;
        MainWindowPage savedPage;
    };
    // With the window closed the home page is saved, although the fixture's page is still the
    // meeting.
    const Case cases[] = {
        {true, QStringLiteral("us.zoom.xos"), MainWindowPage::meeting(QStringLiteral("cal/ev|1"))},
        {false, std::nullopt, MainWindowPage::home()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowOpen);
        fresh();
        // A value left from before has to be overwritten, or removed when there is no front app,
        // as in the second case.
        Defaults::shared().set(UpdateRestart::kFrontKey, QStringLiteral("stale"));
        front = c.front;
        // Two hours of use, then the user leaves.
        situation.reset();
        // Without a situation the watch keeps looking but installs nothing for two hours; the next
        // look, 30 s later, finds one and restarts.
        ASSERT_TRUE(updater->download(QStringLiteral("3.1")));
        time->advance(2 * kHour);
        situation = Situation{.onboardingDone = true, .windowOpen = c.windowOpen, .idle = 4000};
        time->advance(30);
        ASSERT_EQ(updater->installed, QStringList{QStringLiteral("3.1")});
        const QDateTime restartedAt = *Defaults::shared().date(UpdateRestart::kRestartKey);

        EXPECT_EQ(Defaults::shared().boolean(UpdateRestart::kWindowOpenKey), c.windowOpen);
        EXPECT_EQ(Defaults::shared().string(UpdateRestart::kFrontKey), c.front);
        EXPECT_EQ(MainWindowPage::read(Defaults::shared().data(UpdateRestart::kPageKey).value_or("")), c.savedPage);
        EXPECT_EQ(logCount(QStringLiteral("update 3.1: restarting to install (idle)")), 1);
        const auto restarts = eventsNamed(QStringLiteral("norvane_update_restart"));
        ASSERT_EQ(restarts.size(), 1u);
        EXPECT_EQ(restarts[0].properties,
                  (QJsonObject{{QStringLiteral("to_version"), QStringLiteral("3.1")}, {QStringLiteral("from"), QStringLiteral("idle")}}));

        // The relaunch did not come: the watch now runs every 600 s.
        samples = 0;
        // After an attempt the pace drops from 30 s to 600 s: no look at 599 s, one at 600 s, and
        // that look asks for the install a second time.
        time->advance(599);
        EXPECT_EQ(samples, 0);
        time->advance(1);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(updater->installed.size(), 2);

        // A launch within two minutes restores what was saved.
        const auto record = UpdateRestart::takeRestart(Defaults::shared(), restartedAt.addSecs(60));
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, (UpdateRestart::Record{c.windowOpen, c.front, c.savedPage}));
    }
}

TEST_F(UpdateTimingTest, TheUsersAskInstallsNowOrAfterTheCoachedCall)
{
    // Nothing waits: the caller checks instead.
    EXPECT_FALSE(timing->installDownloaded());

    struct Case {
        bool windowOpen;
        MainWindowPage savedPage;
    };
    // The open window decides only which page is saved; the window-open flag is true in both rows.
    for (const Case& c : {Case{true, MainWindowPage::meeting(QStringLiteral("cal/ev|1"))}, Case{false, MainWindowPage::home()}}) {
        SCOPED_TRACE(c.windowOpen);
        fresh();
        windowOpen = c.windowOpen;
        // A leftover front app that the asked restart has to remove.
        Defaults::shared().set(UpdateRestart::kFrontKey, QStringLiteral("us.zoom.xos"));
        ASSERT_TRUE(updater->download(QStringLiteral("4.0")));
        EXPECT_TRUE(timing->installDownloaded());
        EXPECT_EQ(updater->installed.size(), 1);
        // The window comes back after an asked restart, and no other app takes the focus.
        EXPECT_EQ(Defaults::shared().boolean(UpdateRestart::kWindowOpenKey), true);
        EXPECT_FALSE(Defaults::shared().value(UpdateRestart::kFrontKey));
        EXPECT_EQ(MainWindowPage::read(Defaults::shared().data(UpdateRestart::kPageKey).value_or("")), c.savedPage);
        EXPECT_EQ(Defaults::shared().date(UpdateRestart::kRestartKey), time->now());
        EXPECT_EQ(eventsNamed(QStringLiteral("norvane_update_restart")).back().properties.value(QStringLiteral("from")),
                  QStringLiteral("asked"));
    }

    // During a coached call it waits for the end of the call; the line is logged once.
    fresh();
    coaching = true;
    ASSERT_TRUE(updater->download(QStringLiteral("4.1")));
    EXPECT_TRUE(timing->installDownloaded());
    // Asking again is answered with true but adds nothing: the wish is already kept in
    // restartAsked.
    EXPECT_TRUE(timing->installDownloaded());
    EXPECT_TRUE(timing->restartAsked);
    EXPECT_TRUE(updater->installed.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("update 4.1 waits for the end of the call, then restarts")), 1);
}

TEST_F(UpdateTimingTest, TheMenuItemSaysWhatTheUpdateWillDo)
{
    struct Case {
        bool waits;
        bool coaching;
        bool asked;
        bool canCheck;
        AppUpdates::MenuItem item;
    };
    // Without a waiting update the item offers a check and follows canCheck. With one, it offers a
    // restart; during a call it can be chosen once, and after that it is disabled and only tells
    // what will happen.
    const Case cases[] = {
        {false, false, false, true, {QStringLiteral("Check for Updates\u2026"), true}},
        {false, true, false, false, {QStringLiteral("Check for Updates\u2026"), false}},
        {true, false, true, true, {QStringLiteral("Restart to Update"), true}},
        {true, true, true, true, {QStringLiteral("Updating After This Call"), false}},
        {true, true, false, true, {QStringLiteral("Restart to Update After This Call"), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.title.toStdString());
        fresh();
        if (c.waits)
            updater->download(QStringLiteral("5.0"));
        coaching = c.coaching;
        timing->restartAsked = c.asked;
        updater->canCheck = c.canCheck;
        EXPECT_EQ(updates->updateMenuItem(), c.item);
    }
}

TEST_F(UpdateTimingTest, CheckForUpdatesInstallsTheWaitingUpdateElseAsksTheUpdater)
{
    updates->checkForUpdates();
    EXPECT_EQ(updater->requests, QStringList{QStringLiteral("check")});
    EXPECT_EQ(activations, 1);

    updater->download(QStringLiteral("5.1"));
    updates->checkForUpdates();
    // Still one request: a waiting update is installed without asking the updater for another
    // check.
    EXPECT_EQ(updater->requests.size(), 1);
    EXPECT_EQ(updater->installed, QStringList{QStringLiteral("5.1")});
}

TEST_F(UpdateTimingTest, CatchingUpAfterACallRunsWhatTheCallHeldBack)
{
    struct Case {
        const char* name;
        bool waits;
        bool refused;
        bool asked;
        QStringList requests;
        int installs;
        const char* logged;
    };
    // An update already waiting makes the refused check pointless, so the third row asks for
    // nothing, and a wish to install does nothing when no update waits, as in the last row. Both
    // flags are cleared in every row, used or not.
    const Case cases[] = {
        {"refused check", false, true, false, {QStringLiteral("background")}, 0,
         "checking for updates: the check due during the call"},
        {"asked install", true, false, true, {}, 1, nullptr},
        {"update waits, not asked", true, true, false, {}, 0, nullptr},
        {"nothing held back", false, false, true, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        systemLog().clear();
        if (c.waits)
            updater->download(QStringLiteral("6.0"));
        timing->checkRefused = c.refused;
        timing->restartAsked = c.asked;
        updates->catchUpAfterCall();
        EXPECT_EQ(updater->requests, c.requests);
        EXPECT_EQ(updater->installed.size(), c.installs);
        EXPECT_FALSE(timing->checkRefused);
        EXPECT_FALSE(timing->restartAsked);
        if (c.logged) {
            EXPECT_EQ(logCount(QString::fromUtf8(c.logged)), 1);
        }
        if (c.installs) {
            // This value tells the three kinds of restart apart in the events: idle, asked and
            // asked_after_call.
            EXPECT_EQ(eventsNamed(QStringLiteral("norvane_update_restart")).back().properties.value(QStringLiteral("from")),
                      QStringLiteral("asked_after_call"));
            EXPECT_EQ(Defaults::shared().boolean(UpdateRestart::kWindowOpenKey), true);
        }
    }
}

TEST_F(UpdateTimingTest, CatchingUpWaitsForAStartUnderWayAndNotForACoachedCall)
{
    // Each way a start is under way retries every 5 s until it is given up.
    for (bool* flag : {&startIsOpen, &isStarting, &resuming}) {
        fresh();
        // fresh() leaves these flags alone, so each round clears what the one before may have set.
        startIsOpen = isStarting = resuming = false;
        *flag = true;
        updater->download(QStringLiteral("7.0"));
        timing->restartAsked = true;
        updates->catchUpAfterCall();
        EXPECT_TRUE(updates->catchUpPending());
        // The first retry, at 5 s, finds the start still under way and puts off the work again;
        // the second, at 10 s, finds it given up and installs.
        time->advance(5);
        EXPECT_TRUE(updates->catchUpPending());
        EXPECT_TRUE(updater->installed.isEmpty());
        *flag = false;
        time->advance(5);
        EXPECT_FALSE(updates->catchUpPending());
        EXPECT_EQ(updater->installed.size(), 1);
    }

    // The start became a coached call: nothing more until that call ends.
    fresh();
    startIsOpen = isStarting = resuming = false;
    isStarting = true;
    timing->checkRefused = true;
    updates->catchUpAfterCall();
    EXPECT_TRUE(updates->catchUpPending());
    isStarting = false;
    coaching = true;
    // The retry finds a coached call, so it stops retrying but keeps checkRefused, which lets the
    // catch-up at the end of that call run the check.
    time->advance(5);
    EXPECT_FALSE(updates->catchUpPending());
    EXPECT_TRUE(timing->checkRefused);
    EXPECT_TRUE(updater->requests.isEmpty());

    // A start with nothing held back schedules nothing.
    coaching = false;
    startIsOpen = true;
    timing->checkRefused = false;
    updates->catchUpAfterCall();
    EXPECT_FALSE(updates->catchUpPending());
}

TEST_F(UpdateTimingTest, AScheduledCheckRefusedDuringACallRunsWhenTheCallEnds)
{
    // The real updater replaces the fixture's fake one but shares the same timing, so its refusals
    // reach checkRefused like the fake's.
    PackageManagedUpdater real(*timing, [this](const QString& text) {
        alerts.push_back({text, {}, {}});
    });
    updates = std::make_unique<AppUpdates>(*timing, [&real]() -> Updater& { return real; });
    updates->isCoaching = [this] { return coaching; };

    coaching = true;
    // One full interval makes the scheduled check due in the middle of the call. The refused check
    // records no time, so it does not pass for one that was made.
    time->advance(PackageManagedUpdater::kCheckInterval);
    EXPECT_TRUE(timing->checkRefused);
    EXPECT_FALSE(Defaults::shared().value(PackageManagedUpdater::kLastCheckTimeKey));

    coaching = false;
    updates->catchUpAfterCall();
    EXPECT_EQ(logCount(QStringLiteral("checking for updates: the check due during the call")), 1);
    // The fake clock stands still between advances, so the times can be compared exactly.
    EXPECT_EQ(Defaults::shared().date(PackageManagedUpdater::kLastCheckTimeKey), time->now());
    EXPECT_FALSE(timing->checkRefused);

    // The next scheduled check runs on its own and records its time.
    time->advance(PackageManagedUpdater::kCheckInterval);
    EXPECT_EQ(Defaults::shared().date(PackageManagedUpdater::kLastCheckTimeKey), time->now());

    // The user's check finds nothing and says where updates come from, once.
    EXPECT_TRUE(real.canCheckForUpdates());
    EXPECT_FALSE(real.installsInPlace());
    updates->checkForUpdates();
    // Two checks have already run without an alert; it is the user's own check that gets an
    // answer.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, QStringLiteral("Veltrana Norvane does not update itself on this computer. Update it "
                                                "where you got it: pull its source and run scripts/run again."));
    EXPECT_EQ(updates->updateMenuItem(), (AppUpdates::MenuItem{QStringLiteral("Check for Updates\u2026"), true}));
}

// Once the coach service has refused this version, "Update Norvane…", the panel's update link
// and "Check for Updates…" say that a newer version is needed and where it comes from; without
// a self-updater they never say that the program is up to date.
TEST_F(UpdateTimingTest, ARefusedVersionIsToldWhereUpdatesComeFrom)
{
    PackageManagedUpdater real(*timing, [this](const QString& text) { alerts.push_back({text, {}, {}}); });
    updates = std::make_unique<AppUpdates>(*timing, [&real]() -> Updater& { return real; });
    std::optional<QString> required;
    // Read on each call, so a row can change the required version without new objects. An empty
    // string stands for a refusal that names no version, and the text then speaks of a newer
    // version without a number.
    updates->requiredVersion = [&required] { return required; };
    const struct {
        QString minVersion;
        QString text;
    } cases[] = {
        {QStringLiteral("1.4.2"), QStringLiteral("The coach needs Veltrana Norvane 1.4.2 or later. Update it where you got it: "
                                                 "pull its source and run scripts/run again.")},
        {QString(), QStringLiteral("The coach needs a newer version of Veltrana Norvane. Update it where you got "
                                   "it: pull its source and run scripts/run again.")},
    };
    for (const auto& c : cases) {
        alerts.clear();
        required = c.minVersion;
        updates->checkForUpdates();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, c.text);
        EXPECT_FALSE(alerts[0].message.contains(QStringLiteral("up to date")));
    }
    // A self-updater looks for the newer version as the user's check would.
    FakeUpdater fake(*timing);
    updates = std::make_unique<AppUpdates>(*timing, [&fake]() -> Updater& { return fake; });
    updates->requiredVersion = [] { return std::optional<QString>(QStringLiteral("1.4.2")); };
    updates->checkForUpdates();
    EXPECT_EQ(fake.requests, QStringList{QStringLiteral("check")});
}

TEST_F(UpdateTimingTest, TheRestartRecordIsRestoredOnlyWithinTwoMinutes)
{
    const QDateTime at = time->now();
    struct Case {
        double after;
        bool restored;
    };
    // The limit itself is already too late: 119.999 s is restored, 120 s is not.
    for (const Case& c : {Case{0, true}, Case{119, true}, Case{119.999, true}, Case{120, false}, Case{3600, false}}) {
        SCOPED_TRACE(c.after);
        UpdateRestart::save({true, QStringLiteral("org.mozilla.firefox"), MainWindowPage::call(QStringLiteral("c/1"))}, at,
                            Defaults::shared());
        const auto record = UpdateRestart::takeRestart(Defaults::shared(), at.addMSecs(qint64(c.after * 1000)));
        EXPECT_EQ(record.has_value(), c.restored);
        if (record) {
            EXPECT_EQ(*record, (UpdateRestart::Record{true, QStringLiteral("org.mozilla.firefox"),
                                                      MainWindowPage::call(QStringLiteral("c/1"))}));
        }
        // The time is removed even when it was too old, so one record can serve at most one
        // launch.
        EXPECT_FALSE(Defaults::shared().value(UpdateRestart::kRestartKey));
        // The rest stays until the next restart writes it again.
        EXPECT_TRUE(Defaults::shared().value(UpdateRestart::kPageKey));
    }

    // What was stored is outside input: a page that does not read is home, a mistyped time is
    // no restart, missing keys are closed and no app.
    struct Stored {
        const char* name;
        QVariant restart;
        QVariant page;
        std::optional<UpdateRestart::Record> record;
    };
    // In the first four rows the time is good and only the page varies, so a bad page costs the
    // page and not the restart. The third holds valid JSON but as text instead of bytes, and
    // counts as unreadable. In the last the page is good, but without a usable time there is no
    // record at all.
    const Stored stored[] = {
        {"page not JSON", at, QByteArray("{home"), UpdateRestart::Record{false, {}, MainWindowPage::home()}},
        {"page of two cases", at, QByteArray(R"({"home":{},"settings":{}})"), UpdateRestart::Record{false, {}, MainWindowPage::home()}},
        {"page as text", at, QStringLiteral(R"({"settings":{}})"), UpdateRestart::Record{false, {}, MainWindowPage::home()}},
        {"settings page", at, QByteArray(R"({"settings":{}})"), UpdateRestart::Record{false, {}, MainWindowPage::settings()}},
        {"restart as text", QStringLiteral("2026-03-02T09:00:00Z"), QByteArray(R"({"settings":{}})"), std::nullopt},
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.name);
        resetDefaults();
        Defaults::shared().set(UpdateRestart::kRestartKey, s.restart);
        Defaults::shared().set(UpdateRestart::kPageKey, s.page);
        // Ten seconds is well inside the limit, so age cannot be the cause of a missing record.
        EXPECT_EQ(UpdateRestart::takeRestart(Defaults::shared(), at.addSecs(10)), s.record);
        EXPECT_FALSE(Defaults::shared().value(UpdateRestart::kRestartKey));
    }

    // Pages keep their exact JSON in the store.
    UpdateRestart::save({false, {}, MainWindowPage::meeting(QStringLiteral("KEY"))}, at, Defaults::shared());
    // The page is written by the program before the update and read by the one after it, so a
    // change of this form would lose the page on the way.
    EXPECT_EQ(Defaults::shared().data(UpdateRestart::kPageKey), QByteArray(R"({"meeting":{"_0":"KEY"}})"));
    UpdateRestart::save({false, {}, MainWindowPage::home()}, at, Defaults::shared());
    EXPECT_EQ(Defaults::shared().data(UpdateRestart::kPageKey), QByteArray(R"({"home":{}})"));
}

TEST_F(UpdateTimingTest, ANewBuildForgetsTheUpdatersLastCheck)
{
    const QString checked = PackageManagedUpdater::kLastCheckTimeKey;
    Defaults::shared().set(checked, time->now());
    // An unknown version changes nothing: the last check time stays and no version is stored.
    UpdateRestart::checkFeedIfNewVersion(QString(), Defaults::shared());
    EXPECT_TRUE(Defaults::shared().value(checked));
    EXPECT_FALSE(Defaults::shared().value(UpdateRestart::kLastLaunchedVersionKey));

    // With no version stored yet, the first known one counts as new; the same version again keeps
    // the check time, and 42 after 41 removes it once more.
    UpdateRestart::checkFeedIfNewVersion(QStringLiteral("41"), Defaults::shared());
    EXPECT_EQ(Defaults::shared().string(UpdateRestart::kLastLaunchedVersionKey), QStringLiteral("41"));
    EXPECT_FALSE(Defaults::shared().value(checked));

    Defaults::shared().set(checked, time->now());
    UpdateRestart::checkFeedIfNewVersion(QStringLiteral("41"), Defaults::shared());
    EXPECT_TRUE(Defaults::shared().value(checked));

    UpdateRestart::checkFeedIfNewVersion(QStringLiteral("42"), Defaults::shared());
    EXPECT_EQ(Defaults::shared().string(UpdateRestart::kLastLaunchedVersionKey), QStringLiteral("42"));
    EXPECT_FALSE(Defaults::shared().value(checked));
}

TEST_F(UpdateTimingTest, ACopyThatCannotUpdateIsToldOnceWhyAndWhatToDo)
{
    struct Case {
        UpdateRestart::CannotUpdate reason;
        const char* logged;
        const char* text;
    };
    const Case cases[] = {
        {UpdateRestart::CannotUpdate::diskImage, "can't update from here: diskImage",
         "Norvane is running from its disk image. Drag it to your Applications folder and open it from there."},
        {UpdateRestart::CannotUpdate::translocated, "can't update from here: translocated",
         "Norvane was opened where it was downloaded. Move it to your Applications folder and open it from there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        fresh();
        // The alerts and the activation count survive fresh(), so they are reset for each reason.
        alerts.clear();
        activations = 0;
        updates->warnCannotUpdate(c.reason);
        EXPECT_EQ(logCount(QString::fromUtf8(c.logged)), 1);
        // The alert comes on the next turn of the main loop.
        EXPECT_TRUE(alerts.empty());
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], (AppUpdates::Alert{QStringLiteral("Norvane can\u2019t update from here"), QString::fromUtf8(c.text),
                                                {QStringLiteral("OK")}}));
        EXPECT_EQ(activations, 1);
    }

    // Which copies are warned about: only where the updater replaces the program itself.
    struct Copy {
        bool inPlace;
        const char* path;
        std::optional<bool> readOnly;
        std::optional<UpdateRestart::CannotUpdate> reason;
    };
    // The path decides first: a translocated copy is reported as such even when its mount is
    // read-only. Elsewhere a read-only mount means a disk image, while an unknown answer gives no
    // warning. The last row is read-only too, but its updater does not replace the program.
    const Copy copies[] = {
        {true, "/tmp/AppTranslocation/x/Norvane", false, UpdateRestart::CannotUpdate::translocated},
        {true, "/tmp/AppTranslocation/x/Norvane", true, UpdateRestart::CannotUpdate::translocated},
        {true, "/media/image/Norvane", true, UpdateRestart::CannotUpdate::diskImage},
        {true, "/opt/norvane/Norvane", false, std::nullopt},
        {true, "/gone/Norvane", std::nullopt, std::nullopt},
        {false, "/usr/bin/lumaret", true, std::nullopt},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.path);
        fresh();
        alerts.clear();
        updater->inPlace = c.inPlace;
        const auto readOnly = [&](const QString&) { return c.readOnly; };
        EXPECT_EQ(updates->checkCopyCanUpdate(QString::fromUtf8(c.path), readOnly), c.reason);
        QCoreApplication::processEvents();
        // The returned reason and the alert go together: no reason, no alert.
        EXPECT_EQ(alerts.size(), c.reason ? 1u : 0u);
    }
}

TEST_F(UpdateTimingTest, TheSituationIsSampledOnlyAfterNinetySecondsWithoutInput)
{
    UpdateRestart::SituationSources sources;
    sources.onMicrophone = [] { return false; };
    sources.meetingSoon = [] { return false; };
    sources.windowOpen = [] { return true; };
    std::optional<double> idle;
    bool onboardingVisible = false;
    sources.idleSeconds = [&] { return idle; };
    sources.onboardingVisible = [&] { return onboardingVisible; };

    // Unreadable idle time counts as input just now.
    EXPECT_FALSE(UpdateRestart::sample(sources));
    // The limit is inclusive: 89.9 s gives no situation, 90 s gives one.
    idle = 89.9;
    EXPECT_FALSE(UpdateRestart::sample(sources));
    idle = 90;
    auto s = UpdateRestart::sample(sources);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->idle, 90);
    EXPECT_TRUE(s->windowOpen);
    // Being done takes both the stored flag and no visible onboarding: here the flag is missing,
    // and at the end the flag is set but the onboarding shows.
    EXPECT_FALSE(s->onboardingDone);

    Defaults::shared().set(QStringLiteral("onboardingDone"), true);
    EXPECT_TRUE(UpdateRestart::sample(sources)->onboardingDone);
    onboardingVisible = true;
    EXPECT_FALSE(UpdateRestart::sample(sources)->onboardingDone);
}

TEST_F(UpdateTimingTest, OnlyANormalWindowThatIsShownOrMinimisedCountsAsOpen)
{
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        bool show;
        bool minimised;
        bool open;
    };
    // A tool window, a popup and a window kept above others do not count, even though they are
    // shown. The third row is minimised without a call to show and still counts.
    const Case cases[] = {
        {"normal, shown", Qt::Window, true, false, true},
        {"normal, hidden", Qt::Window, false, false, false},
        {"normal, minimised", Qt::Window, false, true, true},
        {"dialog, shown", Qt::Dialog, true, false, true},
        {"panel", Qt::Tool | Qt::WindowStaysOnTopHint, true, false, false},
        {"kept above", Qt::Window | Qt::WindowStaysOnTopHint, true, false, false},
        {"popup", Qt::Popup, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window lives for one round, so windowOpen, which is given no window and looks at
        // those the program has, sees this one alone. After the loop none is left and it must say
        // no.
        QWindow window;
        window.setFlags(c.flags);
        if (c.minimised)
            window.setWindowStates(Qt::WindowMinimized);
        if (c.show)
            window.show();
        EXPECT_EQ(UpdateRestart::countsAsOpen(window), c.open);
        EXPECT_EQ(UpdateRestart::windowOpen(), c.open);
    }
    EXPECT_FALSE(UpdateRestart::windowOpen());
}

} // namespace
} // namespace lumaret
