/*
 * Checks the window-sizing arithmetic with plain rectangles and no window: how a frame grows to a
 * wanted size within a screen's visible area, and the minimum size each page gets there.
 */
#include "mainwindow/WindowRoom.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// Frames are y-up: (x, bottom, width, height).
TEST(WindowRoom, GrowsOnlyAndStaysOnTheVisibleFrame)
{
    const QRectF visible(0, 0, 1440, 875);
    struct Case {
        const char* name;
        QRectF frame;
        QRectF screen;
        QSizeF wanted;
        // Empty when the frame already covers the wanted size in both directions, so nothing has
        // to change.
        std::optional<QRectF> expected;
    };
    // The top edge is bottom plus height: 200 + 600 = 800, so a height of 720 puts the bottom at
    // 80. At the right edge, 600 + 1100 passes 1440, so x becomes 1440 - 1100 = 340.
    const std::vector<Case> cases{
        {"large enough", QRectF(100, 100, 1200, 800), visible, {1100, 720}, std::nullopt},
        {"grows down, top fixed", QRectF(100, 200, 900, 600), visible, {1100, 720}, QRectF(100, 80, 1100, 720)},
        {"grows one way only", QRectF(100, 200, 1200, 600), visible, {1100, 720}, QRectF(100, 80, 1200, 720)},
        {"shifts left at the right edge", QRectF(600, 200, 900, 600), visible, {1100, 720}, QRectF(340, 80, 1100, 720)},
        {"never below the visible frame", QRectF(100, 50, 900, 600), visible, {1100, 720}, QRectF(100, 0, 1100, 720)},
        {"capped by a small screen", QRectF(0, 100, 780, 520), QRectF(0, 0, 1000, 700), {1100, 720},
         QRectF(0, 0, 1000, 700)},
        {"never left of the visible frame", QRectF(-50, 100, 780, 520), QRectF(0, 0, 1440, 875), {800, 520},
         QRectF(0, 100, 800, 520)},
    };
    for (const Case& c : cases) {
        const auto got = WindowRoom::grown(c.frame, c.screen, c.wanted);
        // Stops the test on a mismatch, so expected holds a value wherever got does below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

TEST(WindowRoom, MinimumSizeByPageCappedByTheScreen)
{
    const QRectF wide(0, 0, 1440, 875);
    EXPECT_EQ(WindowRoom::minimumFor(MainWindowPage::practice(), wide), QSizeF(1060, 660));
    EXPECT_EQ(WindowRoom::minimumFor(MainWindowPage::home(), wide), QSizeF(640, 420));
    EXPECT_EQ(WindowRoom::minimumFor(MainWindowPage::call("c"), wide), QSizeF(640, 420));
    // Width and height are both capped here: 1060 to 1000, 660 to 600.
    EXPECT_EQ(WindowRoom::minimumFor(MainWindowPage::practice(), QRectF(0, 0, 1000, 600)), QSizeF(1000, 600));
}

} // namespace
} // namespace lumaret
