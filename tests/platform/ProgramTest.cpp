// The built program, started as a user would start it, with a private home and folders.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

int mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Program : public ::testing::Test {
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
        return env;
    }

    // Process-level: real waiting, always with a bound.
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

    QTemporaryDir dir_;
};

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
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(LUMARET_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        const bool up = waitFor([&] {
            return program.state() == QProcess::NotRunning || readFile(logFile()).contains(" launched ");
        });
        ASSERT_TRUE(up && program.state() == QProcess::Running) << "the program did not come up";

        ::kill(pid_t(program.processId()), signal);
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished(5000);
            FAIL() << "the program did not quit";
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        const QList<QByteArray> lines = readFile(logFile()).trimmed().split('\n');
        EXPECT_TRUE(lines.last().endsWith(" quit on " + name.toUtf8())) << lines.last().constData();

        const QJsonObject values = QJsonDocument::fromJson(readFile(defaultsFile())).object().value("values").toObject();
        EXPECT_EQ(values.keys().join(',').toStdString(), "onboardingDone");
        EXPECT_EQ(QDir(config()).entryList({"defaults.json.corrupt-*"}).size(), 1);

        EXPECT_EQ(mode(defaultsFile()), 0600);
        EXPECT_EQ(mode(config()), 0700);
        EXPECT_EQ(mode(logFile()), 0600);
        EXPECT_EQ(mode(state()), 0700);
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
