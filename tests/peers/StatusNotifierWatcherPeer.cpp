/*
 * Takes the watcher's name on a given bus, records the items that register there, and calls back
 * to those items to read their properties and menus. Registration stores both the announced name
 * and the caller's bus name, and the later calls pick their destination from the two. Menu replies
 * are decoded by hand, one node at a time, from the raw D-Bus argument.
 */
#include "peers/StatusNotifierWatcherPeer.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

namespace lumaret::testing {

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

// One (ia{sv}av) layout node; its children arrive as variants holding the same structure.
void readNode(const QDBusArgument& argument, StatusNotifierWatcherPeer::MenuEntry& entry, QList<QDBusArgument>& children)
{
    // The argument is a read cursor, so the calls must follow the signature exactly: id, property
    // map, then children, with every begin matched by its end.
    argument.beginStructure();
    argument >> entry.id;
    QVariantMap properties;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        properties.insert(key, value.variant());
    }
    argument.endMap();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Children are only collected here, not decoded; the caller decides how deep to go.
        children << child.variant().value<QDBusArgument>();
    }
    argument.endArray();
    argument.endStructure();

    // An exporter may leave out properties that have their default value, so the defaults are
    // filled in here. A toggle state of -1 means neither on nor off.
    entry.type = properties.value(QStringLiteral("type"), QStringLiteral("standard")).toString();
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.toggleType = properties.value(QStringLiteral("toggle-type")).toString();
    entry.toggleState = properties.value(QStringLiteral("toggle-state"), -1).toInt();
    const QVariant shortcut = properties.value(QStringLiteral("shortcut"));
    // Qt hands over a nested array inside a variant undecoded, as another QDBusArgument.
    if (shortcut.canConvert<QDBusArgument>()) {
        // aas: key combinations, each a list of key names.
        const QDBusArgument keys = shortcut.value<QDBusArgument>();
        keys.beginArray();
        if (!keys.atEnd()) {
            // For example, [["Control", "Q"]] gives "Control+Q".
            QStringList combination;
            keys >> combination;
            entry.shortcut = combination.join(QLatin1Char('+'));
        }
        // Reads past further combinations so that the cursor is at the array's end before
        // endArray().
        while (!keys.atEnd()) {
            QStringList rest;
            keys >> rest;
        }
        keys.endArray();
    }
}

} // namespace

StatusNotifierWatcherPeer::StatusNotifierWatcherPeer(const QString& address, QObject* parent)
    : QObject(parent)
    , connectionName_(QStringLiteral("sni-watcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , bus_(QDBusConnection::connectToBus(address, connectionName_))
{
    if (!bus_.isConnected())
        return;
    // The object is exported before the name is claimed, so a program that sees the name appear
    // can call it at once. ok_ becomes true only when both steps succeed.
    ok_ = bus_.registerObject(kPath, this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                  | QDBusConnection::ExportAllProperties)
          && bus_.registerService(kService);
}

StatusNotifierWatcherPeer::~StatusNotifierWatcherPeer()
{
    if (bus_.isConnected()) {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }
    // The member holds a reference that would keep the connection open, so it is replaced with an
    // empty one before disconnecting.
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
}

QStringList StatusNotifierWatcherPeer::registeredItems() const
{
    QStringList out;
    for (const Item& item : items_)
        out << item.service;
    return out;
}

void StatusNotifierWatcherPeer::RegisterStatusNotifierItem(const QString& service)
{
    // The sender is kept because an item may register with just an object path, which can't be
    // called without a bus name. A direct C++ call has no sender, and registering twice adds two
    // entries.
    items_ << Item{service, calledFromDBus() ? message().service() : QString()};
    emit StatusNotifierItemRegistered(service);
}

void StatusNotifierWatcherPeer::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

QVariant StatusNotifierWatcherPeer::itemProperty(const Item& item, const QString& name)
{
    // A leading "/" marks an object path: "/a/b" sent by ":1.7" is called at ":1.7", path "/a/b".
    // Anything else is a bus name, called at the conventional path.
    const QString service = item.service.startsWith(QLatin1Char('/')) ? item.sender : item.service;
    const QString path = item.service.startsWith(QLatin1Char('/')) ? item.service : QStringLiteral("/StatusNotifierItem");
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    // Blocks for up to 5 seconds without running this thread's event loop, so the item must be
    // served from another thread or process. An error or time-out gives an invalid QVariant.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QList<StatusNotifierWatcherPeer::MenuEntry>> StatusNotifierWatcherPeer::menu(const Item& item,
                                                                                            const QString& menuPath)
{
    const QString service = item.service.startsWith(QLatin1Char('/')) ? item.sender : item.service;
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
    // Asks for the layout from the root item (0), at unlimited depth (-1), with all properties
    // (empty list).
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
    // The reply carries a revision number first and the layout second, so fewer than two arguments
    // can't be a layout.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    MenuEntry root;
    QList<QDBusArgument> children;
    // The root is only a container, so its own entry is discarded. A menu without rows gives an
    // empty list, unlike the nullopt of a failed call.
    readNode(reply.arguments().at(1).value<QDBusArgument>(), root, children);
    QList<MenuEntry> rows;
    for (const QDBusArgument& child : children) {
        MenuEntry entry;
        // Needed only to let readNode() finish the node; submenu rows are not returned.
        QList<QDBusArgument> grandChildren;
        readNode(child, entry, grandChildren);
        rows << entry;
    }
    return rows;
}

} // namespace lumaret::testing
