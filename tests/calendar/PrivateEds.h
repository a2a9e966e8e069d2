#pragma once

// A private Evolution Data Server for integration tests, so that no test reads or writes the
// developer's own calendars.
//
// What it runs: a session dbus-daemon of its own (forked; at the end it is ended with what it
// started, see support/Supervisor.h), whose
// environment points HOME and the XDG folders into a temp dir and keeps GSettings in memory.
// The bus starts the EDS daemons on first use, and they inherit that environment. Before the
// bus starts, each calendar of the list is written as a registry key file
// (evolution/sources/<uid>.source) and each mail identity likewise.
//
// Use, once per test program (GLib keeps its session bus and user folders for the process):
//   PrivateEds eds({{"work", "Work"}}, {{"me", "me@acme.com"}});
//   if (!eds.running()) GTEST_SKIP() << eds.error();
//   eds.useForThisProcess();        // before the first calendar call of the process

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumaret::testing {

class PrivateEds {
public:
    struct Calendar {
        QString uid;
        QString name;
        QString backend = QStringLiteral("local");
        QString parent = QStringLiteral("local-stub");
        // What a local calendar's file holds when the server starts (a VCALENDAR); none when empty.
        QByteArray contents = {};
    };
    struct Identity {
        QString uid;
        QString address;
    };

    PrivateEds(const std::vector<Calendar>& calendars, const std::vector<Identity>& identities = {});
    ~PrivateEds();
    PrivateEds(const PrivateEds&) = delete;
    PrivateEds& operator=(const PrivateEds&) = delete;

    bool running() const { return pid_ > 0; }
    const QString& error() const { return error_; }
    QString busAddress() const { return address_; }
    QString root() const { return dir_.path(); }

    // The bus address and the private folders for this process.
    void useForThisProcess() const;

    // Every process of the server that serves calendars (the factory and its backends), found
    // through the private bus at `busAddress`.
    static std::vector<pid_t> calendarServers(const QString& busAddress);

private:
    QTemporaryDir dir_;
    QString address_;
    qint64 pid_ = 0;
    QString error_;
};

// Stops processes (SIGSTOP) and lets them go on when it ends, whatever the test did.
class Stopped {
public:
    explicit Stopped(std::vector<pid_t> pids);
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume();
    // The processes stay stopped after this ends.
    void leaveStopped() { pids_.clear(); }

private:
    std::vector<pid_t> pids_;
};

} // namespace lumaret::testing
