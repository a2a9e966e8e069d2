#pragma once

#include <QByteArray>
#include <QDBusConnection>

#include <memory>
#include <optional>

namespace lumaret {

// Seconds since the user's last input of any kind (keyboard, pointer), over the whole login.
// Main thread only.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    // None when the system does not say.
    virtual std::optional<double> secondsSinceInput() = 0;
};

// The X server's screen-saver extension (XScreenSaverQueryInfo) on its own connection to `display`
// (empty: $DISPLAY). No value when the display cannot be opened or lacks the extension.
class X11IdleTime final : public IdleTime {
public:
    explicit X11IdleTime(QByteArray display = {});
    ~X11IdleTime() override;
    std::optional<double> secondsSinceInput() override;

private:
    struct Connection;
    QByteArray display_;
    std::unique_ptr<Connection> connection_;
};

// GNOME's idle monitor (org.gnome.Mutter.IdleMonitor, GetIdletime), for Wayland sessions where no
// X server sees the input.
class MutterIdleTime final : public IdleTime {
public:
    explicit MutterIdleTime(QDBusConnection bus = QDBusConnection::sessionBus());
    std::optional<double> secondsSinceInput() override;

private:
    QDBusConnection bus_;
};

// X11 when the session has an X display, else GNOME's idle monitor.
std::unique_ptr<IdleTime> makeSystemIdleTime();

class FakeIdleTime final : public IdleTime {
public:
    std::optional<double> secondsSinceInput() override { return seconds; }
    std::optional<double> seconds;
};

} // namespace lumaret
