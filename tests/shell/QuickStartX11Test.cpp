// A click elsewhere on a real X server: a private Xvfb that this test starts, no window manager.
// The panel runs in its own process on Qt's X11 platform with the X Input monitor; this test
// moves the pointer and presses buttons through the XTest extension.
#include "support/X11Probe.h"

#include <QRect>
#include <QThread>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// After the test framework: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace lumaret::testing;

namespace {

class X11QuickStart : public X11ProbeTest {
protected:
    void SetUp() override
    {
        X11ProbeTest::SetUp();
        if (IsSkipped())
            return;
        x_ = XOpenDisplay(display_.toUtf8().constData());
        ASSERT_TRUE(x_);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x_, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
    }

    void TearDown() override
    {
        stopProbe();
        if (x_)
            XCloseDisplay(x_);
        X11ProbeTest::TearDown();
    }

    QRect startPanel()
    {
        startProbe();
        QString line;
        while (readChildLine(probe_, line)) {
            output_ << line;
            if (line.startsWith(QLatin1String("panel "))) {
                const QStringList n = line.split(QLatin1Char(' '));
                return QRect(n[1].toInt(), n[2].toInt(), n[3].toInt(), n[4].toInt());
            }
        }
        ADD_FAILURE() << "the panel did not come up";
        return {};
    }

    void click(QPoint at, unsigned int button)
    {
        XTestFakeMotionEvent(x_, -1, at.x(), at.y(), 0);
        XTestFakeButtonEvent(x_, button, True, 0);
        XTestFakeButtonEvent(x_, button, False, 0);
        XSync(x_, False);
    }

    // "open" or "closed", after the probe handled what reached it; log lines are kept.
    QString state()
    {
        probe_.write("state\n");
        QString line;
        while (readChildLine(probe_, line)) {
            if (line == QLatin1String("open") || line == QLatin1String("closed"))
                return line;
            output_ << line;
        }
        return QStringLiteral("no answer");
    }

    // The colour the screen shows at `at` (24-bit depth: blue, green, red, unused).
    unsigned long screenPixel(QPoint at)
    {
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFF;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }


    int closeLines() const { return int(output_.count(QStringLiteral("log start panel: closed by a click elsewhere"))); }

    Display* x_ = nullptr;
    QStringList output_;
};

TEST_F(X11QuickStart, AClickElsewhereClosesThePanelAndOneInsideDoesNot)
{
    const QRect card = startPanel();
    ASSERT_FALSE(card.isEmpty());
    // At the top-right corner of the screen, 14 pt from the right and 10 from the top.
    EXPECT_EQ(card.right() + 1, 1280 - 14);
    EXPECT_EQ(card.top(), 10);
    ASSERT_EQ(state(), QStringLiteral("open"));
    EXPECT_TRUE(output_.contains(QStringLiteral("log start panel: opened")));

    click(card.center(), 1);
    EXPECT_EQ(state(), QStringLiteral("open"));
    click(card.center(), 3);
    EXPECT_EQ(state(), QStringLiteral("open"));
    // The middle button is not a click that closes.
    click(QPoint(100, 600), 2);
    EXPECT_EQ(state(), QStringLiteral("open"));
    EXPECT_EQ(closeLines(), 0);

    click(QPoint(100, 600), 1);
    EXPECT_EQ(state(), QStringLiteral("closed"));
    EXPECT_EQ(closeLines(), 1);
}

TEST_F(X11QuickStart, ARightClickElsewhereClosesToo)
{
    const QRect card = startPanel();
    ASSERT_FALSE(card.isEmpty());
    ASSERT_EQ(state(), QStringLiteral("open"));
    click(QPoint(card.left() - 5, card.bottom() + 40), 3);
    EXPECT_EQ(state(), QStringLiteral("closed"));
    EXPECT_EQ(closeLines(), 1);
}

// Without a compositor the panel's margin (room for a shadow that would not show) and the
// corners round its card would show black: the window takes the card's shape instead.
TEST_F(X11QuickStart, WithoutACompositorOnlyTheCardShows)
{
    const unsigned long desktop = 0x3366CC;
    XSetWindowBackground(x_, DefaultRootWindow(x_), desktop);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
    const QRect card = startPanel();
    ASSERT_FALSE(card.isEmpty());
    probe_.write("drawn\n");
    QString line;
    while (readChildLine(probe_, line) && line != QLatin1String("drawn"))
        output_ << line;
    ASSERT_EQ(line, QStringLiteral("drawn"));

    const unsigned long panel = 0x1D1F24;
    const QPoint inside(card.left() + 4, card.center().y()); // the card's own colour, clear of its fields
    ASSERT_TRUE(eventually([&] { return screenPixel(inside) == panel; })) << std::hex << screenPixel(inside);
    const QPoint outside[] = {
        card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight(), // outside the rounded corners
        card.topLeft() + QPoint(-5, card.height() / 2),                          // the margin round the card
        card.topRight() + QPoint(5, card.height() / 2),
        QPoint(card.center().x(), card.top() - 5),
        QPoint(card.center().x(), card.bottom() + 5),
    };
    for (const QPoint& at : outside)
        EXPECT_EQ(screenPixel(at), desktop) << at.x() - card.x() << "," << at.y() - card.y() << std::hex << " shows "
                                            << screenPixel(at);
}

} // namespace

namespace {

// The quick-start panel, an alert and the indicator panel together, with and without a window
// manager. The indicator panel bypasses the window manager, so the X server alone stacks it:
// mapped or raised last it lies above every window a window manager keeps. A window the user
// opens must not lie under it.
class X11Stacking : public X11ClientTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        X11ClientTest::SetUp();
        if (!IsSkipped() && GetParam())
            startWindowManager();
    }

    // The probe's answer to `command` (none: its first line), the line that starts with `word`.
    QString answer(const char* command, const char* word)
    {
        if (command)
            probe_.write(QByteArray(command) + '\n');
        QString line;
        while (readChildLine(probe_, line))
            if (line.section(QLatin1Char(' '), 0, 0) == QLatin1String(word))
                return line;
        ADD_FAILURE() << "no answer to " << (command ? command : word);
        return {};
    }
    // The window id that ends the answer.
    uint32_t idAfter(const char* command, const char* word) { return answer(command, word).section(QLatin1Char(' '), -1).toUInt(); }

};

TEST_P(X11Stacking, WindowsTheUserOpensLieAboveTheIndicatorPanel)
{
    startProbe();
    ASSERT_NE(idAfter(nullptr, "panel"), 0u);
    ASSERT_EQ(answer("close", "shut"), QStringLiteral("shut"));
    // Both sit at the screen's top-right corner.
    const uint32_t indicator = idAfter("indicator", "indicator");
    ASSERT_NE(indicator, 0u);

    // With the indicator panel up, the user opens the quick-start panel: it lies above.
    const uint32_t quickStart = idAfter("open", "opened");
    ASSERT_NE(quickStart, 0u);
    EXPECT_TRUE(eventually([&] { return above(quickStart, indicator); })) << "the indicator panel covers the quick-start panel";

    // The indicator panel shows again (after a call, say) while the quick-start panel is open.
    ASSERT_EQ(idAfter("indicator", "indicator"), indicator);
    EXPECT_TRUE(eventually([&] { return above(quickStart, indicator); })) << "the indicator panel came back on top";

    if (GetParam()) {
        // Another program's window that the window manager raises goes under the quick-start
        // panel, and under the indicator panel, which stays above the other windows.
        const uint32_t other = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, other, root_, 900, 0, 380, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c_, other);
        xcb_flush(c_);
        EXPECT_TRUE(eventually([&] { return topLevel(other) != other && above(indicator, other) && above(quickStart, indicator); }));

        // Once the quick-start panel closes, the indicator panel is on top again.
        ASSERT_EQ(answer("close", "shut"), QStringLiteral("shut"));
        EXPECT_TRUE(eventually([&] { return above(indicator, other); }));
    } else {
        ASSERT_EQ(answer("close", "shut"), QStringLiteral("shut"));
    }

    // An alert opens above it.
    const uint32_t alert = idAfter("alert", "alert");
    ASSERT_NE(alert, 0u);
    EXPECT_TRUE(eventually([&] { return above(alert, indicator); })) << "the indicator panel covers the alert";
}

INSTANTIATE_TEST_SUITE_P(, X11Stacking, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "WithoutAWindowManager"; });

} // namespace
