// The tray item on a private X server and a private session bus with a stand-in status-notifier
// watcher: the item registers, and its menu is read over dbusmenu as a desktop's panel reads it.
#include "peers/StatusNotifierWatcherPeer.h"
#include "support/FakeTime.h"
#include "support/PrivateBus.h"
#include "support/X11Probe.h"

#include <QDBusArgument>

#include <gtest/gtest.h>

using namespace lumaret::testing;

namespace {

// Starts the probe program as a separate process on a private display and bus, then plays the
// desktop's side: a watcher peer collects the item the probe registers, and the test reads its
// tooltip and menu through that peer. The fixture owns the bus and adds its address to the probe's
// environment. The order matters, with the bus first, then the watcher, then the probe, whose one
// line of output tells the test that it is up. This helper takes that line and gives up early when
// the process ends without one.
bool readLine(QProcess& p, QString& line, int timeoutMs = 10000)
{
    if (!waitUntil([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, timeoutMs) || !p.canReadLine())
        return false;
    line = QString::fromUtf8(p.readLine()).trimmed();
    return true;
}

class Tray : public X11ProbeTest {
protected:
    void SetUp() override
    {
        X11ProbeTest::SetUp();
        // A skip in the base's SetUp only leaves that function, so it has to be asked about here
        // before going on.
        if (IsSkipped())
            return;
        if (bus.address.isEmpty())
            GTEST_SKIP() << "no private session bus could start here";
    }

    // The probe on the private bus, outside any desktop; returns its first line.
    QString startProbe()
    {
        QProcessEnvironment env = probeEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        X11ProbeTest::startProbe(env);
        QString line;
        // An ASSERT cannot be used in a function that returns a value. After a failure the line
        // stays empty, and the caller's comparison fails as well.
        EXPECT_TRUE(readLine(probe_, line, 20000)) << "the probe did not come up";
        return line;
    }

    PrivateBus bus;
};

TEST_F(Tray, TheItemRegistersAndItsMenuReadsOverDbusmenu)
{
    // The watcher has to be on the bus before the probe starts: the probe looks for a tray once
    // and reports it in its first line.
    StatusNotifierWatcherPeer watcher(bus.address);
    ASSERT_TRUE(watcher.ok());
    EXPECT_EQ(startProbe(), QStringLiteral("ready tray"));
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    const StatusNotifierWatcherPeer::Item item = watcher.items().first();
    // Qt registers the item under its connection's unique name, whose object is the usual path.
    EXPECT_EQ(item.service, item.sender);

    // The tooltip travels as (icon name, icon pixmaps, title, text).
    const QVariant tip = watcher.itemProperty(item, QStringLiteral("ToolTip"));
    ASSERT_TRUE(tip.canConvert<QDBusArgument>());
    {
        const QDBusArgument a = tip.value<QDBusArgument>();
        QString iconName, title, text;
        a.beginStructure();
        a >> iconName;
        a.beginArray();
        // The pixmaps are read and dropped, because a D-Bus argument can only be read in order and
        // the title comes after them.
        while (!a.atEnd()) {
            a.beginStructure();
            int w = 0, h = 0;
            QByteArray bytes;
            a >> w >> h >> bytes;
            a.endStructure();
        }
        a.endArray();
        a >> title >> text;
        a.endStructure();
        EXPECT_EQ(title, QStringLiteral("Veltrana Norvane"));
    }
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    std::optional<QList<StatusNotifierWatcherPeer::MenuEntry>> rows;
    // The menu is read again until it has all 19 rows, 13 visible and 6 hidden; the last reading
    // stays in rows for the checks below.
    ASSERT_TRUE(waitUntil([&] {
        rows = watcher.menu(item);
        return rows && rows->size() == 19;
    }, 10000)) << (rows ? rows->size() : -1);

    QStringList shown;
    QStringList hidden;
    for (const auto& row : *rows) {
        const QString name = row.type == QLatin1String("separator") ? QStringLiteral("-") : row.label;
        (row.visible ? shown : hidden) << name;
    }
    // Signed out and idle, outside local development.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Idle"), QStringLiteral("Coach a call…"), QStringLiteral("Pause"),
                                  QStringLiteral("Stop"), QStringLiteral("-"), QStringLiteral("Connect calendar…"),
                                  QStringLiteral("Show indicator"), QStringLiteral("Calls _& settings"),
                                  QStringLiteral("Check for Updates…"), QStringLiteral("-"),
                                  QStringLiteral("Sign in to Veltrana…"), QStringLiteral("-"),
                                  QStringLiteral("Quit Veltrana Norvane")}));
    EXPECT_EQ(hidden, (QStringList{QString(), QStringLiteral("Update Norvane…"), QStringLiteral("Veltrana URLs…"),
                                   QStringLiteral("Local development"), QStringLiteral("Signed in to Veltrana"),
                                   QStringLiteral("Sign out")}));

    const auto row = [&](const QString& label) {
        for (const auto& r : *rows)
            if (r.label == label)
                return r;
        // A label that is not found gives a default entry; the labels asked for below are in the
        // shown list compared above.
        return StatusNotifierWatcherPeer::MenuEntry{};
    };
    EXPECT_FALSE(row(QStringLiteral("Idle")).enabled);
    EXPECT_TRUE(row(QStringLiteral("Coach a call…")).enabled);
    EXPECT_FALSE(row(QStringLiteral("Pause")).enabled);
    EXPECT_EQ(row(QStringLiteral("Coach a call…")).shortcut, QStringLiteral("Control+N"));
    EXPECT_EQ(row(QStringLiteral("Show indicator")).toggleType, QStringLiteral("checkmark"));
    EXPECT_EQ(row(QStringLiteral("Show indicator")).toggleState, 0);
}

} // namespace
