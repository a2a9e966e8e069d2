// The tour as the main window shows it once the onboarding library has filled its hooks: the
// tutorial page makes a tour, plays it to the end notes, and Done or Skip drop it.
#include "../mainwindow/MainWindowKit.h"

#include "foundation/AuthSession.h"
#include "mainwindow/MainWindowController.h"
#include "onboarding/Tour.h"
#include "onboarding/TourHooks.h"
#include "onboarding/TourModel.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"
#include "support/ImportOnboardingViews.h"

namespace lumaret::testing {
namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

class TourInWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        controller = std::make_unique<MainWindowController>(stores.services(), &AuthSession::shared());
        TourHooks::install(controller->model());
    }
    void TearDown() override
    {
        controller.reset();
        MainWindowTest::TearDown();
    }

    QQuickView& window() { return *controller->window(); }
    QQuickItem* find(const char* name) { return findItem(window().contentItem(), QLatin1String(name)); }
    TourModel* tour() { return qobject_cast<TourModel*>(controller->model().tour()); }
    void advance(double seconds)
    {
        time->advance(seconds);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void click(const char* name)
    {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, p);
        QCoreApplication::processEvents();
    }
    // Clicks through the tour's three asks, and each "Got it" the customer's reaction brings.
    void playThroughByClicks()
    {
        for (int i = 0; i < 3; ++i) {
            click("button"); // ask
            advance(5);
            if (tour()->phase() == TourModel::Phase::reacted)
                click("button"); // got it
            advance(0.5);
        }
    }
    // Runs `seconds` of the script and draws the frames that follow, as the window would.
    void settle(double seconds = 0)
    {
        advance(seconds);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window().grabWindow();
        }
    }
    // Tabs until the control of that name holds the focus.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab);
            settle();
            if (focusedControl(window()).name == name)
                return true;
        }
        return false;
    }
    void snapshot(const QString& name)
    {
        const QString dir = QDir::current().filePath(QStringLiteral("renders"));
        QDir().mkpath(dir);
        window().grabWindow().save(QDir(dir).filePath(QStringLiteral("tour-") + name + QStringLiteral(".png")));
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(TourInWindow, TheTutorialPagePlaysTheTourToItsNotesAndDoneEndsIt)
{
    controller->show(MainWindowPage::practice(), true);
    advance(0);
    ASSERT_TRUE(tour());
    EXPECT_EQ(tour()->from(), QStringLiteral("tutorial_page"));
    ASSERT_TRUE(find("tourView"));
    EXPECT_LE(find("callColumn")->width(), 820);
    ASSERT_TRUE(find("skip"));

    // The script runs from the page being shown.
    advance(3);
    ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
    click("startButton");
    advance(1.2);
    ASSERT_EQ(tour()->phase(), TourModel::Phase::asking);
    snapshot(QStringLiteral("main-window"));
    playThroughByClicks();
    ASSERT_EQ(tour()->phase(), TourModel::Phase::done);
    click("seeNotes");
    EXPECT_TRUE(tour()->showsNotes());
    EXPECT_FALSE(find("seeNotes"));
    click("doneButton");
    advance(0);
    EXPECT_EQ(controller->model().tour(), nullptr);
    EXPECT_EQ(controller->model().page(), MainWindowPage::home());
}

// Skip, clicked or reached with Tab (ringed, the named button itself) and pressed with Return;
// from the keys, they go on at the home page's first stop, ringed and told to a screen reader.
TEST_F(TourInWindow, SkipDropsTheTourAndGoesHome)
{
    for (const bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "keys" : "click");
        controller->show(MainWindowPage::practice(), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        HeardEvents heard;
        // From the keys, once the coach's tip offers its own default action on Return.
        advance(keys ? 3 : 1);
        clearEvents();
        if (keys) {
            ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
            QQuickItem* skip = find("skip");
            ASSERT_TRUE(skip);
            for (int i = 0; i < 100 && window().activeFocusItem() != skip; ++i) {
                QTest::keyClick(&window(), Qt::Key_Tab);
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(window().activeFocusItem(), skip);
            const FocusedControl focused = focusedControl(window());
            EXPECT_EQ(focused.role, QAccessible::Button);
            EXPECT_EQ(focused.name, QStringLiteral("Skip"));
            EXPECT_TRUE(focused.focusable && focused.focused);
            QQuickItem* ring = findItem(skip, QStringLiteral("focusRing"));
            ASSERT_TRUE(ring);
            heard.clear();
            QTest::keyClick(&window(), Qt::Key_Return);
        } else {
            click("skip");
        }
        advance(0);
        if (keys) {
            window().grabWindow();
            QQuickItem* page = find("homePage");
            QQuickItem* focusedItem = window().activeFocusItem();
            ASSERT_TRUE(page && focusedItem);
            EXPECT_TRUE(page->isAncestorOf(focusedItem)) << focusedItem->metaObject()->className();
            EXPECT_EQ(focusedItem, find("pageScroll")->nextItemInFocusChain(true)) << "the page's first stop";
            const FocusedControl focused = focusedControl(window());
            EXPECT_FALSE(focused.name.isEmpty());
            EXPECT_TRUE(focused.focusable && focused.focused);
            EXPECT_TRUE(findItem(focusedItem, QStringLiteral("focusRing"))) << "ringed";
            const HeardEvent* told = heard.lastFocus();
            EXPECT_TRUE(told && told->object == focusedItem) << "heard " << heard.focusNames().join(" | ").toStdString();
        }
        EXPECT_EQ(controller->model().tour(), nullptr);
        EXPECT_EQ(controller->model().page(), MainWindowPage::home());
        ASSERT_EQ(events(QStringLiteral("norvane_tutorial_skipped")).size(), 1u);
        EXPECT_EQ(events(QStringLiteral("norvane_tutorial_skipped")).front().value(QStringLiteral("step")).toInt(), 1);
    }
}

// In the first step the sample prompt's Return is the page's default action only: a control the
// keys put the focus on takes Return itself (the sidebar's "Home" goes home, the prompt waits).
TEST_F(TourInWindow, ReturnInTheFirstStepGoesToTheFocusedControl)
{
    controller->show(MainWindowPage::practice(), true);
    advance(3);
    ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
    QQuickItem* home = nullptr;
    for (int i = 0; i < 100 && !home; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        const FocusedControl focused = focusedControl(window());
        if (focused.name == QStringLiteral("Home") && focused.role == QAccessible::Button)
            home = window().activeFocusItem();
    }
    ASSERT_TRUE(home);
    QQuickItem* ring = findItem(home, QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    TourModel* shown = tour();
    QTest::keyClick(&window(), Qt::Key_Return);
    advance(0);
    EXPECT_EQ(controller->model().page(), MainWindowPage::home());
    if (controller->model().tour() == shown) {
        EXPECT_EQ(shown->phase(), TourModel::Phase::offered) << "the prompt took Return";
    }
}


// Once the tour is done, "See your notes" is the page's default action on Return only: a control
// the keys put the focus on takes Return itself (the sidebar's "Home" goes home).
TEST_F(TourInWindow, ReturnAtTheToursEndGoesToTheFocusedControl)
{
    controller->show(MainWindowPage::practice(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    advance(3);
    ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
    click("startButton");
    advance(1.2);
    playThroughByClicks();
    ASSERT_EQ(tour()->phase(), TourModel::Phase::done);
    ASSERT_TRUE(find("seeNotes"));
    ASSERT_TRUE(tabTo(QStringLiteral("Home")));
    QQuickItem* ring = findItem(window().activeFocusItem(), QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    QTest::keyClick(&window(), Qt::Key_Return);
    advance(0);
    EXPECT_EQ(controller->model().page(), MainWindowPage::home());
    if (TourModel* shown = tour()) {
        EXPECT_FALSE(shown->showsNotes()) << "See your notes took Return";
    }
}


// The sample prompt of the tour's first step is its first stop: opened from "Tutorial" in the
// sidebar with the keys, its "Start coaching" takes the focus as it shows (the named button itself,
// ringed), heard once with the tip that explains it; Tab reaches it again, heard the same; Return,
// Enter or Space press it.
TEST_F(TourInWindow, TheFirstStepsStartCoachingIsATabStop)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        controller->show(MainWindowPage::home(), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        settle();
        ASSERT_TRUE(tabTo(QStringLiteral("Tutorial")));
        HeardEvents heard;
        QTest::keyClick(&window(), Qt::Key_Return);
        settle();
        ASSERT_TRUE(tour());
        settle(3);
        ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
        ASSERT_TRUE(tour()->tip());
        QQuickItem* start = find("startButton");
        ASSERT_TRUE(start);
        const auto expectHeard = [&](const char* how, bool once) {
            SCOPED_TRACE(how);
            EXPECT_EQ(window().activeFocusItem(), start);
            const FocusedControl focused = focusedControl(window());
            EXPECT_EQ(focused.role, QAccessible::Button);
            EXPECT_EQ(focused.name, QStringLiteral("Start coaching"));
            EXPECT_TRUE(focused.focusable && focused.focused);
            if (once) {
                EXPECT_TRUE(heard.focusMovedOnceTo(start)) << "heard " << heard.focusTold().toStdString();
            }
            const HeardEvent* last = heard.lastFocus();
            ASSERT_TRUE(last);
            EXPECT_EQ(last->object, start);
            EXPECT_EQ(last->description, *tour()->tip());
            QQuickItem* ring = findItem(start, QStringLiteral("focusRing"));
            ASSERT_TRUE(ring);
            EXPECT_TRUE(ring->isVisible());
        };
        expectHeard("handed on from the sidebar", true);
        ASSERT_TRUE(tabTo(QStringLiteral("Tutorial")));
        heard.clear();
        ASSERT_TRUE(tabTo(QStringLiteral("Start coaching")));
        expectHeard("reached by Tab", false);
        QTest::keyClick(&window(), key);
        settle();
        EXPECT_EQ(tour()->phase(), TourModel::Phase::starting);
        // Back home for the next key: the tour goes with its page.
        click("skip");
        advance(0);
        EXPECT_EQ(controller->model().tour(), nullptr);
    }
}

// From the keys, each step of the tour hands the focus to the control its next step brings,
// told once to a screen reader with its tip and ringed: "Start coaching" to the first tip's
// button, each tip's button to the next (it waits while the customer answers, with no stop on
// the page, on the sidebar's "Tutorial", heard, never on nothing), the last "Got it" to "See your
// notes", and that to the notes' "Done".
TEST_F(TourInWindow, EachStepOfTheTourStartsAtItsControlFromTheKeys)
{
    controller->show(MainWindowPage::home(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    settle();
    ASSERT_TRUE(tabTo(QStringLiteral("Tutorial")));
    QTest::keyClick(&window(), Qt::Key_Return);
    settle(3);
    ASSERT_TRUE(tour());
    ASSERT_EQ(tour()->phase(), TourModel::Phase::offered);
    ASSERT_TRUE(tabTo(QStringLiteral("Start coaching")));

    HeardEvents heard;
    QStringList steps;
    QStringList told;
    const auto expectHanded = [&](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* item = window().activeFocusItem();
        const FocusedControl focused = focusedControl(window());
        ASSERT_EQ(focused.name, name) << "heard " << heard.focusTold().toStdString();
        EXPECT_EQ(focused.role, QAccessible::Button);
        EXPECT_TRUE(focused.focusable && focused.focused);
        // Heard once, after the sidebar's "Tutorial" where it waited for the step's control.
        const QStringList heardNames = heard.focusNames();
        const QStringList afterHolder{QStringLiteral("Tutorial"), name};
        EXPECT_TRUE(heardNames == QStringList(name) || heardNames == afterHolder)
            << "heard " << heard.focusTold().toStdString();
        EXPECT_TRUE(heard.lastFocus() && heard.lastFocus()->object == item);
        QQuickItem* ring = findItem(item, QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible());
    };
    // Each key press moves the tour one step; the focus goes where the step is, never nowhere.
    for (int i = 0; i < 12 && tour() && tour()->phase() != TourModel::Phase::done; ++i) {
        QQuickItem* pressedItem = window().activeFocusItem();
        const QString pressed = focusedControl(window()).name;
        heard.clear();
        QTest::keyClick(&window(), Qt::Key_Return);
        // The pressed button fades out with its tip; the customer's answer takes a few seconds.
        bool nowhere = false;
        const auto waiting = [&] {
            const QString name = focusedControl(window()).name;
            nowhere = nowhere || name.isEmpty();
            return name.isEmpty() || name == QStringLiteral("Tutorial")
                || (window().activeFocusItem() == pressedItem && name == pressed);
        };
        for (int j = 0; j < 40 && waiting(); ++j)
            settle(0.25);
        ASSERT_FALSE(waiting()) << "after " << pressed.toStdString() << ", heard " << heard.focusTold().toStdString();
        EXPECT_FALSE(nowhere) << "nothing held the focus after " << pressed.toStdString();
        const QString now = focusedControl(window()).name;
        steps << now;
        // A tip that stays shown for the next step hands the focus to its new button too.
        expectHanded(now);
        if (tour()->tip() && heard.lastFocus()) {
            EXPECT_EQ(heard.lastFocus()->description, Tour::tipHeard(*tour()->tip())) << "the tip is heard with its button";
            told << heard.lastFocus()->description;
        }
    }
    ASSERT_TRUE(tour());
    ASSERT_EQ(tour()->phase(), TourModel::Phase::done);
    EXPECT_EQ(steps.last(), QStringLiteral("See your notes")) << steps.join(" | ").toStdString();
    EXPECT_TRUE(steps.contains(QStringLiteral("Got it"))) << steps.join(" | ").toStdString();
    // The last note, drawn for the pointer ("Hover to see earlier questions."), tells the keys
    // what holds for them.
    EXPECT_TRUE(told.contains(QStringLiteral("The coach shows earlier questions while the pointer rests on it. Return goes on.")))
        << told.join(" | ").toStdString();

    heard.clear();
    QTest::keyClick(&window(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(tour()->showsNotes());
    expectHanded(QStringLiteral("Done"));
}

} // namespace
} // namespace lumaret::testing
