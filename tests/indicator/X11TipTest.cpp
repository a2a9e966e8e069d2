// The panel's links on a real X server under a window manager (a private Xvfb with openbox, no
// compositor): the panel runs in its own process on Qt's X11 platform, and this test moves the
// pointer and clicks through the XTest extension, as a person would.
#include "support/X11Probe.h"

#include <QElapsedTimer>
#include <QRect>
#include <QTest>
#include <QThread>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// After the test framework: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace lumaret::testing;

namespace {

class X11Tip : public X11ProbeTest {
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
        startWindowManager();
    }

    void TearDown() override
    {
        stopProbe();
        if (x_)
            XCloseDisplay(x_);
        x_ = nullptr;
        X11ProbeTest::TearDown();
    }

    // The rectangle after `word` in one of the probe's lines; empty when the line is another.
    static QRect rectIn(const QString& line, const char* word)
    {
        const QStringList n = line.split(QLatin1Char(' '));
        if (n.size() != 5 || n[0] != QLatin1String(word))
            return {};
        return QRect(n[1].toInt(), n[2].toInt(), n[3].toInt(), n[4].toInt());
    }

    QString ask(const char* command)
    {
        probe_.write(QByteArray(command) + '\n');
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << command;
        return line;
    }

    // Asks the probe until `done` holds for its answer, or 30 s have passed; the last answer.
    // What the pointer does reaches the probe through the X server in their own time, later
    // still on a busy machine, while the questions reach it at once.
    QString askUntil(const char* command, const std::function<bool(const QString&)>& done)
    {
        QElapsedTimer asking;
        asking.start();
        QString answer = ask(command);
        while (!done(answer) && asking.elapsed() < 30000) {
            QTest::qWait(50);
            answer = ask(command);
        }
        return answer;
    }

    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(x_, -1, at.x(), at.y(), 0);
        XSync(x_, False);
    }

    void click(QPoint at)
    {
        moveTo(at);
        XTestFakeButtonEvent(x_, 1, True, 0);
        XTestFakeButtonEvent(x_, 1, False, 0);
        XSync(x_, False);
    }

    Display* x_ = nullptr;
};

// Pointing at "Update Norvane ›" shows its tip beside the link, and clicks on the link reach it,
// each of them, while the tip shows.
TEST_F(X11Tip, TheUpdateLinksTipShowsBesideItAndItsClicksReachIt)
{
    startProbe();
    QString line;
    ASSERT_TRUE(readChildLine(probe_, line)) << "the panel did not come up";
    const QRect link = rectIn(line, "link");
    ASSERT_FALSE(link.isEmpty()) << line.toStdString();

    // Moved onto the link as a hand moves it, in more than one step: a tip waits for the pointer
    // to move on its control and rest there.
    moveTo(link.center() - QPoint(4, 0));
    moveTo(link.center());
    // The tip comes once the pointer has rested.
    const QRect tip = rectIn(askUntil("tip", [](const QString& answer) { return !rectIn(answer, "tip").isEmpty(); }), "tip");
    ASSERT_FALSE(tip.isEmpty()) << "no tip while pointing at the link";
    EXPECT_FALSE(tip.intersects(link)) << "the tip covers the link";

    for (int i = 1; i <= 4; ++i) {
        click(link.center());
        const QString counted = QStringLiteral("clicks %1").arg(i);
        EXPECT_EQ(askUntil("clicks", [&](const QString& answer) { return answer == counted; }), counted)
            << "click " << i << " did not reach the link";
    }
    EXPECT_FALSE(rectIn(ask("tip"), "tip").isEmpty()) << "the tip went while the pointer stayed on the link";
}

} // namespace
