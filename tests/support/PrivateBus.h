/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and keeps the address it prints. The configuration and the bus socket share that folder, so it
 * has to outlast the daemon. The destructor ends the daemon's process tree before the members go.
 */
#pragma once

// A private message bus for tests, without service activation unless given a folder of service
// files; `address` stays empty when no dbus-daemon could be started (tests then skip).
#include "support/Supervisor.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace lumaret::testing {

class PrivateBus {
public:
    explicit PrivateBus(const QString& serviceDir = {})
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                     "<busconfig><type>session</type><listen>unix:dir="
                     + dir.path().toUtf8()
                     + "</listen>" + (serviceDir.isEmpty() ? QByteArray() : "<servicedir>" + serviceDir.toUtf8() + "</servicedir>")
                     + "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>");
        config.close();
        // Staying in the foreground keeps the daemon this object's direct child, so its process id
        // is the one the destructor ends; the address comes on standard output.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return;
        // Each wait lasts up to 5 seconds. A timeout or an early exit ends the loop too, and with
        // nothing printed `address` is empty.
        while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) { }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    // The bus goes with the services it started.
    ~PrivateBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            endProcessTree(pid_t(daemon.processId()));
            daemon.waitForFinished(5000);
        }
    }
    // Declared before `daemon`, so it is destroyed, and its folder removed, after it.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

} // namespace lumaret::testing
