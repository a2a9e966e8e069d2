// The main window itself, offscreen: the controller's showing, sizing, timer and frame, and the
// main view's item tree. Writes renders/main-view-*.png beside the test program.
#include "MainWindowKit.h"

#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "indicator/Palette.h"
#include "indicator/TipAnchor.h"
#include "mainwindow/MainWindowController.h"
#include "platform/Defaults.h"
#include "support/ItemTree.h"
#include "support/Scrolling.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

using Page = MainWindowPage;

// Writes the account label for the current backend, then has the shared session read it. The order
// matters, since the session would otherwise read the record left from before. No label means
// signed out.
void signIn(const std::optional<QString>& label)
{
    SignInRecords::set(label, AuthSession::backendKey());
    AuthSession::shared().readSignIn();
}

// Runs a real controller with its QML window over the kit's stores and the shared sign-in session.
// A test may set up the stores, screens and model first; the window is there to use after show().
class MainViewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        controller = std::make_unique<MainWindowController>(stores.services(), &AuthSession::shared());
    }
    void TearDown() override
    {
        controller.reset();
        // The session is shared between tests, so an account left signed in would show up in the
        // next one. The controller is already gone by now and does not react to the change.
        signIn(std::nullopt);
        MainWindowTest::TearDown();
    }

    // Dereferences the controller's pointer without a check, so call show() first.
    QQuickView& window() { return *controller->window(); }
    // Searches the item tree below the window's content item and gives null when no item has the
    // name. Alerts are popups and are looked up with findPopup() instead.
    QQuickItem* find(const QString& name) { return findItem(window().contentItem(), name); }
    QRect geometry() { return window().geometry(); }
    // Runs what waits for the next turn (the sizing after a page or tour change).
    void nextTurn()
    {
        // Moving the test clock by zero runs the work that is already due; the Qt events this
        // causes are handled after it.
        time->advance(0);
        QCoreApplication::processEvents();
    }
    void snapshot(const QString& name)
    {
        // QImage::save does not create folders, so the folder has to exist first.
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/renders");
        const QImage image = window().grabWindow();
        // A failed assertion here returns from snapshot() only; the calling test goes on and is
        // still marked as failed.
        ASSERT_FALSE(image.isNull());
        image.save(QCoreApplication::applicationDirPath() + "/renders/main-view-" + name + ".png");
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainViewTest, TheFirstShowOpensACentredWindowOnTheHomePageReportedOnce)
{
    controller->show(std::nullopt, true);
    ASSERT_TRUE(controller->window());
    ASSERT_EQ(window().status(), QQuickView::Ready);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(geometry().size(), QSize(780, 520));
    // Centred in the area the screen leaves free, not on the whole screen: with 25 points taken at
    // the top of a 1440 x 900 screen the centre is at y 462, where the full screen's would be 449.
    EXPECT_EQ(geometry().center(), QRect(0, 25, 1440, 875).center());
    EXPECT_EQ(window().title(), "Veltrana Norvane");
    EXPECT_EQ(window().minimumSize(), QSize(640, 420));
    const auto views = events("norvane_page_viewed");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].value("page"), "home");
    // The window is activated through the platform layer by its native id, so the recorded call
    // has to name this very window.
    EXPECT_TRUE(windows().calls.contains(QStringLiteral("activate %1").arg(window().winId())));
    EXPECT_EQ(stores.refreshes, 2) << "the view appearing and the show";

    // Visible, same page: brought forward only.
    controller->show(std::nullopt, false);
    // Asks for the page that is already showing, which must not count as a new view.
    controller->show(Page::home(), true);
    EXPECT_EQ(pageViews(), 1u);

    // Closed, then opened on settings: one view, for settings.
    window().close();
    EXPECT_FALSE(controller->isOpen());
    controller->show(Page::settings(), true);
    // Stops the test here if there is no second event, because the next line reads it by index.
    ASSERT_EQ(pageViews(), 2u);
    EXPECT_EQ(events("norvane_page_viewed")[1].value("page"), "settings");
    // Closed and reopened on the page it had: one view again.
    window().close();
    // No page is given, so settings stays; opening a closed window counts as a view even when the
    // page is the same.
    controller->show(std::nullopt, false);
    EXPECT_EQ(pageViews(), 3u);
}

TEST_F(MainViewTest, TheSettingsPageScrollsToItsLastButtonWithAHandle)
{
    // The sign-out button this test scrolls to belongs to the signed-in state.
    signIn(QStringLiteral("ada@example.com"));
    controller->show(Page::settings(), true);
    QCoreApplication::processEvents();
    // Grabbing the window draws a frame, which settles the layout before sizes and positions are
    // read.
    window().grabWindow();
    QQuickItem* scroller = find("pageScroll");
    QQuickItem* bar = find("scrollBar");
    QQuickItem* last = find("signOut");
    ASSERT_TRUE(scroller && bar && last);
    // The page is taller than the 520-point window: the handle shows the share in view.
    EXPECT_TRUE(shown(bar));
    // In Qt Quick Controls the content item of a scroll bar is the handle that moves in it.
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(handle);
    EXPECT_TRUE(shown(handle));
    EXPECT_GT(handle->opacity(), 0.0);
    // A handle shorter than its bar means that only part of the page is in view.
    EXPECT_LT(handle->height(), bar->height());
    // Wheeled to the end, the last button sits wholly inside the page area.
    FrameWatch frames(window());
    // The wheel is turned over the middle of the scroll area, so the page under the pointer is
    // what receives it.
    turnWheel(window(), scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2)), -20, 60);
    ASSERT_TRUE(frames.settle());
    EXPECT_TRUE(scroller->property("atYEnd").toBool());
    snapshot("settings-end");
    // In the scroller's own coordinates the visible part runs from 0 to its height, so the two
    // checks below mean that the whole button is in view.
    const QRectF button = last->mapRectToItem(scroller, QRectF(0, 0, last->width(), last->height()));
    EXPECT_GE(button.top(), 0);
    EXPECT_LE(button.bottom(), scroller->height());
}

// The settings page, which has no rows of a list, from the keyboard: End and Page Down reach its
// last button, Home and Page Up its top, whichever page was open before.
TEST_F(MainViewTest, TheSettingsPageAnswersTheKeysOfAScrollArea)
{
    signIn(QStringLiteral("ada@example.com"));
    controller->show(Page::home(), true);
    QCoreApplication::processEvents();
    // Home is shown first and then replaced, so the keys have to work on a page that came in after
    // the window opened, without a click into it.
    controller->model().setPage(Page::settings());
    // Several rounds, as drawing one frame can leave layout or scrolling work for the next.
    const auto layOut = [this] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window().grabWindow();
        }
    };
    layOut();
    QQuickItem* scroller = find("pageScroll");
    QQuickItem* last = find("signOut");
    ASSERT_TRUE(scroller && last);
    // True only if the button is whole within the visible part; one cut off at either edge does
    // not count.
    const auto lastShown = [&] {
        const QRectF button = last->mapRectToItem(scroller, QRectF(0, 0, last->width(), last->height()));
        return button.top() >= 0 && button.bottom() <= scroller->height();
    };
    // Without this check the key presses below would prove nothing, since a page that fits its
    // window shows the button from the start.
    ASSERT_FALSE(lastShown()) << "the page is taller than its window";
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_PageDown}) {
        // Each key starts from the top, so Page Down cannot profit from where End has left the
        // page.
        QTest::keyClick(&window(), Qt::Key_Home);
        layOut();
        EXPECT_TRUE(scroller->property("atYBeginning").toBool()) << key;
        // Page Down may need several presses to get there. The limit of five keeps a key that does
        // nothing from looping for ever.
        for (int i = 0; i < 5 && !scroller->property("atYEnd").toBool(); ++i) {
            QTest::keyClick(&window(), key);
            layOut();
        }
        EXPECT_TRUE(scroller->property("atYEnd").toBool()) << key;
        EXPECT_TRUE(lastShown()) << key;
    }
    // The loop has left the page at its end, so no longer being there shows that Page Up moved it.
    QTest::keyClick(&window(), Qt::Key_PageUp);
    layOut();
    EXPECT_FALSE(scroller->property("atYEnd").toBool());
}

TEST_F(MainViewTest, ThePracticePageMakesRoomForTheTourWithTheTopInPlaceAndGivesItBackAfter)
{
    // A taller screen, so that growing need not move the window. Centred in 1055 points a
    // 520-point window starts near y 292, and 720 points from there end near 1012. On the 1440 x
    // 900 screen it would start near 202 and run past the bottom.
    windows().screenList = {ScreenInfo{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true}};
    controller->model().makeTour = [](const QString&) { return new QObject; };
    controller->show(std::nullopt, true);
    const int top = geometry().top();
    controller->model().setPage(Page::practice());
    // The sizing waits for the next turn, so the old size would still be read without this.
    nextTurn();
    EXPECT_EQ(window().minimumSize(), QSize(1060, 660));
    // The window opens 40 points wider and 60 taller than the minimum for the tour.
    EXPECT_EQ(geometry().size(), QSize(1100, 720));
    EXPECT_EQ(geometry().top(), top);

    // The tour ends: home again at the window's own size, its top-left corner in place.
    const QPoint topLeft = geometry().topLeft();
    // Goes through the view's state, the same way the tour's own end does, and not through the
    // controller's sizing.
    controller->view()->tourDone();
    nextTurn();
    EXPECT_EQ(window().minimumSize(), QSize(640, 420));
    EXPECT_EQ(geometry(), QRect(topLeft, QSize(780, 520)));

    // A window the user resized during the tour keeps the user's size.
    controller->model().setPage(Page::practice());
    nextTurn();
    ASSERT_EQ(geometry().size(), QSize(1100, 720));
    // Any size other than the 1100 x 720 the controller chose marks the window as sized by the
    // user, so ending the tour must not bring back 780 x 520.
    window().resize(1150, 760);
    QCoreApplication::processEvents();
    controller->view()->tourDone();
    nextTurn();
    EXPECT_EQ(geometry().size(), QSize(1150, 760));

    // Only growth: a larger window keeps its size.
    window().setGeometry(QRect(100, 60, 1200, 800));
    QCoreApplication::processEvents();
    // Called directly with the size the tour asks for. The window is larger both ways, so neither
    // its size nor its position may change.
    controller->makeRoom(1100, 720);
    EXPECT_EQ(geometry(), QRect(100, 60, 1200, 800));
}

TEST_F(MainViewTest, ANarrowScreenCapsTheMinimumAndTheWindow)
{
    // Narrower than the 1060 points the practice page would like as its minimum, but tall enough
    // for the 660.
    windows().screenList = {ScreenInfo{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800), true}};
    controller->model().makeTour = [](const QString&) { return new QObject; };
    controller->show(std::nullopt, true);
    controller->model().setPage(Page::practice());
    nextTurn();
    // The offscreen platform frames the window with 2 points a side, which stay on the screen.
    const QMargins framing = window().frameMargins();
    // With 2 points on each side the minimum width is 996, not 1060. The height is not limited by
    // this screen and stays 660.
    EXPECT_EQ(window().minimumSize(), QSize(1000 - framing.left() - framing.right(), 660));
    // The frame, not the content, fills the width, so it has to start at exactly 0 for both edges
    // to be on the screen.
    EXPECT_EQ(window().frameGeometry().width(), 1000);
    EXPECT_EQ(window().frameGeometry().left(), 0);
}

TEST_F(MainViewTest, TheRecentTimerRunsOnlyWhileTheWindowIsKeyOpenAndNotMinimised)
{
    // Shown without being made the active window, which is why the timer is not yet running.
    controller->show(std::nullopt, false);
    EXPECT_FALSE(controller->watchingRecent()) << "no timer before the window becomes key";
    // Nothing for the analytics to send while minutes pass.
    clearEvents();
    time->advance(60);
    // The starting count, taken after the first minute, so that only refreshes from here on are
    // measured.
    const int shown = stores.refreshes;

    window().requestActivate();
    // Activation arrives through the event loop, so the test waits for it before asking about the
    // timer.
    ASSERT_TRUE(waitUntil([&] { return window().isActive(); }));
    EXPECT_TRUE(controller->watchingRecent());
    // Twenty seconds on the test clock bring exactly one refresh.
    time->advance(20);
    EXPECT_EQ(stores.refreshes, shown + 1);

    // The window stays open here. The 40 seconds that follow are twice the time that brought a
    // refresh above, so a timer still at work would show in the count.
    window().setVisibility(QWindow::Minimized);
    time->advance(40);
    EXPECT_EQ(stores.refreshes, shown + 1);

    window().close();
    EXPECT_FALSE(controller->watchingRecent());
    // Time moves on after closing to show that no refresh is still waiting to run, beyond the flag
    // being false.
    time->advance(60);
    EXPECT_EQ(stores.refreshes, shown + 1);
}

TEST_F(MainViewTest, TheFrameIsSavedAndRestoredOnlyOnAScreenThatIsThere)
{
    controller->show(std::nullopt, true);
    window().setGeometry(QRect(200, 150, 900, 600));
    // The change of geometry is handled as an event, and the saved value is read only after that.
    QCoreApplication::processEvents();
    const QVariantMap saved = Defaults::shared().map(MainWindowController::kFrameKey).value_or(QVariantMap());
    // The saved numbers are those of the content area, without the frame around it, the same that
    // setGeometry() took.
    EXPECT_EQ(saved, (QVariantMap{{"x", 200}, {"y", 150}, {"width", 900}, {"height", 600}}));

    // A new controller acts like the next launch: it has no window yet, so the frame can only come
    // from the saved defaults.
    controller = std::make_unique<MainWindowController>(stores.services());
    controller->show(std::nullopt, true);
    EXPECT_EQ(geometry(), QRect(200, 150, 900, 600));

    // At x 3000 the frame is wholly beyond the 1440-point screen, so it is not used and the window
    // opens at its first size, centred.
    Defaults::shared().set(MainWindowController::kFrameKey,
                           QVariantMap{{"x", 3000}, {"y", 150}, {"width", 900}, {"height", 600}});
    controller = std::make_unique<MainWindowController>(stores.services());
    controller->show(std::nullopt, true);
    EXPECT_EQ(geometry().size(), QSize(780, 520));
    EXPECT_EQ(geometry().center(), QRect(0, 25, 1440, 875).center());
}

// At twice the scale a 1440 x 900 screen holds 720 x 450 points: a frame saved at 1x, saved
// partly off the screen, or the first frame, opens within the visible frame of its screen, its
// title bar and edges (the offscreen platform frames windows with 2 points) on the screen.
TEST_F(MainViewTest, TheFrameOpensWithinItsScreenAtAnyScale)
{
    const ScreenInfo twice{QRect(0, 0, 720, 450), QRect(0, 0, 720, 450), true};
    const ScreenInfo thrice{QRect(0, 0, 480, 300), QRect(0, 0, 480, 300), true};
    // A second screen to the right of the first, 20 of whose points at the top are not available
    // to windows.
    const ScreenInfo beside{QRect(720, 0, 960, 540), QRect(720, 20, 960, 520), false};
    // When fills is false a row must have a saved frame, because its size is what the window is
    // compared with.
    struct Case {
        const char* name;
        QList<ScreenInfo> screens;
        std::optional<QRect> saved;
        QRect area; // where the window must open
        bool fills; // as wide and tall as the area allows
    };
    // A 900 x 600 frame is larger than 720 x 450, so it shrinks to fill the area. One of 700 x 440
    // needs 704 x 444 with its frame and so is only moved. On the second screen, 430 points from y
    // 300 would end at 730 where the area ends at 540, so that window moves up and keeps its size.
    const Case cases[] = {
        {"first frame at 2x", {twice}, std::nullopt, twice.available, true},
        {"saved at 1x", {twice}, QRect(100, 100, 900, 600), twice.available, true},
        {"saved off the top left", {twice}, QRect(-200, -100, 700, 440), twice.available, false},
        {"saved off the bottom right", {twice}, QRect(300, 200, 660, 430), twice.available, false},
        {"first frame at 3x", {thrice}, std::nullopt, thrice.available, true},
        {"saved on the second screen, over its bottom", {twice, beside}, QRect(900, 300, 800, 430), beside.available, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens and the saved frame are both set before the new controller is made, so it
        // finds them as it would at launch.
        windows().screenList = c.screens;
        if (c.saved)
            Defaults::shared().set(MainWindowController::kFrameKey,
                                   QVariantMap{{"x", c.saved->x()}, {"y", c.saved->y()}, {"width", c.saved->width()}, {"height", c.saved->height()}});
        else
            Defaults::shared().remove(MainWindowController::kFrameKey);
        controller = std::make_unique<MainWindowController>(stores.services());
        controller->show(std::nullopt, true);
        // The frame is measured once the window is really up, with its margins in place.
        ASSERT_TRUE(waitUntil([&] { return window().isExposed(); }));
        QCoreApplication::processEvents();
        // Includes the title bar and edges, unlike geometry(); a check on the content alone would
        // miss a title bar above the top of the screen.
        const QRect framed = window().frameGeometry();
        EXPECT_TRUE(c.area.contains(framed)) << "framed at " << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        // The minimum has to shrink too: at 3x the usual 640 x 420 is larger than the 480 x 300
        // screen and would force the window past its edges.
        EXPECT_LE(window().minimumWidth(), c.area.width());
        EXPECT_LE(window().minimumHeight(), c.area.height());
        if (c.fills)
            EXPECT_EQ(framed, c.area);
        else
            EXPECT_EQ(geometry().size(), c.saved->size()) << "a frame that fits keeps its size";
        // What opened within the screen is what is saved for the next time.
        const QVariantMap stored = Defaults::shared().map(MainWindowController::kFrameKey).value_or(QVariantMap());
        EXPECT_EQ(QRect(stored.value("x").toInt(), stored.value("y").toInt(), stored.value("width").toInt(), stored.value("height").toInt()), geometry());
    }
}

TEST_F(MainViewTest, TheSidebarFollowsThePageAndShowsTheAccount)
{
    // Long enough to be cut in the sidebar, which the check for truncated text below relies on.
    const QString label = QStringLiteral("ada.lovelace.with.a.very.long.address@analytical-engines.example.com");
    signIn(label);
    stores.upcoming = {meetingOf("k1")};
    controller->show(std::nullopt, true);
    ASSERT_TRUE(find("homeItem"));
    EXPECT_TRUE(find("homeItem")->property("on").toBool());
    EXPECT_FALSE(find("settingsItem")->property("on").toBool());
    EXPECT_TRUE(find("homePage"));

    QQuickItem* account = find("accountLabel");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->property("text").toString(), label);
    // Cut in the middle, so the start of the name and the end of the domain both stay readable.
    EXPECT_EQ(account->property("elide").toInt(), int(Qt::ElideMiddle));
    // As plain text the label is shown as it is, even if it contains characters that would
    // otherwise be read as markup.
    EXPECT_EQ(account->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_TRUE(account->property("truncated").toBool());
    // The tip is not part of the visual item tree, so it is looked up among the label's child
    // objects.
    QObject* tip = account->findChild<QObject*>("accountTip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), label);
    snapshot("home");

    // The account line's menu: about, and the update item titled by the launch.
    int abouts = 0;
    // Set while the window is already open; the menu has to use the handler the model holds when
    // it is chosen.
    controller->model().onAbout = [&] { ++abouts; };
    controller->model().setUpdateTitle(QStringLiteral("Check for Updates…"));
    QObject* menu = account->findChild<QObject*>("accountMenu");
    ASSERT_TRUE(menu);
    QObject* about = menu->findChild<QObject*>("aboutItem");
    QObject* update = menu->findChild<QObject*>("updateItem");
    ASSERT_TRUE(about && update);
    EXPECT_EQ(about->property("text").toString(), "About Veltrana Norvane");
    EXPECT_EQ(update->property("text").toString(), "Check for Updates…");
    // Emits the menu item's signal directly, so the menu need not be opened.
    QMetaObject::invokeMethod(about, "triggered");
    EXPECT_EQ(abouts, 1);

    struct Case {
        Page page;
        const char* shown;
        bool home, practice, settings;
    };
    // "gone" is in no list, so the home page shows in its place, while Home stays marked as for
    // any meeting.
    const std::vector<Case> cases{
        {Page::meeting("k1"), "meetingPage", true, false, false},
        {Page::meeting("gone"), "homePage", true, false, false},
        {Page::call("c1"), "callPage", true, false, false},
        {Page::settings(), "settingsPage", false, false, true},
        {Page::practice(), "practicePage", false, true, false},
    };
    for (const Case& c : cases) {
        controller->model().setPage(c.page);
        // The new page's items are made and bound once events have run; looking for them earlier
        // could find the old page.
        QCoreApplication::processEvents();
        EXPECT_TRUE(find(c.shown)) << c.shown;
        EXPECT_EQ(find("homeItem")->property("on").toBool(), c.home) << c.shown;
        EXPECT_EQ(find("tutorialItem")->property("on").toBool(), c.practice) << c.shown;
        EXPECT_EQ(find("settingsItem")->property("on").toBool(), c.settings) << c.shown;
    }
    // The last row leaves the practice page open, and this test sets no way to make a tour.
    snapshot("practice-without-tour");

    // Clicking Home on a meeting page goes home.
    controller->model().setPage(Page::meeting("k1"));
    // Home is already marked on a meeting page, so the click has to act even though the entry is
    // on.
    QMetaObject::invokeMethod(find("homeItem"), "clicked");
    EXPECT_EQ(controller->model().page(), Page::home());

    // Signed out: no account line.
    signIn(std::nullopt);
    QCoreApplication::processEvents();
    // The item stays in the tree and is merely hidden, so it is still found here.
    EXPECT_FALSE(find("account")->isVisible());
}

// From the keys alone: Tab reaches the account address, whose tip then shows its whole cut text
// after the same rest as for the pointer, and Return opens its menu at the address, not where the
// pointer happens to be.
TEST_F(MainViewTest, TheKeysReachTheAccountItsWholeAddressAndItsMenu)
{
    const QString label = QStringLiteral("ada.lovelace.with.a.very.long.address@analytical-engines.example.com");
    signIn(label);
    controller->show(Page::settings(), true);
    QCoreApplication::processEvents();
    QQuickItem* account = find("account");
    QQuickItem* address = find("accountLabel");
    ASSERT_TRUE(account && address);
    // If the address fitted its line, the tip would have no cut text to complete and the steps
    // below would test nothing.
    ASSERT_TRUE(address->property("truncated").toBool());
    // Parks the pointer at the far side of the window, so that hovering cannot open the tip and a
    // menu opened at the pointer would be clearly out of place.
    QTest::mouseMove(&window(), QPoint(window().width() - 40, 30));
    // The focus may be on the account line itself or on an item inside it; either counts.
    const auto onAccount = [&] {
        QQuickItem* focused = window().activeFocusItem();
        return focused && (focused == account || account->isAncestorOf(focused));
    };
    // Tabs forward through whatever comes before the account. The limit ends the search if the
    // focus never gets there.
    for (int i = 0; i < 400 && !onAccount(); ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(onAccount());
    QCoreApplication::processEvents();

    QObject* tip = address->findChild<QObject*>("accountTip");
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->property("visible").toBool()) << "not before the rest";
    // The rest is passed in two halves: after the first the tip must still be closed, and 0.05
    // seconds beyond the second it must be open.
    time->advance(TipAnchor::kRestSeconds / 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tip->property("visible").toBool());
    time->advance(TipAnchor::kRestSeconds / 2 + 0.05);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tip->property("visible").toBool()) << "the whole address for the keyboard";
    EXPECT_EQ(tip->property("text").toString(), label);

    QTest::keyClick(&window(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QObject* menu = address->findChild<QObject*>("accountMenu");
    ASSERT_TRUE(menu);
    // A menu that is still opening is visible but not yet opened, so either is accepted.
    ASSERT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    // The background has the menu's outer size, which makes it the right item to measure its place
    // by.
    auto* box = qvariant_cast<QQuickItem*>(menu->property("background"));
    ASSERT_TRUE(box);
    const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const QRectF at = address->mapRectToScene(QRectF(0, 0, address->width(), address->height()));
    // Both rectangles are in scene coordinates; 16 points leave room for padding and a small gap.
    EXPECT_LT(std::abs(shown.left() - at.left()), 16) << shown.left() << " " << at.left();
    // The menu may hang below the address or, where there is no room for that, stand above it.
    EXPECT_TRUE(std::abs(shown.top() - at.bottom()) < 16 || std::abs(shown.bottom() - at.top()) < 16)
        << "menu " << shown.top() << "-" << shown.bottom() << ", address " << at.top() << "-" << at.bottom();
    QTest::keyClick(&window(), Qt::Key_Escape);
}

// While the settings cannot be saved the window says why in one quiet line in the sidebar, above
// the account, and the line goes once they can.
TEST_F(MainViewTest, WhileChangesCannotBeSavedTheSidebarSaysWhy)
{
    signIn(QStringLiteral("ada@example.com"));
    controller->show(std::nullopt, true);
    // The item exists from the start and is only hidden, so the same pointer serves for all the
    // checks below.
    QQuickItem* line = find("unsavedLine");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());

    controller->model().setUnsaved(QStringLiteral("the disk is full"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(line->isVisible());
    // The model is given the bare reason; the sentence around it is added on the way to the
    // screen.
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Changes can’t be saved: the disk is full."));
    // Within the sidebar, whole, above the account line.
    QQuickItem* sidebar = find("sidebar");
    QQuickItem* account = find("accountLabel");
    ASSERT_TRUE(sidebar && account);
    const QRectF box = line->mapRectToItem(sidebar, QRectF(0, 0, line->width(), line->height()));
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), sidebar->width());
    // A height of at least the implicit one means that no wrapped line of the text is cut off.
    EXPECT_GE(line->height(), line->property("implicitHeight").toDouble());
    // Both positions are measured in the sidebar, so the bottom of the line can be compared with
    // the top of the account.
    EXPECT_LE(box.bottom(), account->mapToItem(sidebar, QPointF(0, 0)).y());
    snapshot("unsaved");

    controller->model().setUnsaved(QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(line->isVisible());
}

TEST_F(MainViewTest, TheTourShowsOnThePracticePageWithItsCorner)
{
    QTemporaryDir dir;
    // The file closes when it goes out of scope on return, so its text is on disk before anything
    // loads the address given back.
    const auto write = [&](const QString& name, const QByteArray& qml) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(qml);
        return QUrl::fromLocalFile(f.fileName());
    };
    MainWindowModel& model = controller->model();
    // The smallest views that fit the window: each has a tour property to be filled in and a done
    // signal to be listened to. The object names let the test find them.
    model.tourViewSource = write("Tour.qml", "import QtQuick\nRectangle { objectName: 'tourPage'; property var tour; "
                                             "signal done(); implicitHeight: 300; color: '#2A4AA6' }\n");
    model.tourCornerSource = write("Corner.qml", "import QtQuick\nRectangle { objectName: 'cornerControls'; property var "
                                                 "tour; signal done(); width: 120; height: 32; color: '#C9CDD4' }\n");
    // Views and factory are all in place before the window opens on the practice page, where they
    // are used at once.
    model.makeTour = [](const QString&) { return new QObject; };
    controller->show(Page::practice(), true);
    nextTurn();
    QCoreApplication::processEvents();

    QQuickItem* page = find("tourPage");
    ASSERT_TRUE(page);
    // The page is kept to at most 820 points wide, however wide the window is.
    EXPECT_LE(page->width(), 820);
    // The view has to receive the very object the model holds, not another tour.
    EXPECT_EQ(page->property("tour").value<QObject*>(), model.tour());
    QQuickItem* corner = find("cornerControls");
    ASSERT_TRUE(corner);
    QQuickItem* area = find("pageArea");
    // The lower right corner of the controls, in the coordinates of the page area; it has to lie
    // 20 points in from both edges.
    const QPointF cornerEnd = corner->mapToItem(area, QPointF(corner->width(), corner->height()));
    EXPECT_EQ(cornerEnd, QPointF(area->width() - 20, area->height() - 20));
    snapshot("practice");

    // Skip in the corner ends the tour and goes home.
    QMetaObject::invokeMethod(corner, "done");
    QCoreApplication::processEvents();
    EXPECT_EQ(model.tour(), nullptr);
    EXPECT_EQ(model.page(), Page::home());
    // The controls are removed along with the tour, not just hidden.
    EXPECT_FALSE(find("cornerControls"));
}

// A screen reader walks only what shows: on home and on settings, signed in and signed out, no
// node of the window's tree is an item the window hides (the other account state's texts, the
// closed alerts and drawer), and what shows is there.
TEST_F(MainViewTest, HiddenItemsStayOutOfTheAccessibilityTree)
{
    // Turned on by hand, as no screen reader is there to do it in a test.
    QAccessible::setActive(true);
    struct Case {
        Page page;
        std::optional<QString> account;
        const char* listed;    // a name the tree holds
        const char* notListed; // and one it must not
    };
    // The home rows look for the title of the closed delete alert. The settings rows swap the two
    // sign-in texts, so each account state is checked for the text of the other.
    const Case cases[] = {
        {Page::home(), std::nullopt, "Home", "Delete this call?"},
        {Page::home(), QStringLiteral("ada@example.com"), "Home", "Delete this call?"},
        {Page::settings(), std::nullopt, "Sign in to Veltrana…", "Sign out"},
        {Page::settings(), QStringLiteral("ada@example.com"), "Sign out", "Sign in to Veltrana…"},
    };
    for (const Case& c : cases) {
        const std::string label = c.page.analyticsName().toStdString() + (c.account ? " signed in" : " signed out");
        signIn(c.account);
        // The window stays open from row to row, so the later rows also cover items that were
        // visible before and had to leave the tree.
        controller->show(c.page, true);
        QCoreApplication::processEvents();
        window().grabWindow();
        ASSERT_TRUE(QAccessible::queryAccessibleInterface(&window())) << label;
        // Splits the names in the tree by whether their item shows; the first list has to be
        // empty, and the second is searched for the two texts.
        const testing::AccessibleNames tree = testing::accessibleNames(window());
        const QStringList& hidden = tree.hidden;
        const QStringList& names = tree.shown;
        EXPECT_TRUE(hidden.isEmpty()) << label << ": " << hidden.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(names.contains(QString::fromUtf8(c.listed))) << label << ": " << names.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(names.contains(QString::fromUtf8(c.notListed))) << label;
    }
}

TEST_F(MainViewTest, TheDeleteAlertsShowTheirTexts)
{
    // Opened on the call that is about to be deleted, because deleting it also has to leave its
    // page.
    controller->show(Page::call("c1"), true);
    MainViewState& view = *controller->view();
    view.askDelete(QStringLiteral("c1"));
    QCoreApplication::processEvents();
    // The alert is there even before it opens, so its visible property is checked as well as the
    // pointer.
    QObject* alert = findPopup(window().contentItem(), "deleteAlert");
    ASSERT_TRUE(alert && alert->property("visible").toBool());
    QQuickItem* box = popupContent(alert);
    EXPECT_EQ(findItem(box, "alertTitle")->property("text").toString(), "Delete this call?");
    EXPECT_EQ(findItem(box, "alertMessage")->property("text").toString(),
              "Its notes, insights and board in Veltrana are deleted too. This can’t be undone.");
    snapshot("delete-alert");
    // Activates the button directly; the keys are covered by the test that follows.
    QMetaObject::invokeMethod(findItem(box, "alertConfirm"), "activate");
    // The deletion runs as a coroutine, so both its result and the page change are waited for.
    ASSERT_TRUE(waitUntil([&] { return stores.deleted == QStringList{"c1"}; }));
    ASSERT_TRUE(waitUntil([&] { return controller->model().page() == Page::home(); }));
    EXPECT_FALSE(alert->property("visible").toBool());

    // A failure text shows as plain text in its own alert.
    stores.deleted.clear();
    controller->view()->askDelete(QStringLiteral("c2"));
    controller->view()->cancelDelete();
    EXPECT_TRUE(stores.deleted.isEmpty());
}

// The delete alerts hold the keyboard while shown: Return presses the default button, which for
// the destructive question is "Cancel", as Esc does; "Delete", drawn in red, is reached by Tab;
// the focus goes back when the alert closes.
TEST_F(MainViewTest, TheDeleteAlertsAnswerReturnAndEscAndDrawDeleteInRed)
{
    // The fixture's controller goes first, so that the one with the changed service is the only
    // one with a window.
    controller.reset();
    // Captured by reference below, so setting it later makes the same controller's next deletion
    // fail.
    bool failing = false;
    MainWindowServices services = stores.services();
    services.deleteCall = [&](QString id) -> QCoro::Task<> {
        // Thrown inside the coroutine, the error reaches whoever awaits the deletion, which is how
        // the failure's alert comes to show.
        if (failing)
            throw std::runtime_error("The network is down.");
        stores.deleted << id;
        co_return;
    };
    controller = std::make_unique<MainWindowController>(services, &AuthSession::shared());
    controller->show(Page::home(), true);
    // Keys and focus only work as for a user once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    MainViewState& view = *controller->view();
    QObject* alert = findPopup(window().contentItem(), "deleteAlert");
    ASSERT_TRUE(alert);
    // Where the window put the focus as it opened.
    QCoreApplication::processEvents();
    // Kept to check after each row that closing the alert puts the focus back on this same item.
    QQuickItem* before = window().activeFocusItem();

    // Looks the button up again on each call and reads the colour of its title, not that of the
    // button behind it.
    const auto titleColour = [&](const char* button) {
        return findItem(findItem(popupContent(alert), button), "title")->property("color").value<QColor>();
    };
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        bool deleted;
    };
    // The first three rows press no Tab and so stay on "Cancel": nothing is deleted. One Tab moves
    // to "Delete", where both Return and Space press it.
    const Case cases[] = {{"esc", {Qt::Key_Escape}, false},
                          {"return", {Qt::Key_Return}, false},
                          {"enter", {Qt::Key_Enter}, false},
                          {"tab, return", {Qt::Key_Tab, Qt::Key_Return}, true},
                          {"tab, space", {Qt::Key_Tab, Qt::Key_Space}, true}};
    for (const Case& c : cases) {
        // Cleared for each row, so that a deletion from the row before cannot pass for one from
        // this row.
        stores.deleted.clear();
        view.askDelete(QStringLiteral("c1"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(alert->property("visible").toBool()) << c.name;
        // Checked before the keys are sent, as they go to whatever has the focus.
        EXPECT_TRUE(alert->property("activeFocus").toBool()) << c.name;
        EXPECT_EQ(titleColour("alertConfirm"), Palette::red()) << c.name;
        EXPECT_EQ(titleColour("alertCancel"), Palette::ink()) << c.name;
        for (const Qt::Key key : c.keys)
            QTest::keyClick(&window(), key);
        QCoreApplication::processEvents();
        // The state and the popup are checked apart: closing the popup alone would leave the
        // question pending in the state.
        EXPECT_FALSE(view.isDeleting()) << c.name;
        EXPECT_FALSE(alert->property("visible").toBool()) << c.name;
        EXPECT_EQ(window().activeFocusItem(), before) << c.name;
        EXPECT_EQ(stores.deleted, c.deleted ? QStringList{"c1"} : QStringList{}) << c.name;
    }

    // The failure's alert has one button: Return and Esc both close it.
    QObject* failure = findPopup(window().contentItem(), "deleteErrorAlert");
    ASSERT_TRUE(failure);
    // From here on the service throws, so each confirmed deletion ends in the failure's alert.
    failing = true;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        view.askDelete(QStringLiteral("c2"));
        QCoreApplication::processEvents();
        // Confirmed through the state, as the keys of the first alert are already covered above.
        view.confirmDelete();
        ASSERT_TRUE(waitUntil([&] { return view.hasDeleteError(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(failure->property("visible").toBool());
        EXPECT_TRUE(failure->property("activeFocus").toBool());
        // The only button goes by the same name as "Cancel" in the question and is drawn in the
        // same ordinary ink, not in red.
        EXPECT_EQ(findItem(findItem(popupContent(failure), "alertCancel"), "title")->property("color").value<QColor>(), Palette::ink());
        QTest::keyClick(&window(), key);
        QCoreApplication::processEvents();
        // Closing the alert also has to clear the error in the state, or the wait in the next
        // round would succeed on the old one.
        EXPECT_FALSE(view.hasDeleteError()) << key;
        EXPECT_FALSE(failure->property("visible").toBool()) << key;
    }
}

} // namespace
} // namespace lumaret::testing
