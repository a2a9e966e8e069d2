// The indicator panel on a real X server: a private Xvfb that this test starts, with no window
// manager. The panel runs in its own process (on Qt's X11 platform); this test is the window
// manager's stand-in on the root window: it announces EWMH support, keeps _NET_ACTIVE_WINDOW
// and receives the requests clients send to the root.
#include "support/X11Probe.h"

#include <QDir>
#include <QRegion>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Last: Xlib defines plain names (None, Bool, Status) as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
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
    // The panel at twice the scale (two pixels a point), its first frame drawn; its window id.
    uint32_t startDrawnPanelAtTwiceTheScale(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        startProbe(env);
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << "the panel did not come up";
        const uint32_t panel = idIn(line, "panel");
        if (panel) {
            EXPECT_EQ(command("drawn"), "drawn");
        }
        return panel;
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
    const uint32_t panel = startDrawnPanelAtTwiceTheScale(probeEnvironment());
    ASSERT_NE(panel, 0u);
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

// What the screen shows of one window, worked out from its program's requests in the order the X
// server carries them out (as the RECORD extension reports them): the window's size, bounding
// shape and background, and which pixels of the window, and of the pixmaps copied into it, are
// black. After each request that changes what the window shows, the black pixels inside its shape
// are counted: what a reader of the screen would see at that moment, however the program's
// process and the server's turns happen to fall. Requests are taken in this machine's byte order.
class ShownWindow {
public:
    // The window as it shows when the recording starts: its card drawn, in `shape`. `keeps`: a
    // resize keeps the window's pixels where they were (north-west bit gravity), else the server
    // paints all of it with the background.
    ShownWindow(uint32_t window, QSize size, QRegion shape, bool keeps, int shapeOpcode)
        : window_(window), shapeOpcode_(shapeOpcode), keeps_(keeps), shape_(std::move(shape))
    {
        drawables_[window].resize(size, false, false);
    }

    void request(const uint8_t* data, size_t length)
    {
        if (length < 4)
            return;
        // A BIG-REQUESTS request has a second length after the first four bytes.
        const size_t at = read16(data, 2) == 0 ? 4 : 0;
        const auto place = [at](size_t offset) { return offset + (offset >= 4 ? at : 0); };
        const auto field16 = [&](size_t offset) { return place(offset) + 2 <= length ? read16(data, place(offset)) : 0; };
        const auto field32 = [&](size_t offset) { return place(offset) + 4 <= length ? read32(data, place(offset)) : 0u; };
        const uint8_t opcode = data[0];
        if (opcode == shapeOpcode_) {
            shapeRequest(data[1], field32, field16, data + at, length - at);
        } else if (opcode == X_PutImage && data[1] == ZPixmap && length >= at + 24) {
            Image* image = find(field32(4));
            if (!image)
                return;
            const int width = field16(12), height = field16(14);
            const int x = int16_t(field16(16)), y = int16_t(field16(18));
            const uint8_t* pixels = data + at + 24;
            const size_t available = (length - at - 24) / 4;
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width && size_t(row) * width + column < available; ++column) {
                    const uint8_t* p = pixels + (size_t(row) * width + column) * 4;
                    image->set(x + column, y + row, p[0] == 0 && p[1] == 0 && p[2] == 0);
                }
            drawn(field32(4));
        } else if (opcode == X_CopyArea) {
            Image* from = find(field32(4));
            Image* to = find(field32(8));
            if (!from || !to)
                return;
            const int sx = int16_t(field16(16)), sy = int16_t(field16(18)), dx = int16_t(field16(20)), dy = int16_t(field16(22));
            const int width = field16(24), height = field16(26);
            // Only inside the clip of the copy's graphics context, where it has one.
            const auto clip = clips_.find(field32(12));
            QRegion area(dx, dy, width, height);
            if (clip != clips_.end())
                area &= clip->second;
            for (const QRect& r : area)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        to->set(x, y, from->black(sx + x - dx, sy + y - dy));
            drawn(field32(8));
        } else if (opcode == X_SetClipRectangles) {
            QRegion clip;
            const int dx = int16_t(field16(8)), dy = int16_t(field16(10));
            for (size_t offset = 12; offset + 8 <= length - at; offset += 8)
                clip += QRect(dx + int16_t(field16(offset)), dy + int16_t(field16(offset + 2)), field16(offset + 4), field16(offset + 6));
            clips_[field32(4)] = clip;
        } else if ((opcode == X_ChangeGC || opcode == X_CreateGC) && (field32(opcode == X_ChangeGC ? 8 : 12) & GCClipMask)) {
            clips_.erase(field32(4)); // a clip of a bitmap, or none
        } else if (opcode == X_CreatePixmap) {
            drawables_[field32(4)].resize(QSize(field16(12), field16(14)), true);
        } else if (opcode == X_FreePixmap) {
            drawables_.erase(field32(4));
        } else if (opcode == X_ConfigureWindow && field32(4) == window_) {
            const uint16_t mask = field16(8);
            size_t value = 12;
            QSize size = drawables_[window_].size;
            for (int bit = 0; bit < 7; ++bit) {
                if (!(mask & (1 << bit)))
                    continue;
                if (bit == 2)
                    size.setWidth(int(field32(value)));
                if (bit == 3)
                    size.setHeight(int(field32(value)));
                value += 4;
            }
            // What the window does not keep shows its background.
            Image& image = drawables_[window_];
            const QRegion kept(keeps_ ? QRect(QPoint(0, 0), image.size) : QRect());
            image.resize(size, keeps_);
            paintBackground(QRegion(QRect(QPoint(0, 0), size)) - kept);
            count();
        } else if (opcode == X_ChangeWindowAttributes && field32(4) == window_) {
            const uint32_t mask = field32(8);
            size_t value = 12;
            if (mask & CWBackPixmap) {
                if (field32(value) == 0) // None: the server leaves what the screen had there
                    background_.reset();
                value += 4;
            }
            if (mask & CWBackPixel)
                background_ = (field32(value) & 0xFFFFFF) == 0;
        } else if (opcode == X_GetGeometry && mark && field32(4) == mark) {
            ++marks;
        }
    }

    // The bounding shape as the requests set it.
    const QRegion& shape() const { return shape_; }

    long mostBlackShown = 0; // at one moment
    int frames = 0;          // pixels put or copied into the window
    bool ended = false;      // the recording ended
    uint32_t mark = 0;       // a pixmap of the test's, whose geometry it asks for ...
    int marks = 0;           // ... to mark how far the stream has come

private:
    struct Image {
        QSize size;
        std::vector<bool> blacks;
        // Pixels new to the image are black unless `fill` says otherwise.
        void resize(QSize to, bool keep, bool fill = true)
        {
            std::vector<bool> next(size_t(std::max(0, to.width())) * std::max(0, to.height()), fill);
            if (keep)
                for (int y = 0; y < std::min(size.height(), to.height()); ++y)
                    for (int x = 0; x < std::min(size.width(), to.width()); ++x)
                        next[size_t(y) * to.width() + x] = black(x, y);
            size = to;
            blacks = std::move(next);
        }
        bool black(int x, int y) const
        {
            return x < 0 || y < 0 || x >= size.width() || y >= size.height() || blacks[size_t(y) * size.width() + x];
        }
        void set(int x, int y, bool black)
        {
            if (x >= 0 && y >= 0 && x < size.width() && y < size.height())
                blacks[size_t(y) * size.width() + x] = black;
        }
    };

    static uint16_t read16(const uint8_t* data, size_t at) { uint16_t v; std::memcpy(&v, data + at, 2); return v; }
    static uint32_t read32(const uint8_t* data, size_t at) { uint32_t v; std::memcpy(&v, data + at, 4); return v; }

    Image* find(uint32_t drawable)
    {
        const auto it = drawables_.find(drawable);
        return it == drawables_.end() ? nullptr : &it->second;
    }

    template <class Field32, class Field16>
    void shapeRequest(uint8_t minor, const Field32& field32, const Field16& field16, const uint8_t* data, size_t length)
    {
        // Only the bounding shape, set whole, as the panel sets it.
        constexpr uint8_t rectangles = 1, mask = 2;
        if ((minor != rectangles && minor != mask) || field32(8) != window_ || data[5] != ShapeBounding)
            return;
        EXPECT_EQ(data[4], ShapeSet) << "a shape the model does not follow";
        QRegion next;
        if (minor == rectangles) {
            const int dx = int16_t(field16(12)), dy = int16_t(field16(14));
            for (size_t at = 16; at + 8 <= length; at += 8)
                next += QRect(dx + int16_t(read16(data, at)), dy + int16_t(read16(data, at + 2)), read16(data, at + 4), read16(data, at + 6));
        } else {
            EXPECT_EQ(field32(16), 0u) << "a shape from a bitmap, which the model does not follow";
            next = QRect(0, 0, 1 << 15, 1 << 15); // no shape: the whole window
        }
        // What the shape takes in is exposed: the server paints it with the background.
        paintBackground(next - shape_);
        shape_ = next;
        count();
    }

    void paintBackground(const QRegion& region)
    {
        if (!background_)
            return; // nothing painted: what the screen held shows, most often black
        Image& image = drawables_[window_];
        for (const QRect& r : region & QRect(QPoint(0, 0), image.size))
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    image.set(x, y, *background_);
    }

    void drawn(uint32_t drawable)
    {
        if (drawable != window_)
            return;
        ++frames;
        count();
    }

    void count()
    {
        const Image& image = drawables_[window_];
        long black = 0;
        for (const QRect& r : shape_ & QRect(QPoint(0, 0), image.size))
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    black += image.black(x, y);
        mostBlackShown = std::max(mostBlackShown, black);
    }

    uint32_t window_;
    int shapeOpcode_;
    bool keeps_;
    QRegion shape_;
    std::map<uint32_t, Image> drawables_;
    std::map<uint32_t, QRegion> clips_; // graphics contexts' clips
    std::optional<bool> background_ = false; // filled with the card's colour before the test looks
};

// The same changes of size, followed request by request: whatever the order in which the X
// server and the panel take their turns, no frame is drawn under a shape that takes in pixels it
// leaves black, and no shape takes in pixels before they are drawn or filled.
TEST_F(X11Panel, NoRequestLeavesBlackInsideTheShapeAsTheCardGrowsAndShrinks)
{
    QProcessEnvironment env = probeEnvironment();
    // Frames go to the server in the requests themselves, where the recording reads them, rather
    // than through shared memory.
    env.insert(QStringLiteral("QT_XCB_NO_MITSHM"), QStringLiteral("1"));
    const uint32_t panel = startDrawnPanelAtTwiceTheScale(env);
    ASSERT_NE(panel, 0u);

    // One connection asks for the recording, one receives it, one marks how far it has come.
    using Connection = std::unique_ptr<Display, int (*)(Display*)>;
    const auto openConnection = [this] { return Connection(XOpenDisplay(display_.toUtf8().constData()), XCloseDisplay); };
    const Connection controlConnection = openConnection(), dataConnection = openConnection(), markerConnection = openConnection();
    Display* control = controlConnection.get();
    Display* data = dataConnection.get();
    Display* marker = markerConnection.get();
    ASSERT_TRUE(control && data && marker);
    int shapeOpcode = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(control, "SHAPE", &shapeOpcode, &event, &error));
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor))
        GTEST_SKIP() << "the X server has no RECORD extension";
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, panel), nullptr));
    ASSERT_TRUE(geometry);
    // The bounding shape the server holds for the panel now.
    const auto serverShape = [&] {
        QRegion shape;
        int count = 0, ordering = 0;
        if (XRectangle* rects = XShapeGetRectangles(control, panel, ShapeBounding, &count, &ordering)) {
            for (int i = 0; i < count; ++i)
                shape += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            XFree(rects);
        }
        return shape;
    };
    const QRegion shape = serverShape();
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, panel), nullptr));
    ASSERT_TRUE(attributes);
    ShownWindow shown(panel, QSize(geometry->width, geometry->height), shape,
                      attributes->bit_gravity == XCB_GRAVITY_NORTH_WEST, shapeOpcode);

    // The panel's program (known by its window) and a connection of this test's (known by a
    // pixmap of its own), whose question marks how far the recording has come.
    const Pixmap mark = XCreatePixmap(marker, DefaultRootWindow(marker), 1, 1, 1);
    XSync(marker, False);
    shown.mark = uint32_t(mark);
    XRecordClientSpec clients[] = {panel, mark};
    XRecordRange* requests = XRecordAllocRange();
    requests->core_requests.first = X_ChangeWindowAttributes;
    requests->core_requests.last = X_PutImage;
    XRecordRange* shapes = XRecordAllocRange();
    shapes->ext_requests.ext_major.first = shapes->ext_requests.ext_major.last = uint8_t(shapeOpcode);
    shapes->ext_requests.ext_minor.first = 0;
    shapes->ext_requests.ext_minor.last = 0xFFFF;
    XRecordRange* ranges[] = {requests, shapes};
    const XRecordContext context = XRecordCreateContext(control, 0, clients, 2, ranges, 2);
    for (XRecordRange* r : ranges)
        XFree(r);
    ASSERT_NE(context, 0u);
    XSync(control, False);
    ASSERT_TRUE(XRecordEnableContextAsync(data, context, [](XPointer closure, XRecordInterceptData* d) {
        auto* model = reinterpret_cast<ShownWindow*>(closure);
        if (d->category == XRecordFromClient)
            model->request(d->data, size_t(d->data_len) * 4);
        model->ended = model->ended || d->category == XRecordEndOfData;
        XRecordFreeData(d);
    }, reinterpret_cast<XPointer>(&shown)));
    // Everything the server did before this point has reached the model.
    const auto caughtUp = [&] {
        const int before = shown.marks;
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(marker, mark, &root, &x, &y, &width, &height, &border, &depth);
        return eventually([&] {
            XRecordProcessReplies(data);
            return shown.marks > before;
        });
    };

    // Each step is followed whole, in however many requests a busy machine gives it: the card's
    // shape changed, the recording holds the shape the server holds, and a frame was drawn.
    QRegion stepFrom = shape;
    for (int round = 0; round < 6; ++round) {
        const bool grow = round % 2 == 0;
        const int framesBefore = shown.frames;
        probe_.write(grow ? "grow\n" : "shrink\n");
        QString said;
        while (readChildLine(probe_, said) && said.isEmpty()) { }
        EXPECT_EQ(said, grow ? "grown" : "shrunk");
        ASSERT_TRUE(caughtUp());
        const QRegion held = serverShape();
        EXPECT_TRUE(shown.shape() == held) << "round " << round << ": the recording missed a shape";
        EXPECT_FALSE(held == stepFrom) << "round " << round << ": the card kept its shape";
        EXPECT_GT(shown.frames, framesBefore) << "round " << round;
        stepFrom = held;
    }
    XRecordDisableContext(control, context);
    XSync(control, False);
    EXPECT_TRUE(eventually([&] {
        XRecordProcessReplies(data);
        return shown.ended;
    }));
    XRecordFreeContext(control, context);
    XFreePixmap(marker, mark);
    EXPECT_EQ(shown.mostBlackShown, 0);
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
