#include "platform/MotionPreference.h"
#include "support/FakeTime.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include "support/PrivateBus.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// The settings portal, served from its own thread so that the program's blocking calls can be
// answered. Answers Read as the older portals do: the value inside a second variant.
class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<int> reads = 0;
    std::atomic<int> value = 1; // 1 true, 0 false, -1 a text

public slots:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        ++reads;
        QVariant inner;
        if (ns == QStringLiteral("org.gnome.desktop.interface") && key == QStringLiteral("enable-animations"))
            inner = value == -1 ? QVariant(QStringLiteral("yes")) : QVariant(value == 1);
        else
            inner = QStringLiteral("unknown");
        return QDBusVariant(QVariant::fromValue(QDBusVariant(inner)));
    }
};

using lumaret::testing::PrivateBus;

} // namespace

TEST(PortalMotionPreference, ReadsTheDesktopAnimationSettingAndFollowsItsChanges)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    {
        QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("motion-client"));
        QDBusConnection server = QDBusConnection::connectToBus(bus.address, QStringLiteral("motion-server"));
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(server.isConnected());

        // No portal on the bus: motion is not reduced.
        PortalMotionPreference unreachable(client);
        EXPECT_FALSE(unreachable.reduceMotion());

        QThread thread;
        auto* portal = new SettingsPortal;
        portal->value = 0;
        portal->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, portal, &QObject::deleteLater);
        thread.start();
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        // Animations off on the desktop: reduce motion; the answer is kept.
        PortalMotionPreference preference(client);
        EXPECT_TRUE(preference.reduceMotion());
        EXPECT_TRUE(preference.reduceMotion());
        EXPECT_EQ(portal->reads, 1);
        // The one that found no portal asks again and now finds it.
        EXPECT_TRUE(unreachable.reduceMotion());

        // The portal announces animations back on.
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
                << QVariant::fromValue(QDBusVariant(true));
        ASSERT_TRUE(server.send(changed));
        EXPECT_TRUE(lumaret::testing::waitUntil([&] { return !preference.reduceMotion(); }));

        // A value of the wrong type says nothing: motion is not reduced.
        portal->value = -1;
        PortalMotionPreference mistyped(client);
        EXPECT_FALSE(mistyped.reduceMotion());

        server.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        thread.quit();
        thread.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("motion-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("motion-server"));
}

#include "MotionPreferenceTest.moc"
