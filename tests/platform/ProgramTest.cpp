// The built program, started as a user would start it, with a private home and folders.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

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

        ::kill(pid_t(program.processId()), signal);
        awaitQuit(program);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        const QList<QByteArray> lines = readWholeFile(logFile()).trimmed().split('\n');
        EXPECT_TRUE(lines.last().endsWith(" quit on " + name.toUtf8())) << lines.last().constData();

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
    program.start(QStringLiteral(LUMARET_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(), "Veltrana Norvane needs a graphical desktop session (no display found).\n");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
    EXPECT_FALSE(QDir(config()).exists());
    EXPECT_FALSE(QDir(state()).exists());

    // The toolkit's own way of choosing a platform still counts as one.
    program.start(QStringLiteral(LUMARET_PROGRAM), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || QFile::exists(logFile()); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
