// The built program opens its main window once onboarding is done, and keeps its frame when it
// is stopped by signal; on an X server it draws the window as on a desktop, and the sidebar's
// hairline shows there.
#include "support/BuildPaths.h"
#include "support/BuiltProgram.h"
#include "support/ChildProcess.h"

#include <QColor>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class MainWindowProgram : public lumaret::testing::BuiltProgramTest { };

TEST_F(MainWindowProgram, OpensTheWindowAndStoresItsFrameOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})"));
    ASSERT_NO_FATAL_FAILURE(launchAndTerminate());

    const QJsonObject values = storedValues();
    ASSERT_TRUE(values.contains("NorvaneMainWindow")) << lumaret::testing::readWholeFile(defaultsFile()).constData();
    const QByteArray frame = QJsonDocument(values.value("NorvaneMainWindow").toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(frame.contains("780")) << frame.constData();
    EXPECT_TRUE(frame.contains("520")) << frame.constData();
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The program on a private Xvfb with nothing chosen for Qt Quick: it renders with the renderer
// it picks itself, onto a real window. The test reads the window's pixels back from the X server.
class MainWindowOnScreen : public lumaret::testing::BuiltProgramTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        display_ = lumaret::testing::startXvfb(server_);
        if (display_.isEmpty())
            GTEST_SKIP() << "a virtual display could not start here";
        c_ = xcb_connect(display_.toUtf8().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
    }
    void TearDown() override
    {
        if (program_.state() != QProcess::NotRunning)
            terminate(program_);
        if (c_)
            xcb_disconnect(c_);
        lumaret::testing::stopChild(server_);
    }

    void launchOnScreen()
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_QUICK_BACKEND")); // the test harness's choice, not the program's
        // Under AddressSanitizer: the keyboard library reads X atom names that are not
        // NUL-terminated with strndup, which the strict string check mistakes for an overflow.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        program_.setProcessEnvironment(env);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.setWorkingDirectory(dir_.path());
        program_.start(lumaret::test::builtProgram(), {});
        ASSERT_TRUE(program_.waitForStarted(10000));
    }

    // The mapped top-level window with this title, or 0.
    xcb_window_t windowTitled(const QByteArray& title)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr));
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr));
            if (name && QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                                   xcb_get_property_value_length(name.get())) == title)
                return children[i];
        }
        return 0;
    }

    // The colour of one pixel of a window as the X server shows it (24-bit depth: blue, green,
    // red, unused).
    QColor pixel(xcb_window_t window, int x, int y)
    {
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return {};
        const uint8_t* p = xcb_get_image_data(image.get());
        return QColor(p[2], p[1], p[0]);
    }

    QProcess server_;
    QString display_;
    xcb_connection_t* c_ = nullptr;
    QProcess program_;
};

TEST_F(MainWindowOnScreen, DrawsTheSidebarsHairlineOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})"));
    ASSERT_NO_FATAL_FAILURE(launchOnScreen());
    xcb_window_t window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = windowTitled("Veltrana Norvane")) != 0; })) << "no main window";

    // The sidebar is 168 points wide; its line comes next, then the page. Halfway down the
    // sidebar holds only the room between its items.
    const QColor sidebar(25, 27, 31);
    const QColor line(0x34, 0x37, 0x3E);
    const QColor page(0x1D, 0x1F, 0x24);
    const int y = 260;
    ASSERT_TRUE(waitFor([&] { return pixel(window, 100, y) == sidebar; })) << "the window was not drawn";
    EXPECT_EQ(pixel(window, 167, y).name(), sidebar.name());
    EXPECT_EQ(pixel(window, 168, y).name(), line.name()) << "the hairline is not drawn";
    EXPECT_EQ(pixel(window, 169, y).name(), page.name());

    // Drawn by the software renderer, which draws on the main thread: OpenGL's render thread,
    // which redraws the whole window every frame, is not there.
    QStringList threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(program_.processId()));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads << QString::fromUtf8(lumaret::testing::readWholeFile(tasks.filePath(task + QStringLiteral("/comm")))).trimmed();
    EXPECT_FALSE(threads.isEmpty());
    EXPECT_FALSE(threads.contains(QStringLiteral("QSGRenderThread"))) << threads.join(u' ').toStdString();
}

} // namespace
