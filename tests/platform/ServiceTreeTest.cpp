// No service a test starts outlives its test program: the program runs itself with a test that
// starts every kind of private service the tests use (a bus, a bus with a keyring, a bus with the
// calendar server, a sound server, an X server), kills that test's process as a crash would, or
// the program as ctest would, and finds none of them left.
#include "calendar/PrivateEds.h"
#include "foundation/PrivateKeyring.h"
#include "audio/PulseServer.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumaret {
namespace {

using namespace lumaret::testing;

constexpr char kReport[] = "LUMARET_SERVICE_TREE_REPORT";

// The fields of /proc/<pid>/stat after the command: the state first; none when it is gone.
QList<QByteArray> statOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Every process in the tree below `root`, by parent.
std::set<pid_t> descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QList<QByteArray> fields = statOf(pid);
        if (fields.size() > 1)
            children.emplace(pid_t(fields[1].toInt()), pid);
    }
    std::set<pid_t> found;
    std::vector<pid_t> open{root};
    while (!open.empty()) {
        const pid_t parent = open.back();
        open.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it)
            if (found.insert(it->second).second)
                open.push_back(it->second);
    }
    return found;
}

QString commandOf(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// When the process started, in clock ticks since boot: a process id freed is soon taken again on a
// busy machine, by a process that started later.
QByteArray startOf(pid_t pid)
{
    return statOf(pid).value(19);
}

// The process that started at `start` still runs. A zombie has ended; only its parent has yet to
// hear of it.
bool alive(pid_t pid, const QByteArray& start)
{
    const QList<QByteArray> fields = statOf(pid);
    return !fields.isEmpty() && fields.value(0) != "Z" && fields.value(19) == start;
}

// Run only by the test below, in a program of its own: starts the services, writes its process id
// to the report file, and waits to be killed. Disabled, so that a run of the tests neither runs it
// nor says it skipped.
TEST(ServiceTreeChild, DISABLED_StartsEveryServiceAndWaits)
{
    const QString report = qEnvironmentVariable(kReport);
    if (report.isEmpty())
        GTEST_SKIP() << "run by ServiceTree.NothingOutlivesItsTestProgram";

    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    PrivateKeyring keyring;
    QString problem;
    ASSERT_TRUE(keyring.start(problem)) << problem.toStdString();
    PrivateEds eds({{QStringLiteral("work"), QStringLiteral("Work")}});
    ASSERT_TRUE(eds.running()) << eds.error().toStdString();
    {
        // The bus starts the calendar server's registry and factory on first use.
        QDBusConnection connection = QDBusConnection::connectToBus(eds.busAddress(), QStringLiteral("service-tree"));
        ASSERT_TRUE(connection.isConnected());
        for (const char* service : {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8"})
            EXPECT_TRUE(connection.interface()->startService(QString::fromLatin1(service)).isValid()) << service;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("service-tree"));
    PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.error().toStdString();
    QProcess xvfb;
    ASSERT_FALSE(startXvfb(xvfb).isEmpty());

    // Killed with SIGABRT below: no core file of it.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QFile file(report + QStringLiteral(".part"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(::getpid()) + '\n');
    file.close();
    ASSERT_TRUE(QFile::rename(file.fileName(), report));
    for (;;)
        QThread::sleep(1);
}

// However the test program ends without tidying up, its test process killed from outside or
// crashed, or the program itself killed as ctest kills it at its time limit, every service
// started below it ends with it.
TEST(ServiceTree, NothingOutlivesItsTestProgram)
{
    const struct {
        const char* name;
        bool program; // the process ctest started, else the test process in it
        int signal;
    } cases[] = {
        {"test process killed", false, SIGKILL},
        {"test process crashed", false, SIGABRT},
        {"program killed", true, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("report"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kReport), report);
        // Only the test above runs in it.
        env.insert(QStringLiteral("LUMARET_TEST_SOURCES"), QStringLiteral("platform/ServiceTreeTest.cpp"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=ServiceTreeChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(report) || program.state() == QProcess::NotRunning; }, 120000));
        ASSERT_TRUE(QFile::exists(report)) << "the services did not start";
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const pid_t testProcess = pid_t(file.readAll().trimmed().toInt());
        // Every process of the program but its first, the one QProcess waits for.
        const pid_t root = pid_t(program.processId());
        std::map<pid_t, std::pair<QString, QByteArray>> tree; // its command and when it started
        for (pid_t pid : descendants(root))
            tree.emplace(pid, std::pair{commandOf(pid), startOf(pid)});
        ASSERT_TRUE(tree.count(testProcess));
        std::set<QString> commands;
        for (const auto& [pid, process] : tree)
            commands.insert(process.first);
        for (const char* expected : {"dbus-daemon", "gnome-keyring-d", "evolution-sourc", "evolution-calen", "pulseaudio",
                                     "Xvfb"})
            EXPECT_TRUE(commands.count(QString::fromLatin1(expected))) << expected;

        ASSERT_EQ(::kill(c.program ? root : testProcess, c.signal), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        // A killed program cannot wait for what ends below it.
        const auto lives = [](const auto& p) { return alive(p.first, p.second.second); };
        waitUntil([&] { return std::none_of(tree.begin(), tree.end(), lives); }, 30000);
        for (const auto& p : tree)
            EXPECT_FALSE(lives(p)) << p.first << " " << p.second.first.toStdString() << " outlived its test program";
    }
}

} // namespace
} // namespace lumaret
