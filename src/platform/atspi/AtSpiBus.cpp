/*
 * Keeps one named connection to the accessibility bus and sends requests to accessible objects
 * over it. Both call forms fetch the connection anew through connection(), which reuses the
 * current one while it is up and otherwise looks up the address and connects again. With no bus
 * they hand back a Disconnected error instead of sending, so callers meet a missing bus as an
 * ordinary failed call, which failureOf can sort by its error name.
 */
#include "platform/atspi/AtSpiBus.h"

#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>
#include <mutex>

namespace lumaret::AtSpiBus {

namespace {

// Held through the address lookup and the connect as well, so threads that arrive together wait
// and then share one connection.
std::mutex connectionMutex;
// Qt's registry key of the current connection; empty until a connect succeeds and again once a
// drop is noticed.
QString connectionName;
std::atomic<int> connectionCount{0};

QString busAddress()
{
    // An address in the environment wins and spares the round trip over the session bus.
    const QString fromEnv = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return {};
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDBusMessage reply = session.call(m, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

} // namespace

QDBusConnection connection()
{
    std::lock_guard guard(connectionMutex);
    if (!connectionName.isEmpty()) {
        QDBusConnection existing(connectionName);
        if (existing.isConnected())
            return existing;
        // Qt keeps a connection registered under its name until told otherwise, so the dropped one
        // is removed before a new one is made.
        QDBusConnection::disconnectFromBus(connectionName);
        connectionName.clear();
    }
    const QString address = busAddress();
    if (address.isEmpty())
        return QDBusConnection(QString());
    // connectToBus returns the existing connection for a name already registered, so each attempt
    // takes a fresh number: if lumaret-atspi-1 fails, the next try is lumaret-atspi-2.
    const QString name = QStringLiteral("lumaret-atspi-%1").arg(++connectionCount);
    QDBusConnection made = QDBusConnection::connectToBus(address, name);
    if (!made.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return made;
    }
    connectionName = name;
    return made;
}

static QDBusMessage methodCall(const AtSpiElement& element, const QString& interface, const QString& method,
                               const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    m.setArguments(args);
    return m;
}

QDBusPendingCall callAsync(const AtSpiElement& element, const QString& interface, const QString& method,
                           const QVariantList& args)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, QStringLiteral("no accessibility bus")));
    return bus.asyncCall(methodCall(element, interface, method, args), kTimeoutMs);
}

QDBusMessage call(const AtSpiElement& element, const QString& interface, const QString& method,
                  const QVariantList& args)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no accessibility bus"));
    return bus.call(methodCall(element, interface, method, args), QDBus::Block, kTimeoutMs);
}

// Judges by the error name alone. A successful reply has an empty name and would read as other, so
// check the message type first. A time-out also lands in other, which keeps a slow app from being
// taken for a gone one.
Failure failureOf(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Failure::gone;
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.NotSupported"))
        return Failure::unsupported;
    return Failure::other;
}

qint64 processOf(const QString& service)
{
    // The bus daemon answers under its own name like any other peer, so the usual call path and
    // time-out serve here. Connection names belong to one bus, so the service must come from the
    // accessibility bus.
    const AtSpiElement daemon{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    QDBusMessage reply = call(daemon, QStringLiteral("org.freedesktop.DBus"),
                              QStringLiteral("GetConnectionUnixProcessID"), {service});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().constFirst().toLongLong();
}

} // namespace lumaret::AtSpiBus
