/*
 * Reads and sets the D-Bus property that tells whether the accessibility bus is on. Both calls use
 * the standard properties interface and block the calling thread for at most callTimeoutMs.
 * shared() returns an installed instance when there is one, otherwise a single built-in one that
 * talks to the session bus.
 */
#include "platform/Accessibility.h"

#include "platform/Shared.h"
#include "platform/SystemLog.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace lumaret {

namespace {
const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

AtSpiAccessibility::AtSpiAccessibility(std::optional<QDBusConnection> bus)
    : bus_(std::move(bus))
{
}

QDBusConnection AtSpiAccessibility::bus() const
{
    return bus_ ? *bus_ : QDBusConnection::sessionBus();
}

bool AtSpiAccessibility::isTrusted()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << statusInterface << enabledProperty;
    const QDBusMessage reply = bus().call(call, QDBus::Block, callTimeoutMs);
    // An error, a timeout or an empty reply all count as not enabled.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // Get wraps its answer in a D-Bus variant. The type is checked first, so a string or number
    // never converts to true.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void AtSpiAccessibility::prompt()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Set"));
    call << statusInterface << enabledProperty << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus().call(call, QDBus::Block, callTimeoutMs);
    // A failure is logged and not returned; call isTrusted() to learn the outcome.
    if (reply.type() != QDBusMessage::ReplyMessage)
        SystemLog::shared().write(QStringLiteral("could not turn on the accessibility bus: ") + reply.errorName());
}

Accessibility& Accessibility::shared()
{
    if (auto* a = SharedSlot<Accessibility>::get())
        return *a;
    static AtSpiAccessibility system;
    return system;
}

Accessibility* Accessibility::setShared(Accessibility* accessibility)
{
    return SharedSlot<Accessibility>::set(accessibility);
}

} // namespace lumaret
