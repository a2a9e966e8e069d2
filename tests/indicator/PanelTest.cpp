// The indicator panel's geometry, drag, hover, keyboard and restore rules on fake screens and a
// fake clock. Geometry in the comments is y-up (origin at the primary screen's bottom-left);
// windows are checked in Qt's space, where y = 1080 - y-up for the screens below.
#include "CardPanel.h"
#include "ViewHarness.h"

#include "indicator/IndicatorPanel.h"
#include "indicator/Palette.h"
#include "indicator/PointText.h"
#include "indicator/TipAnchor.h"
#include "indicator/ViewEngine.h"
#include "platform/ScreenSpace.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// 1920 x 1080 with a 25 pt bar at the top: available y-up (0, 0, 1920, 1055).
const ScreenInfo kMain{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true};
// To its right, 1280 x 1024, top-aligned: y-up (1920, 56, 1280, 1024).
const ScreenInfo kSide{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false};

// A stand-in card: its size is set by the test; a click anywhere counts.
const QByteArray kRoot = R"(
import QtQuick
Rectangle {
    property var model
    property int clicks: 0
    readonly property bool held: area.pressed
    implicitWidth: 200
    implicitHeight: 60
    radius: 14
    color: "#1D1F24"
    border.color: "#34373E"
    MouseArea { id: area; anchors.fill: parent; onClicked: parent.clicks++ }
}
)";

struct Panel {
    ScopedFakeTime time; // first: outlives the controller's timers
    FakeWindowSystem windows;
    IndicatorModel model;
    std::unique_ptr<IndicatorPanelController> controller;

    explicit Panel(QList<ScreenInfo> screens = {kMain}, QMap<QString, QString> saved = {},
                   IndicatorPanelController::Build build = IndicatorPanelController::Build::now)
    {
        resetDefaults();
        for (auto it = saved.begin(); it != saved.end(); ++it)
            Defaults::shared().set(it.key(), it.value());
        windows.screenList = std::move(screens);
        controller = std::make_unique<IndicatorPanelController>(model, windows, kRoot, build);
    }
    ~Panel() { resetDefaults(); }

    QQuickWindow& window() { return controller->panel(); }
    QQuickItem* root() { return controller->root(); }
    QRect frame() { return window().geometry(); }
    void resize(double w, double h, bool quietly = false)
    {
        root()->blockSignals(quietly);
        root()->setImplicitWidth(w);
        root()->setImplicitHeight(h);
        root()->blockSignals(false);
    }
    void settle() { QCoreApplication::processEvents(); }
    std::optional<QString> saved() { return Defaults::shared().string(QStringLiteral("indicatorCorner")); }

    void showUp()
    {
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }
    // The mouse at a point of the screen, wherever the window now is.
    QPoint local(QPoint global) { return global - window().position(); }
    void press(QPoint global) { QTest::mousePress(&window(), Qt::LeftButton, {}, local(global)); }
    void move(QPoint global) { QTest::mouseMove(&window(), local(global)); }
    void release(QPoint global) { QTest::mouseRelease(&window(), Qt::LeftButton, {}, local(global)); }
    void drag(QPoint from, QPoint by)
    {
        press(from);
        move(from + QPoint(by.x() / 2, by.y() / 2));
        move(from + by);
        release(from + by);
    }
};

// A fresh panel at the saved corner, fitted to a card of w x h.
struct FitCase {
    const char* name;
    QString corner;
    double w, h;
    QRect expected; // Qt space
};

} // namespace

TEST(IndicatorPanel, FitsTheCardAtItsCornerInsideTheMargins)
{
    const FitCase cases[] = {
        // Anchored right: grows to the left of the corner; the top at the corner's y.
        {"right", "right {1000, 800}", 200, 60, QRect(800, 280, 200, 60)},
        {"left", "left {1000, 800}", 200, 60, QRect(1000, 280, 200, 60)},
        // The left bound: 12 pt inside; also when x lands exactly on it.
        {"left bound", "left {5, 800}", 200, 60, QRect(12, 280, 200, 60)},
        {"right anchored past the left", "right {100, 800}", 200, 60, QRect(12, 280, 200, 60)},
        // The right bound: 1920 - 12 - 200.
        {"right bound", "left {1800, 800}", 200, 60, QRect(1708, 280, 200, 60)},
        // Wider than the space between the margins: the right bound, applied last, wins.
        {"too wide", "right {1000, 800}", 1950, 60, QRect(-42, 280, 1950, 60)},
        // The top stays 12 pt under the available frame's top (1055 - 12 = 1043).
        {"top bound", "left {600, 1054}", 200, 60, QRect(600, 37, 200, 60)},
        // Never past the screen's bottom: 12 pt over it the panel moves up (12 + 60 = 72), and
        // it is never taller than the available frame less the margins (1055 - 24 = 1031).
        {"bottom bound", "left {600, 30}", 200, 60, QRect(600, 1008, 200, 60)},
        {"taller than the screen", "left {600, 800}", 200, 1200, QRect(600, 37, 200, 1031)},
        // Fractional sizes round up, so nothing of the card is cut.
        {"fraction", "left {600, 800}", 200.4, 59.5, QRect(600, 280, 201, 60)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p({kMain}, {{QStringLiteral("indicatorCorner"), c.corner}});
        p.resize(c.w, c.h);
        p.controller->fitToContent();
        EXPECT_EQ(p.frame(), c.expected);
    }
}

TEST(IndicatorPanel, KeepsItsFrameWithoutASizeOrAScreenAndSetsOnlyChanges)
{
    Panel p({kMain}, {{QStringLiteral("indicatorCorner"), QStringLiteral("left {600, 800}")}});
    const QRect placed = p.frame();
    ASSERT_EQ(placed, QRect(600, 280, 200, 60));
    int settles = 0;
    QObject::connect(p.controller.get(), &IndicatorPanelController::shadowSettled, [&] { ++settles; });
    p.time->advance(1);
    settles = 0;

    p.controller->fitToContent(); // unchanged: nothing set, no shadow refresh
    p.time->advance(1);
    EXPECT_EQ(settles, 0);

    p.resize(0, 60, true);
    p.controller->fitToContent();
    EXPECT_EQ(p.frame(), placed);

    p.resize(300, 80, true);
    p.windows.screenList = {};
    p.controller->fitToContent();
    EXPECT_EQ(p.frame(), placed);
    p.time->advance(1);
    EXPECT_EQ(settles, 0);
}

TEST(IndicatorPanel, RefitsOnModelChangesAndOnceMore035sLater)
{
    Panel p({kMain}, {{QStringLiteral("indicatorCorner"), QStringLiteral("right {1000, 800}")}});
    // The card grows without telling anyone; the model's change makes the panel look.
    p.resize(260, 90, true);
    p.model.setPaused(true);
    EXPECT_EQ(p.frame(), QRect(800, 280, 200, 60)); // queued: not yet
    p.settle();
    EXPECT_EQ(p.frame(), QRect(740, 280, 260, 90));

    // Layout that settles after the change is caught by the late re-fit.
    p.resize(300, 100, true);
    p.time->advance(0.34);
    EXPECT_EQ(p.frame(), QRect(740, 280, 260, 90));
    p.time->advance(0.01);
    EXPECT_EQ(p.frame(), QRect(700, 280, 300, 100));

    // The card's own size change re-fits on the next turn.
    p.resize(320, 100);
    p.settle();
    EXPECT_EQ(p.frame(), QRect(680, 280, 320, 100));
}

TEST(IndicatorPanel, ShadowRefreshesOnce035sAfterTheLastResize)
{
    Panel p({kMain}, {{QStringLiteral("indicatorCorner"), QStringLiteral("right {1000, 800}")}});
    int settles = 0;
    QObject::connect(p.controller.get(), &IndicatorPanelController::shadowSettled, [&] { ++settles; });
    p.time->advance(1);
    settles = 0;
    for (int i = 0; i < 3; ++i) {
        p.resize(210 + i * 10, 60, true);
        p.controller->fitToContent();
        p.time->advance(0.2);
    }
    EXPECT_EQ(settles, 0);
    p.time->advance(0.15);
    EXPECT_EQ(settles, 1);
    p.time->advance(1);
    EXPECT_EQ(settles, 1);
}

TEST(IndicatorPanel, RestoresItsPosition)
{
    struct Case {
        const char* name;
        QMap<QString, QString> saved;
        PanelCorner corner;
        std::optional<QString> written; // "indicatorCorner" afterwards
    };
    const QString corner = QStringLiteral("indicatorCorner");
    const QString legacy = QStringLiteral("indicatorTopLeft");
    const PanelCorner home{true, QPointF(1908, 1043)};
    const Case cases[] = {
        {"saved, away from home", {{corner, "left {600, 700}"}}, {false, QPointF(600, 700)}, "left {600, 700}"},
        {"saved, near home: snapped, nothing written", {{corner, "right {1880, 1020}"}}, home, "right {1880, 1020}"},
        {"saved left near its home", {{corner, "left {40, 1000}"}}, {false, QPointF(12, 1043)}, "left {40, 1000}"},
        {"saved on no screen, no legacy: default", {{corner, "left {5000, 5000}"}}, home, "left {5000, 5000}"},
        {"legacy at the old default (1 pt off)", {{corner, "left {5000, 5000}"}, {legacy, "{1519, 1044}"}}, home,
         "left {5000, 5000}"},
        {"legacy converted and saved", {{legacy, "{1517, 1043}"}}, {true, QPointF(1717, 1043)}, "right {1717, 1043}"},
        {"legacy on the left", {{legacy, "{100, 900}"}}, {false, QPointF(100, 900)}, "left {100, 900}"},
        {"legacy on no screen", {{legacy, "{-900, 900}"}}, home, std::nullopt},
        {"right alone ignored", {{corner, "right"}}, home, "right"},
        {"empty ignored", {{corner, ""}}, home, ""},
        {"other first word ignored", {{corner, "top {600, 700}"}}, home, "top {600, 700}"},
        {"nothing saved", {}, home, std::nullopt},
        {"extra spaces", {{corner, "left  {600,700}"}}, {false, QPointF(600, 700)}, "left  {600,700}"},
    };
    // A panel whose card is made on first show restores to the same corner.
    for (const auto build : {IndicatorPanelController::Build::now, IndicatorPanelController::Build::onFirstShow})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(build == IndicatorPanelController::Build::now ? "built at once" : "built on first show");
            Panel p({kMain}, c.saved, build);
            EXPECT_EQ(p.controller->corner(), c.corner) << p.controller->corner().saved().toStdString();
            EXPECT_EQ(p.saved(), c.written);
            if (c.saved.contains(legacy)) {
                EXPECT_EQ(Defaults::shared().string(legacy), c.saved.value(legacy)); // never removed
            }
        }
}

// The program's panel makes its card only when it first shows, and then sits where a panel
// built at once would.
TEST(IndicatorPanel, MadeOnFirstShowBuildsItsCardThenAndFitsTheSame)
{
    const QMap<QString, QString> saved{{QStringLiteral("indicatorCorner"), QStringLiteral("left {600, 800}")}};
    Panel later({kMain}, saved, IndicatorPanelController::Build::onFirstShow);
    EXPECT_EQ(later.root(), nullptr);
    later.model.setPaused(true); // a change before the first show finds no card to fit
    later.settle();
    later.time->advance(1);
    EXPECT_EQ(later.root(), nullptr);
    later.showUp();
    ASSERT_NE(later.root(), nullptr);
    EXPECT_EQ(later.root()->parentItem(), later.window().contentItem());

    Panel now({kMain}, saved);
    EXPECT_EQ(later.frame(), now.frame());
    EXPECT_EQ(later.frame(), QRect(600, 280, 200, 60));
    // It follows the card's size like any other.
    later.resize(260, 90);
    later.settle();
    EXPECT_EQ(later.frame(), QRect(600, 280, 260, 90));
}

TEST(IndicatorPanel, DefaultsToThePrimaryScreenAndWithoutScreensStaysPut)
{
    Panel two({kSide, kMain});
    EXPECT_EQ(two.controller->corner(), (PanelCorner{true, QPointF(1908, 1043)}));
    EXPECT_EQ(two.frame(), QRect(1708, 37, 200, 60));

    Panel none(QList<ScreenInfo>{});
    EXPECT_EQ(none.controller->corner(), (PanelCorner{true, QPointF(0, 0)}));
    EXPECT_EQ(none.frame().size(), QSize(120, 32));
}

TEST(IndicatorPanel, VisibleFrameIsTheFirstListedScreenWithin4pt)
{
    Panel p({kMain, kSide});
    const QRectF main(0, 0, 1920, 1055);
    const QRectF side(1920, 56, 1280, 1024);
    EXPECT_EQ(p.controller->visibleFrame({1922, 500}), main); // 2 pt past the edge: still the first
    EXPECT_EQ(p.controller->visibleFrame({1923.9, 500}), main);
    EXPECT_EQ(p.controller->visibleFrame({1924, 500}), side);
    EXPECT_EQ(p.controller->visibleFrame({-4, 500}), main);
    EXPECT_EQ(p.controller->visibleFrame({-4.1, 500}), std::nullopt);
    EXPECT_EQ(p.controller->visibleFrame({100, 1058}), main); // in the top bar, 3 pt above
    EXPECT_EQ(p.controller->visibleFrame({100, 1060}), std::nullopt);

    Panel listedSecond({kSide, kMain});
    EXPECT_EQ(listedSecond.controller->visibleFrame({1922, 500}), side);
}

TEST(PanelDrag, ThreePointsMakeADragThatKeepsThePressOffset)
{
    QWindow window;
    window.setPosition(100, 200);
    PanelDrag drag;
    EXPECT_TRUE(drag.idle());
    drag.down(QPointF(150, 220), nullptr);
    EXPECT_FALSE(drag.press); // nothing to drag without a window

    drag.down(QPointF(150, 220), &window);
    EXPECT_EQ(drag.moved(QPointF(152.9, 220)), std::nullopt);
    EXPECT_EQ(drag.moved(QPointF(150, 222.9)), std::nullopt);
    EXPECT_FALSE(drag.dragging);
    EXPECT_FALSE(drag.up()); // a click
    EXPECT_TRUE(drag.idle());

    drag.down(QPointF(150, 220), &window);
    EXPECT_EQ(drag.moved(QPointF(153, 220)), QPointF(103, 200));
    EXPECT_TRUE(drag.dragging);
    // Once dragging, small steps follow too.
    EXPECT_EQ(drag.moved(QPointF(151, 221)), QPointF(101, 201));
    EXPECT_EQ(drag.moved(QPointF(40, 500)), QPointF(-10, 480));
    EXPECT_TRUE(drag.up());
    EXPECT_TRUE(drag.idle());
    EXPECT_EQ(drag.moved(QPointF(60, 60)), std::nullopt);
}

TEST(IndicatorPanel, APressThatMovesLessThan3ptIsAClick)
{
    Panel p;
    p.showUp();
    ASSERT_EQ(p.frame(), QRect(1708, 37, 200, 60));
    const QPoint at(1808, 67);
    p.press(at);
    p.move(at + QPoint(2, 2)); // 2.8 pt
    p.release(at + QPoint(2, 2));
    EXPECT_EQ(p.frame(), QRect(1708, 37, 200, 60));
    EXPECT_EQ(p.root()->property("clicks").toInt(), 1);
    EXPECT_EQ(p.saved(), std::nullopt);
}

TEST(IndicatorPanel, DraggingMovesTheWindowTheCornerFollowsAndTheEndIsSaved)
{
    Panel p;
    p.showUp();
    const QPoint at(1808, 67);
    p.press(at);
    EXPECT_TRUE(p.root()->property("held").toBool());
    p.move(at + QPoint(3, 0));
    EXPECT_EQ(p.frame().topLeft(), QPoint(1711, 37));
    // The content's press is cancelled once it became a drag: nothing stays held.
    EXPECT_FALSE(p.root()->property("held").toBool());
    p.move(at + QPoint(-300, 200));
    EXPECT_EQ(p.frame().topLeft(), QPoint(1408, 237));
    // The corner follows every step (right edge 1608, top 1080 - 237) but nothing is saved yet.
    EXPECT_EQ(p.controller->corner(), (PanelCorner{true, QPointF(1608, 843)}));
    EXPECT_EQ(p.saved(), std::nullopt);
    p.release(at + QPoint(-300, 200));
    EXPECT_EQ(p.saved(), QStringLiteral("right {1608, 843}"));
    EXPECT_EQ(p.frame().topLeft(), QPoint(1408, 237));
    // The content saw the press only: the drag's release is swallowed, no click.
    EXPECT_EQ(p.root()->property("clicks").toInt(), 0);
}

// Under native Wayland the program cannot place its windows: once the press becomes a drag the
// compositor moves the panel, and the program neither moves it nor saves a corner it cannot know.
TEST(IndicatorPanel, WhereTheCompositorPlacesWindowsTheDragIsHandedToIt)
{
    Panel p;
    p.windows.places = false;
    p.showUp();
    p.windows.calls.clear();
    const QPoint at(1808, 67);
    p.press(at);
    p.move(at + QPoint(2, 0));
    EXPECT_TRUE(p.windows.calls.isEmpty()); // under 3 pt: still the content's press
    p.move(at + QPoint(3, 0));
    EXPECT_EQ(p.windows.calls, QStringList{"systemMove"});
    EXPECT_FALSE(p.root()->property("held").toBool());
    p.move(at + QPoint(-300, 200));
    EXPECT_EQ(p.windows.calls, QStringList{"systemMove"});
    EXPECT_EQ(p.frame().topLeft(), QPoint(1708, 37));
    p.release(at + QPoint(-300, 200));
    EXPECT_EQ(p.saved(), std::nullopt);
    EXPECT_EQ(p.root()->property("clicks").toInt(), 0);

    // The compositor may keep the release of a drag it carried: the next press drags anew.
    const auto send = [&](QEvent::Type type, QPoint global) {
        const QPointF local = p.local(global);
        QMouseEvent e(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&p.window(), &e);
    };
    for (int drag = 0; drag < 2; ++drag) {
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseMove, at + QPoint(10, 0));
    }
    EXPECT_EQ(p.windows.calls, (QStringList{"systemMove", "systemMove", "systemMove"}));
    EXPECT_EQ(p.frame().topLeft(), QPoint(1708, 37));
}

TEST(IndicatorPanel, DragEndsSnapHomeWithin48pt)
{
    struct Case {
        const char* name;
        QPoint by;
        QString saved;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"40 left, 30 down: home", QPoint(-40, 30), "right {1908, 1043}", QPoint(1708, 37)},
        {"48 left, 48 down: home", QPoint(-48, 48), "right {1908, 1043}", QPoint(1708, 37)},
        {"49 left: stays", QPoint(-49, 0), "right {1859, 1043}", QPoint(1659, 37)},
        {"49 down: stays", QPoint(0, 49), "right {1908, 994}", QPoint(1708, 86)},
        // Centred exactly on the screen's centre (860 + 100 = 960): anchored left, no snap.
        {"centre on centre: left", QPoint(-848, 300), "left {860, 743}", QPoint(860, 337)},
        {"left home", QPoint(-1690, 20), "left {12, 1043}", QPoint(12, 37)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.showUp();
        p.drag(QPoint(1808, 67), c.by);
        EXPECT_EQ(p.saved(), c.saved);
        EXPECT_EQ(p.frame().topLeft(), c.topLeft);
    }
}

TEST(IndicatorPanel, HoverEndsOnly035sAfterLeaving)
{
    Panel p;
    const auto enter = [&] {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(1713, 42));
        QCoreApplication::sendEvent(&p.window(), &e);
    };
    const auto leave = [&] {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(&p.window(), &e);
    };
    std::vector<bool> seen;
    QObject::connect(&p.model, &IndicatorModel::isHoveringChanged, [&] { seen.push_back(p.model.isHovering()); });

    enter();
    EXPECT_TRUE(p.model.isHovering());
    leave();
    p.time->advance(0.2);
    enter(); // back within the delay: never cleared
    p.time->advance(1);
    EXPECT_TRUE(p.model.isHovering());
    EXPECT_EQ(seen, std::vector<bool>{true});

    leave();
    p.time->advance(0.34);
    EXPECT_TRUE(p.model.isHovering());
    p.time->advance(0.06); // 0.4 s out
    EXPECT_FALSE(p.model.isHovering());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(IndicatorPanel, TakesTheKeyboardOnlyWhileAFieldIsEditedAndHandsItBack)
{
    struct Case {
        const char* name;
        std::optional<WindowId> front;
        bool ownFront;
        QStringList calls; // after the panel was shown
    };
    const Case cases[] = {
        {"a meeting app was in front: it gets the focus back", WindowId(0x2a00007), false,
         {"takeKeyboard", "returnKeyboard", "activate 44040199"}},
        {"this program was in front: no activation", WindowId(0x1600003), true, {"takeKeyboard", "returnKeyboard"}},
        {"nothing was in front", std::nullopt, false, {"takeKeyboard", "returnKeyboard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.showUp();
        p.windows.calls.clear();
        p.windows.front = c.front;
        if (c.ownFront && c.front)
            p.windows.ownWindows.insert(*c.front);
        EXPECT_TRUE(p.window().flags() & Qt::WindowDoesNotAcceptFocus);
        p.model.announceEditing(true);
        EXPECT_FALSE(p.window().flags() & Qt::WindowDoesNotAcceptFocus);
        p.windows.front = WindowId(0x1600003); // the panel itself by now
        p.model.announceEditing(false);
        EXPECT_TRUE(p.window().flags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_EQ(p.windows.calls, c.calls);
        // Ending again (a reset of the model) hands nothing back a second time.
        p.model.announceEditing(false);
        EXPECT_EQ(p.windows.calls.count(), c.calls.count() + 1);
    }
}

TEST(IndicatorPanel, AFieldEditedWhileHiddenShowsThePanelFloating)
{
    Panel p;
    ASSERT_FALSE(p.window().isVisible());
    p.model.announceEditing(true);
    EXPECT_TRUE(p.window().isVisible());
    EXPECT_EQ(p.windows.calls, (QStringList{"floating", "takeKeyboard"}));
}

TEST(IndicatorPanel, IsAFramelessToolWindowAboveOthersThatRefusesFocus)
{
    Panel p;
    const Qt::WindowFlags flags = p.window().flags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(p.window().color(), QColor(Qt::transparent));
    EXPECT_FALSE(p.window().isVisible()); // built hidden
    p.showUp();
    EXPECT_EQ(p.windows.calls, QStringList{"floating"});
    const QImage image = p.window().grabWindow();
    image.save(ViewHarness::outputDir() + QStringLiteral("/panel-stand-in.png"));
}

TEST(ScreenSpace, FlipsAboutThePrimaryScreensBottomEdge)
{
    const ScreenSpace space = ScreenSpace::of({kSide, kMain});
    EXPECT_EQ(space.toYUp(QPointF(0, 0)), QPointF(0, 1080));
    EXPECT_EQ(space.toQt(QPointF(0, 1080)), QPointF(0, 0));
    EXPECT_EQ(space.toYUp(QRectF(1920, 0, 1280, 1024)), QRectF(1920, 56, 1280, 1024));
    EXPECT_EQ(space.toQt(space.toYUp(QRectF(10, 20, 30, 40))), QRectF(10, 20, 30, 40));
    // A primary that does not start at 0 (a screen above it).
    const ScreenSpace lower = ScreenSpace::of({ScreenInfo{QRect(0, 768, 1920, 1080), QRect(0, 768, 1920, 1080), true}});
    EXPECT_EQ(lower.toYUp(QPointF(0, 768)), QPointF(0, 1080));
    EXPECT_EQ(lower.toYUp(QPointF(0, 0)), QPointF(0, 1848));
}

// A screen reader finds the panel among the program's windows only while it shows: the panel is
// made at launch and hidden until a call.
// Listed only while it shows, and then named for what it is.
TEST(IndicatorPanel, IsAmongTheWindowsAScreenReaderFindsOnlyWhileItShows)
{
    QAccessible::setActive(true);
    CardPanel card;
    IndicatorPanelController& panel = *card.controller;
    const auto listed = [&]() -> QAccessibleInterface* {
        QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
        for (int i = 0; app && i < app->childCount(); ++i)
            if (QAccessibleInterface* child = app->child(i); child && child->object() == &panel.panel())
                return child;
        return nullptr;
    };
    EXPECT_FALSE(panel.panel().isVisible());
    EXPECT_FALSE(listed());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
    ASSERT_TRUE(listed());
    EXPECT_EQ(listed()->text(QAccessible::Name), QStringLiteral("Norvane coach"));
    panel.panel().hide();
    EXPECT_FALSE(listed());
}

// A coached call where the focus stays in the meeting app: a screen reader is told of the new
// question, the nudge, a pause and a resume (made with the pointer on the panel's details) as a
// notification it speaks as it shows, one each, and nothing takes the focus or the keyboard. A
// nudge that comes while paused shows in place of "Paused" and is told as it shows; the question
// is told on Resume.
TEST(IndicatorPanel, TellsAScreenReaderOfTheCoachingWithoutTakingTheFocus)
{
    HeardEvents heard;
    CardPanel card;
    IndicatorModel& model = card.model;
    IndicatorPanelController& panel = *card.controller;
    // The controller's part: Pause and Resume toggle the pause; Stop makes them show.
    model.onTogglePause = [&] { model.setPaused(!model.paused()); };
    model.onStop = [] { };

    model.setConnection(Connection::online);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
    // The meeting app holds the focus (Qt's offscreen platform gives it to every window shown;
    // the X11 one keeps the panel from taking it).
    QWindow meeting;
    meeting.setTitle(QStringLiteral("Meeting"));
    meeting.setGeometry(100, 100, 640, 480);
    meeting.show();
    meeting.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&meeting));
    QQuickWindow& window = panel.panel();
    const auto settle = [&] {
        QCoreApplication::processEvents();
        card.time->advance(0.35);
        window.grabWindow();
    };
    settle();
    QQuickItem* notice = findItem(panel.root(), QStringLiteral("told"));
    ASSERT_TRUE(notice);
    heard.clear();

    // What was told as shown since the last step: each notification's text, " | " between them.
    const auto told = [&] {
        const QStringList texts = heard.notified();
        heard.clear();
        return texts.join(QLatin1String(" | ")).toStdString();
    };
    const auto clickOn = [&](const char* name) {
        QQuickItem* button = findItem(panel.root(), QLatin1String(name));
        ASSERT_TRUE(button && button->isVisible()) << name;
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
        settle();
    };

    const QString question = QStringLiteral("What made you look for a new tool this quarter?");
    model.setSuggestion(Suggestion{QStringLiteral("q1"), question, std::nullopt, std::nullopt});
    settle();
    EXPECT_EQ(told(), question.toStdString());
    // The notification stays in the panel's tree as the last thing told, named with it.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(notice);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::Notification);
    EXPECT_EQ(node->text(QAccessible::Name), question);
    EXPECT_FALSE(node->state().invisible);

    // The verdict as the controller writes it: its colour, then its nudge.
    model.setColor(IndicatorColor::orange);
    model.setIndicatorNudge(QStringLiteral("Hand over to the customer"));
    settle();
    EXPECT_EQ(told(), "Hand over to the customer");

    // The pointer comes over the card and presses Pause, then Resume.
    const QPointF centre(window.width() / 2.0, window.height() / 2.0);
    QEnterEvent enter(centre, centre, window.mapToGlobal(centre));
    QCoreApplication::sendEvent(&window, &enter);
    QTest::mouseMove(&window, centre.toPoint());
    settle();
    clickOn("pause");
    ASSERT_TRUE(model.paused());
    EXPECT_EQ(told(), "Paused");
    // The coach's verdicts go on while paused: a nudge is drawn in place of "Paused", and told.
    model.setColor(IndicatorColor::green);
    settle();
    EXPECT_EQ(told(), "");
    model.setColor(IndicatorColor::orange);
    model.setIndicatorNudge(QStringLiteral("Slow down."));
    settle();
    QQuickItem* nudgeLine = findItem(panel.root(), QStringLiteral("nudgeLine"));
    ASSERT_TRUE(nudgeLine && nudgeLine->isVisible());
    EXPECT_EQ(nudgeLine->property("text").toString(), QStringLiteral("Slow down."));
    EXPECT_EQ(told(), "Slow down.");
    clickOn("pause");
    ASSERT_FALSE(model.paused());
    EXPECT_EQ(told(), "Listening\n" + question.toStdString());

    // Nothing moved the focus: no focus event, the meeting app still active, the panel never
    // asked for the keyboard nor activated a window.
    EXPECT_EQ(heard.focusTold(), QString());
    EXPECT_EQ(QGuiApplication::focusWindow(), &meeting)
        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none");
    EXPECT_TRUE(window.flags() & Qt::WindowDoesNotAcceptFocus);
    for (const QString& call : card.windows.calls)
        EXPECT_FALSE(call.startsWith(QLatin1String("takeKeyboard")) || call.startsWith(QLatin1String("activate"))) << call.toStdString();
}

TEST(IndicatorPanel, HostsTheIndicatorCardAndFollowsItsSize)
{
    CardPanel card;
    auto& time = card.time;
    auto& model = card.model;
    IndicatorPanelController& panel = *card.controller;
    ASSERT_TRUE(panel.root());
    EXPECT_EQ(panel.root()->property("model").value<QObject*>(), &model);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
    // The card lays out as its window draws, and the panel follows its size on a later turn of
    // the event loop: both are waited for.
    const auto fits = [&](QSize size) { return panel.panel().geometry() == QRect(QPoint(1908 - size.width(), 37), size); };
    const QSize idle = card.cardSize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fits(card.cardSize()); }));
    panel.panel().grabWindow().save(ViewHarness::outputDir() + QStringLiteral("/panel-idle.png"));

    // A question arrives: the card grows to the left and down from its top-right corner.
    model.setConnection(Connection::online);
    model.setSuggestion(Suggestion{QStringLiteral("q1"), QStringLiteral("What made you look for a new tool this quarter?"),
                                   std::nullopt, std::nullopt});
    QCoreApplication::processEvents();
    time->advance(0.35);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.cardSize() != idle && fits(card.cardSize()); }));
    panel.panel().grabWindow().save(ViewHarness::outputDir() + QStringLiteral("/panel-question.png"));
}

// A question of 2 000 characters (as long as one line from the coach may be): the question shows
// six lines ending in "…" and the whole of it in its tip, and the panel, also while hovered with
// its details, stays within its screen: on a laptop's, and on a small one (a 1366 x 768 screen at
// twice the scale) where the card, crowded with the coach's words, sound problems, a notice and a
// long list of earlier questions, is taller than the screen.
TEST(IndicatorPanel, ALongQuestionKeepsThePanelWithinItsScreen)
{
    const struct {
        const char* name;
        ScreenInfo screen;
        bool crowded;
    } cases[] = {
        {"laptop", ScreenInfo{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}, false},
        {"small screen, crowded card", ScreenInfo{QRect(0, 0, 683, 384), QRect(0, 25, 683, 359), true}, true},
    };
    QString question;
    for (int i = 0; question.size() < 2000; ++i)
        question += QStringLiteral("which of the %1 teams ").arg(i);
    question = question.left(1999) + QLatin1Char('?');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardPanel card({c.screen});
        IndicatorPanelController& panel = *card.controller;
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
        IndicatorModel& model = card.model;
        model.setConnection(Connection::online);
        if (c.crowded) {
            model.setColor(IndicatorColor::orange);
            model.setIndicatorReason(QStringLiteral("You have talked almost five minutes; the customer has barely spoken."));
            model.setIndicatorNudge(QStringLiteral("Hand over to the customer"));
            model.setCaptureProblems({{AudioChannel::you, QStringLiteral("The microphone stopped producing audio")},
                                      {AudioChannel::customer, QStringLiteral("Zoom stopped producing audio")}});
            model.setNotHearing(true);
            model.setDegradedDetail(QStringLiteral("Transcription is running behind"));
            model.setNotice(Notice::updateRequired(QStringLiteral("0.9.0")));
            std::vector<HistoryItem> history;
            for (int i = 0; i < 12; ++i)
                history.push_back(HistoryItem{QStringLiteral("h%1").arg(i),
                                              QStringLiteral("Walk me through the last time the %1 team validated a feature.").arg(i),
                                              QStringLiteral("Past specifics"), 1.0 + i, QStringLiteral("asked")});
            model.setHistory(history);
            model.addTalk(AudioChannel::you, 290);
            model.addTalk(AudioChannel::customer, 790);
            // Pause, Stop and the talk share show when Stop has somewhere to go.
            model.onTogglePause = [] { };
            model.onStop = [] { };
        }
        model.setSuggestion(Suggestion{QStringLiteral("q1"), question, std::nullopt, std::nullopt});
        QCoreApplication::processEvents();
        card.time->advance(0.35);
        QQuickWindow& window = panel.panel();
        window.grabWindow();

        QQuickItem* shown = findItem(panel.root(), QStringLiteral("question"));
        ASSERT_TRUE(shown && shown->isVisible());
        EXPECT_EQ(shown->property("lineCount").toInt(), 6);
        EXPECT_TRUE(shown->property("truncated").toBool());
        const QRect within = c.screen.available.adjusted(12, 12, -12, -12);
        const auto withinScreen = [&] {
            EXPECT_TRUE(within.contains(window.geometry())) << window.geometry().y() << " + " << window.geometry().height();
        };
        withinScreen();
        window.grabWindow().save(ViewHarness::outputDir() + (c.crowded ? QStringLiteral("/panel-long-question-small-screen.png") : QStringLiteral("/panel-long-question.png")));

        // The pointer on the question: the panel shows its details, the tip the whole question.
        const QPointF centre = shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2));
        QEnterEvent enter(centre, centre, window.mapToGlobal(centre));
        QCoreApplication::sendEvent(&window, &enter);
        QTest::mouseMove(&window, centre.toPoint());
        QCoreApplication::processEvents();
        card.time->advance(TipAnchor::kRestSeconds);
        QCoreApplication::processEvents();
        QObject* tip = ViewHarness::tooltip(shown);
        ASSERT_TRUE(tip);
        EXPECT_TRUE(tip->property("visible").toBool());
        EXPECT_EQ(tip->property("text").toString(), question);
        QQuickItem* box = tip->property("background").value<QQuickItem*>();
        ASSERT_TRUE(box);
        // The tip shows what fits its screen, on the small one too.
        EXPECT_LE(box->height(), c.screen.available.height());
        QCoreApplication::processEvents();
        card.time->advance(0.35);
        window.grabWindow();
        EXPECT_TRUE(findItem(panel.root(), QStringLiteral("hoverDetails"))->isVisible());
        withinScreen();
        if (c.crowded) {
            // Taller than the screen allows: the window is as tall as it may be, from the top margin.
            EXPECT_GT(card.cardSize().height(), within.height());
            EXPECT_EQ(window.geometry(), QRect(window.geometry().x(), within.y(), window.geometry().width(), within.height()));
        }
    }
}

TEST(IndicatorPanel, BuildsInTheProgramsOneEngineWhenThereIsOne)
{
    ScopedFakeTime time;
    resetDefaults();
    FakeWindowSystem windows;
    windows.screenList = {kMain};
    IndicatorModel model;
    {
        // Without it (as in the view tests) each panel has an engine of its own.
        IndicatorPanelController a(model, windows, kRoot), b(model, windows, kRoot);
        ASSERT_TRUE(a.root() && b.root());
        EXPECT_NE(qmlEngine(a.root()), qmlEngine(b.root()));
    }
    ViewEngine views;
    IndicatorPanelController a(model, windows, kRoot), b(model, windows, kRoot);
    ASSERT_TRUE(a.root() && b.root());
    EXPECT_EQ(qmlEngine(a.root()), &views.engine());
    EXPECT_EQ(qmlEngine(b.root()), &views.engine());
}

// The shadow sits in a transparent margin around the card, which only a compositor shows;
// without one the window is the card alone (a margin would be drawn black).
TEST(IndicatorPanel, DrawsItsShadowInAMarginOnlyWhereACompositorRuns)
{
    CardPanel cardPanel;
    FakeWindowSystem& windows = cardPanel.windows;
    IndicatorPanelController& panel = *cardPanel.controller;
    ASSERT_TRUE(panel.shadow());
    const auto card = [&] { return QRect(QPoint(1908 - cardPanel.cardSize().width(), 37), cardPanel.cardSize()); };
    const auto reshow = [&](bool compositor) {
        panel.panel().hide();
        windows.compositor = compositor;
        windows.calls.clear();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
    };

    ASSERT_NO_FATAL_FAILURE(reshow(false));
    EXPECT_EQ(panel.panel().geometry(), card());
    EXPECT_EQ(panel.cardGeometry(), card());
    EXPECT_FALSE(panel.shadow()->isVisible());
    EXPECT_EQ(windows.calls, QStringList{"floating"});
    // The window takes the rounded card's shape, so no transparent corner shows black.
    ASSERT_TRUE(windows.shapes.contains(&panel.panel()));
    const QRegion shape = windows.shapes.value(&panel.panel());
    EXPECT_EQ(shape.boundingRect(), QRect(QPoint(0, 0), card().size()));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_TRUE(shape.contains(QPoint(12, 1)));
    // What the shape takes in before the card is drawn there shows the card's colour, not black.
    EXPECT_EQ(windows.backgrounds.value(&panel.panel()), Palette::panel());
    panel.panel().grabWindow().save(ViewHarness::outputDir() + QStringLiteral("/panel-without-compositor.png"));

    ASSERT_NO_FATAL_FAILURE(reshow(true));
    const int room = IndicatorPanelController::shadowRoom;
    EXPECT_EQ(panel.cardGeometry(), card());
    EXPECT_EQ(panel.panel().geometry(), card().adjusted(-room, -room, room, room));
    EXPECT_TRUE(panel.shadow()->isVisible());
    EXPECT_FALSE(windows.shapes.contains(&panel.panel())); // the shadow shows round the card
    EXPECT_FALSE(windows.backgrounds.contains(&panel.panel())); // nor is its margin filled
    // Only the card takes the pointer: clicks on the shadow reach the windows below.
    EXPECT_EQ(windows.calls, (QStringList{"floating", QStringLiteral("inputArea %1,%1 %2x%3").arg(room).arg(card().width()).arg(card().height())}));
    // Over a white desktop (an offscreen picture has no alpha channel to show it over).
    panel.panel().setColor(Qt::white);
    const QImage image = panel.panel().grabWindow();
    panel.panel().setColor(Qt::transparent);
    image.save(ViewHarness::outputDir() + QStringLiteral("/panel-with-compositor.png"));
    const double ratio = image.devicePixelRatio();
    const auto shade = [&](int x, int y) { return 255 - image.pixelColor(int(x * ratio), int(y * ratio)).lightness(); };
    const int middle = room + card().width() / 2;
    const int below = room + card().height();
    EXPECT_GT(shade(middle, below + 2), 60); // about a third black just under the card
    EXPECT_LT(shade(middle, below + 2), 120);
    EXPECT_GT(shade(middle, below + 2), shade(middle, below + 10)); // fading out
    EXPECT_GT(shade(middle, below + 10), 0);
    EXPECT_EQ(shade(0, 0), 0); // nothing in the far corner or above the card's middle
    EXPECT_EQ(shade(middle, 0), 0);

    // The compositor went away: the margin goes with it, the card stays where it was.
    ASSERT_NO_FATAL_FAILURE(reshow(false));
    EXPECT_EQ(panel.panel().geometry(), card());
    EXPECT_FALSE(panel.shadow()->isVisible());
    EXPECT_EQ(windows.calls, (QStringList{"floating", "inputArea all"}));
}

// Without a compositor the window shows its shape and nothing else, and a pixel in the shape that
// no frame drew shows black. The card takes its new size in the frame that lays it out, and the
// window follows on a later turn: hovered, it grows by its details; left, it shrinks back. At
// every frame and at every change of shape, all that the shape lets show was drawn.
TEST(IndicatorPanel, WithoutACompositorTheShapeShowsOnlyWhatWasDrawn)
{
    CardPanel card;
    IndicatorPanelController& panel = *card.controller;
    QQuickWindow& window = panel.panel();
    card.model.setConnection(Connection::online);
    card.model.setSuggestion(Suggestion{QStringLiteral("q2"), QStringLiteral("What did the research agency charge per interview?"),
                                        QStringLiteral("Money and budget"), std::nullopt});
    std::vector<HistoryItem> history;
    for (int i = 0; i < 4; ++i)
        history.push_back(HistoryItem{QStringLiteral("h%1").arg(i), QStringLiteral("Walk me through the last time you validated feature %1.").arg(i),
                                      QStringLiteral("Past specifics"), 3.0 + i, QStringLiteral("asked")});
    card.model.setHistory(history);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto fitted = [&] { return window.geometry().size() == card.cardSize(); };
    ASSERT_TRUE(QTest::qWaitFor(fitted));

    // The window's pixels as the screen has them: its last frame (the offscreen screen keeps it).
    // Offscreen pictures have no alpha channel: what the card leaves undrawn is cleared to a
    // colour of its own here, one the card never draws.
    const QRgb undrawnColour = qRgb(255, 0, 255);
    window.setColor(QColor(undrawnColour));
    QStringList faults;
    int shapes = 0;
    int frames = 0;
    const auto look = [&](const char* when) {
        const QRegion shape = card.windows.shapes.value(&window);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        int undrawn = 0;
        for (const QRect& r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    undrawn += !shown.valid(x, y) || shown.pixel(x, y) == undrawnColour;
        if (undrawn > 0)
            faults << QStringLiteral("at a %1 (frames %2, shapes %3): %4 pixels of the shape (%5 x %6) not drawn in the frame of %7 x %8")
                          .arg(QLatin1String(when))
                          .arg(frames)
                          .arg(shapes)
                          .arg(undrawn)
                          .arg(shape.boundingRect().width())
                          .arg(shape.boundingRect().height())
                          .arg(shown.width())
                          .arg(shown.height());
    };
    card.windows.shapeSet = [&](const QWindow& shaped, const QRegion&) {
        if (&shaped == &window) {
            ++shapes;
            look("shape");
        }
    };
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        ++frames;
        look("frame");
    });

    const QSize small = card.cardSize();
    QQuickItem* details = findItem(panel.root(), QStringLiteral("hoverDetails"));
    ASSERT_TRUE(details);
    const QPointF inside(20, 20);
    QEnterEvent enter(inside, inside, window.mapToGlobal(inside));
    QCoreApplication::sendEvent(&window, &enter);
    QTest::mouseMove(&window, inside.toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return details->isVisible() && card.cardSize().height() > small.height() + 100 && fitted(); }));
    card.time->advance(IndicatorPanelController::settleDelay);
    const int grown = shapes;
    EXPECT_GT(grown, 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    card.time->advance(IndicatorPanelController::settleDelay); // the hover ends
    card.time->advance(0.2);                                     // the details have faded out
    EXPECT_TRUE(QTest::qWaitFor([&] { return !details->isVisible() && card.cardSize() == small && fitted(); }));
    card.time->advance(IndicatorPanelController::settleDelay);
    EXPECT_GT(shapes, grown);
    EXPECT_EQ(card.windows.shapes.value(&window).boundingRect(), QRect(QPoint(0, 0), small));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    card.windows.shapeSet = nullptr;
}

// The after-call row's links in the panel's own card-sized window: pointing at a link shows its
// tip beside it, not over it (the window has no room, so the tip is a window of its own that the
// pointer passes through), and the click that follows reaches the link.
TEST(IndicatorPanel, NoticeLinksShowTheirTipsBesideThemAndTakeTheirClicks)
{
    CardPanel card;
    IndicatorModel& model = card.model;
    int opened = 0, resumes = 0, updates = 0, signIns = 0, dismissals = 0;
    model.onOpenURL = [&](const QUrl&) { ++opened; };
    model.onResume = [&] { ++resumes; };
    model.onUpdate = [&] { ++updates; };
    model.onSignIn = [&] { ++signIns; };
    model.onDismissNotice = [&] { ++dismissals; };
    const QUrl board(QStringLiteral("https://app.veltrana.example/calls/c1"));
    const struct {
        const char* link;
        std::function<void()> notice;
        int* clicks;
    } cases[] = {
        {"openLink", [&] { model.setNotice(Notice::callSaved(board)); }, &opened},
        {"resumeLink", [&] { model.setCanResume(true); model.setNotice(Notice::noNote(NoNote::tooShort)); }, &resumes},
        {"dismiss", [&] { model.setNotice(Notice::callSaved()); }, &dismissals},
        {"updateLink", [&] { model.setNotice(Notice::updateRequired(QStringLiteral("1.4.2"))); }, &updates},
        {"signInLink", [&] { model.setNotice(std::nullopt); model.setSignedOut(true); }, &signIns},
    };
    IndicatorPanelController& panel = *card.controller;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));
    QQuickWindow& window = panel.panel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        c.notice();
        QCoreApplication::processEvents();
        card.time->advance(0.35);
        window.grabWindow(); // lays the row out as drawn
        QQuickItem* link = findItem(panel.root(), QLatin1String(c.link));
        ASSERT_TRUE(link && link->isVisible());
        const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
        QTest::mouseMove(&window, centre.toPoint());
        QCoreApplication::processEvents();

        QObject* tip = ViewHarness::tooltip(link);
        ASSERT_TRUE(tip);
        EXPECT_FALSE(tip->property("visible").toBool()) << "a tip before the pointer rested";
        card.time->advance(TipAnchor::kRestSeconds);
        ASSERT_TRUE(tip->property("visible").toBool()) << "no tip while pointing at the link";
        auto* box = tip->property("background").value<QQuickItem*>();
        ASSERT_TRUE(box && box->isVisible() && box->window());
        const QRectF tipOnScreen(box->mapToGlobal(QPointF(0, 0)), box->size());
        const QRectF linkOnScreen(link->mapToGlobal(QPointF(0, 0)), link->size());
        EXPECT_FALSE(tipOnScreen.intersects(linkOnScreen))
            << "tip " << tipOnScreen.x() << "," << tipOnScreen.y() << " over link " << linkOnScreen.x() << "," << linkOnScreen.y();
        // The panel is card-sized: the tip is a tooltip window the pointer passes through.
        EXPECT_NE(box->window(), &window);
        EXPECT_TRUE(box->window()->flags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(box->window()->isVisible());
        EXPECT_TRUE(lumaret::testing::near(box->window()->grabWindow().pixelColor(4, 4), Palette::panel(), 4));

        const int before = *c.clicks;
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
        EXPECT_EQ(*c.clicks, before + 1) << "the click did not reach the link";

        // Leaving the link takes the tip and its window away.
        QTest::mouseMove(&window, QPoint(2, 2));
        QCoreApplication::processEvents();
        EXPECT_FALSE(tip->property("visible").toBool());
        EXPECT_FALSE(box->isVisible());
    }
    window.grabWindow().save(ViewHarness::outputDir() + QStringLiteral("/panel-signed-out.png"));
}

TEST(PointText, ShortestFormAndLenientReading)
{
    EXPECT_EQ(PointText::format(QPointF(1908, 1043)), "{1908, 1043}");
    EXPECT_EQ(PointText::format(QPointF(-42.5, 0.1 + 0.2)), "{-42.5, 0.30000000000000004}");
    EXPECT_EQ(PointText::format(QPointF(-0.0, 7)), "{0, 7}");
    const struct {
        const char* text;
        QPointF point;
    } cases[] = {
        {"{1908, 1043}", {1908, 1043}}, {"{1.5,-2}", {1.5, -2}}, {" { 3 , 4 } ", {3, 4}}, {"{3}", {3, 0}},
        {"nowhere", {0, 0}},           {"", {0, 0}},            {"{1e999, 5}", {0, 5}},  {"{.5, 2e1}", {0.5, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointText::parse(QString::fromUtf8(c.text)), c.point) << c.text;
}
