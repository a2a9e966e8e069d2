// What the update timing reads from the system, for real: idle time from a private X server and
// from a stand-in of GNOME's idle monitor, wakes and display inhibitors from stand-ins of logind
// and the session manager on a private bus, read-only mounts, and the app in front.

#include "platform/BundleInfo.h"
#include "platform/DisplayAwake.h"
#include "platform/FrontApp.h"
#include "platform/IdleTime.h"
#include "platform/ReadOnlyMount.h"
#include "platform/WakeNotices.h"
#include "platform/WindowSystem.h"
#include "support/FakeTime.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

// Sets system readers up against something that answers and compares what they return. For the
// D-Bus readers the StandIns fixture opens two connections to one private bus: the readers ask
// over client, and objects served over server answer from a second thread. A test changes an
// object's fields, asks a reader again and checks the new answer; missing services and connections
// are tried too. The display and mount tests need no fixture and skip when the machine lacks the
// tool or the rights. This struct is one logind lock as it travels over the bus.
struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
    uint uid = 0;
    uint pid = 0;
};
// The macro has to stand outside any namespace, so the struct and its stream operators are out
// here too.
Q_DECLARE_METATYPE(Inhibitor)

QDBusArgument& operator<<(QDBusArgument& a, const Inhibitor& i)
{
    a.beginStructure();
    // The order of the fields is the wire format: four strings and two unsigned integers, ssssuu
    // in D-Bus terms. The reading operator below must take them in the same order.
    a << i.what << i.who << i.why << i.mode << i.uid << i.pid;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Inhibitor& i)
{
    a.beginStructure();
    a >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
    a.endStructure();
    return a;
}

namespace {

using namespace lumaret;
using lumaret::testing::PrivateBus;
using lumaret::testing::waitUntil;

// GNOME's session manager: whether idle (flag 8) is inhibited.
class SessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    std::atomic<bool> idleInhibited = false;
    std::atomic<uint> askedFlags = 0;

public slots:
    bool IsInhibited(uint flags)
    {
        askedFlags = flags;
        // True needs both the idle bit in the question and the switch set: asked with 4, it says
        // no even while idle is inhibited, since 4 & 8 is 0.
        return (flags & 8) && idleInhibited;
    }
};

// logind's manager: its inhibitor locks.
class Logind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // A plain list seen by two threads, so a test may change it only while no reader's call is
    // under way.
    QList<Inhibitor> locks; // set before the reader asks

public slots:
    QList<Inhibitor> ListInhibitors() { return locks; }
};

// GNOME's idle monitor.
class IdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    std::atomic<quint64> idleMs = 0;

public slots:
    quint64 GetIdletime() { return idleMs; }
};

// Counts a marker signal.
class Marker : public QObject {
    Q_OBJECT
public:
    int marks = 0;
public slots:
    void mark() { ++marks; }
};

// Stand-ins served from their own thread, so that the readers' blocking calls are answered.
class StandIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QtDBus can send ListInhibitors' return value only once both the struct and its list are
        // registered.
        qDBusRegisterMetaType<Inhibitor>();
        qDBusRegisterMetaType<QList<Inhibitor>>();
        if (bus.address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        // Qt keeps a connection under its name until disconnectFromBus is called, and connectToBus
        // returns the one already kept. TearDown therefore drops both names, or the next test
        // would get a connection to this test's bus.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address, QStringLiteral("update-client")));
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address, QStringLiteral("update-server")));
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(server->isConnected());
        thread.start();
    }
    void TearDown() override
    {
        // Paths are unregistered first so that no call can reach an object that is being deleted.
        // After a skipped SetUp server is null, but then both lists are empty and the loops do
        // nothing.
        for (const QString& path : registered)
            server->unregisterObject(path);
        // Deleted on their thread before it stops: a deleteLater posted now could outlive its loop.
        for (QObject* o : objects)
            QMetaObject::invokeMethod(o, [o] { delete o; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        client.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("update-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("update-server"));
    }

    template <class T>
    T* serve(const QString& service, const QString& path)
    {
        auto* object = new T;
        object->moveToThread(&thread);
        objects.push_back(object);
        EXPECT_TRUE(server->registerObject(path, object, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(server->registerService(service));
        registered << path;
        return object;
    }
    void withdraw(const QString& service, const QString& path)
    {
        server->unregisterObject(path);
        server->unregisterService(service);
        registered.removeAll(path);
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<QDBusConnection> server;
    QThread thread;
    std::vector<QObject*> objects;
    QStringList registered;
};

const QString kSessionManager = QStringLiteral("org.gnome.SessionManager");
const QString kSessionManagerPath = QStringLiteral("/org/gnome/SessionManager");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

TEST_F(StandIns, TheDisplayIsHeldAwakeWhenTheSessionManagerOrElseLogindSaysSo)
{
    QDBusConnection none(QStringLiteral("no-such-connection"));
    // Nobody to ask: not held awake.
    EXPECT_FALSE(DBusDisplayAwake(*client, *client).heldAwake());
    EXPECT_FALSE(DBusDisplayAwake(none, none).heldAwake());

    // logind alone: a lock on idle (among other things) holds the display awake.
    Logind* logind = serve<Logind>(kLogind, kLogindPath);
    struct LogindCase {
        QStringList whats;
        bool held;
    };
    // Each string becomes one lock. The third row is a single lock on two things, joined by a
    // colon as logind writes them, and in the fourth only the second lock concerns idle.
    const LogindCase logindCases[] = {
        {{}, false},
        {{QStringLiteral("sleep"), QStringLiteral("handle-lid-switch")}, false},
        {{QStringLiteral("sleep:idle")}, true},
        {{QStringLiteral("shutdown"), QStringLiteral("idle")}, true},
    };
    for (const LogindCase& c : logindCases) {
        SCOPED_TRACE(c.whats.join(QLatin1Char(',')).toStdString());
        logind->locks.clear();
        for (const QString& what : c.whats)
            logind->locks.push_back({what, QStringLiteral("player"), QStringLiteral("video"), QStringLiteral("block"), 1000, 42});
        EXPECT_EQ(DBusDisplayAwake(*client, *client).heldAwake(), c.held);
        EXPECT_EQ(DBusDisplayAwake(none, *client).heldAwake(), c.held);
    }

    // The session manager, when it answers, has the word (asked about idle only).
    SessionManager* manager = serve<SessionManager>(kSessionManager, kSessionManagerPath);
    // The two sources now disagree: logind has an idle lock while the session manager says no, and
    // the session manager's answer counts. Further down the lock is gone, the session manager says
    // yes, and the result turns to true.
    logind->locks = {{QStringLiteral("idle"), QString(), QString(), QStringLiteral("block"), 0, 0}};
    EXPECT_FALSE(DBusDisplayAwake(*client, *client).heldAwake());
    EXPECT_EQ(manager->askedFlags, 8u);
    manager->idleInhibited = true;
    logind->locks.clear();
    EXPECT_TRUE(DBusDisplayAwake(*client, *client).heldAwake());
    EXPECT_TRUE(DBusDisplayAwake(*client, none).heldAwake());
}

TEST_F(StandIns, AWakeIsNoticedWhenLogindSaysTheSleepIsOver)
{
    // Owning the service name makes the server's signals match the client's subscription, which
    // names logind as the sender.
    serve<Logind>(kLogind, kLogindPath);
    LogindWakeNotices notices(*client);
    ASSERT_TRUE(notices.listening());
    QSignalSpy woke(&notices, &WakeNotices::woke);

    auto announce = [&](bool start) {
        QDBusMessage notice = QDBusMessage::createSignal(kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        notice << start;
        ASSERT_TRUE(server->send(notice));
    };
    // Signals arrive in order: once the marker is in, every notice before it has been seen.
    Marker marker;
    // The marker listens to another signal from the same sender and path, so it travels the same
    // way as the notices but is no wake itself.
    ASSERT_TRUE(client->connect(kLogind, kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                QStringLiteral("PrepareForShutdown"), &marker, SLOT(mark())));
    auto settle = [&] {
        QDBusMessage notice = QDBusMessage::createSignal(kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForShutdown"));
        notice << false;
        const int before = marker.marks;
        ASSERT_TRUE(server->send(notice));
        ASSERT_TRUE(waitUntil([&] { return marker.marks > before; }));
    };
    // True means that sleep is about to begin, false that it is over. Settling before each count
    // matters most for the zero, which would also hold if the signal had simply not arrived yet.
    announce(true);
    settle();
    EXPECT_EQ(woke.count(), 0);
    announce(false);
    settle();
    EXPECT_EQ(woke.count(), 1);

    // Without a bus no wake is ever noticed.
    LogindWakeNotices deaf(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(deaf.listening());
}

TEST_F(StandIns, GnomesIdleMonitorGivesTheIdleTime)
{
    MutterIdleTime reader(*client);
    // No service is on the bus yet, which gives no value, not zero. The same reader succeeds
    // below, so it asks afresh on each call.
    EXPECT_FALSE(reader.secondsSinceInput());

    IdleMonitor* monitor = serve<IdleMonitor>(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                              QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
    monitor->idleMs = 123456;
    // Milliseconds become seconds: 123456 / 1000 = 123.456.
    EXPECT_EQ(reader.secondsSinceInput(), 123.456);

    EXPECT_FALSE(MutterIdleTime(QDBusConnection(QStringLiteral("no-such-connection"))).secondsSinceInput());
}

bool readLine(QProcess& p, QString& line)
{
    for (int i = 0; i < 100 && !p.canReadLine(); ++i)
        p.waitForReadyRead(100);
    if (!p.canReadLine())
        return false;
    line = QString::fromUtf8(p.readLine()).trimmed();
    return true;
}

TEST(X11IdleTimeReader, ReadsTheServersIdleTimeAndNothingWithoutADisplay)
{
    EXPECT_FALSE(X11IdleTime(":65000").secondsSinceInput());

    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    QProcess server;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, where readLine finds it; a number 5 then gives the display ":5".
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("320x200x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    QString number;
    if (!server.waitForStarted(5000) || !readLine(server, number) || number.isEmpty())
        GTEST_SKIP() << "a virtual display could not start here";
    {
        X11IdleTime reader((QLatin1Char(':') + number).toUtf8());
        const std::optional<double> idle = reader.secondsSinceInput();
        ASSERT_TRUE(idle);
        EXPECT_GE(*idle, 0);
        // Nobody types on a virtual display: the time only grows.
        const std::optional<double> later = reader.secondsSinceInput();
        ASSERT_TRUE(later);
        EXPECT_GE(*later, *idle);
    }
    server.terminate();
    server.waitForFinished(5000);
}

TEST(ReadOnlyMountReader, TellsAWritableFolderFromAReadOnlyMount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(isOnReadOnlyMount(dir.path()), false);
    EXPECT_EQ(isOnReadOnlyMount(dir.filePath(QStringLiteral("missing/Norvane"))), std::nullopt);
    EXPECT_EQ(isOnReadOnlyMount(QString()), std::nullopt);

    if (geteuid() != 0)
        GTEST_SKIP() << "a read-only bind mount needs root";
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(source);
    QDir().mkpath(target);
    auto run = [](const QStringList& args) { return QProcess::execute(QStringLiteral("mount"), args) == 0; };
    if (!run({QStringLiteral("--bind"), source, target}))
        GTEST_SKIP() << "mounting is not allowed here";
    const bool readOnly = run({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), target});
    if (readOnly) {
        EXPECT_EQ(isOnReadOnlyMount(target), true);
        // The flag belongs to the mount and not to the folder: the same folder stays writable
        // through its source path.
        EXPECT_EQ(isOnReadOnlyMount(source), false);
    }
    // Unmounted before any skip, since the temporary folder could not be removed with a mount
    // still inside it.
    QProcess::execute(QStringLiteral("umount"), {target});
    if (!readOnly)
        GTEST_SKIP() << "a read-only remount is not allowed here";
}

TEST(FrontAppReader, NamesTheFrontWindowsProgramAsTheAudioInventoryDoes)
{
    FakeWindowSystem windows;
    const auto binaries = [](qint64 pid) {
        return pid == 10 ? QStringLiteral("zoom") : pid == 11 ? QStringLiteral("gedit") : QString();
    };
    EXPECT_EQ(frontAppIdentifier(windows, binaries), std::nullopt);

    // A front window of the program's own is answered without a process id, as processes is still
    // empty.
    windows.front = 1;
    windows.ownWindows = {1};
    EXPECT_EQ(frontAppIdentifier(windows, binaries), BundleInfo::current().identifier);

    windows.ownWindows.clear();
    EXPECT_EQ(frontAppIdentifier(windows, binaries), std::nullopt); // no process known
    struct Case {
        qint64 pid;
        std::optional<QString> app;
    };
    // Process 10 is zoom, which has a known identifier of its own; 11 is gedit, which gets the
    // linux prefix; 12 has no binary name and so no answer.
    for (const Case& c : {Case{10, QStringLiteral("us.zoom.xos")}, Case{11, QStringLiteral("linux.gedit")}, Case{12, std::nullopt}}) {
        windows.processes[1] = c.pid;
        EXPECT_EQ(frontAppIdentifier(windows, binaries), c.app);
    }

    // A process's binary, read from the system.
    EXPECT_EQ(processBinary(QCoreApplication::applicationPid()), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(processBinary(0), QString());
}

} // namespace

#include "UpdateReadersTest.moc"
