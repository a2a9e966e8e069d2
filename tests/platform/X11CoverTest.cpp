// Whether a window is covered, on a real X server: a private Xvfb with no window manager, the
// program's window in a probe process, and this test's own windows mapped over it.
#include "support/X11Probe.h"

#include <gtest/gtest.h>

using namespace lumaret::testing;

namespace {

class X11Cover : public X11ClientTest {
protected:
    // A window of another program's, not mapped yet.
    uint32_t window(int16_t x, int16_t y, uint16_t width, uint16_t height)
    {
        const uint32_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }
    void map(uint32_t id) { xcb_map_window(c_, id); xcb_flush(c_); }
    void unmap(uint32_t id) { xcb_unmap_window(c_, id); xcb_flush(c_); }
    QString line()
    {
        QString text;
        EXPECT_TRUE(readChildLine(probe_, text)) << "the probe said nothing";
        return text;
    }
    QString command(const char* text)
    {
        probe_.write(QByteArray(text) + '\n');
        return line();
    }
};

} // namespace

TEST_F(X11Cover, AWindowIsCoveredOnlyWhileOthersHideAllOfIt)
{
    startProbe();
    ASSERT_TRUE(line().startsWith(QLatin1String("window ")));
    const uint32_t whole = window(0, 0, 1280, 800);
    const uint32_t corner = window(150, 150, 400, 300); // over a corner of the probe's window
    const uint32_t elsewhere = window(600, 500, 100, 100);

    map(whole);
    EXPECT_EQ(line(), "covered");
    unmap(whole);
    EXPECT_EQ(line(), "shown");

    // Partly covered, or covered elsewhere, it still shows: nothing is said until all of it is.
    map(corner);
    map(elsewhere);
    map(whole);
    EXPECT_EQ(line(), "covered");
    unmap(whole);
    EXPECT_EQ(line(), "shown");

    // Once the watch ends nothing more is said; a new watch sees the next change.
    EXPECT_EQ(command("stop"), "stopped");
    map(whole);
    unmap(whole);
    EXPECT_EQ(command("watch"), "watching");
    map(whole);
    EXPECT_EQ(line(), "covered");
}
