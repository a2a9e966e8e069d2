#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace lumaret {

// Tells when the computer woke from sleep. This base never wakes on its own: tests emit woke().
class WakeNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void woke();
};

// logind's PrepareForSleep(false) on the system bus. Without a system bus (or logind) no wake is
// ever noticed.
class LogindWakeNotices final : public WakeNotices {
    Q_OBJECT
public:
    explicit LogindWakeNotices(std::optional<QDBusConnection> bus = std::nullopt, QObject* parent = nullptr);
    // Whether the subscription to logind's signal was made.
    bool listening() const { return listening_; }

private slots:
    void prepareForSleep(bool start);

private:
    bool listening_ = false;
};

} // namespace lumaret
