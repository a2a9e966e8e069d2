/*
 * Runs a D-Bus session bus and a gnome-keyring-daemon for the tests, with home and runtime
 * directories under a temporary root, apart from the user's own keyring. start() first points the
 * process at a bus that does not exist and sets the private address only once the secrets service
 * is registered. On failure it describes the problem, returns false and leaves the dead address in
 * place. endBus() can end the bus early, and the destructor stops the keyring before the bus.
 */
#include "PrivateKeyring.h"

#include "support/FakeTime.h"
#include "support/Supervisor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <utility>
#include <sys/types.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace lumaret::testing {

bool PrivateKeyring::start(QString& problem)
{
    // Whatever happens below, libsecret must never find the user's session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumaret-no-bus");
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            problem = QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QString::fromLatin1(tool));
            return false;
        }
    if (!root_.isValid()) {
        problem = QStringLiteral("no temporary directory");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = root_.filePath(QStringLiteral("home"));
    const QString runtime = root_.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The XDG rules want a runtime directory that its owner alone can enter.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QProcess bus;
    bus.setProcessEnvironment(env);
    // With --fork the command exits as soon as the bus runs in the background, so waiting for its
    // end is waiting for the bus to be ready. The address is read from the first line of output
    // and the process id from the second.
    bus.start(QStringLiteral("dbus-daemon"),
              {"--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
        problem = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(bus.readAllStandardError());
        return false;
    }
    const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 2) {
        problem = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    address_ = lines[0].trimmed();
    busPid_ = lines[1].trimmed().toLongLong();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address_));

    keyring_.setProcessEnvironment(env);
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keyring_.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(10000)) {
        problem = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    keyring_.write("\n"); // the empty password of the new login keyring
    // The daemon reads the password from its standard input, and closing the channel marks the end
    // of it.
    keyring_.closeWriteChannel();

    // A connection under its own name leaves Qt's shared session connection alone and can be
    // dropped by that name after the check.
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address_), QStringLiteral("private-keyring"));
    const bool ready = waitUntil([&] {
        return connection.isConnected()
            && connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }, 10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring"));
    if (!ready) {
        problem = QStringLiteral("the keyring did not appear on the private bus");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
    return true;
}

void PrivateKeyring::endBus()
{
    // The id is set to 0 before the signal is sent, so a second call does nothing and cannot hit a
    // process that has since been given the same number.
    if (busPid_ > 0)
        ::kill(pid_t(std::exchange(busPid_, 0)), SIGTERM);
}

PrivateKeyring::~PrivateKeyring()
{
    // The secret store's shared connection (alive while the store holds it) would end the whole
    // test program with SIGTERM when this bus goes away.
    if (busPid_ > 0)
        if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // g_bus_get_sync returns a reference to the shared connection, so the setting reaches
            // the store's copy too, and the unref gives back only the reference taken here.
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_object_unref(shared);
        }
    if (keyring_.state() != QProcess::NotRunning) {
        endProcessTree(pid_t(keyring_.processId()));
        keyring_.waitForFinished(5000);
    }
    endProcessTree(pid_t(busPid_));
}

} // namespace lumaret::testing
