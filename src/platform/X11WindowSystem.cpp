#include "platform/X11WindowSystem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumaret {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateAdd = 1;
// A request on the user's behalf, as pagers and task bars send it: window managers honour it
// even with focus-stealing prevention, which is what handing focus back needs.
constexpr std::uint32_t kSourcePager = 2;

void sendToRoot(xcb_connection_t* c, std::uint32_t root, std::uint32_t window, std::uint32_t type,
                std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0, std::uint32_t d3 = 0)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// Qt's own Xlib display, where the window exists natively and the server has the SHAPE
// extension; native Wayland offers no such thing to programs.
Display* shapeDisplay(const QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    int event = 0;
    int error = 0;
    if (!display || !window.handle() || !XShapeQueryExtension(display, &event, &error))
        return nullptr;
    return display;
}

// A new connection to Qt's display, for events of the program's own: event selections belong to
// a connection, so Qt resetting its own window events keeps these. Null off X11.
xcb_connection_t* ownConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    xcb_connection_t* c = xcb_connect(DisplayString(x11->display()), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

} // namespace

xcb_connection_t* X11WindowSystem::connection()
{
    if (!qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t X11WindowSystem::root(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint32_t X11WindowSystem::atom(xcb_connection_t* c, const QByteArray& name) const
{
    if (auto it = atoms_.constFind(name); it != atoms_.constEnd())
        return *it;
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        atoms_.insert(name, value);
    return value;
}

QList<ScreenInfo> X11WindowSystem::screens() const
{
    QList<ScreenInfo> out;
    if (!qGuiApp)
        return out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        out.append(ScreenInfo{s->geometry(), s->availableGeometry(), s == primary});
    return out;
}

// The stacking order of the screen's windows, watched on a connection of the program's own
// through the root's structure events. A window that bypasses the window manager is stacked by
// the X server alone: mapped or raised last, it lies above every managed window, and the window
// manager, which restacks only the windows it manages, never puts one above it. So while a window
// the user opened shows, the floating windows go right under it, in their order, each time
// anything changes the stacking; once none shows, the ones moved go back on top. The root is
// watched only meanwhile: other programs' windows wake nothing otherwise.
class X11WindowSystem::Stacking final : public QObject {
public:
    static Stacking* open()
    {
        xcb_connection_t* c = ownConnection();
        return c ? new Stacking(c) : nullptr;
    }

    ~Stacking() override { xcb_disconnect(c_); }

    void addFloating(QWindow& window) { add(floating_, window); }
    void addOpened(QWindow& window)
    {
        if (!opened_.contains(&window))
            connect(&window, &QWindow::visibleChanged, this, &Stacking::schedule);
        add(opened_, window);
    }

private:
    // Goes with the application, before its windows.
    explicit Stacking(xcb_connection_t* c)
        : QObject(qGuiApp)
        , c_(c)
        , root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root)
        , notifier_(xcb_get_file_descriptor(c), QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &Stacking::read);
    }

    void watchRoot(bool watch)
    {
        if (watch == watching_)
            return;
        watching_ = watch;
        const std::uint32_t mask = watch ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    void add(QList<QPointer<QWindow>>& list, QWindow& window)
    {
        list.removeAll(nullptr);
        if (!list.contains(&window))
            list.append(&window);
        schedule();
    }

    void schedule()
    {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(this, &Stacking::restack, Qt::QueuedConnection);
    }

    void read()
    {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            changed = true;
            std::free(e);
        }
        if (changed)
            schedule();
    }

    // The root's child that holds `window`: the window itself, or the frame a window manager put it in.
    std::uint32_t topLevel(std::uint32_t window) const
    {
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
        return window;
    }

    bool viewable(std::uint32_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    static QList<std::uint32_t> ids(const QList<QPointer<QWindow>>& list)
    {
        QList<std::uint32_t> out;
        for (const QPointer<QWindow>& w : list)
            if (w && w->handle() && w->isVisible())
                out.append(std::uint32_t(w->winId()));
        return out;
    }

    void restack()
    {
        pending_ = false;
        restackNow();
        // Events that came while this waited for the replies above were read off the socket into
        // the connection's queue, where the socket's notifier never hears of them; a window mapped
        // meanwhile would be left under the floating ones. They are changes like any other.
        bool queued = false;
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            queued = true;
            std::free(e);
        }
        if (queued && watching_)
            schedule();
    }

    void restackNow()
    {
        const QList<std::uint32_t> opened = ids(opened_);
        watchRoot(!opened.isEmpty() || !lowered_.isEmpty());
        if (!watching_)
            return;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get()); // bottom first
        const QList<std::uint32_t> stack(children, children + xcb_query_tree_children_length(tree.get()));

        qsizetype lowest = -1;
        for (const std::uint32_t id : opened) {
            const std::uint32_t top = topLevel(id);
            const qsizetype at = stack.indexOf(top);
            if (at >= 0 && viewable(top) && (lowest < 0 || at < lowest))
                lowest = at;
        }
        QList<std::uint32_t> floating; // bottom first
        for (const std::uint32_t id : ids(floating_))
            if (!opened.contains(id) && stack.contains(id) && viewable(id))
                floating.append(id);
        std::sort(floating.begin(), floating.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return stack.indexOf(a) < stack.indexOf(b); });

        if (lowest >= 0) {
            const bool inPlace = lowest >= floating.size() && stack.mid(lowest - floating.size(), floating.size()) == floating;
            if (!inPlace) {
                for (const std::uint32_t id : floating) {
                    const std::uint32_t values[] = {stack[lowest], XCB_STACK_MODE_BELOW};
                    xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                }
            }
            lowered_ = QSet<std::uint32_t>(floating.begin(), floating.end());
        } else {
            for (const std::uint32_t id : floating) {
                if (!lowered_.contains(id))
                    continue;
                const std::uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            }
            lowered_.clear();
        }
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    std::uint32_t root_;
    QSocketNotifier notifier_;
    QList<QPointer<QWindow>> floating_;
    QList<QPointer<QWindow>> opened_;
    // The floating windows moved under an opened one.
    QSet<std::uint32_t> lowered_;
    bool pending_ = false;
    bool watching_ = false;
};

X11WindowSystem::Stacking* X11WindowSystem::stacking()
{
    // Whatever window system object a window was given to: the stacking is the program's.
    static QPointer<Stacking> shared;
    if (!shared && connection())
        shared = Stacking::open();
    return shared;
}

void X11WindowSystem::keepAboveFloating(QWindow& window)
{
    if (Stacking* s = stacking())
        s->addOpened(window);
}

void X11WindowSystem::makeFloating(QWindow& window)
{
    // Qt maps the window with _NET_WM_USER_TIME 0, which tells the window manager not to focus it.
    window.setProperty("_q_showWithoutActivating", true);
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // Window managers stack the focused full-screen window above every window they keep above
    // (the EWMH stacking order), and a meeting is often full-screen. A window the window manager
    // does not manage stays above the windows it stacks, on every desktop and out of its window
    // list; placing it is already the program's own, and so is lending it the keyboard when it
    // refuses the focus. A window that takes the focus (the quick-start panel) stays managed:
    // only the window manager hands the focus over reliably.
    if (!window.isVisible() && window.flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        window.setFlag(Qt::X11BypassWindowManagerHint, true);
    window.create();
    if (window.flags().testFlag(Qt::X11BypassWindowManagerHint))
        if (Stacking* s = stacking())
            s->addFloating(window);
    addStates(c, window);
    xcb_flush(c);
}

void X11WindowSystem::addStates(xcb_connection_t* c, QWindow& window)
{
    const auto id = std::uint32_t(window.winId());
    const std::uint32_t netState = atom(c, "_NET_WM_STATE");
    const std::uint32_t above = atom(c, "_NET_WM_STATE_ABOVE");
    const std::uint32_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    const std::uint32_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (window.isVisible()) {
        // A mapped window's states belong to the window manager: ask it.
        sendToRoot(c, root(c), id, netState, kStateAdd, above, sticky, kSourcePager);
        sendToRoot(c, root(c), id, desktop, kAllDesktops, kSourcePager);
        return;
    }
    // Before mapping the window sets them itself. Qt merges its own states into what is there.
    QList<std::uint32_t> states;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, netState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            states.append(data[i]);
    }
    for (std::uint32_t s : {above, sticky})
        if (!states.contains(s))
            states.append(s);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netState, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
}

void X11WindowSystem::takeKeyboard(QWindow& window)
{
    setRefusesFocus(window, false);
    window.raise();
    window.requestActivate();
    // Qt's own request may be deferred or refused as coming from an application; the user just
    // clicked into the field, so ask as pagers do.
    if (xcb_connection_t* c = connection(); c && window.handle()) {
        const QWindow* focus = QGuiApplication::focusWindow();
        const std::uint32_t current = focus && focus->handle() ? std::uint32_t(focus->winId()) : std::uint32_t(XCB_WINDOW_NONE);
        sendToRoot(c, root(c), std::uint32_t(window.winId()), atom(c, "_NET_ACTIVE_WINDOW"), kSourcePager, XCB_CURRENT_TIME, current);
        xcb_flush(c);
    }
}

void X11WindowSystem::returnKeyboard(QWindow& window)
{
    setRefusesFocus(window, true);
}

void X11WindowSystem::handBack(QWindow& window)
{
    // Qt asks a window manager that takes such requests, and otherwise sets the input focus
    // itself, which is what a screen without a window manager needs.
    if (window.isVisible())
        window.requestActivate();
}

std::optional<WindowId> X11WindowSystem::frontWindow() const
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    const std::uint32_t id = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (id == XCB_WINDOW_NONE)
        return std::nullopt;
    return WindowId(id);
}

bool X11WindowSystem::isOwnWindow(WindowId id) const
{
    // Only windows that already exist natively: winId() would create the others.
    for (const QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && WindowId(w->winId()) == id)
            return true;
    return false;
}

void X11WindowSystem::activate(WindowId id)
{
    xcb_connection_t* c = connection();
    if (!c || id == 0)
        return;
    const QWindow* focus = QGuiApplication::focusWindow();
    const std::uint32_t current = focus && focus->handle() ? std::uint32_t(focus->winId()) : std::uint32_t(XCB_WINDOW_NONE);
    sendToRoot(c, root(c), std::uint32_t(id), atom(c, "_NET_ACTIVE_WINDOW"), kSourcePager, XCB_CURRENT_TIME, current);
    xcb_flush(c);
}

std::optional<qint64> X11WindowSystem::processOf(WindowId id) const
{
    xcb_connection_t* c = connection();
    if (!c || id == 0)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, std::uint32_t(id), atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    const std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (pid == 0)
        return std::nullopt;
    return qint64(pid);
}

bool X11WindowSystem::hasCompositor() const
{
    xcb_connection_t* c = connection();
    if (!c)
        return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); // always composited
    const int screen = 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name)), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool X11WindowSystem::placesWindows() const
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void X11WindowSystem::setInputArea(QWindow& window, const QRect& area)
{
    // The input shape of the SHAPE extension.
    Display* display = shapeDisplay(window);
    if (!display)
        return;
    const auto id = ::Window(window.winId());
    if (area.isEmpty()) {
        XShapeCombineMask(display, id, ShapeInput, 0, 0, None, ShapeSet);
    } else {
        // Window coordinates are logical; the X server counts device pixels.
        const double ratio = window.devicePixelRatio();
        XRectangle rect{short(std::lround(area.x() * ratio)), short(std::lround(area.y() * ratio)),
                        static_cast<unsigned short>(std::lround(area.width() * ratio)),
                        static_cast<unsigned short>(std::lround(area.height() * ratio))};
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, &rect, 1, ShapeSet, Unsorted);
    }
    XFlush(display);
}

void X11WindowSystem::setShape(QWindow& window, const QRegion& shape)
{
    // The bounding shape of the SHAPE extension: outside it the window is not there at all, so
    // neither its pixels nor its clicks. Native Wayland windows are composited anyway.
    Display* display = shapeDisplay(window);
    if (!display)
        return;
    const auto id = ::Window(window.winId());
    if (shape.isEmpty()) {
        XShapeCombineMask(display, id, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        QList<XRectangle> rects;
        for (const QRect& r : shape)
            rects.append(XRectangle{short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                                    static_cast<unsigned short>(r.height())});
        XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    }
    XFlush(display);
}

void X11WindowSystem::setBackground(QWindow& window, const QColor& colour)
{
    xcb_connection_t* c = connection();
    if (!c || !window.handle())
        return;
    const auto id = xcb_window_t(window.winId());
    if (!colour.isValid()) {
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &none);
    } else {
        // A true-colour visual: red, green and blue from the top down, and on a window with an
        // alpha channel (32 bits) the alpha above them, opaque.
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        const std::uint32_t pixel = (geometry && geometry->depth == 32 ? 0xFF000000u : 0u) | (colour.rgb() & 0xFFFFFFu);
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &pixel);
    }
    xcb_flush(c);
}

std::optional<QPoint> X11WindowSystem::pointer() const
{
    if (!connection())
        return std::nullopt; // native Wayland tells no program where the pointer is
    return QCursor::pos();
}

// One connection of the program's own for the visibility events of its watched windows.
class X11WindowSystem::Covers {
public:
    static std::shared_ptr<Covers> open()
    {
        xcb_connection_t* c = ownConnection();
        return c ? std::make_shared<Covers>(c) : nullptr;
    }

    explicit Covers(xcb_connection_t* c)
        : c_(c)
        , notifier_(xcb_get_file_descriptor(c), QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &context_, [this] { read(); });
    }

    ~Covers() { xcb_disconnect(c_); }

    quint64 add(std::uint32_t window, std::function<void(bool)> changed)
    {
        if (!watchers_.contains(window)) {
            const std::uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
            // Once a round trip: from here on no change of the window goes unseen.
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        }
        const quint64 id = ++next_;
        watchers_[window].insert(id, std::move(changed));
        return id;
    }

    void remove(std::uint32_t window, quint64 id)
    {
        auto it = watchers_.find(window);
        if (it == watchers_.end())
            return;
        it->remove(id);
        if (!it->isEmpty())
            return;
        watchers_.erase(it);
        covered_.remove(window);
        // The window may be gone already; the error that brings is read and dropped.
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c_);
    }

private:
    void read()
    {
        QList<std::uint32_t> changedWindows;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
                const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(e);
                const bool covered = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
                if (watchers_.contains(v->window) && covered_.value(v->window, false) != covered) {
                    covered_.insert(v->window, covered);
                    if (!changedWindows.contains(v->window))
                        changedWindows.append(v->window);
                }
            }
            std::free(e);
        }
        // A watcher may end watches: look each one up again before calling it.
        for (const std::uint32_t window : changedWindows) {
            const bool covered = covered_.value(window, false);
            for (const quint64 id : watchers_.value(window).keys()) {
                const auto it = watchers_.constFind(window);
                if (it == watchers_.constEnd() || !it->contains(id))
                    continue;
                const std::function<void(bool)> changed = it->value(id);
                changed(covered);
            }
        }
    }

    xcb_connection_t* c_;
    QSocketNotifier notifier_;
    QObject context_;
    quint64 next_ = 0;
    QHash<std::uint32_t, QHash<quint64, std::function<void(bool)>>> watchers_;
    QHash<std::uint32_t, bool> covered_;
};

std::unique_ptr<WindowSystem::Watch> X11WindowSystem::watchCovered(QWindow& window, std::function<void(bool)> changed)
{
    class CoverWatch final : public Watch {
    public:
        CoverWatch(std::shared_ptr<Covers> covers, std::uint32_t window, quint64 id)
            : covers_(std::move(covers)), window_(window), id_(id)
        {
        }
        ~CoverWatch() override { covers_->remove(window_, id_); }

    private:
        std::shared_ptr<Covers> covers_;
        std::uint32_t window_;
        quint64 id_;
    };
    if (!window.handle())
        return WindowSystem::watchCovered(window, std::move(changed));
    std::shared_ptr<Covers> covers = covers_.lock();
    if (!covers) {
        covers = Covers::open();
        if (!covers)
            return WindowSystem::watchCovered(window, std::move(changed));
        covers_ = covers;
    }
    const auto id = std::uint32_t(window.winId());
    return std::make_unique<CoverWatch>(covers, id, covers->add(id, std::move(changed)));
}

} // namespace lumaret
