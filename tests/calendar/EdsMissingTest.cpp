// The calendar store on a session bus where no calendar service is installed (a desktop without
// one, or only its libraries): a private bus that starts nothing.
#include <gio/gio.h> // before Qt: GLib names struct members "signals"

#include "calendar/CalendarWatcher.h"
#include "platform/EdsCalendarStore.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::PrivateBus;

namespace {

const QString missing = QStringLiteral("no calendar service: nothing on the session bus answers to "
                                       "org.gnome.evolution.dataserver.Sources5");

// A missing service is not a registry without calendars: the calendars cannot be read (which
// the settings say), and why reaches the store's notices, once.
TEST(EdsMissingTest, AMissingCalendarServiceIsUnreadableNotEmpty)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // GLib reads the address at its first use of the session bus, which is below.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    // GSettings, which the calendar libraries read, kept off the bus (dconf would also end the
    // process with it).
    qputenv("GSETTINGS_BACKEND", "memory");
    lumaret::testing::systemLog().clear();
    // The bus ends before this process does; GLib would end the process with it (the program
    // turns that off at launch).
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);

    QTemporaryDir dir;
    QStringList notices;
    EdsCalendarStore store(dir.filePath(QStringLiteral("calendar-access")), [&](const QString& line) { notices.append(line); });
    ASSERT_TRUE(QCoro::waitFor(store.requestAccess()));
    CalendarWatcher watcher(store);
    watcher.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.reading(); }, 30000));

    EXPECT_EQ(store.readFailure(), missing);
    EXPECT_TRUE(store.calendars().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.reading(); }, 30000));
    watcher.refresh();
    EXPECT_EQ(watcher.access(), CalendarWatcher::Access::granted);
    EXPECT_FALSE(watcher.readable());

    EXPECT_EQ(notices, QStringList{QStringLiteral("could not read the calendars on this computer: ") + missing});
    // The notices go where they are sent, not also to the system log.
    EXPECT_TRUE(lumaret::testing::systemLog().lines().filter(QStringLiteral("calendar")).isEmpty());
}

} // namespace
