// What is drawn at two device pixels per point (the test runs with QT_SCALE_FACTOR=2), offscreen
// with the software renderer, as the program draws its windows.
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "platform/WindowSystem.h"
#include "support/FakeTime.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ViewHarness;

// Separators are one device pixel thick at 2x too, wherever they sit between device pixels.
TEST(Hairline, IsOneDevicePixelAtTwoPixelsPerPoint)
{
    ViewHarness view;
    ASSERT_TRUE(view.load(QStringLiteral("Item { width: 200; height: 80 }"), {}, QSize(260, 160)));
    ASSERT_EQ(view.window().devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    const struct {
        const char* name;
        bool vertical;
        double at; // points from the root's edge across the line
    } cases[] = {
        {"across, on a whole point", false, 20},
        {"across, half a point down", false, 30.5},
        {"across, a quarter point down", false, 40.25},
        {"down, on a whole point", true, 50},
        {"down, half a point right", true, 80.5},
        {"down, a quarter point right", true, 110.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString qml = c.vertical ? QStringLiteral("Item { Hairline { objectName: \"line\"; vertical: true; x: %1; height: 60 } }")
                                       : QStringLiteral("Item { Hairline { objectName: \"line\"; y: %1; width: 150 } }");
        ASSERT_TRUE(view.load(qml.arg(c.at), {}, QSize(260, 160)));
        QQuickItem* line = view.find(QStringLiteral("line"));
        ASSERT_TRUE(line);
        EXPECT_DOUBLE_EQ(c.vertical ? line->width() : line->height(), 0.5) << "the line takes half a point";
        const QImage image = view.render();
        ASSERT_EQ(image.width(), 520);
        // Device pixels along the middle of the line's length, across it.
        int drawn = 0;
        for (int i = 0; i < 2 * 160; ++i) {
            const QPoint p = c.vertical ? QPoint(i, 2 * (40 + 30)) : QPoint(2 * (20 + 75), i);
            if (!p.isNull() && image.rect().contains(p) && lumaret::testing::near(image.pixelColor(p), Palette::line(), 2))
                ++drawn;
        }
        EXPECT_EQ(drawn, 1);
    }
    view.snapshot(QStringLiteral("hairline-2x"));
}

// A tip at two device pixels per point on a screen 900 device pixels high (450 points, a bar of 12
// at its top): the tip of a question of 2 000 characters shows the lines the room beside its
// control holds, ending in "…", stays within the screen's available area and never covers its
// control, whether the control is near the screen's top, bottom or middle, and whether the tip
// fits in the control's window or takes one of its own.
TEST(HelpTipAtTwoPixelsPerPoint, StaysWithinItsScreenBesideItsControl)
{
    lumaret::testing::ScopedFakeTime time;
    FakeWindowSystem windows;
    const ScreenInfo screen{QRect(0, 0, 720, 450), QRect(0, 12, 720, 438), true};
    windows.screenList = {screen};
    WindowSystem* const previous = WindowSystem::setShared(&windows);
    QString question;
    for (int i = 0; question.size() < 2000; ++i)
        question += QStringLiteral("which of the %1 teams ").arg(i);
    const struct {
        const char* name;
        QPoint window;
        QSize size;
        bool inWindow;
    } cases[] = {
        {"a small window at the screen's top", {100, 12}, {340, 120}, false},
        {"a small window at the screen's bottom", {100, 330}, {340, 120}, false},
        {"a small window in the middle", {100, 170}, {340, 120}, false},
        {"a window filling the screen", {0, 12}, {720, 438}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness view;
        ASSERT_TRUE(view.load(QStringLiteral("Item { width: 300; height: 60; property string question\n"
                                             "  Rectangle { objectName: \"control\"; y: %1; width: 260; height: 24; color: \"#6B7079\"\n"
                                             "    HelpTip { objectName: \"tooltip\"; text: question } } }")
                                  .arg(c.inWindow ? 160 : 0),
                              {{"question", question}}, c.size));
        ASSERT_EQ(view.window().devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
        view.window().setPosition(c.window);
        QQuickItem* control = view.find(QStringLiteral("control"));
        QObject* tip = ViewHarness::tooltip(control);
        ASSERT_TRUE(tip);
        view.render();
        tip->setProperty("shown", true);
        view.hover(control);
        view.rest();
        ASSERT_TRUE(tip->property("visible").toBool());
        auto* box = tip->property("background").value<QQuickItem*>();
        auto* label = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(box && box->isVisible() && label);
        EXPECT_EQ(box->window() == &view.window(), c.inWindow);
        const QRectF tipOnScreen(box->mapToGlobal(QPointF(0, 0)), box->size());
        const QRectF controlOnScreen(control->mapToGlobal(QPointF(0, 0)), control->size());
        EXPECT_TRUE(QRectF(screen.available).contains(tipOnScreen))
            << tipOnScreen.x() << "," << tipOnScreen.y() << " " << tipOnScreen.width() << "x" << tipOnScreen.height();
        EXPECT_LE(tipOnScreen.bottom() * 2, 900);
        EXPECT_FALSE(tipOnScreen.intersects(controlOnScreen)) << "the tip covers its control: " << tipOnScreen.y() << "+" << tipOnScreen.height() << " over " << controlOnScreen.y() << "+" << controlOnScreen.height();
        // What fits: lines of the question, not all of it, the last ending in "…".
        EXPECT_GT(label->property("lineCount").toInt(), 3);
        EXPECT_TRUE(label->property("truncated").toBool() || label->property("text").toString().endsWith(QChar(0x2026)));
        view.snapshot(QStringLiteral("helptip-on-its-screen-2x-%1").arg(&c - cases));
    }
    WindowSystem::setShared(previous);
}
