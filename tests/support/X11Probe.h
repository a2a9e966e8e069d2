#pragma once

// A probe program on a private X server: the fixture starts Xvfb (no window manager) and the
// probe on Qt's X11 platform in a private home, and ends both. The probe takes commands a line on
// its standard input (see ProbeCommands.h) and answers on its output; the end of its input quits it.
// The test's sources are compiled with LUMARET_PROBE as the path of their own probe, relative to
// the build folder.

#include "support/BuildPaths.h"
#include "support/ChildProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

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
        stopChild(windowManager_);
        stopChild(server_);
    }

    // Waits for what the X server or the window manager does in its own time, up to 10 s.
    static bool eventually(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            QThread::msleep(50);
        }
        return done();
    }

    // Starts openbox, as Debian ships it, on the private display and waits until it manages the
    // screen; skips the test where it is not installed. It ends after the probe.
    void startWindowManager()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        windowManager_.setProcessEnvironment(probeEnvironment());
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager_.waitForStarted(5000));
        // It announces itself on the root window.
        xcb_connection_t* c = xcb_connect(display_.toUtf8().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_intern_atom_reply_t* check = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        const bool up = check && eventually([&] {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, check->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool announced = r && xcb_get_property_value_length(r) == 4;
            std::free(r);
            return announced;
        });
        std::free(check);
        xcb_disconnect(c);
        ASSERT_TRUE(up) << "openbox did not come up";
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
        probe_.start(lumaret::test::buildPath(QStringLiteral(LUMARET_PROBE)), {});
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
    QProcess windowManager_;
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

    // The root's child that holds `window`: itself, or the frame a window manager put it in.
    uint32_t topLevel(uint32_t window)
    {
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
            const uint32_t parent = tree ? tree->parent : uint32_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == root_ || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }
    // Whether `upper` is stacked above `lower` on the screen (their top-level windows).
    bool above(uint32_t upper, uint32_t lower)
    {
        const uint32_t up = topLevel(upper), low = topLevel(lower);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree); // bottom first
        int upAt = -1, lowAt = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            upAt = children[i] == up ? i : upAt;
            lowAt = children[i] == low ? i : lowAt;
        }
        std::free(tree);
        return upAt >= 0 && lowAt >= 0 && upAt > lowAt;
    }

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
};

} // namespace
} // namespace lumaret::testing
