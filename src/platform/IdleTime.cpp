/*
 * Reads how long the user has been idle, from the X screen-saver extension or from Mutter over
 * D-Bus. Both sources report milliseconds, which are handed on as seconds, and a failed query
 * becomes an empty value. The X source keeps its connection between calls; the D-Bus one asks
 * afresh each time.
 */
#include "platform/IdleTime.h"

#include <QDBusMessage>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace lumaret {

namespace {
// The D-Bus call blocks its caller, so this caps the wait at one second.
constexpr int kCallTimeoutMs = 1000;
}

struct X11IdleTime::Connection {
    Display* display = nullptr;
    bool hasExtension = false;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

X11IdleTime::X11IdleTime(QByteArray display)
    : display_(std::move(display))
{
}

// Defined here because unique_ptr can delete a Connection only where the type is complete.
X11IdleTime::~X11IdleTime() = default;

std::optional<double> X11IdleTime::secondsSinceInput()
{
    // Kept only once the display has opened, so a missing extension is remembered and not asked
    // for again.
    if (!connection_) {
        auto c = std::make_unique<Connection>();
        c->display = XOpenDisplay(display_.isEmpty() ? nullptr : display_.constData());
        if (!c->display)
            return std::nullopt; // tried again next time: the display may come later
        int event = 0;
        int error = 0;
        c->hasExtension = XScreenSaverQueryExtension(c->display, &event, &error) != 0;
        connection_ = std::move(c);
    }
    if (!connection_->hasExtension)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    // The idle field is in milliseconds: 2500 gives 2.5.
    if (XScreenSaverQueryInfo(connection_->display, DefaultRootWindow(connection_->display), info))
        seconds = double(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}

MutterIdleTime::MutterIdleTime(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

std::optional<double> MutterIdleTime::secondsSinceInput()
{
    if (!bus_.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    // A timeout or an absent service arrives as an error message, not as a reply.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    if (value.typeId() != QMetaType::ULongLong)
        return std::nullopt;
    return double(value.toULongLong()) / 1000.0;
}

std::unique_ptr<IdleTime> makeSystemIdleTime()
{
    // Under Wayland the X server (Xwayland) sees only its own clients' input.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::make_unique<X11IdleTime>();
    // Also chosen when neither variable is set.
    return std::make_unique<MutterIdleTime>();
}

} // namespace lumaret
