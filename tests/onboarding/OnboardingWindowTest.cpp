// The onboarding window: where it opens, restarts, finishing and closing with "onboardingDone"
// and onClose, the walk on the fake clock, and the gallery.

#include "OnboardingKit.h"

#include "mainwindow/MainWindowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/TourHooks.h"
#include "onboarding/TourModel.h"
#include "support/FakeAudioSystem.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaret;
using namespace lumaret::testing;
using Step = OnboardingFlow::Step;

namespace {

class WindowTest : public OnboardingTest {
protected:
    WindowTest()
    {
        audio.info.defaultSourceName = QStringLiteral("mic");
        audio.sourceList = {fakeSource(1, QStringLiteral("mic"))};
    }
    std::unique_ptr<OnboardingWindowController> controller()
    {
        auto c = std::make_unique<OnboardingWindowController>([this] { return script.services(); });
        c->onClose = [this] { ++closes; };
        return c;
    }
    std::optional<bool> done() const { return Defaults::shared().boolean(OnboardingWindowController::kDoneKey); }
    int closes = 0;
    FakeAudioSystem audio;
};

TEST_F(WindowTest, OpensAtTheFirstRunStartOrTheStepGiven)
{
    for (const auto& [state, expected] : {std::pair{AuthSession::State::signedIn, "calendar"},
                                          std::pair{AuthSession::State::signedOut, "welcome"}}) {
        script.auth = state;
        auto c = controller();
        c->show(std::nullopt);
        ASSERT_TRUE(c->model());
        EXPECT_EQ(c->model()->stepName(), expected);
        EXPECT_TRUE(c->model()->flow().endsOnTour);
        EXPECT_EQ(c->window()->size(), QSize(420, 440));
        EXPECT_EQ(c->window()->minimumSize(), c->window()->maximumSize());
        EXPECT_TRUE(c->isVisible());
    }
}

// The window opens with its screen's first button focused and told once to a screen reader,
// without the ring the keys would show.
TEST_F(WindowTest, OpensOnItsFirstStopHeardOnce)
{
    for (const auto& [state, first] : {std::pair{AuthSession::State::signedOut, "signIn"},
                                       std::pair{AuthSession::State::signedIn, "googleRow"}}) {
        SCOPED_TRACE(first);
        script.auth = state;
        HeardEvents heard;
        auto c = controller();
        c->show(std::nullopt);
        QQuickView& window = *c->window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 3; ++i) {
            time->advance(0.1);
            QCoreApplication::processEvents();
            window.grabWindow();
        }
        expectButtonHeardOnce(window, findItem(window.contentItem(), QString::fromLatin1(first)), heard, false);
        c->close();
        QCoreApplication::processEvents();
    }
}

// From a fresh start by the keys alone (the calendar on this computer, "Continue", "Not now",
// "Start"), onboarding's window goes and the main window opens on the tour, whose first step starts
// at its "Start coaching", told to a screen reader, twenty times running: also where the main
// window takes the keyboard only once the step shows (another window had it as it opened), or had
// it and lent it out until then. Until the step's control shows, the focus is not nowhere: the
// sidebar's "Tutorial", the page's own item, holds it, heard.
TEST_F(WindowTest, TheKeysFromAFreshStartReachTheToursFirstControl)
{
    enum class Keyboard { atOnce, onceTheStepShows, lentUntilTheStepShows };
    script.auth = AuthSession::State::signedIn;
    script.answer = CalendarWatcher::Access::granted;
    const QStringList answers{QStringLiteral("Calendars on this computer"), QStringLiteral("Continue"),
                              QStringLiteral("Not now"), QStringLiteral("Start")};
    for (int run = 0; run < 20; ++run) {
        const auto keyboard = Keyboard(run % 3);
        SCOPED_TRACE(run);
        resetDefaults();
        MainWindowController main(stores.services(), &AuthSession::shared());
        TourHooks::install(main.model());
        // Another program's window, which the keyboard goes to meanwhile.
        QWindow elsewhere;
        elsewhere.resize(40, 40);
        auto c = controller();
        // As the program joins them: the tour made as onboarding hands over, the main window
        // opened with room for it once onboarding's window is gone.
        c->onTour = [&] {
            main.model().setTour(main.model().makeTour(QStringLiteral("onboarding")));
            main.model().setPage(MainWindowPage::practice());
        };
        c->onClose = [&] {
            main.show(std::nullopt, true);
            main.makeRoom(1100, 720);
            if (keyboard == Keyboard::onceTheStepShows) {
                elsewhere.show();
                elsewhere.requestActivate();
            }
        };
        c->show(std::nullopt);
        QQuickView* onboarding = c->window();
        ASSERT_TRUE(onboarding);
        ASSERT_TRUE(QTest::qWaitForWindowActive(onboarding));
        HeardEvents heard;
        // A quarter second of the script, and the frames that follow.
        const auto beat = [&](QQuickWindow& window) {
            time->advance(0.25);
            QCoreApplication::processEvents();
            if (window.isVisible())
                window.grabWindow();
        };
        // The button named `name` holds the keys, the last focus a screen reader was told of.
        const auto expectHeardOn = [&](QQuickWindow& window, const QString& name) {
            const FocusedControl focused = focusedControl(window);
            EXPECT_EQ(focused.name, name);
            EXPECT_EQ(focused.role, QAccessible::Button);
            EXPECT_TRUE(focused.focused);
            const HeardEvent* last = heard.lastFocus();
            EXPECT_TRUE(last && last->object == window.activeFocusItem()) << "heard " << heard.focusTold().toStdString();
        };
        // Each step's answer by Return, any other control passed by Tab.
        for (int key = 0; key < 60 && c->isOpen(); ++key) {
            beat(*onboarding);
            QTest::keyClick(onboarding, answers.contains(focusedControl(*onboarding).name) ? Qt::Key_Return : Qt::Key_Tab);
        }
        ASSERT_FALSE(c->isOpen()) << "onboarding did not reach its end";
        QCoreApplication::processEvents();
        ASSERT_TRUE(main.window());
        QQuickView& window = *main.window();
        TourModel* tour = qobject_cast<TourModel*>(main.model().tour());
        ASSERT_TRUE(tour);
        bool held = false;
        for (int i = 0; i < 40 && tour->phase() != TourModel::Phase::offered; ++i) {
            if (keyboard == Keyboard::lentUntilTheStepShows && i == 2) {
                elsewhere.show();
                elsewhere.requestActivate();
            }
            beat(window);
            // Active from the first beat, the window has handed its focus on by the second.
            if (i == 1 && window.isActive() && tour->phase() == TourModel::Phase::joining) {
                held = true;
                expectHeardOn(window, QStringLiteral("Tutorial"));
            }
        }
        EXPECT_EQ(held, keyboard != Keyboard::onceTheStepShows) << "the step showed at once";
        ASSERT_EQ(tour->phase(), TourModel::Phase::offered);
        beat(window);
        if (keyboard != Keyboard::atOnce) {
            EXPECT_FALSE(window.isActive());
            window.requestActivate();
        }
        // The window's activation, then the focus it hands on in the turn after.
        beat(window);
        beat(window);
        EXPECT_TRUE(window.isActive());
        expectHeardOn(window, QStringLiteral("Start coaching"));
        c.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowTest, AnOpenWindowRestartsAtAStepOrOnlyComesToFront)
{
    auto c = controller();
    c->show(std::nullopt);
    OnboardingModel* model = c->model();
    windows().calls.clear();
    c->show(Step::microphone());
    EXPECT_EQ(c->model(), model);
    EXPECT_EQ(model->stepName(), "microphone");
    EXPECT_FALSE(model->flow().endsOnTour);
    EXPECT_EQ(windows().calls.filter("activate").size(), 1);

    c->show(std::nullopt);
    EXPECT_EQ(model->stepName(), "microphone");
    EXPECT_EQ(windows().calls.filter("activate").size(), 2);
}

TEST_F(WindowTest, FinishingSendsItsEventMarksDoneAndCloses)
{
    auto c = controller();
    c->show(Step::tour());
    int tours = 0;
    c->onTour = [&] { ++tours; };
    c->model()->startTour();
    EXPECT_EQ(tours, 1);
    EXPECT_EQ(events(QStringLiteral("norvane_onboarding_finished")).size(), 1u);
    EXPECT_EQ(done(), std::optional<bool>(true));
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(closes, 0) << "on the next turn";
    turn();
    EXPECT_EQ(closes, 1);
}

TEST_F(WindowTest, ClosingMarksDoneOnlyWhenSignedInAndRunsOnCloseOnce)
{
    for (const bool signedIn : {false, true}) {
        resetDefaults();
        closes = 0;
        script.auth = signedIn ? AuthSession::State::signedIn : AuthSession::State::signedOut;
        auto c = controller();
        c->show(Step::callAudio());
        turn();
        ASSERT_TRUE(c->model()->mic()->running());
        QPointer<MicLevel> mic = c->model()->mic();
        c->close();
        EXPECT_FALSE(c->isOpen());
        EXPECT_TRUE(!mic || !mic->running());
        EXPECT_EQ(done(), signedIn ? std::optional<bool>(true) : std::nullopt);
        c->close();
        turn();
        EXPECT_EQ(closes, 1);
        c->show(std::nullopt);
        c->close();
        turn();
        EXPECT_EQ(closes, 1) << "onClose is taken by the first close";
    }
}

TEST_F(WindowTest, WalkWritesEightScreensThenHidesAndIsDone)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("w"));
    auto c = controller();
    bool finished = false;
    c->walkThrough(prefix, [&] { finished = true; });
    time->advance(0.79);
    EXPECT_FALSE(QFile::exists(prefix + "-0.png"));
    for (int i = 0; i < 8; ++i) {
        time->advance(0.8);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(c->isOpen()) << "hidden, not closed";
    for (int i = 0; i < 8; ++i) {
        const QImage image(prefix + QStringLiteral("-%1.png").arg(i));
        EXPECT_EQ(image.size(), QSize(420, 440)) << i;
        image.save(QDir::current().filePath(QStringLiteral("renders/onboarding-walk-%1.png").arg(i)));
    }

    // Into a missing folder: no files, and still done.
    auto other = controller();
    bool otherDone = false;
    other->walkThrough(dir.filePath(QStringLiteral("missing/w")), [&] { otherDone = true; });
    time->advance(6.4);
    EXPECT_TRUE(otherDone);
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}

TEST_F(WindowTest, SnapshotWritesOneImageAtTwoPixelsPerPoint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.png"));
    OnboardingWindowController::writeSnapshot(path);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 2 * (24 + 420 + 20 + 420 + 24));
    EXPECT_GE(image.height(), 2 * (24 + 440 + 24));
    QDir().mkpath(QStringLiteral("renders"));
    image.save(QStringLiteral("renders/onboarding-snapshot.png"));
    OnboardingWindowController::writeSnapshot(dir.filePath(QStringLiteral("missing/s.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/s.png"))));
}

} // namespace
