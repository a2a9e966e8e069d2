// What is drawn at two device pixels per point (the test runs with QT_SCALE_FACTOR=2), offscreen
// with the software renderer, as the program draws its windows.
#include "ViewHarness.h"

#include "indicator/Palette.h"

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
