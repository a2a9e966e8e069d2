// The indicator panel on a real X server: a private Xvfb that this test starts, with no window
// manager. The panel runs in its own process (on Qt's X11 platform); this test is the window
// manager's stand-in on the root window: it announces EWMH support, keeps _NET_ACTIVE_WINDOW
// and receives the requests clients send to the root.
#include "support/X11Probe.h"

#include <QDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

class X11Panel : public X11ProbeTest {
protected:
    void SetUp() override
    {
        X11ProbeTest::SetUp();
        if (IsSkipped())
            return;
        c_ = xcb_connect(display_.toUtf8().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;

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

    void TearDown() override
    {
        stopProbe();
        if (c_)
            xcb_disconnect(c_);
        X11ProbeTest::TearDown();
    }

    uint32_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : 0;
    }
    void setActive(uint32_t window)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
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

    uint32_t startPanel()
    {
        startProbe();
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << "the panel did not come up";
        EXPECT_TRUE(line.startsWith(QLatin1String("panel "))) << line.toStdString();
        return line.mid(6).toUInt();
    }
    QString command(const char* text)
    {
        probe_.write(QByteArray(text) + '\n');
        QString line;
        EXPECT_TRUE(readChildLine(probe_, line)) << text;
        return line;
    }

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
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
