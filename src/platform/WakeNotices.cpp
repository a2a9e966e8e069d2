/*
 * Turns logind's D-Bus sleep signal into woke(). The constructor subscribes once, on the given bus
 * or else the system bus, and prepareForSleep() passes on only the waking half.
 */
#include "platform/WakeNotices.h"

namespace lumaret {

LogindWakeNotices::LogindWakeNotices(std::optional<QDBusConnection> bus, QObject* parent)
    : WakeNotices(parent)
{
    QDBusConnection connection = bus ? *bus : QDBusConnection::systemBus();
    // Returning here leaves listening_ false, as a failed subscription below does.
    if (!connection.isConnected())
        return;
    listening_ = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                    this, SLOT(prepareForSleep(bool)));
}

void LogindWakeNotices::prepareForSleep(bool start)
{
    // true before sleeping, false after waking.
    if (!start)
        emit woke();
}

} // namespace lumaret
