#pragma once

#include "platform/InstanceSocket.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lumaret {

// One running instance per user. A later launch without switches hands its arguments to the
// running one and ends; the running one acts on the links among them, or, when there are none,
// on the launch itself (a reopen). What arrives on the socket is outside input: only the user's
// own processes are heard, at most 8 connections at a time, one message of at most 64 KiB per
// connection, each connection ends 5 s after it opened whatever it sends, and only links are
// acted on. A message ends with a line break (or, from older launches, with the connection) and
// is answered with kAnswer once it is taken, so a launch knows its link arrived; it is acted on
// only when that answer reached a launch still waiting for it. A refused connection is closed
// without a word. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMessageLimit = 64 * 1024;
    static constexpr double kTimeLimit = 5;
    static constexpr int kConnectionLimit = 8;
    // How long a launch keeps trying to hand over while a copy runs that does not take it (still
    // starting, busy with other launches, or quitting).
    static constexpr double kHandOverWait = 30;
    static constexpr char kAnswer[] = "ok\n";
    // Without the lock, how long a launch waits for a copy to answer on a socket name that is
    // held (the copy may have bound it and not listen yet) before running without listening.
    static constexpr double kHeldNameWait = 5;

    explicit SingleInstance(QString name, Scheduler& scheduler = Scheduler::shared());
    ~SingleInstance() override;

    enum class Handover {
        taken,    // the running instance answered that it took the arguments
        none,     // nothing listens
        refused,  // the listener hung up without taking them (busy), or did not answer in time
        foreign,  // another user's process listens: nothing was sent
    };
    // Sends `arguments` to the instance listening at `name`, waiting up to `waitMilliseconds`
    // for each step. Nothing is sent to a listener that runs as another user.
    static Handover handOver(const QString& name, const QStringList& arguments, int waitMilliseconds = 2000);
    // handOver() taken.
    static bool forward(const QString& name, const QStringList& arguments, int waitMilliseconds = 2000);

    enum class Launch { handedOver, running, unanswered };
    // A launch: hands `arguments` to the running copy, or, only when none runs, becomes it (and
    // listens). The lock beside the socket decides which: never two copies. While a copy runs
    // that does not take them, it tries again, for up to `waitSeconds` (real time: the launch
    // waits before anything else runs); `unanswered` when that ran out, and then they are never
    // acted on. Where the lock cannot be taken at all, `notice()` says why, and binding the
    // socket's name decides instead: a copy listening there gets the launch, and a socket nobody
    // answers on is never taken over (the launch then runs without listening).
    Launch launch(const QStringList& arguments, double waitSeconds = kHandOverWait);
    // Becomes the instance; false when the socket cannot be made. `takeOver` (only for the
    // lock's holder) replaces a socket already there; without it, anything at the name makes it
    // fail.
    bool listen(bool takeOver = true);
    // Hears no more launches, as the program quits; they wait for the next copy, which cannot
    // start before this object (and its lock) is gone.
    void stopListening();
    bool listening() const;
    const QString& name() const { return name_; }
    // Why this launch could not take the lock; empty when it could or another copy holds it.
    const QString& notice() const { return notice_; }

    // A later launch: its links, empty for a plain launch (a reopen).
    std::function<void(const QStringList& links)> onLaunch;

    // The message: the arguments as a compact JSON array of texts.
    static QByteArray encode(const QStringList& arguments);
    static std::optional<QStringList> decode(const QByteArray& message);

private:
    struct Connection;
    void accept();
    void read(Connection* connection);
    void finish(Connection* connection);
    void take(Connection* connection, bool answer);
    void drop(Connection* connection, const QString& why, bool answer = false);
    int open() const;

    QString name_;
    std::unique_ptr<InstanceSocket::Lock> lock_;
    Scheduler& scheduler_;
    std::unique_ptr<QLocalServer> server_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool refusing_ = false;
    // The last listen failed because something holds the socket's name.
    bool nameHeld_ = false;
    QString notice_;
};

} // namespace lumaret
