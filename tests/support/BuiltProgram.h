#pragma once

// Starting the built program as a user would, in a private home with private folders and
// nothing of the developer's desktop (no display, bus or sound server). Process-level: waits are
// real, always with a bound. The test program defines LUMARET_PROGRAM as the program's path in the
// build folder.

#include "support/BuildPaths.h"
#include "support/FileBytes.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace lumaret::testing {

class BuiltProgramTest : public ::testing::Test {
protected:
    QString config() const { return dir_.path() + QStringLiteral("/config/lumaret"); }
    QString state() const { return dir_.path() + QStringLiteral("/state/lumaret"); }
    QString defaultsFile() const { return config() + QStringLiteral("/defaults.json"); }
    QString logFile() const { return state() + QStringLiteral("/Lumaret.log"); }

    // Nothing of the developer's desktop: no display, bus or sound server, and private folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/lumaret-no-bus"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/lumaret-no-sound-server"));
        env.insert(QStringLiteral("HOME"), dir_.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.path() + QStringLiteral("/cache"));
        // A runtime folder of its own: the running instance listens there, so programs started
        // by different tests never meet.
        const QString runtime = dir_.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return env;
    }

    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > milliseconds)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Starts the program offscreen in the private folder, without waiting for its launch.
    void start(QProcess& program, const QStringList& arguments = {})
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir_.path());
        program.start(lumaret::test::builtProgram(), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Starts the program with its output on the test's and waits until it has launched.
    void launch(QProcess& program, const QStringList& arguments = {})
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_NO_FATAL_FAILURE(start(program, arguments));
        const bool up = waitFor([&] { return program.state() == QProcess::NotRunning || logged(" launched "); });
        ASSERT_TRUE(up && program.state() == QProcess::Running) << "the program did not come up";
    }

    // Waits for the program to end (after a signal, or by itself); kills it when it does not.
    static void awaitQuit(QProcess& program, int milliseconds = 20000)
    {
        if (!program.waitForFinished(milliseconds)) {
            program.kill();
            program.waitForFinished(5000);
            FAIL() << "the program did not quit";
        }
    }

    // Waits for a program that quits by itself, such as a render switch, allowing it a minute.
    static void finish(QProcess& program) { awaitQuit(program, 60000); }

    // Brings a running program down by SIGTERM.
    static void terminate(QProcess& program)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        finish(program);
    }

    bool logged(const char* text) const { return readWholeFile(logFile()).contains(text); }
    QByteArray lastLogLine() const { return readWholeFile(logFile()).trimmed().split('\n').last(); }

    // Sends `signal` to the program `times` times back to back and waits for it to end.
    static void signalAndAwait(QProcess& program, int signal, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ::kill(pid_t(program.processId()), signal);
        awaitQuit(program);
    }

    // Stores the user defaults the program finds when it launches.
    void writeDefaults(const QByteArray& json) const
    {
        ASSERT_TRUE(QDir().mkpath(config()));
        QFile f(defaultsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    // Launches the program, stops it by signal and expects it to end cleanly.
    void launchAndTerminate(const QStringList& arguments = {})
    {
        QProcess program;
        launch(program, arguments);
        if (HasFatalFailure())
            return;
        ::kill(pid_t(program.processId()), SIGTERM);
        awaitQuit(program);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(program.exitCode(), 0);
    }

    // The values the user defaults file holds.
    QJsonObject storedValues() const
    {
        return QJsonDocument::fromJson(readWholeFile(defaultsFile())).object().value(QStringLiteral("values")).toObject();
    }

    QTemporaryDir dir_;
};

} // namespace lumaret::testing
