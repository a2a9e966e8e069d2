// Many launches of the built program at once, as a desktop launcher clicked repeatedly or a
// browser returning several sign-in links: one copy runs, and every launch's link reaches it.
#include "support/BuildPaths.h"
#include "platform/InstanceSocket.h"
#include "support/BuiltProgram.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <memory>
#include <unistd.h>
#include <vector>

namespace lumaret {
namespace {

class LaunchBurst : public testing::BuiltProgramTest {
protected:
    using Launches = std::vector<std::unique_ptr<QProcess>>;

    // Starts `count` launches back to back, each with a link of its own, in `env`.
    Launches startMany(int count, const QProcessEnvironment& env)
    {
        Launches launches;
        for (int i = 0; i < count; ++i) {
            auto program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            program->setWorkingDirectory(dir_.path());
            program->start(lumaret::test::builtProgram(), {link(i)});
            EXPECT_TRUE(program->waitForStarted(10000));
            launches.push_back(std::move(program));
        }
        return launches;
    }

    static QString link(int i)
    {
        return QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect?code=c%1&state=s").arg(i);
    }

    QProcessEnvironment offscreen() const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    static int running(const Launches& launches)
    {
        int count = 0;
        for (const auto& p : launches)
            count += p->state() != QProcess::NotRunning;
        return count;
    }

    // Waits, with a generous bound, until at most `left` launches still run.
    static bool waitUntilRunning(const Launches& launches, int left)
    {
        QElapsedTimer timer;
        timer.start();
        while (running(launches) > left) {
            if (timer.elapsed() > 240000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        return true;
    }

    // Where the copies meet, in the private runtime folder.
    QString socketName() const { return dir_.path() + QStringLiteral("/runtime/com.veltrana.lumaret.instance"); }

    int linksHeard() const { return int(testing::readWholeFile(logFile()).count("opened with an unknown link")); }

    static void endAll(const Launches& launches)
    {
        for (const auto& p : launches)
            if (p->state() != QProcess::NotRunning)
                terminate(*p);
    }
};

// Twelve launches at the same moment: the lock beside the socket makes one of them the running
// copy; the others hand it their links, retrying while it starts or is busy, and end with 0.
// First the lock is held by a copy that does not listen yet (here the test itself): none of the
// burst may become a second copy, and each, never taken, ends with 1 after its wait.
TEST_F(LaunchBurst, ABurstOfLaunchesLeavesOneCopyAndEveryLinkArrives)
{
    constexpr int kLaunches = 12;
    const QProcessEnvironment env = offscreen();
    {
        InstanceSocket::Lock::Outcome outcome;
        const auto held = InstanceSocket::Lock::take(socketName() + QStringLiteral(".lock"), outcome);
        ASSERT_TRUE(held);
        const Launches waiting = startMany(kLaunches, env);
        const bool ended = waitUntilRunning(waiting, 0);
        EXPECT_TRUE(ended) << running(waiting) << " launches became copies of their own";
        for (const auto& p : waiting) {
            EXPECT_EQ(p->exitCode(), 1);
            EXPECT_TRUE(p->readAllStandardError().contains("the running copy did not take this launch; try again"));
        }
        EXPECT_FALSE(logged(" launched "));
        if (!ended) {
            endAll(waiting);
            return;
        }
    }

    const Launches launches = startMany(kLaunches, env);
    const bool settled = waitUntilRunning(launches, 1);
    EXPECT_TRUE(settled) << running(launches) << " copies still run";
    EXPECT_EQ(running(launches), 1);
    for (const auto& p : launches) {
        if (p->state() != QProcess::NotRunning)
            continue;
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    // The running copy hears every link, its own included, and no link twice.
    EXPECT_TRUE(waitFor([&] { return linksHeard() >= kLaunches; }, 60000)) << linksHeard();
    EXPECT_EQ(linksHeard(), kLaunches);
    endAll(launches);
}

// Launches that find the running copy busy with eight other connections (launches stuck half
// way) are refused; they try again until it has dropped those, and every link arrives.
TEST_F(LaunchBurst, LaunchesRefusedWhileTheRunningCopyIsBusyStillArrive)
{
    Launches first = startMany(1, offscreen());
    ASSERT_TRUE(waitFor([&] { return first[0]->state() == QProcess::NotRunning || logged(" launched "); }));
    ASSERT_EQ(first[0]->state(), QProcess::Running);
    std::vector<std::unique_ptr<QLocalSocket>> stuck;
    for (int i = 0; i < 8; ++i) {
        stuck.push_back(std::make_unique<QLocalSocket>());
        stuck.back()->connectToServer(socketName());
        ASSERT_TRUE(stuck.back()->waitForConnected(10000));
        stuck.back()->write("[");
        ASSERT_TRUE(stuck.back()->waitForBytesWritten(10000));
    }

    constexpr int kLater = 4;
    const Launches later = startMany(kLater, offscreen());
    EXPECT_TRUE(waitUntilRunning(later, 0)) << running(later) << " later launches still run";
    for (const auto& p : later) {
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_TRUE(logged("refused connections from other launches: 8 are open"));
    EXPECT_TRUE(waitFor([&] { return linksHeard() >= kLater + 1; }, 60000)) << linksHeard();
    EXPECT_EQ(linksHeard(), kLater + 1);
    EXPECT_EQ(first[0]->state(), QProcess::Running);
    endAll(first);
    endAll(later);
}

// Without a runtime folder, and with the temporary folder's meeting place taken (here a link,
// as another user could plant), launches say so once on their error output and still meet, in
// the program's own folder.
TEST_F(LaunchBurst, WithTheTemporaryMeetingPlaceTakenCopiesStillMeetAndSaySo)
{
    const QString temporary = dir_.path() + QStringLiteral("/tmp");
    const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(temporary));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, temporary + QStringLiteral("/lumaret-") + QString::number(::geteuid())));
    QProcessEnvironment env = offscreen();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    const QByteArray notice = "is not a private folder of this user; copies of the program meet in "
                            + QFile::encodeName(state()) + " instead";

    Launches launches = startMany(1, env);
    ASSERT_TRUE(waitFor([&] { return launches[0]->state() == QProcess::NotRunning || logged(" launched "); }));
    ASSERT_EQ(launches[0]->state(), QProcess::Running);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(lumaret::test::builtProgram(), {link(1)});
    ASSERT_TRUE(second.waitForStarted(10000));
    finish(second);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().count(notice), 1);
    EXPECT_TRUE(waitFor([&] { return linksHeard() == 2; }));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    endAll(launches);
    EXPECT_EQ(launches[0]->readAllStandardError().count(notice), 1);
    EXPECT_EQ(testing::readWholeFile(logFile()).count(notice), 1);
}

// Where the lock cannot be taken (a folder in its place), the copy that runs says why, on its
// error output and in the log, and a later launch hands it its link instead of taking its socket.
TEST_F(LaunchBurst, WithoutTheLockTheCopySaysWhyAndLaterLaunchesStillMeetIt)
{
    const QProcessEnvironment env = offscreen();
    const QString lock = socketName() + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    const QByteArray notice = "cannot take the lock " + QFile::encodeName(lock) + " (Is a directory): the socket "
                              + QFile::encodeName(socketName()) + " decides which launch runs";

    Launches first = startMany(1, env);
    ASSERT_TRUE(waitFor([&] { return first[0]->state() == QProcess::NotRunning || logged(" launched "); }));
    ASSERT_EQ(first[0]->state(), QProcess::Running);
    Launches later = startMany(2, env);
    EXPECT_TRUE(waitUntilRunning(later, 0)) << running(later) << " later launches still run";
    for (const auto& p : later) {
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    EXPECT_TRUE(waitFor([&] { return linksHeard() == 3; })) << linksHeard();
    EXPECT_EQ(first[0]->state(), QProcess::Running);

    endAll(first);
    EXPECT_EQ(first[0]->readAllStandardError().count(notice), 1);
    EXPECT_EQ(testing::readWholeFile(logFile()).count(notice), 1);
}

// Without the lock, launches at the same moment still leave exactly one copy: binding the
// socket's name is the one step that decides, and the others hand their links to the winner.
TEST_F(LaunchBurst, WithoutTheLockABurstOfLaunchesLeavesOneCopy)
{
    constexpr int kLaunches = 12;
    const QProcessEnvironment env = offscreen();
    ASSERT_TRUE(QDir().mkpath(socketName() + QStringLiteral(".lock")));
    // A few bursts: two copies came from a race between checking the name and taking it.
    for (int burst = 0; burst < 3; ++burst) {
        SCOPED_TRACE(burst);
        const int heardBefore = linksHeard();
        const Launches launches = startMany(kLaunches, env);
        const bool settled = waitUntilRunning(launches, 1);
        EXPECT_TRUE(settled) << running(launches) << " copies still run";
        EXPECT_EQ(running(launches), 1);
        for (const auto& p : launches) {
            if (p->state() == QProcess::NotRunning) {
                EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
            }
        }
        EXPECT_TRUE(waitFor([&] { return linksHeard() - heardBefore >= kLaunches; }, 60000)) << linksHeard() - heardBefore;
        endAll(launches);
        waitUntilRunning(launches, 0);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace lumaret
