// The indicator panel on a real X server: a private Xvfb that this test starts, with no window
// manager. The panel runs in its own process (on Qt's X11 platform); this test is the window
// manager's stand-in on the root window: it announces EWMH support, keeps _NET_ACTIVE_WINDOW
// and receives the requests clients send to the root.
#include "support/X11Probe.h"

#include <QDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Last: Xlib defines plain names (None, Bool, Status) as macros.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace lumaret::testing;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ActivationRequest {
    uint32_t window;
    uint32_t source;
};

// The test's own connection to the private display, and what it reads and asks there.
class X11Client : public X11ClientTest {
protected:
    uint32_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : 0;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    std::vector<uint32_t> property32(uint32_t window, const char* name, uint32_t type)
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(name), type, 0, 1024), nullptr));
        std::vector<uint32_t> out;
        if (r && r->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            out.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
        }
        return out;
    }
    // The probe's first line: the panel's window id.
    uint32_t startPanel()
    {
        startProbe();
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << "the panel did not come up";
        return idIn(line, "panel");
    }
    // The window id after `word` in a line of the probe's.
    static uint32_t idIn(const QString& line, const char* word)
    {
        EXPECT_TRUE(line.startsWith(QLatin1String(word) + QLatin1Char(' '))) << line.toStdString();
        return line.section(QLatin1Char(' '), 1).toUInt();
    }
    // The colour the screen shows at (x, y) (24-bit depth: blue, green, red, unused).
    uint32_t screenPixel(int x, int y)
    {
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0xFFFFFFFF;
        const uint8_t* p = xcb_get_image_data(image.get());
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    QString command(const char* text)
    {
        probe_.write(QByteArray(text) + '\n');
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << text;
        return line;
    }
};

class X11Panel : public X11Client {
protected:
    void SetUp() override
    {
        X11Client::SetUp();
        if (IsSkipped())
            return;

        // The window manager's side: what it supports, and the root's requests come to us.
        const uint32_t supported[] = {atom("_NET_ACTIVE_WINDOW"), atom("_NET_WM_STATE"), atom("_NET_WM_STATE_ABOVE"),
                                      atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_DESKTOP")};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 5, supported);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        // Another program's window, the one in front.
        meetingApp_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, meetingApp_, root_, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c_, meetingApp_);
        setActive(meetingApp_);
    }

    void setActive(uint32_t window)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }
    // WM_HINTS: flags, input, ...; the window takes focus unless the input hint says no.
    bool acceptsFocus(uint32_t window)
    {
        const std::vector<uint32_t> hints = property32(window, "WM_HINTS", XCB_ATOM_WM_HINTS);
        return hints.size() < 2 || !(hints[0] & 1) || hints[1] != 0;
    }
    // The _NET_ACTIVE_WINDOW requests that reached the root since the last call.
    std::vector<ActivationRequest> activationRequests()
    {
        sync();
        std::vector<ActivationRequest> out;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == atom("_NET_ACTIVE_WINDOW"))
                    out.push_back({m->window, m->data.data32[0]});
            }
            std::free(e);
        }
        return out;
    }

    uint32_t meetingApp_ = 0;
};

} // namespace

TEST_F(X11Panel, FloatsAboveOnEveryDesktopAndRefusesFocus)
{
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, panel), nullptr));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);

    const std::vector<uint32_t> states = property32(panel, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_NE(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_STICKY")), states.end());
    EXPECT_EQ(property32(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_FALSE(acceptsFocus(panel));
    // Shown without asking to be activated.
    for (const ActivationRequest& r : activationRequests())
        EXPECT_NE(r.window, panel);
}

// A compositor owns the _NET_WM_CM_S0 selection: the panel then keeps a margin around the card
// for its shadow, and takes the pointer only on the card (its SHAPE input region).
TEST_F(X11Panel, KeepsAShadowMarginThatTakesNoClicksWhereACompositorRuns)
{
    const uint32_t compositor = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, compositor, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c_, compositor, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    sync();
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);

    // The probe's card is 220 x 64; 16 points of room on every side.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, panel), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 220 + 32);
    EXPECT_EQ(geometry->height, 64 + 32);
    EXPECT_EQ(geometry->depth, 32); // an alpha channel, for the compositor to show through

    Display* display = XOpenDisplay(display_.toUtf8().constData());
    ASSERT_TRUE(display);
    int count = 0;
    int ordering = 0;
    XRectangle* input = XShapeGetRectangles(display, panel, ShapeInput, &count, &ordering);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(input[0].x, 16);
    EXPECT_EQ(input[0].y, 16);
    EXPECT_EQ(input[0].width, 220);
    EXPECT_EQ(input[0].height, 64);
    XFree(input);
    XCloseDisplay(display);
}

TEST_F(X11Panel, WithoutACompositorTheWindowIsTheCard)
{
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, panel), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 220);
    EXPECT_EQ(geometry->height, 64);
}

// Nothing shows a window's transparent pixels without a compositor: they would show black round
// the card's rounded corners. The panel takes the card's shape instead, so its corners show what
// lies behind it.
TEST_F(X11Panel, WithoutACompositorTheCornersShowWhatIsBehind)
{
    const uint32_t desktop = 0x3366CC;
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXEL, &desktop);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    sync();
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);
    ASSERT_EQ(command("drawn"), "drawn");
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, panel), nullptr));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->width, 220);
    ASSERT_EQ(g->height, 64);
    const int x = g->x, y = g->y, w = g->width, h = g->height;
    // The probe's card: #1D1F24 with corners of radius 14.
    const uint32_t card = 0x1D1F24;
    ASSERT_TRUE(eventually([&] { return screenPixel(x + w / 2, y + h / 2) == card; })) << std::hex << screenPixel(x + w / 2, y + h / 2);
    struct Spot {
        int dx, dy;
        uint32_t shows;
    };
    const Spot spots[] = {
        {0, 0, desktop}, {w - 1, 0, desktop}, {0, h - 1, desktop}, {w - 1, h - 1, desktop}, // the corners
        {3, 2, desktop}, {w - 3, h - 2, desktop},                                            // still outside the curve
        {w / 2, 0, card}, {w / 2, h - 1, card}, {0, h / 2, card}, {w - 1, h / 2, card},     // the straight edges
        {7, 7, card}, {w - 8, h - 8, card},                                                  // inside the curve
    };
    for (const Spot& s : spots)
        EXPECT_EQ(screenPixel(x + s.dx, y + s.dy), s.shows) << "at " << s.dx << "," << s.dy << std::hex << " shows "
                                                             << screenPixel(x + s.dx, y + s.dy);
}

// Black inside the window's bounding shape where the screen shows it. The shape and the window's
// place are read before and after the screen's pixels; a sample during which either changed
// counts nothing. (Holding the server meanwhile would starve the panel's own requests.)
static long blackInShape(Display* display, Window window)
{
    const auto place = [&](XRectangle& box) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
            return false;
        box = XRectangle{short(x), short(y), static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
        return true;
    };
    const auto shape = [&] {
        int count = 0;
        int ordering = 0;
        std::vector<XRectangle> out;
        if (XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering)) {
            out.assign(rects, rects + count);
            XFree(rects);
        }
        return out;
    };
    const auto same = [](const XRectangle& a, const XRectangle& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    XRectangle before{};
    XRectangle after{};
    if (!place(before))
        return 0;
    const std::vector<XRectangle> shapeBefore = shape();
    XImage* image = XGetImage(display, DefaultRootWindow(display), before.x, before.y, before.width, before.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const std::vector<XRectangle> shapeAfter = shape();
    long black = 0;
    const bool still = place(after) && same(before, after) && shapeBefore.size() == shapeAfter.size()
        && std::equal(shapeBefore.begin(), shapeBefore.end(), shapeAfter.begin(), same);
    if (still)
        for (const XRectangle& r : shapeBefore)
            for (int py = std::max(0, int(r.y)); py < std::min(int(before.height), r.y + r.height); ++py)
                for (int px = std::max(0, int(r.x)); px < std::min(int(before.width), r.x + r.width); ++px)
                    black += (XGetPixel(image, px, py) & 0xFFFFFF) == 0;
    XDestroyImage(image);
    return black;
}

// Without a compositor the X server shows a shaped window's pixels as soon as they are in its
// shape, drawn or not, and a window that grows before its new frame is drawn holds nothing there:
// as the card grows to its largest and shrinks back at twice the scale, the panel's shape and the
// screen under it, sampled all along each change, never show black inside the shape.
TEST_F(X11Panel, AGrowingAndShrinkingCardShowsNoBlackInsideItsShape)
{
    QProcessEnvironment env = probeEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    startProbe(env);
    QString line;
    ASSERT_TRUE(readChildLine(probe_, line)) << "the panel did not come up";
    const uint32_t panel = idIn(line, "panel");
    ASSERT_NE(panel, 0u);
    ASSERT_EQ(command("drawn"), "drawn");
    Display* display = XOpenDisplay(display_.toUtf8().constData());
    ASSERT_TRUE(display);
    // A window gone between two reads answers with an error, not a crash.
    const auto quiet = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    long black = 0;
    long samples = 0;
    int changes = 0;
    for (int round = 0; round < 40; ++round) {
        const bool grow = round % 2 == 0;
        probe_.write(grow ? "grow\n" : "shrink\n");
        // Sampled until the probe has drawn the change, and as long again after.
        long before = 0;
        long after = -1;
        for (long i = 0; i < 20000 && after != 0; ++i) {
            black += blackInShape(display, panel);
            ++samples;
            if (after > 0)
                --after;
            else if (after < 0) {
                ++before;
                if (probe_.canReadLine() || (probe_.waitForReadyRead(0) && probe_.canReadLine())) {
                    probe_.readLine();
                    ++changes;
                    after = std::max(before, 20L);
                }
            }
        }
    }
    XSetErrorHandler(quiet);
    XCloseDisplay(display);
    EXPECT_EQ(changes, 40);
    EXPECT_EQ(black, 0) << "black pixels in " << samples << " samples";
    RecordProperty("samples", int(samples));
}

TEST_F(X11Panel, TypingBorrowsTheKeyboardAndHandsItBackToTheWindowBefore)
{
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);
    activationRequests();

    EXPECT_EQ(command("type"), "typing");
    EXPECT_TRUE(acceptsFocus(panel));
    // The panel asks the window manager for the focus; as the window manager we give it.
    bool asked = false;
    for (const ActivationRequest& r : activationRequests())
        asked = asked || r.window == panel;
    EXPECT_TRUE(asked);
    setActive(panel);

    EXPECT_EQ(command("done"), "done");
    EXPECT_FALSE(acceptsFocus(panel));
    const std::vector<ActivationRequest> requests = activationRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, meetingApp_);
    EXPECT_EQ(requests[0].source, 2u);
}

TEST_F(X11Panel, NothingIsHandedBackWhenThePanelItselfWasInFront)
{
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);
    setActive(panel);
    activationRequests();
    EXPECT_EQ(command("type"), "typing");
    activationRequests();
    EXPECT_EQ(command("done"), "done");
    EXPECT_TRUE(activationRequests().empty());
    EXPECT_FALSE(acceptsFocus(panel));
}

// The same panel, and the call prompt, under a real window manager (openbox, as Debian ships it)
// on the private X server, beside a meeting that another program shows full-screen and focused:
// window managers stack such a window above the windows they keep above, so the panel and the
// prompt must stay above it without taking the focus.
class X11PanelUnderWindowManager : public X11Client {
protected:
    void SetUp() override
    {
        X11Client::SetUp();
        if (!IsSkipped())
            startWindowManager();
    }

    static bool has(const std::vector<uint32_t>& list, uint32_t value) { return std::find(list.begin(), list.end(), value) != list.end(); }
    void toRoot(uint32_t window, const char* type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        event.data.data32[2] = d2;
        event.data.data32[3] = d3;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }
    uint32_t active() { const auto a = property32(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW); return a.empty() ? 0 : a[0]; }
    uint32_t focus()
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return r ? r->focus : 0;
    }

    // Another program's window, managed by openbox, made full-screen and focused as a user would.
    uint32_t showMeetingFullScreen()
    {
        const uint32_t meeting = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, meeting, root_, 100, 100, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c_, meeting);
        xcb_flush(c_);
        EXPECT_TRUE(eventually([&] { return has(property32(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW), meeting); }));
        toRoot(meeting, "_NET_WM_STATE", 1, atom("_NET_WM_STATE_FULLSCREEN"), 0, 2);
        toRoot(meeting, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME, 0);
        EXPECT_TRUE(eventually([&] {
            const std::vector<uint32_t> stacking = property32(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
            return active() == meeting && has(property32(meeting, "_NET_WM_STATE", XCB_ATOM_ATOM), atom("_NET_WM_STATE_FULLSCREEN"))
                && !stacking.empty() && stacking.back() == meeting;
        })) << "the meeting did not become full-screen and focused";
        return meeting;
    }
};

TEST_F(X11PanelUnderWindowManager, PanelAndPromptStayAboveAFocusedFullScreenMeetingWithoutTakingFocus)
{
    const uint32_t panel = startPanel();
    ASSERT_NE(panel, 0u);

    // The panel was there first; the meeting then goes full-screen and takes the focus.
    const uint32_t meeting = showMeetingFullScreen();
    EXPECT_TRUE(above(panel, meeting));
    EXPECT_EQ(active(), meeting);
    EXPECT_NE(focus(), panel);

    // A prompt that comes while the meeting is full-screen shows above it, without the focus.
    const uint32_t prompt = idIn(command("prompt"), "prompt");
    ASSERT_NE(prompt, 0u);
    EXPECT_TRUE(above(prompt, meeting));
    EXPECT_TRUE(above(panel, meeting));
    EXPECT_EQ(active(), meeting);
    EXPECT_NE(focus(), prompt);
    EXPECT_NE(focus(), panel);

    // Typing into the panel borrows the keyboard and hands it back to the meeting.
    EXPECT_EQ(command("type"), "typing");
    EXPECT_TRUE(eventually([&] { return focus() == panel; }));
    EXPECT_EQ(command("done"), "done");
    EXPECT_TRUE(eventually([&] { return active() == meeting && focus() != panel; }));
    EXPECT_TRUE(above(panel, meeting));
}
