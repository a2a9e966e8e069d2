// The built program, started as a user would start it, with a private home and folders.
#include "support/BuildPaths.h"
#include "support/BuiltProgram.h"
#include "support/ChildProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>

#include <sys/stat.h>

namespace {

using lumaret::testing::fileMode;
using lumaret::testing::readWholeFile;

class Program : public lumaret::testing::BuiltProgramTest { };

// Stopping the program by signal (logging out, Ctrl-C) is a normal quit: it exits 0, the settings
// written just before are on disk, and the log's last line says why it quit.
TEST_F(Program, SignalQuitsNormallyAndFlushes)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        const QString name = signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        SCOPED_TRACE(name.toStdString());
        QDir(dir_.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(config()));
        // Left by an earlier version: readable by others, and holding a value out of its typed
        // form. The store drops that value at launch and writes the rest back: a settings write
        // that is pending while the signal arrives.
        {
            QFile f(defaultsFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"version": 1, "values": {"onboardingDone": {"b": true}, "backendBaseURL": "https://x"}})");
        }
        ASSERT_TRUE(QFile::setPermissions(defaultsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        ASSERT_TRUE(QFile::setPermissions(config(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));

        QProcess program;
        launch(program);
        if (HasFatalFailure())
            return;

        signalAndAwait(program, signal);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(lastLogLine().endsWith(" quit on " + name.toUtf8())) << lastLogLine().constData();

        const QJsonObject values = QJsonDocument::fromJson(readWholeFile(defaultsFile())).object().value("values").toObject();
        // The unreadable value is gone and the rest kept (with what the opened main window adds).
        EXPECT_TRUE(values.contains("onboardingDone"));
        EXPECT_FALSE(values.contains("backendBaseURL"));
        EXPECT_EQ(QDir(config()).entryList({"defaults.json.corrupt-*"}).size(), 1);

        EXPECT_EQ(fileMode(defaultsFile()), 0600);
        EXPECT_EQ(fileMode(config()), 0700);
        EXPECT_EQ(fileMode(logFile()), 0600);
        EXPECT_EQ(fileMode(state()), 0700);
    }
}

// Without a display the program says so and stops, before it makes anything.
TEST_F(Program, NoDisplayIsSaidPlainly)
{
    QProcess program;
    program.setProcessEnvironment(environment());
    program.start(lumaret::test::builtProgram(), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(), "Veltrana Norvane needs a graphical desktop session (no display found).\n");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
    EXPECT_FALSE(QDir(config()).exists());
    EXPECT_FALSE(QDir(state()).exists());

    // The toolkit's own way of choosing a platform still counts as one.
    program.start(lumaret::test::builtProgram(), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || QFile::exists(logFile()); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

// A second signal while the quit is under way adds nothing: the first run's window open, two
// SIGTERMs back to back end the program once, normally.
TEST_F(Program, ASecondSignalWhileQuittingAddsNothing)
{
    for (const bool firstRun : {true, false}) {
        SCOPED_TRACE(firstRun ? "first run" : "main window");
        QDir(dir_.path()).removeRecursively();
        if (!firstRun) {
            ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})"));
        }
        QProcess program;
        launch(program);
        if (HasFatalFailure())
            return;
        signalAndAwait(program, SIGTERM, 2);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(lastLogLine().endsWith(" quit on SIGTERM")) << lastLogLine().constData();
    }
}

// The display going away (the X server ends with the session) ends the program without a
// crash, with its settings on disk and a last log line that says why.
TEST_F(Program, LosingTheDisplayEndsTheProgramCleanly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    QProcess server;
    const QString display = lumaret::testing::startXvfb(server);
    if (display.isEmpty())
        GTEST_SKIP() << "a virtual display could not start here";

    // Onboarding done, and a value the store drops at launch and writes back without.
    ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}, "backendBaseURL": "https://x"}})"));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Under AddressSanitizer: the keyboard library reads X atom names that are not
    // NUL-terminated with strndup, which the strict string check mistakes for an overflow.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir_.path());
    program.start(lumaret::test::builtProgram(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool up = waitFor([&] { return program.state() == QProcess::NotRunning || logged(" launched "); });
    ASSERT_TRUE(up && program.state() == QProcess::Running) << "the program did not come up";

    server.kill();
    server.waitForFinished(5000);
    awaitQuit(program);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(lastLogLine().contains(" quit: the display went away")) << lastLogLine().constData();
    EXPECT_TRUE(storedValues().contains("onboardingDone"));
    EXPECT_FALSE(storedValues().contains("backendBaseURL"));
}

// The settings store's notices reach the program's log (the system log may be missing), and a
// folder where the settings file belongs is said on the terminal too; the program runs with
// defaults and quits normally.
TEST_F(Program, SettingsNoticesReachTheLog)
{
    const struct {
        const char* name;
        std::function<void()> prepare;
        QByteArray line;
        bool terminal;
    } cases[] = {
        {"not a store", [this] { writeDefaults("{not json"); },
         "settings: the settings file is not readable; set aside as defaults.json.corrupt-", false},
        {"unreadable values", [this] { writeDefaults(R"({"version": 1, "values": {"backendBaseURL": "https://x"}})"); },
         R"(settings: dropped unreadable values of ["backendBaseURL"])", false},
        // Pipes at both files: neither the launch nor the quit waits on them.
        {"pipes", [this] {
             for (const QString& file : {defaultsFile(), logFile()}) {
                 ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                 ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
             }
         }, "settings: defaults.json was not a regular file; set aside as defaults.json.aside,", false},
        {"a folder", [this] { ASSERT_TRUE(QDir().mkpath(defaultsFile())); },
         "is a folder, not a settings file; running with default settings, and the file is read once it can be", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.path()).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        QProcess program;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(lumaret::test::builtProgram(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        const bool up = waitFor([&] { return program.state() == QProcess::NotRunning || logged(" launched "); });
        ASSERT_TRUE(up && program.state() == QProcess::Running) << "the program did not come up";
        EXPECT_TRUE(logged(c.line.constData()));
        signalAndAwait(program, SIGTERM);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray error = program.readAllStandardError();
        EXPECT_EQ(error.contains(c.line), c.terminal) << error.constData();
    }
    // The folder is left as the user made it.
    EXPECT_TRUE(QFileInfo(defaultsFile()).isDir());
}

// Why this computer's calendars cannot be read reaches the program's log too (the system log may
// be missing): here, with calendar access granted before, there is no session bus to find the
// calendar service on.
TEST_F(Program, CalendarReasonsReachTheLog)
{
    ASSERT_TRUE(QDir().mkpath(config()));
    {
        QFile grant(config() + QStringLiteral("/calendar-access"));
        ASSERT_TRUE(grant.open(QIODevice::WriteOnly));
        grant.write("granted\n");
    }
    QProcess program;
    launch(program);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitFor([&] { return logged("could not read the calendars on this computer: no calendar service: "); }))
        << readWholeFile(logFile()).constData();
    terminate(program);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
