// One running instance: later launches hand over their arguments on a local socket, which is
// outside input and treated so.
#include "shell/SingleInstance.h"

#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <cstdio>
#include <functional>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumaret {
namespace {

using namespace lumaret::testing;

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest()
    {
        systemLog().clear();
        instance.onLaunch = [this](const QStringList& links) { launches << links; };
    }

    // A connection of our own that says `bytes` and, when `close`, hangs up.
    void say(QLocalSocket& socket, const QByteArray& bytes, bool close)
    {
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(2000));
        if (close)
            socket.disconnectFromServer();
    }

    // Takes every place of the instance with a connection that says too little to end.
    void fill(std::vector<std::unique_ptr<QLocalSocket>>& open)
    {
        for (int i = 0; i < SingleInstance::kConnectionLimit; ++i) {
            const size_t timersBefore = time->pendingTimers();
            open.push_back(std::make_unique<QLocalSocket>());
            say(*open.back(), QByteArray("["), false);
            // The instance has taken the connection once its timer is armed.
            ASSERT_TRUE(waitUntil([&] { return time->pendingTimers() > timersBefore; }));
        }
    }

    // A later launch, made as another process makes it: it waits for the instance's answer while
    // this thread's event loop lets the instance give it.
    bool forward(const QStringList& arguments)
    {
        std::atomic<int> taken = -1;
        std::thread launch([&] { taken = SingleInstance::forward(name, arguments) ? 1 : 0; });
        waitUntil([&] { return taken != -1; }, 120000);
        launch.join();
        return taken == 1;
    }

    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("test.instance"));
    ScopedFakeTime time;
    SingleInstance instance{name};
    QList<QStringList> launches;
};

TEST_F(SingleInstanceTest, LaterLaunchesHandOverTheirLinks)
{
    EXPECT_FALSE(SingleInstance::forward(name, {QStringLiteral("https://example.com")}, 500));

    ASSERT_TRUE(instance.listen());
    const QString redirect = QStringLiteral("com.googleusercontent.apps.1:/oauth2redirect?code=c");
    ASSERT_TRUE(forward({redirect, QStringLiteral("plain"), QStringLiteral("--verbose")}));
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }));
    EXPECT_EQ(launches[0], QStringList{redirect});
    EXPECT_TRUE(systemLog().contains(QStringLiteral("dropped 2 arguments of another launch that are not links")));

    // A plain launch hands over nothing: a reopen.
    ASSERT_TRUE(forward({}));
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 2; }));
    EXPECT_EQ(launches[1], QStringList{});
}

// Only the user may connect.
TEST_F(SingleInstanceTest, TheSocketIsTheUsersAlone)
{
    ASSERT_TRUE(instance.listen());
    EXPECT_EQ(QFile::permissions(name) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

// A message that is too long, not a list of texts, or never finished is dropped with a log line.
TEST_F(SingleInstanceTest, BadMessagesAreDropped)
{
    ASSERT_TRUE(instance.listen());

    QLocalSocket tooLong;
    say(tooLong, QByteArray(SingleInstance::kMessageLimit + 1, 'x'), false);
    ASSERT_TRUE(waitUntil([&] { return tooLong.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("dropped a connection from another launch: too long")));

    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("{\"a\":1}"), QByteArray("[\"https://a\", 3]")}) {
        systemLog().clear();
        QLocalSocket socket;
        say(socket, bad, true);
        ASSERT_TRUE(waitUntil([&] {
            return systemLog().contains(QStringLiteral("dropped a message from another launch: not a list of arguments"));
        })) << bad.constData();
    }

    // A connection ends 5 s after it opened, however it keeps sending.
    QLocalSocket slow;
    const size_t timersBefore = time->pendingTimers();
    say(slow, QByteArray("[\"https://a\""), false);
    // The instance has taken the connection once its timer is armed.
    ASSERT_TRUE(waitUntil([&] { return time->pendingTimers() > timersBefore; }));
    time->advance(SingleInstance::kTimeLimit - 0.5);
    slow.write(",");
    ASSERT_TRUE(slow.waitForBytesWritten(2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(slow.state(), QLocalSocket::ConnectedState);
    time->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return slow.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("dropped a connection from another launch: open for too long")));
    EXPECT_TRUE(launches.isEmpty());
}

// At most eight connections at a time: more are refused with one log line, and a place frees
// when one ends.
TEST_F(SingleInstanceTest, AtMostEightConnectionsAtATime)
{
    ASSERT_TRUE(instance.listen());
    std::vector<std::unique_ptr<QLocalSocket>> open;
    ASSERT_NO_FATAL_FAILURE(fill(open));
    systemLog().clear();
    for (int extra = 0; extra < 2; ++extra) {
        QLocalSocket refused;
        say(refused, QByteArray("[]"), false);
        ASSERT_TRUE(waitUntil([&] { return refused.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(systemLog().lines(), QStringList{QStringLiteral("refused connections from other launches: 8 are open")});
    EXPECT_TRUE(launches.isEmpty());
    for (const auto& socket : open)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);

    // One ends: a launch is heard again.
    open.front()->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] {
        return systemLog().contains(QStringLiteral("dropped a message from another launch: not a list of arguments"));
    }));
    ASSERT_TRUE(forward({QStringLiteral("https://example.com/b")}));
    ASSERT_TRUE(waitUntil([&] { return launches.contains(QStringList{QStringLiteral("https://example.com/b")}); }));
}

// A launch that finds a running copy too busy to take it (its eight places taken) is refused
// without a word, tries again, and is heard once a place frees: its link arrives, once.
TEST_F(SingleInstanceTest, ALaunchRefusedForBeingBusyTriesAgainUntilItsLinkIsTaken)
{
    ASSERT_EQ(instance.launch({}), SingleInstance::Launch::running);
    ASSERT_TRUE(instance.listening());
    std::vector<std::unique_ptr<QLocalSocket>> open;
    ASSERT_NO_FATAL_FAILURE(fill(open));
    systemLog().clear();

    // The later launch runs beside the running copy, which answers from this thread.
    const QString link = QStringLiteral("https://example.com/late");
    std::atomic<int> outcome = -1;
    std::thread later([&] {
        SingleInstance other(name);
        outcome = int(other.launch({link}, 120));
    });
    const bool refused = waitUntil([&] {
        return systemLog().contains(QStringLiteral("refused connections from other launches: 8 are open"));
    }, 120000);
    open.front()->disconnectFromServer();
    const bool ended = waitUntil([&] { return outcome != -1; }, 120000);
    later.join();
    ASSERT_TRUE(refused);
    ASSERT_TRUE(ended);
    EXPECT_EQ(outcome, int(SingleInstance::Launch::handedOver));
    EXPECT_EQ(launches.count(QStringList{link}), 1);
}

// While a copy holds the lock, a launch never becomes a second one, also when that copy does not
// listen yet (or any more): it waits to hand over, and says so when nobody took it. A socket
// left behind by a copy that ended without tidying belongs to nobody once the lock is free.
TEST_F(SingleInstanceTest, ALaunchBecomesTheInstanceOnlyWhenNoCopyHoldsTheLock)
{
    InstanceSocket::Lock::Outcome outcome;
    auto held = InstanceSocket::Lock::take(name + QStringLiteral(".lock"), outcome);
    ASSERT_TRUE(held);
    SingleInstance second(name);
    EXPECT_EQ(second.launch({QStringLiteral("https://example.com/a")}, 0.3), SingleInstance::Launch::unanswered);
    EXPECT_FALSE(second.listening());
    EXPECT_FALSE(QFile::exists(name));

    held.reset();
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_EQ(instance.launch({}), SingleInstance::Launch::running);
    EXPECT_TRUE(instance.listening());
    EXPECT_FALSE(InstanceSocket::Lock::take(name + QStringLiteral(".lock"), outcome));
    EXPECT_EQ(outcome, InstanceSocket::Lock::Outcome::held);
    ASSERT_TRUE(forward({QStringLiteral("https://example.com/b")}));
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }));
    EXPECT_EQ(launches[0], QStringList{QStringLiteral("https://example.com/b")});

    // Once it stops listening, as at quit, launches wait for the next copy: none is heard.
    instance.stopListening();
    EXPECT_FALSE(instance.listening());
    EXPECT_EQ(SingleInstance::handOver(name, {}, 500), SingleInstance::Handover::none);
    EXPECT_FALSE(InstanceSocket::Lock::take(name + QStringLiteral(".lock"), outcome));
}

// A launch whose time ran out while the running copy was stopped (here: this thread runs no
// events meanwhile) was told to try again: when the copy resumes it does not act on that launch,
// so the retry's link arrives once.
TEST_F(SingleInstanceTest, ALaunchToldToTryAgainIsNeverActedOnLater)
{
    ASSERT_EQ(instance.launch({}), SingleInstance::Launch::running);
    const QString link = QStringLiteral("com.googleusercontent.apps.1:/oauth2redirect?code=once");
    {
        SingleInstance later(name);
        EXPECT_EQ(later.launch({link}, 0.3), SingleInstance::Launch::unanswered);
    }
    // The retry: the copy meets the stale launch first (it connected first), then this one.
    ASSERT_TRUE(forward({link}));
    ASSERT_TRUE(waitUntil([&] { return !launches.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(launches, QList<QStringList>{QStringList{link}});
    // Then how it is said.
    EXPECT_TRUE(
        systemLog().contains(QStringLiteral("dropped a connection from another launch: the launch stopped waiting for its answer")));
}

// Where the lock cannot be taken at all (a folder in its place), no launch takes over the socket:
// a copy listening there gets later launches, one left behind is not replaced, and each launch
// that runs says why.
TEST_F(SingleInstanceTest, WithoutTheLockNoLaunchTakesOverTheSocket)
{
    const QString lock = name + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkdir(lock));
    ASSERT_EQ(instance.launch({}), SingleInstance::Launch::running);
    EXPECT_TRUE(instance.listening());
    EXPECT_EQ(instance.notice(), QStringLiteral("cannot take the lock %1 (%2): the socket %3 decides which launch runs")
                                     .arg(lock, QString::fromLocal8Bit(std::strerror(EISDIR)), name));

    const QString link = QStringLiteral("https://example.com/held");
    std::atomic<int> outcome = -1;
    std::thread later([&] {
        SingleInstance other(name);
        outcome = int(other.launch({link}, 120));
    });
    const bool ended = waitUntil([&] { return outcome != -1; }, 120000);
    later.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(outcome, int(SingleInstance::Launch::handedOver));
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }));
    EXPECT_EQ(launches[0], QStringList{link});
    EXPECT_TRUE(instance.listening());

    // A socket nobody answers on stays: the launch runs without listening.
    instance.stopListening();
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance third(name);
    EXPECT_EQ(third.launch({}), SingleInstance::Launch::running);
    EXPECT_FALSE(third.listening());
    EXPECT_FALSE(third.notice().isEmpty());
    EXPECT_TRUE(QFileInfo(name).isFile());
    EXPECT_TRUE(systemLog().contains(QStringLiteral("cannot listen for later launches")));
}

// Where neither the lock nor any socket can be made (a runtime folder out of inodes, a name too
// long for a socket), a launch runs as a copy of its own at once: nothing holds the name, so
// there is no copy to wait for, and nothing is said of a socket nobody answers on.
TEST_F(SingleInstanceTest, WhereNoSocketCanBeMadeALaunchRunsAtOnce)
{
    const struct {
        const char* name;
        std::function<QString()> prepare; // the socket's name
    } cases[] = {
        {"a name too long for a socket", [&] {
             const QString longer = name + QString(120, QLatin1Char('x'));
             // A folder in the lock's place: it cannot be taken.
             EXPECT_TRUE(QDir().mkdir(longer + QStringLiteral(".lock")));
             return longer;
         }},
        {"a folder out of inodes", [&] {
             const QString full = dir.filePath(QStringLiteral("full"));
             QDir().mkdir(full);
             if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "nr_inodes=2,mode=0700") != 0)
                 return QString();
             // The folder takes one; the last goes to a file.
             QFile last(full + QStringLiteral("/last"));
             EXPECT_TRUE(last.open(QIODevice::WriteOnly));
             return full + QStringLiteral("/test.instance");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        const QString socket = c.prepare();
        if (socket.isEmpty()) {
            std::fprintf(stderr, "%s: no tmpfs could be mounted here (not root?); not tried\n", c.name);
            continue;
        }
        SingleInstance copy(socket);
        EXPECT_EQ(copy.launch({}), SingleInstance::Launch::running);
        EXPECT_FALSE(copy.listening());
        EXPECT_TRUE(copy.notice().startsWith(QStringLiteral("cannot take the lock"))) << copy.notice().toStdString();
        EXPECT_TRUE(systemLog().contains(QStringLiteral("cannot listen for later launches")));
        EXPECT_FALSE(systemLog().contains(QStringLiteral("nothing answers"))) << systemLog().lines().join('\n').toStdString();
    }
    ::umount2(QFile::encodeName(dir.filePath(QStringLiteral("full"))).constData(), MNT_DETACH);
}

// Without the lock, a launch that finds the socket's name held by a copy that has bound it but
// does not listen yet (as in a burst of launches) waits for that copy rather than running as a
// second one, and hands it its link once it listens.
TEST_F(SingleInstanceTest, WithoutTheLockALaunchWaitsForTheCopyThatHoldsTheName)
{
    ASSERT_TRUE(QDir().mkdir(name + QStringLiteral(".lock")));
    const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bound, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const QString link = QStringLiteral("https://example.com/burst");
    std::atomic<int> outcome = -1;
    std::thread later([&] {
        SingleInstance other(name);
        outcome = int(other.launch({link}, 120));
    });
    // Give the launch time to find the name held (well within its wait for the copy).
    QThread::msleep(200);
    ASSERT_EQ(::listen(bound, 8), 0);
    QLocalServer copy;
    ASSERT_TRUE(copy.listen(qintptr(bound)));
    QByteArray message;
    const bool heard = waitUntil([&] {
        if (QLocalSocket* s = copy.nextPendingConnection()) {
            s->waitForReadyRead(2000);
            message = s->readAll();
            s->write(SingleInstance::kAnswer);
            s->waitForBytesWritten(2000);
        }
        return !message.isEmpty() || outcome != -1;
    }, 120000);
    const bool ended = waitUntil([&] { return outcome != -1; }, 120000);
    later.join();
    EXPECT_TRUE(heard && ended);
    EXPECT_EQ(outcome, int(SingleInstance::Launch::handedOver));
    EXPECT_EQ(message, SingleInstance::encode({link}) + '\n');
}

// A socket left behind by an instance that did not end cleanly is taken over.
TEST_F(SingleInstanceTest, StaleSocketIsTakenOver)
{
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(instance.listen());
    EXPECT_TRUE(forward({}));
}

} // namespace
} // namespace lumaret
