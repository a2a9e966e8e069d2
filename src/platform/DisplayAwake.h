#pragma once

#include <QDBusConnection>

#include <optional>

namespace lumaret {

// Whether another program keeps the display from going idle (a video, a presentation). Main
// thread only.
class DisplayAwake {
public:
    virtual ~DisplayAwake() = default;
    // False when nobody can say.
    virtual bool heldAwake() = 0;
};

// GNOME's session manager (IsInhibited with the idle flag, 8) on the session bus; without it,
// logind's inhibitor list on the system bus, where a lock whose "what" names "idle" holds the
// display awake.
class DBusDisplayAwake final : public DisplayAwake {
public:
    DBusDisplayAwake(std::optional<QDBusConnection> sessionBus = std::nullopt,
                     std::optional<QDBusConnection> systemBus = std::nullopt);
    bool heldAwake() override;

private:
    std::optional<bool> sessionManagerSays();
    std::optional<bool> logindSays();
    QDBusConnection session_;
    QDBusConnection system_;
};

class FakeDisplayAwake final : public DisplayAwake {
public:
    bool heldAwake() override { return held; }
    bool held = false;
};

} // namespace lumaret
