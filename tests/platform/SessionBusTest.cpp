// The session bus goes away under the program (the session crashed, the bus was restarted):
// GLib's shared connection would end the program with SIGTERM. Against a private bus and
// gnome-keyring that the test ends.
#include <gio/gio.h> // before Qt: GLib names struct members "signals"

#include "platform/Keychain.h"
#include "platform/QuitSignals.h"
#include "platform/SessionBus.h"

#include "foundation/PrivateKeyring.h"
#include "peers/Await.h"
#include "support/FakeTime.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

bool exitsOnClose()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const bool exits = !bus || g_dbus_connection_get_exit_on_close(bus);
    if (bus)
        g_object_unref(bus);
    return exits;
}

TEST(SessionBus, ALostBusIsReportedAndKeyringReadsFailAsFailedReads)
{
    PrivateKeyring keyring;
    QString problem;
    ASSERT_TRUE(keyring.start(problem)) << problem.toStdString();
    // A SIGTERM would come here as a quit request instead of ending the test.
    QuitSignals quitSignals;
    quitSignals.setQuitRequest([](int) { });

    // As at launch: watched before the keyring is reached.
    int lost = 0;
    SessionBus::watch([&lost] { ++lost; });
    ASSERT_TRUE(waitUntil([] { return !exitsOnClose(); }));
    SecretServiceKeychain keychain;
    ASSERT_TRUE(await(keychain.write("tokens", QStringLiteral("account"))));
    EXPECT_EQ(await(keychain.read(QStringLiteral("account"))).data, QByteArray("tokens"));

    // Qt's own connection to the same bus (the desktop settings, the accessibility bus lookup).
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    keyring.endBus();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }, 10000));

    // A read now fails as a failed read, not as a missing item; no SIGTERM came meanwhile.
    const Keychain::Found found = await(keychain.read(QStringLiteral("account")));
    EXPECT_TRUE(found.failed);
    EXPECT_FALSE(found.data);
    EXPECT_FALSE(await(keychain.write("other", QStringLiteral("account"))));
    EXPECT_EQ(quitSignals.received(), 0);
    EXPECT_EQ(lost, 1);
    // Qt hears of it on its own thread, in its own time.
    EXPECT_TRUE(waitUntil([] { return !QDBusConnection::sessionBus().isConnected(); }, 10000));
}

} // namespace
