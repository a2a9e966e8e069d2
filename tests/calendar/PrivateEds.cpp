/*
 * Runs a private D-Bus session bus over a temporary directory, so that a calendar server started
 * on it finds only the calendars and mail identities written here. The constructor writes the
 * source files first and then forks the bus with an environment pointing into that directory,
 * which the services it starts inherit. A test moves its own process over with
 * useForThisProcess(), before anything in it opens the session bus, because GLib shares one such
 * connection. The server pids found on the bus can be handed to Stopped, which freezes them until
 * they are resumed. The destructor ends the bus together with what it started.
 */
#include "calendar/PrivateEds.h"

#include "support/Supervisor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace lumaret::testing {

namespace {

// Creates the missing directories first: section(0, -2) is the path up to its last slash, "/a/b"
// for "/a/b/c.ics". A failed mkpath shows up as a failed open, and a short write counts as
// failure.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// Does not throw: the first step that fails leaves its reason in error_ and ends the setup.
// address_ and pid_ are assigned last and together, so they describe a bus only after every step
// has succeeded.
PrivateEds::PrivateEds(const std::vector<Calendar>& calendars, const std::vector<Identity>& identities)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temp dir");
        return;
    }
    const QString root = dir_.path();
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The XDG base directory rules want the runtime directory open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString sources = root + QStringLiteral("/config/evolution/sources/");
    for (const Calendar& calendar : calendars) {
        // The three-argument arg() replaces all markers in one pass, so a calendar name that
        // itself contains "%2" stays as it is.
        const QString text = QStringLiteral("[Data Source]\nDisplayName=%1\nEnabled=true\nParent=%2\n\n"
                                            "[Calendar]\nBackendName=%3\n")
                                 .arg(calendar.name, calendar.parent, calendar.backend);
        if (!writeFile(sources + calendar.uid + QStringLiteral(".source"), text.toUtf8())) {
            error_ = QStringLiteral("could not write the source of ") + calendar.uid;
            return;
        }
        // The directory carries the same uid as the source file; that is what ties the events to
        // their calendar. Empty contents write no file and are no error.
        const QString file = root + QStringLiteral("/data/evolution/calendar/") + calendar.uid + QStringLiteral("/calendar.ics");
        if (!calendar.contents.isEmpty() && !writeFile(file, calendar.contents)) {
            error_ = QStringLiteral("could not write the calendar of ") + calendar.uid;
            return;
        }
    }
    for (const Identity& identity : identities) {
        // One arg() fills both places of %1, so the address is the display name too.
        const QString text = QStringLiteral("[Data Source]\nDisplayName=%1\nEnabled=true\n\n"
                                            "[Mail Identity]\nAddress=%1\n")
                                 .arg(identity.address);
        if (!writeFile(sources + identity.uid + QStringLiteral(".source"), text.toUtf8())) {
            error_ = QStringLiteral("could not write the identity ") + identity.uid;
            return;
        }
    }

    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited address names the bus of the surrounding session, which nothing started here
    // may reach.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    // Keeps settings in memory, away from the user's own store.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));

    QProcess bus;
    bus.setProcessEnvironment(environment);
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nosyslog"),
                       QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    // The foreground process exits once the forked daemon listens.
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(bus.readAllStandardError());
        bus.kill();
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(bus.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool number = false;
    // Address and pid both go to standard output, one line each: a second line "4242" gives pid
    // 4242. Zero and negative values are refused because kill() takes them for process groups.
    const qint64 pid = lines.size() >= 2 ? lines.at(1).trimmed().toLongLong(&number) : 0;
    if (lines.size() < 2 || !number || pid <= 0) {
        error_ = QStringLiteral("dbus-daemon printed no address and pid");
        return;
    }
    address_ = lines.at(0).trimmed();
    pid_ = pid;
}

PrivateEds::~PrivateEds()
{
    // GLib's shared connection to this bus (the calendar client's) would end the whole test
    // program with SIGTERM when the bus goes away, even while the program is already ending.
    if (pid_ > 0 && qgetenv("DBUS_SESSION_BUS_ADDRESS") == address_.toUtf8())
        if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // Has to happen before the bus is ended below. The address check in front keeps this
            // away from a process that uses some other session bus.
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_object_unref(shared);
        }
    // The bus with the calendar server it started, also one a test left stopped.
    endProcessTree(pid_t(pid_));
}

// Sets the same directories the bus was started with, so client and server agree on them. The
// change holds for the whole process and is not undone by the destructor.
void PrivateEds::useForThisProcess() const
{
    const QString root = dir_.path();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
}

// Returns an empty list if the bus cannot be reached. A process that owns two matching names is
// listed twice, which does no harm to Stopped: stopping a stopped process or continuing a running
// one changes nothing.
std::vector<pid_t> PrivateEds::calendarServers(const QString& busAddress)
{
    const QString connection = QStringLiteral("calendar-servers");
    std::vector<pid_t> pids;
    {
        // The inner block drops this reference before disconnectFromBus(), as Qt closes a
        // connection only when no copy is left. Disconnecting frees the name, so the next call
        // connects to the address it is given instead of getting the old connection back.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connection);
        if (QDBusConnectionInterface* daemon = bus.interface()) {
            for (const QString& name : daemon->registeredServiceNames().value())
                if (name.contains(QLatin1String("dataserver.Calendar")) || name.contains(QLatin1String("Backend.Calendar")))
                    if (const QDBusReply<uint> pid = daemon->servicePid(name); pid.isValid() && pid.value() > 0)
                        pids.push_back(pid_t(pid.value()));
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return pids;
}

// SIGSTOP cannot be caught or ignored. The servers keep their names on the bus but answer no call
// until resumed.
Stopped::Stopped(std::vector<pid_t> pids)
    : pids_(std::move(pids))
{
    for (pid_t pid : pids_)
        ::kill(pid, SIGSTOP);
}

void Stopped::resume()
{
    // The exchange empties the list first, so a second call signals nobody, not even a process
    // that has since been given one of these pids.
    for (pid_t pid : std::exchange(pids_, {}))
        ::kill(pid, SIGCONT);
}

} // namespace lumaret::testing
