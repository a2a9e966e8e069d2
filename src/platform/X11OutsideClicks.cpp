/*
 * Reports mouse presses outside the program's windows by listening for raw button events on a
 * private X connection. watch() opens and checks the connection, then hands it to an X11Watch,
 * which closes it when destroyed. A socket notifier wakes readEvents(), which drains the queue,
 * asks the server what lies under the pointer and queues the callback. When setup fails, the
 * caller gets a watch that does nothing.
 */
#include "platform/X11OutsideClicks.h"

#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace lumaret {

namespace {

class NoWatch final : public OutsideClicks::Watch { };

class X11Watch final : public OutsideClicks::Watch {
public:
    X11Watch(WindowSystem& windows, Display* display, int opcode, std::function<void()> pressed)
        : windows_(windows), display_(display), opcode_(opcode), pressed_(std::move(pressed))
    {
        // One bit per event type, all zero at first, so the raw press is the only event selected.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask;
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        // Nothing here waits for a reply, so without the flush the selection could stay in Xlib's
        // output buffer and no press would arrive.
        XFlush(display_);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { readEvents(); });
    }

    ~X11Watch() override
    {
        // The notifier watches the connection's descriptor, so it has to go before XCloseDisplay()
        // closes that descriptor.
        notifier_.reset();
        XCloseDisplay(display_);
    }

private:
    void readEvents()
    {
        bool press = false;
        // One wake-up may bring several events into Xlib's queue, so all are taken now. Several
        // presses in one pass lead to a single callback.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            // The tests run left to right, so XGetEventData() claims data only for this
            // extension's events. Whatever gets past this line must reach XFreeEventData() below.
            if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie))
                continue;
            if (cookie->evtype == XI_RawButtonPress) {
                const int button = static_cast<const XIRawEvent*>(cookie->data)->detail;
                // Wheel steps arrive as presses of buttons 4 to 7, so scrolling does not count.
                press = press || button == 1 || button == 3;
            }
            XFreeEventData(display_, cookie);
        }
        if (!press || overOwnWindow())
            return;
        // On the next turn: the receiver may end this watch, which must not happen inside the
        // notifier's own signal. Dropped when the watch ends first.
        QMetaObject::invokeMethod(&context_, [this] {
            if (pressed_)
                pressed_();
        }, Qt::QueuedConnection);
    }

    // Follows the pointer from the root down through the windows under it (a window manager's
    // frame, then the program's window inside it).
    bool overOwnWindow() const
    {
        Window window = DefaultRootWindow(display_);
        // With a window manager's frame, the first query finds the frame and the second the
        // program's window. The limit bounds the number of round trips to the server.
        for (int depth = 0; depth < 16; ++depth) {
            Window root = 0;
            Window child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int buttons = 0;
            if (!XQueryPointer(display_, window, &root, &child, &rootX, &rootY, &x, &y, &buttons) || child == 0)
                return false;
            if (windows_.isOwnWindow(WindowId(child)))
                return true;
            window = child;
        }
        return false;
    }

    WindowSystem& windows_;
    Display* display_;
    int opcode_;
    std::function<void()> pressed_;
    // Receiver of both the notifier's signal and the queued callback, so neither can run once the
    // watch is destroyed.
    QObject context_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

std::unique_ptr<OutsideClicks::Watch> X11OutsideClicks::watch(std::function<void()> pressed)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::make_unique<NoWatch>();
    // A connection of its own: Qt's event loop reads Qt's, and these events are ours alone.
    Display* display = XOpenDisplay(DisplayString(x11->display()));
    if (!display)
        return std::make_unique<NoWatch>();
    int opcode = 0, firstEvent = 0, firstError = 0;
    // These go in as the version wanted and come back as the one the server offers: 2.0 is turned
    // down, 2.1 passes.
    int major = 2, minor = 1;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return std::make_unique<NoWatch>();
    }
    return std::make_unique<X11Watch>(windows_, display, opcode, std::move(pressed));
}

} // namespace lumaret
