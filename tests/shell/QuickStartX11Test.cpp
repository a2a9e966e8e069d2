// A click elsewhere on a real X server: a private Xvfb that this test starts, no window manager.
// The panel runs in its own process on Qt's X11 platform with the X Input monitor; this test
// moves the pointer and presses buttons through the XTest extension.
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool readLine(QProcess& p, QString& line, int tries = 100)
{
    for (int i = 0; i < tries && !p.canReadLine(); ++i)
        p.waitForReadyRead(100);
    if (!p.canReadLine())
        return false;
    line = QString::fromUtf8(p.readLine()).trimmed();
    return true;
}

void stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

class X11QuickStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        QString number;
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(5000) || !readLine(server_, number) || number.isEmpty())
            GTEST_SKIP() << "a virtual display could not start here";
        display_ = QLatin1Char(':') + number;
        x_ = XOpenDisplay(display_.toUtf8().constData());
        ASSERT_TRUE(x_);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x_, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
    }

    void TearDown() override
    {
        if (probe_.state() != QProcess::NotRunning) {
            probe_.write("quit\n");
            probe_.waitForFinished(3000);
        }
        stop(probe_);
        if (x_)
            XCloseDisplay(x_);
        stop(server_);
    }

    QRect startPanel()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), home_.path());
        // Under AddressSanitizer: the keyboard library reads X atom names that are not
        // NUL-terminated with strndup, which the strict string check mistakes for an overflow.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        probe_.setProcessEnvironment(env);
        probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe_.start(QStringLiteral(LUMARET_QUICKSTART_PROBE), {});
        EXPECT_TRUE(probe_.waitForStarted(5000));
        QString line;
        while (readLine(probe_, line)) {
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
        while (readLine(probe_, line)) {
            if (line == QLatin1String("open") || line == QLatin1String("closed"))
                return line;
            output_ << line;
        }
        return QStringLiteral("no answer");
    }

    int closeLines() const { return int(output_.count(QStringLiteral("log start panel: closed by a click elsewhere"))); }

    QTemporaryDir home_;
    QProcess server_;
    QProcess probe_;
    QString display_;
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
