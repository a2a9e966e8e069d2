/*
 * Asks the desktop over D-Bus whether something is holding off idle, and blocks the caller while
 * it waits. The session manager is asked first, and logind only when that gives no usable answer.
 * Both helpers return an empty optional for "cannot say", which keeps a failed call distinct from
 * a real "no".
 */
#include "platform/DisplayAwake.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace lumaret {

namespace {
// Applies to each call, so a query that falls through to logind can block for about two seconds.
constexpr int kCallTimeoutMs = 1000;
// Unsigned because the D-Bus signature of the argument follows the C++ type: uint is sent as "u",
// int would be "i".
constexpr uint kInhibitIdle = 8;
} // namespace

DBusDisplayAwake::DBusDisplayAwake(std::optional<QDBusConnection> sessionBus, std::optional<QDBusConnection> systemBus)
    : session_(sessionBus ? *sessionBus : QDBusConnection::sessionBus())
    , system_(systemBus ? *systemBus : QDBusConnection::systemBus())
{
}

bool DBusDisplayAwake::heldAwake()
{
    // A definite false also ends the search here; logind is not consulted then.
    if (const auto held = sessionManagerSays())
        return *held;
    return logindSays().value_or(false);
}

std::optional<bool> DBusDisplayAwake::sessionManagerSays()
{
    if (!session_.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                                       QStringLiteral("/org/gnome/SessionManager"),
                                                       QStringLiteral("org.gnome.SessionManager"), QStringLiteral("IsInhibited"));
    call << kInhibitIdle;
    const QDBusMessage reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
    // A timeout or an absent service comes back as an error message, not a reply. The size is
    // checked before constFirst(), which needs a non-empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().typeId() != QMetaType::Bool)
        return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

std::optional<bool> DBusDisplayAwake::logindSays()
{
    if (!system_.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                             QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
    // The extraction below relies on exactly this layout: four strings, then two unsigned
    // integers.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.signature() != QLatin1String("a(ssssuu)"))
        return std::nullopt;
    // Each lock: what (a colon-separated list), who, why, mode, uid, pid.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    bool idle = false;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0;
        uint pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        // Compares whole entries: "sleep:idle" splits into "sleep" and "idle" and matches, while a
        // longer word containing "idle" would not.
        if (what.split(QLatin1Char(':')).contains(QLatin1String("idle")))
            idle = true;
    }
    list.endArray();
    return idle;
}

} // namespace lumaret
