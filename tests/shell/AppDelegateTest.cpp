// The launch in order, the first window, links, reopening and the keys of the main menu, with
// recording stand-ins for everything above the shell, a fake tray item and fake time.
#include "shell/AppDelegate.h"

#include "audio/CallDetector.h"
#include "foundation/Analytics.h"
#include "indicator/CallPrompt.h"
#include "indicator/DemoMode.h"
#include "indicator/IndicatorPanel.h"
#include "platform/BundleInfo.h"
#include "platform/ScreenSpace.h"
#include "platform/SettingsPanes.h"
#include "platform/StatusItem.h"
#include "platform/Updater.h"
#include "peers/CoachStreamPeer.h"
#include "session/CoachController.h"
#include "session/IndicatorModel.h"
#include "session/SessionTarget.h"
#include "shell/AppUpdates.h"
#include "shell/MenuBarController.h"
#include "shell/QuitFlow.h"
#include "shell/UpdateRestart.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeAudioInventory.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeTime.h"
#include "support/FakeUpdater.h"
#include "support/ItemTree.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>


#include <gtest/gtest.h>

#include "support/ImportIndicatorViews.h"
#include "support/ImportShellViews.h"

namespace lumaret {
namespace {

using namespace lumaret::testing;

class RecordingQuickStart final : public QuickStartRoute {
public:
    explicit RecordingQuickStart(QStringList& trace) : trace_(trace) { }
    void show(const std::optional<CustomerCall>& call, bool autoStart, bool activate) override
    {
        trace_ << QStringLiteral("quickStart.show %1 %2 %3").arg(call ? call->key : QStringLiteral("none")).arg(autoStart).arg(activate);
    }
    void startQuietly(const CustomerCall& call, bool byPointer) override
    {
        trace_ << QStringLiteral("quickStart.startQuietly %1 %2").arg(call.key).arg(byPointer);
    }
    bool isStarting() const override { return false; }
    bool holdsPanel() const override { return false; }
    void keepClear() override { trace_ << QStringLiteral("quickStart.keepClear"); }

private:
    QStringList& trace_;
};

QString pageText(const std::optional<MainWindowPage>& page)
{
    return page ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("p"), page->toJson()}}).toJson(QJsonDocument::Compact))
                : QStringLiteral("none");
}

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
    {
        resetDefaults();
        systemLog().clear();
        Analytics::shared().setEnabled(true);
        AnalyticsProbe::clear(Analytics::shared());
        windows.front.reset();
        windows.calls.clear();
    }
    ~AppDelegateTest() override
    {
        delegate.reset();
        Analytics::shared().setEnabled(true);
        AnalyticsProbe::clear(Analytics::shared());
        resetDefaults();
    }

    void make(const QStringList& arguments)
    {
        AppDelegate::Options o;
        MainWindowHooks& w = o.hooks.mainWindow;
        w.show = [this](const std::optional<MainWindowPage>& page, bool activating) {
            trace << QStringLiteral("mainWindow.show %1 %2").arg(pageText(page)).arg(activating);
        };
        w.makeRoom = [this](double width, double height) { trace << QStringLiteral("mainWindow.makeRoom %1x%2").arg(width).arg(height); };
        w.hasTour = [this] { return tour; };
        w.startTour = [this] { trace << QStringLiteral("mainWindow.startTour"); };
        w.visible = [this] { return mainVisible; };
        w.setCallbacks = [this](MainWindowCallbacks c) {
            trace << QStringLiteral("mainWindow.callbacks");
            callbacks = std::move(c);
        };
        OnboardingHooks& b = o.hooks.onboarding;
        b.show = [this](const std::optional<QString>& step) { trace << QStringLiteral("onboarding.show %1").arg(step.value_or(QStringLiteral("none"))); };
        b.walkThrough = [this](const QString& prefix, std::function<void()> done) {
            trace << QStringLiteral("onboarding.walk ") + prefix;
            walkDone = std::move(done);
        };
        b.writeSnapshot = [this](const QString& path) { trace << QStringLiteral("onboarding.snapshot ") + path; };
        b.setOnTour = [this](std::function<void()> f) {
            trace << QStringLiteral("onboarding.onTour");
            onTour = std::move(f);
        };
        b.setOnClose = [this](std::function<void()> f) {
            trace << QStringLiteral("onboarding.onClose");
            onClose = std::move(f);
        };
        CalendarHooks& c = o.hooks.calendar;
        c.setOnCallStarting = [this](std::function<void(const CustomerCall&)> f) {
            trace << QStringLiteral("calendar.onCallStarting");
            callStarting = std::move(f);
        };
        c.start = [this] { trace << QStringLiteral("calendar.start"); };
        c.handleLink = [this](const QUrl& url) { return url.scheme() == QStringLiteral("known"); };
        LedgerHooks& l = o.hooks.ledger;
        l.setIsCoaching = [this](std::function<bool()>) { trace << QStringLiteral("ledger.isCoaching"); };
        l.setOnChange = [this](std::function<void()> f) {
            trace << QStringLiteral("ledger.onChange");
            ledgerChanged = std::move(f);
        };
        l.sync = [this] { trace << QStringLiteral("ledger.sync"); };
        o.quickStart = [this](StartSessionModel::Started, std::function<std::optional<QRect>()>) {
            return std::make_unique<RecordingQuickStart>(trace);
        };
        o.statusItem = &statusItem;
        if (!packageUpdater)
            o.makeUpdater = [this](UpdaterDelegate& d) {
                trace << QStringLiteral("updater");
                return std::make_unique<FakeUpdater>(d);
            };
        o.writeIndicatorSnapshot = [this](const QString& path) { trace << QStringLiteral("indicator.snapshot ") + path; };
        o.terminate = [this] { trace << QStringLiteral("terminate"); };
        o.print = [this](const QString& line) { trace << QStringLiteral("print ") + line; };
        o.frontApp = [this] { return frontApp; };
        delegate = std::make_unique<AppDelegate>(LaunchSwitches(arguments), std::move(o));
    }

    void launch(const QStringList& arguments = {})
    {
        make(arguments);
        delegate->launch();
    }

    // Coaches a Zoom call over `coach`. The link opens on its own thread: left opening at the
    // test's end, it would still be at work while the program ends, so this waits for it.
    void coachZoom(CoachStreamPeer& coach)
    {
        CoachController& controller = *delegate->controller();
        controller.start(SessionTarget::local(SessionCreated{QStringLiteral("s-1"), coach.url().toString()}),
                         AudioSource{QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Workplace"), 1, true, true},
                         CoachMode::full, false);
        ASSERT_EQ(controller.phase(), CoachController::Phase::active);
        ASSERT_TRUE(QTest::qWaitFor([&] { return coach.connections() == 1; }, 30000));
    }

    // Whether a stopped call ends: once the coach answers the stop, or at the stop's time limit; on
    // a busy machine the answer may come after it, and the test's clock only moves when moved.
    bool stoppedCallEnds()
    {
        return QTest::qWaitFor([&] {
            time->advance(0.1);
            return delegate->controller()->phase() == CoachController::Phase::idle;
        }, 30000);
    }

    QStringList events() const
    {
        QStringList names;
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(Analytics::shared()))
            names << e.event;
        return names;
    }

    ScopedFakeTime time;
    FakeStatusItem statusItem;
    FakeWindowSystem& windows = static_cast<FakeWindowSystem&>(WindowSystem::shared());
    std::optional<QString> frontApp;
    bool tour = false;
    bool mainVisible = false;
    bool packageUpdater = false;
    QStringList trace;
    MainWindowCallbacks callbacks;
    std::function<void()> walkDone, onTour, onClose, ledgerChanged;
    std::function<void(const CustomerCall&)> callStarting;
    std::unique_ptr<AppDelegate> delegate;
};

// A launch after onboarding: everything built and wired in order, the app-opened event, the live
// timer and the detector running, and the main window opened activated.
TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder)
{
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    launch();
    EXPECT_EQ(trace, (QStringList{
                         QStringLiteral("mainWindow.callbacks"),
                         QStringLiteral("updater"),
                         QStringLiteral("ledger.isCoaching"),
                         QStringLiteral("ledger.onChange"),
                         QStringLiteral("calendar.onCallStarting"),
                         QStringLiteral("calendar.start"),
                         QStringLiteral("onboarding.onTour"),
                         QStringLiteral("mainWindow.show none 1"),
                     }));
    ASSERT_TRUE(delegate->menuBar());
    ASSERT_TRUE(delegate->panel());
    // The panel is not shown at launch: its card is made when it first shows.
    EXPECT_FALSE(delegate->panel()->root());
    EXPECT_FALSE(delegate->demo());
    EXPECT_TRUE(delegate->liveTimerRunning());
    EXPECT_TRUE(delegate->callDetector().onCallStarted && delegate->callDetector().onLiveChange);
    EXPECT_TRUE(Analytics::shared().enabled());
    const std::vector<AnalyticsEvent> queue = AnalyticsProbe::queue(Analytics::shared());
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].event, QStringLiteral("norvane_app_opened"));
    const QJsonObject opened = queue[0].properties.toObject();
    for (const char* key : {"first_open", "signed_in", "onboarding_done", "offers_coaching"})
        EXPECT_TRUE(opened.contains(QLatin1String(key))) << key;
    EXPECT_EQ(opened.value(QStringLiteral("signed_in")), QJsonValue(false));
    EXPECT_EQ(opened.value(QStringLiteral("onboarding_done")), QJsonValue(true));
    EXPECT_EQ(opened.value(QStringLiteral("offers_coaching")), QJsonValue(true));

    // The wiring: the ledger's change uploads, the tour opens practice, a calendar call is offered.
    trace.clear();
    ledgerChanged();
    onTour();
    EXPECT_EQ(trace, (QStringList{QStringLiteral("ledger.sync"), QStringLiteral("mainWindow.startTour")}));
    CustomerCall call;
    call.key = QStringLiteral("cal|1");
    call.participant = QStringLiteral("Jane");
    trace.clear();
    callStarting(call);
    ASSERT_TRUE(delegate->callPrompt().panel());
    EXPECT_TRUE(systemLog().contains(QStringLiteral("offered to coach: a calendar call")));
    // A quick-start panel already open keeps clear of the prompt; a click on its "Start
    // coaching" starts the call as a click, not from the keys.
    EXPECT_TRUE(trace.contains(QStringLiteral("quickStart.keepClear"))) << trace.join(" | ").toStdString();
    QQuickWindow* prompt = delegate->callPrompt().panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
    QQuickItem* start = findItem(prompt->contentItem(), QStringLiteral("startButton"));
    ASSERT_TRUE(start);
    QTest::mouseClick(prompt, Qt::LeftButton, {}, start->mapToScene(QPointF(start->width() / 2, start->height() / 2)).toPoint());
    EXPECT_TRUE(trace.contains(QStringLiteral("quickStart.startQuietly cal|1 1"))) << trace.join(" | ").toStdString();
    delegate->callPrompt().close();
}

// The demo: the panel plays and the launch ends there: no updater, ledger, calendar, detector,
// live timer or first window, and analytics off.
TEST_F(AppDelegateTest, DemoLaunchEndsWithThePanel)
{
    launch({QStringLiteral("--demo")});
    EXPECT_EQ(trace, QStringList{QStringLiteral("mainWindow.callbacks")});
    ASSERT_TRUE(delegate->demo());
    EXPECT_TRUE(delegate->demo()->isRunning());
    EXPECT_TRUE(delegate->panel()->panel().isVisible());
    EXPECT_TRUE(delegate->panel()->root());
    EXPECT_FALSE(delegate->liveTimerRunning());
    EXPECT_FALSE(delegate->callDetector().onCallStarted);
    EXPECT_FALSE(delegate->updaterMade());
    EXPECT_FALSE(Analytics::shared().enabled());
    EXPECT_TRUE(events().isEmpty());
    delegate->demo()->stop();
}

// The renders that end the launch: the first of the order wins; nothing else is built.
TEST_F(AppDelegateTest, RenderSwitchesEndTheLaunch)
{
    const struct {
        QStringList arguments;
        QStringList trace;
    } cases[] = {
        {{QStringLiteral("--onboarding-snapshot"), QStringLiteral("o.png"), QStringLiteral("--snapshot"), QStringLiteral("s.png")},
         {QStringLiteral("indicator.snapshot s.png"), QStringLiteral("terminate")}},
        {{QStringLiteral("--onboarding-snapshot"), QStringLiteral("o.png")},
         {QStringLiteral("onboarding.snapshot o.png"), QStringLiteral("terminate")}},
        {{QStringLiteral("--onboarding-walk"), QStringLiteral("shots/w")},
         {QStringLiteral("onboarding.walk shots/w"), QStringLiteral("print walked through onboarding"), QStringLiteral("terminate")}},
    };
    for (const auto& c : cases) {
        trace.clear();
        walkDone = nullptr;
        launch(c.arguments);
        if (walkDone)
            walkDone();
        EXPECT_EQ(trace, c.trace);
        EXPECT_FALSE(delegate->menuBar());
        EXPECT_FALSE(Analytics::shared().enabled());
        delegate.reset();
    }
}

// The first window by the user's state, the switches and an update restart's record.
TEST_F(AppDelegateTest, FirstWindow)
{
    const auto record = [](bool open, std::optional<QString> front) {
        return UpdateRestart::Record{open, std::move(front), MainWindowPage::settings()};
    };
    const QString own = BundleInfo::current().identifier;
    const QString settings = QStringLiteral("mainWindow.show {\"p\":{\"settings\":{}}} ");
    const struct {
        const char* name;
        bool local;
        bool done;
        QStringList arguments;
        std::optional<UpdateRestart::Record> restart;
        double restartAge;
        QStringList windows;
    } cases[] = {
        {"done", false, true, {}, std::nullopt, 0, {QStringLiteral("mainWindow.show none 1")}},
        {"local development never onboards", true, false, {}, std::nullopt, 0, {QStringLiteral("mainWindow.show none 1")}},
        {"start keeps it closed", false, true, {QStringLiteral("--start")}, std::nullopt, 0, {}},
        {"walk given last keeps it closed", true, true, {QStringLiteral("--onboarding-walk")}, std::nullopt, 0, {}},
        {"first run", false, false, {}, std::nullopt, 0, {QStringLiteral("onboarding.onClose"), QStringLiteral("onboarding.show none")}},
        {"first run with start", false, false, {QStringLiteral("--start")}, std::nullopt, 0,
         {QStringLiteral("onboarding.onClose"), QStringLiteral("onboarding.show none")}},
        {"restart, window closed", false, true, {}, record(false, own), 119, {}},
        {"restart too old", false, true, {}, record(false, own), 121, {QStringLiteral("mainWindow.show none 1")}},
        {"restart, window open, own front", false, true, {}, record(true, own), 30, {settings + QStringLiteral("1")}},
        {"restart, window open, nobody front", false, true, {}, record(true, std::nullopt), 30, {settings + QStringLiteral("1")}},
        {"restart, window open, other front", false, true, {}, record(true, QStringLiteral("us.zoom.xos")), 30,
         {settings + QStringLiteral("0")}},
    };
    for (const auto& c : cases) {
        resetDefaults();
        trace.clear();
        if (c.local)
            Defaults::shared().set(QStringLiteral("localDevelopment"), true);
        if (c.done)
            Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
        if (c.restart)
            UpdateRestart::save(*c.restart, time->now().addMSecs(qint64(-c.restartAge * 1000)), Defaults::shared());
        launch(c.arguments);
        QStringList windowsOpened;
        for (const QString& t : trace)
            if (t.startsWith(QStringLiteral("mainWindow.show")) || t.startsWith(QStringLiteral("onboarding.s"))
                || t == QStringLiteral("onboarding.onClose"))
                windowsOpened << t;
        EXPECT_EQ(windowsOpened, c.windows) << c.name;
        delegate.reset();
    }
}

// After onboarding the main window opens activated, with room for the tour when one was set.
TEST_F(AppDelegateTest, AfterOnboardingTheMainWindowFollows)
{
    launch({QStringLiteral("--start")});
    ASSERT_TRUE(onClose);
    time->advance(AppDelegate::kQuickStartDelay);
    EXPECT_TRUE(trace.contains(QStringLiteral("quickStart.show none 0 0")));
    trace.clear();
    onClose();
    tour = true;
    onClose();
    EXPECT_EQ(trace, (QStringList{QStringLiteral("mainWindow.show none 1"), QStringLiteral("mainWindow.show none 1"),
                                  QStringLiteral("mainWindow.makeRoom 1100x720")}));
}

// After a restart with another app in front, the first activation within 10 s hands the focus
// back to that app's window, once; later activations, or one after 10 s, do nothing.
TEST_F(AppDelegateTest, FocusGoesBackOnceAfterARestart)
{
    for (const double wait : {1.0, 11.0}) {
        resetDefaults();
        windows.calls.clear();
        Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
        UpdateRestart::save({true, QStringLiteral("us.zoom.xos"), MainWindowPage::home()}, time->now(), Defaults::shared());
        windows.front = 77;
        frontApp = QStringLiteral("us.zoom.xos");
        launch();
        time->advance(wait);
        delegate->becameActive();
        delegate->becameActive();
        EXPECT_EQ(windows.calls.filter(QStringLiteral("activate")),
                  wait < AppDelegate::kFocusBackWithin ? QStringList{QStringLiteral("activate 77")} : QStringList{})
            << wait;
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, LinksReopeningAndMenuKeys)
{
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    launch();
    delegate->open({QStringLiteral("known:/x"), QStringLiteral("other:/y")});
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("opened with an unknown link")).size(), 1);

    trace.clear();
    delegate->reopen();
    mainVisible = true;
    delegate->reopen();
    EXPECT_EQ(trace, QStringList{QStringLiteral("mainWindow.show none 1")});

    QQuickWindow window;
    window.show();
    trace.clear();
    for (const Qt::Key key : {Qt::Key_Comma, Qt::Key_0, Qt::Key_N, Qt::Key_Q, Qt::Key_Q}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
    EXPECT_EQ(trace, (QStringList{QStringLiteral("mainWindow.show {\"p\":{\"settings\":{}}} 1"),
                                  QStringLiteral("mainWindow.show {\"p\":{\"home\":{}}} 1"),
                                  QStringLiteral("quickStart.show none 0 1"), QStringLiteral("terminate")}));
    QKeyEvent close(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_FALSE(window.isVisible());
}

// The keys the tray menu shows for pausing and stopping work in the program's windows as its other
// keys do: Ctrl+P pauses and resumes the coached call, Ctrl+. stops it; with nothing coached they
// do nothing.
TEST_F(AppDelegateTest, PauseAndStopKeysWorkInTheProgramsWindows)
{
    FakeAudioSystem audio;
    FakeAudioInventory inventory;
    CoachStreamPeer coach;
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    launch();
    CoachController& controller = *delegate->controller();
    QQuickWindow window;
    window.show();
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&window, key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    };

    press(Qt::Key_P);
    press(Qt::Key_Period);
    EXPECT_EQ(controller.phase(), CoachController::Phase::idle);
    EXPECT_FALSE(delegate->model()->paused());

    ASSERT_NO_FATAL_FAILURE(coachZoom(coach));
    press(Qt::Key_P);
    EXPECT_TRUE(delegate->model()->paused());
    EXPECT_EQ(delegate->menuBar()->items().pause->text(), QStringLiteral("Resume"));
    time->advance(CoachController::kPauseDebounce + 0.1);
    press(Qt::Key_P);
    EXPECT_FALSE(delegate->model()->paused());
    press(Qt::Key_Period);
    EXPECT_NE(controller.phase(), CoachController::Phase::active);
    ASSERT_TRUE(stoppedCallEnds());
    delegate.reset();
}

// A coached call whose meeting app lets go of the microphone just before the program stands still
// (the lid closed as the meeting ended) stops being coached after it, as the call's end says.
TEST_F(AppDelegateTest, ACoachedCallWhoseAppLetGoBeforeALongStallStopsAfterIt)
{
    FakeAudioSystem audio;
    FakeAudioInventory inventory;
    CoachStreamPeer coach;
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    launch();
    CoachController& controller = *delegate->controller();
    const QString zoom = QStringLiteral("us.zoom.xos");
    inventory.add(zoom, true, true);
    ASSERT_NO_FATAL_FAILURE(coachZoom(coach));
    time->advance(8);
    ASSERT_EQ(delegate->callDetector().live().count(zoom), 1u);

    // It lets go, and for 70 s no check runs.
    inventory.streams.clear();
    time->sleep(70);
    time->advance(2);
    EXPECT_EQ(controller.phase(), CoachController::Phase::active); // seen off once: not yet an end
    time->advance(2);
    EXPECT_TRUE(systemLog().contains(QStringLiteral("the call in us.zoom.xos ended: coaching stops")));
    ASSERT_NE(controller.phase(), CoachController::Phase::active);
    ASSERT_TRUE(stoppedCallEnds());
    delegate.reset();
}

// "About", the program's own updater and the update warnings answer through the program's alert.
TEST_F(AppDelegateTest, AboutUpdateChecksAndWarningsShowTheProgramsAlert)
{
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    packageUpdater = true;
    launch();
    QStringList alerts;
    delegate->menuBar()->showAlert = [&](const QString& message, const QString& informative) {
        alerts << message + "|" + informative;
    };
    delegate->checkForUpdates();
    EXPECT_EQ(alerts, QStringList{PackageManagedUpdater::kUpToDateText + "|"});

    alerts.clear();
    delegate->showAbout();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Veltrana Norvane|Version %1 (%2)")
                                      .arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber)});

    alerts.clear();
    delegate->updates().alert(AppUpdates::Alert{QStringLiteral("m"), QStringLiteral("i"), {QStringLiteral("OK")}});
    EXPECT_EQ(alerts, QStringList{QStringLiteral("m|i")});
}

// Where no window manager places windows, an alert ("Update Norvane…" on a package install,
// say) opens centred on the screen the indicator panel is on, not at a screen's corner.
TEST_F(AppDelegateTest, AlertsOpenCentredOnThePanelsScreen)
{
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    const auto restore = qScopeGuard([this, screens = windows.screenList] { windows.screenList = screens; });
    const ScreenInfo main{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true};
    const ScreenInfo side{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040), false};
    windows.screenList = {main, side};
    // The user keeps the panel at the side screen's top-right corner.
    const QRectF sideUp = ScreenSpace::of(windows.screenList).toYUp(QRectF(side.available));
    const QPointF corner(sideUp.x() + sideUp.width() - 12, sideUp.y() + sideUp.height() - 12);
    Defaults::shared().set(QStringLiteral("indicatorCorner"), PanelCorner{true, corner}.saved());
    launch();
    ASSERT_EQ(delegate->panel()->screenArea(), side.available);

    delegate->menuBar()->showAlert(QStringLiteral("Norvane is up to date"), QString());
    QWindow* alert = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->type() == Qt::Dialog)
            alert = w;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->geometry().center(), side.available.center()) << alert->x() << "," << alert->y();
    // The indicator panel never covers it.
    EXPECT_TRUE(windows.calls.contains(QStringLiteral("aboveFloating")));
    alert->close();
}

// A settings button that finds no settings program to start says what to open by hand in the
// program's alert, and logs it.
TEST_F(AppDelegateTest, ASettingsPaneWithoutASettingsProgramSaysWhatToOpenByHand)
{
    Defaults::shared().set(AppDelegate::kOnboardingDoneKey, true);
    DesktopSettingsPanes nothingInstalled([](const QString&) { return QString(); },
                                          [](const QString&, const QStringList&) { return false; });
    SettingsPanes* previous = SettingsPanes::setShared(&nothingInstalled);
    launch();
    QStringList alerts;
    delegate->menuBar()->showAlert = [&](const QString& message, const QString& informative) {
        alerts << message + "|" + informative;
    };
    SettingsPanes::shared().open(QStringLiteral("Privacy_Microphone"));
    SettingsPanes::setShared(previous);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Couldn’t open the settings|No settings program could be started. Open "
                                                 "your desktop’s sound settings or pavucontrol yourself.")});
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("no settings program could show Privacy_Microphone")).size(), 1);
}

} // namespace
} // namespace lumaret
