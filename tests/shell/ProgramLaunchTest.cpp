// The built program: a second launch handing its link to the running one and never to another
// user, and the switches it answers without starting.
#include "support/BuildPaths.h"
#include "support/BuiltProgram.h"
#include "support/ChildProcess.h"

#include <unistd.h>

namespace lumaret {
namespace {

using ProgramLaunch = testing::BuiltProgramTest;


// A second launch hands its link to the running instance and ends with 0; the running one does
// not know the link and says so.
TEST_F(ProgramLaunch, SecondLaunchHandsItsLinkOver)
{
    QProcess running;
    launch(running);
    if (::testing::Test::HasFatalFailure())
        return;

    QProcess second;
    start(second, {QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s")});
    finish(second);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return logged("opened with an unknown link"); }));
    // The code of the link never reaches the log.
    EXPECT_FALSE(logged("code=c"));
    EXPECT_EQ(running.state(), QProcess::Running);

    terminate(running);
    EXPECT_EQ(running.exitCode(), 0);
}

// "--help" prints every switch and quits; an unknown switch prints the same on the error output
// and ends with 2. Neither needs a display, and neither starts anything.
TEST_F(ProgramLaunch, HelpAndAnUnknownSwitchPrintTheSwitchesWithoutStarting)
{
    QProcess help;
    help.setProcessEnvironment(environment()); // no display
    help.start(lumaret::test::builtProgram(), {QStringLiteral("--help")});
    finish(help);
    const QByteArray usage = help.readAllStandardOutput();
    for (const char* s : {"--snapshot PATH", "--onboarding-snapshot PATH", "--onboarding-walk PREFIX", "--start [PREFIX]",
                          "--demo", "--main-snapshot", "--panel-sizing", "--meeting-page", "--help", "LINK"})
        EXPECT_TRUE(usage.contains(s)) << s;
    // Each launch of the sanitized program takes seconds: "--help" on its own is checked on this
    // one rather than started again.
    EXPECT_EQ(help.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_EQ(help.readAllStandardError(), QByteArray());
    EXPECT_FALSE(QDir(config()).exists());
    EXPECT_FALSE(QDir(state()).exists());

    const struct {
        QStringList arguments;
        int code;
        QByteArray out;
        QByteArray error;
    } cases[] = {
        {{QStringLiteral("--demo"), QStringLiteral("--help")}, 0, usage, {}},
        {{QStringLiteral("--verbose")}, 2, {}, "lumaret: unknown switch --verbose\n\n" + usage},
        {{QStringLiteral("--start"), QStringLiteral("x"), QStringLiteral("-h")}, 2, {}, "lumaret: unknown switch -h\n\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setProcessEnvironment(environment()); // no display
        program.start(lumaret::test::builtProgram(), c.arguments);
        finish(program);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.code);
        EXPECT_EQ(program.readAllStandardOutput(), c.out);
        EXPECT_EQ(program.readAllStandardError(), c.error);
        EXPECT_FALSE(QDir(config()).exists());
        EXPECT_FALSE(QDir(state()).exists());
    }

    // The toolkit's own switches, and a switch's value that looks like a switch, are no unknown
    // switches: the program starts.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(environment());
    program.setWorkingDirectory(dir_.path());
    program.start(lumaret::test::builtProgram(), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                    QStringLiteral("--start"), QStringLiteral("-x")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || logged(" launched "); }));
    ASSERT_EQ(program.state(), QProcess::Running);
    terminate(program);
    EXPECT_EQ(program.exitCode(), 0);
}

// Another user's program on the machine: wherever it listens, a launch hands it nothing (the
// Google sign-in link carries its code) and starts as if no copy ran.
class HandOver : public ProgramLaunch {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the test becomes another user, which needs root";
        // The other user reaches the folders of the test, as it would reach /tmp.
        ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadOther | QFile::ExeOther));
        ASSERT_TRUE(QDir().mkpath(temporary()));
        ASSERT_EQ(::chmod(QFile::encodeName(temporary()).constData(), 01777), 0);
    }
    void TearDown() override
    {
        if (other_.state() != QProcess::NotRunning) {
            other_.closeWriteChannel();
            other_.waitForFinished(3000);
        }
        testing::stopChild(other_);
    }

    QString temporary() const { return dir_.path() + QStringLiteral("/tmp"); }
    QString runtime() const { return dir_.path() + QStringLiteral("/runtime"); }

    // The other user listens at `path`.
    void otherListens(const QString& path)
    {
        other_.start(lumaret::test::buildPath(QStringLiteral(LUMARET_PROBE)), {QStringLiteral("listen"), path});
        QString line;
        ASSERT_TRUE(other_.waitForStarted(5000) && testing::readChildLine(other_, line));
        ASSERT_EQ(line, QStringLiteral("listening"));
    }
    // What the other user heard so far.
    QByteArray heard() { return other_.readAllStandardOutput(); }

    QProcess other_;
};

TEST_F(HandOver, ALaunchHandsNothingToAnotherUser)
{
    const QString socket = QStringLiteral("/com.veltrana.lumaret.instance");
    const QString fallback = temporary() + QStringLiteral("/lumaret-0");
    const QString link = QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s");
    enum class Runtime { unset, open, own };
    const struct {
        const char* name;
        Runtime runtime;
        std::function<void()> prepare;
    } cases[] = {
        // Where the program used to fall back to: the shared temporary folder itself.
        {"in the shared temporary folder", Runtime::unset, [&] { otherListens(temporary() + socket); }},
        // The program's own fallback folder, made first by the other user.
        {"in a fallback folder the other user made", Runtime::unset,
         [&] {
             ASSERT_TRUE(QDir().mkpath(fallback));
             ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
             otherListens(fallback + socket);
         }},
        // A runtime folder others may write to.
        {"in a runtime folder open to others", Runtime::open, [&] { otherListens(runtime() + socket); }},
        // A socket of the other user's in the user's own runtime folder: only its peer tells.
        {"in the user's runtime folder", Runtime::own,
         [&] {
             otherListens(temporary() + QStringLiteral("/elsewhere"));
             ASSERT_TRUE(QFile::rename(temporary() + QStringLiteral("/elsewhere"), runtime() + socket));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(runtime()).removeRecursively();
        QDir(fallback).removeRecursively();
        QFile::remove(temporary() + socket);
        QDir(dir_.path() + QStringLiteral("/state")).removeRecursively();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TMPDIR"), temporary());
        if (c.runtime == Runtime::unset)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else if (c.runtime == Runtime::open) {
            ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0777), 0);
        }
        ASSERT_NO_FATAL_FAILURE(c.prepare());

        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(env);
        program.start(lumaret::test::builtProgram(), {link});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || logged(" launched "); }));
        ASSERT_EQ(program.state(), QProcess::Running) << "the launch did not start";
        // The launch took the link itself, as when no copy runs.
        EXPECT_TRUE(waitFor([&] { return logged("opened with an unknown link"); }));
        terminate(program);
        EXPECT_EQ(program.exitCode(), 0);

        other_.closeWriteChannel();
        other_.waitForFinished(3000);
        EXPECT_FALSE(heard().contains("oauth2redirect"));
    }
}

// The running copy drops a connection from another user's process, whatever it says.
TEST_F(HandOver, TheRunningCopyDropsAnotherUsersConnection)
{
    QProcess running;
    launch(running);
    if (HasFatalFailure())
        return;
    const QString socket = runtime() + QStringLiteral("/com.veltrana.lumaret.instance");
    // As if the folder and the socket had been open to others.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);

    QProcess other;
    other.start(lumaret::test::buildPath(QStringLiteral(LUMARET_PROBE)),
                {QStringLiteral("connect"), socket, QStringLiteral(R"(["com.googleusercontent.apps.1:/oauth2redirect?code=x"])")});
    finish(other);
    EXPECT_EQ(other.readAllStandardOutput(), QByteArray("sent\n"));
    EXPECT_TRUE(waitFor([&] { return logged("dropped a connection from another launch: another user"); }));
    EXPECT_FALSE(logged("opened with an unknown link"));

    // The user's own launch is still heard.
    QProcess second;
    start(second, {QStringLiteral("com.googleusercontent.apps.1:/oauth2redirect?code=y")});
    finish(second);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return logged("opened with an unknown link"); }));
    terminate(running);
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
} // namespace lumaret
