// A click elsewhere on a real X server: a private Xvfb that this test starts, no window manager.
// The panel runs in its own process on Qt's X11 platform with the X Input monitor; this test
// moves the pointer and presses buttons through the XTest extension.
#include "support/X11Probe.h"

#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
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

} // namespace
