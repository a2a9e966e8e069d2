#pragma once

// StatusNotifierWatcherPeer: a stand-in for the desktop's status-notifier watcher
// ("org.kde.StatusNotifierWatcher" at /StatusNotifierWatcher) on a private session bus. It says a
// host is registered, records every item that registers (the bus name it gave, and the sender),
// and reads an item's menu over the dbusmenu interface.
//
//   PrivateBus bus;
//   StatusNotifierWatcherPeer watcher(bus.address);
//   ... start a program with DBUS_SESSION_BUS_ADDRESS=bus.address
//   waitUntil([&] { return !watcher.items().isEmpty(); });
//   QList<StatusNotifierWatcherPeer::MenuEntry> rows = watcher.menu(watcher.items().first());

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret::testing {

class StatusNotifierWatcherPeer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Connects to the bus at `address` and takes the watcher's name; ok() tells whether it could.
    explicit StatusNotifierWatcherPeer(const QString& address, QObject* parent = nullptr);
    ~StatusNotifierWatcherPeer() override;
    bool ok() const { return ok_; }

    struct Item {
        QString service; // as registered: a bus name, or an object path on the sender
        QString sender;  // the unique name of the connection that registered it
    };
    QList<Item> items() const { return items_; }

    // One row of an item's menu: the dbusmenu properties of interest, with their defaults filled.
    struct MenuEntry {
        int id = 0;
        QString type;  // "standard" or "separator"
        QString label; // as exported (mnemonics as "_")
        bool visible = true;
        bool enabled = true;
        QString toggleType;
        int toggleState = -1;
        QString shortcut; // the first key combination joined by "+", when any
    };
    // The top-level rows of the item's menu at `menuPath`, or nothing when it cannot be read.
    std::optional<QList<MenuEntry>> menu(const Item& item, const QString& menuPath = QStringLiteral("/MenuBar"));
    // A property of the item's StatusNotifierItem object.
    QVariant itemProperty(const Item& item, const QString& name);

    QStringList registeredItems() const;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QString connectionName_;
    QDBusConnection bus_;
    bool ok_ = false;
    QList<Item> items_;
};

} // namespace lumaret::testing
