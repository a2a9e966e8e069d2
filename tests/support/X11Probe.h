#pragma once

// A probe program on a private X server: the fixture starts Xvfb (no window manager) and the
// probe on Qt's X11 platform in a private home, and ends both. The probe takes commands a line on
// its standard input (see ProbeCommands.h) and answers on its output; the end of its input quits it.
// The test's sources are compiled with LUMARET_PROBE as the path of their own probe.

#include "support/ChildProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace lumaret::testing {
// Each file that includes this gets fixtures of its own: tests with different probes share a
// program, and one definition of these inline functions would start the same probe for all.
namespace {

class X11ProbeTest : public ::testing::Test {
protected:
    // Skips the test where no virtual display can start.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        display_ = startXvfb(server_);
        if (display_.isEmpty())
            GTEST_SKIP() << "a virtual display could not start here";
    }

    // A test with its own connection to the display closes it after stopProbe() and before this.
    void TearDown() override
    {
        stopProbe();
        stopChild(server_);
    }

    // The probe's environment: the private display and home, and no Wayland.
    QProcessEnvironment probeEnvironment() const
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
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        return env;
    }

    // Starts the probe; its error output goes to the test's.
    void startProbe(const QProcessEnvironment& env)
    {
        probe_.setProcessEnvironment(env);
        probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe_.start(QStringLiteral(LUMARET_PROBE), {});
        EXPECT_TRUE(probe_.waitForStarted(5000));
    }
    void startProbe() { startProbe(probeEnvironment()); }

    // Ends the probe: by the end of its input, else by force.
    void stopProbe()
    {
        if (probe_.state() != QProcess::NotRunning) {
            probe_.closeWriteChannel();
            probe_.waitForFinished(3000);
        }
        stopChild(probe_);
    }

    QTemporaryDir home_;
    QProcess server_;
    QProcess probe_;
    QString display_;
};

// The same, with the test's own connection to the display: made once the server runs, closed
// after the probe ends and before the server does.
class X11ClientTest : public X11ProbeTest {
protected:
    void SetUp() override
    {
        X11ProbeTest::SetUp();
        if (IsSkipped())
            return;
        c_ = xcb_connect(display_.toUtf8().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }

    void TearDown() override
    {
        stopProbe();
        if (c_)
            xcb_disconnect(c_);
        c_ = nullptr;
        X11ProbeTest::TearDown();
    }

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
};

} // namespace
} // namespace lumaret::testing
