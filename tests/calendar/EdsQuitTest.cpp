// Going away while the calendar server hangs: a call to it that cannot be cancelled (stopping a
// view) waits minutes for a server that does not answer. Against a private Evolution Data Server
// whose calendar processes are stopped (SIGSTOP).
#include "calendar/PrivateEds.h"
#include "platform/EdsCalendarStore.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace lumaret;
using lumaret::testing::PrivateEds;
using lumaret::testing::ScopedFakeTime;
using lumaret::testing::Stopped;

namespace {

const QDateTime marchStart(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime aprilStart(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC);
const char* const childSwitch = "LUMARET_EDS_QUIT_CHILD";

const char* const workFile = "BEGIN:VCALENDAR\r\n"
                          "VERSION:2.0\r\n"
                          "BEGIN:VEVENT\r\n"
                          "UID:review\r\n"
                          "DTSTAMP:20260301T000000Z\r\n"
                          "DTSTART:20260302T150000Z\r\n"
                          "DTEND:20260302T153000Z\r\n"
                          "SUMMARY:Review\r\n"
                          "END:VEVENT\r\n"
                          "END:VCALENDAR\r\n";

// A store that has read the calendar once (it is open, its view started), and whose next read
// is under way while the calendar processes are stopped.
struct HungRead {
    QTemporaryDir dir;
    std::unique_ptr<EdsCalendarStore> store = std::make_unique<EdsCalendarStore>(dir.filePath(QStringLiteral("calendar-access")));
    std::unique_ptr<Stopped> stopped;

    void start(const QString& busAddress)
    {
        ASSERT_TRUE(QCoro::waitFor(store->requestAccess()));
        for (int looks = 0; looks < 5; ++looks) {
            store->events(marchStart, aprilStart, {QStringLiteral("work")});
            if (!store->reading())
                break;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !store->reading(); }, 30000));
        }
        ASSERT_EQ(store->events(marchStart, aprilStart, {QStringLiteral("work")}).size(), 1u);
        ASSERT_EQ(store->readFailure(), std::nullopt);

        const std::vector<pid_t> servers = PrivateEds::calendarServers(busAddress);
        ASSERT_FALSE(servers.empty());
        stopped = std::make_unique<Stopped>(servers);
        // A window the last read does not cover: a read starts, and waits on the server.
        store->events(marchStart.addYears(-1), aprilStart, {QStringLiteral("work")});
        ASSERT_TRUE(store->reading());
    }
};

class EdsQuitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PrivateEds::Calendar work{QStringLiteral("work"), QStringLiteral("Work")};
        work.contents = workFile;
        eds = new PrivateEds({work});
        if (eds->running())
            eds->useForThisProcess();
    }
    static void TearDownTestSuite()
    {
        delete eds;
        eds = nullptr;
    }
    void SetUp() override
    {
        if (!eds->running())
            GTEST_SKIP() << eds->error().toStdString();
    }

    static inline PrivateEds* eds = nullptr;
    // Reads time out only when a test moves the clock.
    ScopedFakeTime time;
};

// The store goes at once; its thread, left waiting on the server, ends once the server answers,
// and hands nothing to the store that has gone.
TEST_F(EdsQuitTest, AThreadLeftWaitingEndsOnItsOwnOnceTheServerAnswers)
{
    HungRead hung;
    ASSERT_NO_FATAL_FAILURE(hung.start(eds->busAddress()));
    ASSERT_EQ(EdsCalendarStore::threadsLeft(), 0);

    hung.store.reset();
    EXPECT_EQ(EdsCalendarStore::threadsLeft(), 1);

    hung.stopped->resume();
    // Late answers posted to the store that has gone are dropped on the way.
    EXPECT_TRUE(QTest::qWaitFor([] { return EdsCalendarStore::threadsLeft() == 0; }, 60000));
}

// The process ends while the server still hangs: the store went at once and nothing waited on
// the thread left behind. The ending process is a child, so the server stays stopped throughout.
TEST_F(EdsQuitTest, TheProgramEndsWhileTheServerStillHangs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childSwitch), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EdsQuitChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Far beyond what the child needs; the server's own time-out for a call is minutes.
    const bool ended = child.waitForFinished(120000);
    // Whatever happened, the stopped processes go on.
    Stopped left(PrivateEds::calendarServers(eds->busAddress()));
    left.resume();
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    const QByteArray output = child.readAll();
    ASSERT_TRUE(ended) << output.constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("the store has gone while the server hangs")) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace

// The child of the test above: its store goes while the server hangs, and it ends with the server
// still stopped. Found through the bus of its parent, whose environment it has. Disabled, so that a
// run of the tests neither runs it nor says it skipped.
TEST(EdsQuitChild, DISABLED_GoesAwayWhileTheServerHangs)
{
    if (qEnvironmentVariableIsEmpty(childSwitch))
        GTEST_SKIP() << "runs only as the child of EdsQuitTest.TheProgramEndsWhileTheServerStillHangs";
    ScopedFakeTime time;
    HungRead hung;
    ASSERT_NO_FATAL_FAILURE(hung.start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
    hung.store.reset();
    EXPECT_EQ(EdsCalendarStore::threadsLeft(), 1);
    // Left stopped: the parent lets the server go on once this process has ended.
    hung.stopped->leaveStopped();
    std::puts("the store has gone while the server hangs");
    std::fflush(stdout);
}
