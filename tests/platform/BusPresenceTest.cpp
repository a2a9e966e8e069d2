// Whether a service answers to a name on the session bus: owned now, startable by the bus, or
// not there at all. Against a private bus that knows one service file of the test's own.
#include <gio/gio.h> // before Qt: GLib names struct members "signals"

#include "platform/SessionBus.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::PrivateBus;

namespace {

// The service file names a program that is never started: nothing asks to start it.
bool writeServiceFile(const QString& folder, const QString& name)
{
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".service"));
    return file.open(QIODevice::WriteOnly)
        && file.write(("[D-BUS Service]\nName=" + name + "\nExec=/nonexistent/lumaret-never-started\n").toUtf8()) > 0;
}

TEST(BusPresence, OwnedOrStartableNamesArePresentOthersAbsent)
{
    QTemporaryDir services;
    ASSERT_TRUE(writeServiceFile(services.path(), QStringLiteral("org.lumaret.Test.Startable")));
    PrivateBus bus(services.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // GLib reads the address at its first use of the session bus, which is below.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());

    // The bus ends before this process does; GLib would end the process with it (the program
    // turns that off at launch).
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);

    QDBusConnection owner = QDBusConnection::connectToBus(bus.address, QStringLiteral("owner"));
    ASSERT_TRUE(owner.isConnected());
    ASSERT_TRUE(owner.registerService(QStringLiteral("org.lumaret.Test.Owned")));

    const struct {
        const char* name;
        SessionBus::Presence presence;
    } cases[] = {
        {"org.lumaret.Test.Owned", SessionBus::Presence::present},
        {"org.lumaret.Test.Startable", SessionBus::Presence::present},
        {"org.lumaret.Test.Missing", SessionBus::Presence::absent},
        // A prefix of a startable name is another name.
        {"org.lumaret.Test.Start", SessionBus::Presence::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionBus::presence(c.name, nullptr), c.presence);
    }
    // Asking does not start the service.
    EXPECT_FALSE(owner.interface()->isServiceRegistered(QStringLiteral("org.lumaret.Test.Startable")).value());

    // A cancelled question has no answer.
    GCancellable* cancel = g_cancellable_new();
    g_cancellable_cancel(cancel);
    EXPECT_EQ(SessionBus::presence("org.lumaret.Test.Owned", cancel), SessionBus::Presence::unknown);
    g_object_unref(cancel);

    QDBusConnection::disconnectFromBus(QStringLiteral("owner"));
}

} // namespace
