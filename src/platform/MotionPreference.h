#pragma once

#include <QDBusConnection>

#include <optional>

namespace lumaret {

// The desktop's accessibility wish for less motion. Views that pulse or ripple for decoration
// stay still when it is on.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;
    // True when the user asked the desktop for less motion; false when that cannot be told.
    virtual bool reduceMotion() = 0;

    static MotionPreference& shared();
    static MotionPreference* setShared(MotionPreference* preference);
};

// Reads GNOME's "enable-animations" (org.gnome.desktop.interface) through the settings portal
// (org.freedesktop.portal.Settings) on a bus, the session bus unless told otherwise. The answer
// is kept after the first successful read; the portal's change signal updates it.
class PortalMotionPreference final : public MotionPreference {
public:
    static constexpr int callTimeoutMs = 500;

    explicit PortalMotionPreference(std::optional<QDBusConnection> bus = std::nullopt);
    ~PortalMotionPreference() override;
    bool reduceMotion() override;

private:
    class Watcher;
    QDBusConnection bus() const;
    std::optional<QDBusConnection> bus_;
    std::optional<bool> animationsEnabled_;
    bool askedOnce_ = false;
    Watcher* watcher_ = nullptr;
};

// For tests: reduces motion when told so.
class FakeMotionPreference final : public MotionPreference {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

} // namespace lumaret
