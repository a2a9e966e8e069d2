#include "platform/BundleInfo.h"
#include "platform/InstanceSocket.h"
#include "platform/Paths.h"
#include "platform/QuitSignals.h"
#include "platform/SecureRandom.h"
#include "platform/UrlOpener.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;

namespace {
class RecordingOpener final : public UrlOpener {
public:
    QList<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};
} // namespace

TEST(UrlOpener, OpensOnlyHttpsOrLoopbackHttp)
{
    RecordingOpener o;
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://veltrana.com/norvane", true},
        {"http://127.0.0.1:8765/x", true},
        {"http://127.4.5.6/", true},
        {"http://localhost:9/", true},
        {"http://[::1]:80/", true},
        {"http://veltrana.com/", false},
        {"http://10.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(o.open(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
    EXPECT_EQ(o.opened.size(), 5);
    EXPECT_TRUE(lumaret::testing::systemLog().contains("refused to open"));
}

namespace {
// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray previous_;
    bool had_;
};
} // namespace

TEST(Paths, CreatesItsFoldersBelowXdgDirs)
{
    QTemporaryDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().toUtf8() + "/state");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().toUtf8() + "/config");
    XdgPaths p;
    EXPECT_EQ(p.logFile(), dir.path() + "/state/lumaret/Lumaret.log");
    EXPECT_EQ(p.defaultsFile(), dir.path() + "/config/lumaret/defaults.json");
    EXPECT_TRUE(p.ensureCreated());
    EXPECT_TRUE(QDir(dir.path() + "/state/lumaret").exists());
}

// The settings and the log hold personal data: at start their folders become 0700 and the files
// 0600, also when an earlier version left them open.
TEST(Paths, StartMakesSettingsAndLogPrivate)
{
    const mode_t previousUmask = ::umask(022);
    auto restore = qScopeGuard([previousUmask] { ::umask(previousUmask); });
    QTemporaryDir dir;
    RootedPaths fresh(dir.path() + "/fresh");
    ASSERT_TRUE(fresh.ensureCreated());
    EXPECT_EQ(lumaret::testing::fileMode(fresh.configDir()), 0700);
    EXPECT_EQ(lumaret::testing::fileMode(fresh.stateDir()), 0700);

    RootedPaths old(dir.path() + "/old");
    for (const QString& folder : {old.configDir(), old.stateDir()}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
    for (const QString& file : {old.defaultsFile(), old.logFile()}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(lumaret::testing::fileMode(file), 0644);
    }
    ASSERT_TRUE(old.ensureCreated());
    EXPECT_EQ(lumaret::testing::fileMode(old.configDir()), 0700);
    EXPECT_EQ(lumaret::testing::fileMode(old.stateDir()), 0700);
    EXPECT_EQ(lumaret::testing::fileMode(old.defaultsFile()), 0600);
    EXPECT_EQ(lumaret::testing::fileMode(old.logFile()), 0600);
}

// The program's folders are in the user's home whatever its name: one that is not UTF-8 (which Qt
// cannot decode and encode back) gets no new sibling folder, and with HOME unset the password
// database says where it is, not the root folder.
TEST(Paths, TheFoldersAreInTheUsersHomeWhateverItsName)
{
    QTemporaryDir dir;
    const QByteArray home = QFile::encodeName(dir.path()) + "/h\xe9me \xff";
    ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
    {
        ScopedEnv homeVariable("HOME", home);
        ScopedEnv config("XDG_CONFIG_HOME", QByteArray());
        ScopedEnv state("XDG_STATE_HOME", QByteArray());
        XdgPaths paths;
        ASSERT_TRUE(paths.ensureCreated());
        QFile settings(paths.defaultsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("{}");
        settings.close();
        struct stat st {};
        EXPECT_EQ(::stat((home + "/.config/lumaret/defaults.json").constData(), &st), 0);
        EXPECT_EQ(::stat((home + "/.local/state/lumaret").constData(), &st), 0);
        // Nothing beside it (counted by bytes: Qt cannot name it).
        const auto entries = std::distance(std::filesystem::directory_iterator(QFile::encodeName(dir.path()).toStdString()),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1);
    }
    {
        ScopedEnv homeVariable("HOME", QByteArray());
        ScopedEnv config("XDG_CONFIG_HOME", QByteArray());
        const passwd* user = ::getpwuid(::geteuid());
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(XdgPaths().configDir(), QFile::decodeName(user->pw_dir) + "/.config/lumaret");
    }
}

// A link in the place of the settings or the log is never followed: what it names keeps its mode.
TEST(Paths, StartChangesNothingALinkNames)
{
    QTemporaryDir dir;
    RootedPaths paths(dir.path() + "/root");
    const QString target = dir.path() + "/someone-elses";
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkpath(paths.stateDir()));
    ASSERT_TRUE(QFile::link(target, paths.logFile()));
    paths.ensureCreated();
    EXPECT_EQ(lumaret::testing::fileMode(target), 0644);
}

// Every test program runs under a home of its own, so nothing a test does reaches the real one.
TEST(TestEnvironment, HomeAndXdgFoldersArePrivate)
{
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString realHome = QFile::decodeName(user->pw_dir);
    const QString home = QDir::homePath();
    EXPECT_NE(QDir(home).canonicalPath(), QDir(realHome).canonicalPath());
    EXPECT_TRUE(QDir(home).exists());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        EXPECT_TRUE(qEnvironmentVariable(variable).startsWith(home + QLatin1Char('/'))) << variable;
    XdgPaths paths;
    for (const QString& folder : {paths.configDir(), paths.stateDir(), paths.dataDir(), paths.cacheDir()})
        EXPECT_TRUE(folder.startsWith(home + QLatin1Char('/'))) << folder.toStdString();
}

// A signal becomes a request on the event loop, handed its number; the handlers before it come
// back when it goes.
TEST(QuitSignals, SignalBecomesAQuitRequest)
{
    QList<int> requests;
    {
        QuitSignals signals_;
        ASSERT_TRUE(signals_.installed());
        signals_.setQuitRequest([&](int signal) { requests.append(signal); });
        ::raise(SIGTERM);
        ::raise(SIGINT);
        EXPECT_TRUE(requests.isEmpty()); // never from inside the handler
        QElapsedTimer bound;
        bound.start();
        while (requests.size() < 2 && bound.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(requests, (QList<int>{SIGTERM, SIGINT}));
        EXPECT_EQ(signals_.received(), SIGINT);
        EXPECT_EQ(QuitSignals::name(SIGTERM), "SIGTERM");
    }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// By default a signal quits the running event loop, so what follows exec() runs.
TEST(QuitSignals, DefaultRequestQuitsTheEventLoop)
{
    QuitSignals signals_;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // A bound only, should the signal never arrive.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    bound.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(signals_.received(), SIGTERM);
}

namespace {

// The permission bits of `path` itself (a link's own), or -1 when there is nothing.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void folderWithMode(const QString& path, int mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

} // namespace

// The hand-over socket's folder: the runtime folder when it is the user's alone, else a folder
// of the program's own under the temporary one, never one another user could have made or
// reached.
TEST(InstanceSocket, TheFolderIsTheUsersAlone)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    const QString fallback = temporary + QLatin1Char('/') + InstanceSocket::fallbackName();
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const auto mode = modeOf;
    const auto folder = folderWithMode;
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString runtime; // given as XDG_RUNTIME_DIR
        std::optional<QString> expected;
    } cases[] = {
        {"a private runtime folder", [&] { folder(runtime, 0700); }, runtime, runtime},
        {"no runtime folder", [] { }, QString(), fallback},
        {"a runtime folder open to others", [&] { folder(runtime, 0777); }, runtime, fallback},
        {"a runtime folder that is a link", [&] {
             folder(elsewhere, 0700);
             ASSERT_TRUE(QFile::link(elsewhere, runtime));
         }, runtime, fallback},
        {"a runtime folder that is missing", [] { }, runtime, fallback},
        {"our fallback folder left open", [&] { folder(fallback, 0755); }, QString(), fallback},
        {"a fallback that is a link", [&] {
             folder(elsewhere, 0700);
             ASSERT_TRUE(QFile::link(elsewhere, fallback));
         }, QString(), std::nullopt},
        {"a fallback that is a file", [&] {
             QFile f(fallback);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(runtime);
        QFile::remove(fallback);
        QDir(runtime).removeRecursively();
        QDir(fallback).removeRecursively();
        QDir(elsewhere).removeRecursively();
        folder(temporary, 01777);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        EXPECT_EQ(InstanceSocket::folder(c.runtime, temporary), c.expected);
        if (c.expected) {
            EXPECT_EQ(mode(*c.expected), 0700);
        }
    }

    // A fallback folder another user made first is never used (the test becomes nobody's owner
    // of it only as root).
    if (::geteuid() == 0) {
        QFile::remove(fallback);
        folder(fallback, 0700);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
        EXPECT_EQ(InstanceSocket::folder(QString(), temporary), std::nullopt);
    }
}

// Where the usual folder cannot be had (the temporary folder's is another user's, a link or a
// file), copies meet in the program's own folder in the home folder instead, and the launch is
// told so; only where that cannot be had either do they not meet at all.
TEST(InstanceSocket, ACopyWhoseTemporaryFolderIsTakenMeetsTheOthersInItsOwnFolder)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    const QString fallback = temporary + QLatin1Char('/') + InstanceSocket::fallbackName();
    const QString own = dir.filePath(QStringLiteral("state/lumaret"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString id = QStringLiteral("com.example.test");
    const QString inOwn = own + QLatin1Char('/') + id + QLatin1Char('.') + QSysInfo::machineHostName() + QStringLiteral(".instance");
    const QString moved = fallback + QStringLiteral(" is not a private folder of this user; copies of the program meet in ") + own
                        + QStringLiteral(" instead");
    const QString none = QStringLiteral("no private folder for the socket of later launches (") + fallback
                       + QStringLiteral(" is not a private folder of this user; ") + own
                       + QStringLiteral(" is not a private folder of this user); they start copies of their own");
    // Folders whose socket path would pass the 107 bytes a local socket's address holds.
    const QString longRuntime = dir.filePath(QString(110, QLatin1Char('r')));
    const QString longTemporary = dir.filePath(QString(110, QLatin1Char('t')));
    const QString longFallback = longTemporary + QLatin1Char('/') + InstanceSocket::fallbackName();
    const QString tooLong = QStringLiteral("the socket's path in %1 would be too long");
    const auto mode = modeOf;
    const auto folder = folderWithMode;
    const auto link = [&](const QString& path) {
        folder(elsewhere, 0700);
        ASSERT_TRUE(QFile::link(elsewhere, path));
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString runtime;
        std::optional<QString> socket;
        QString notice;
        QString temporary = {}; // the usual one when empty
    } cases[] = {
        {"a private runtime folder", [&] { folder(runtime, 0700); }, runtime, runtime + QLatin1Char('/') + id + ".instance", {}},
        {"the usual fallback", [] { }, QString(), fallback + QLatin1Char('/') + id + ".instance", {}},
        {"a fallback that is a link", [&] { link(fallback); }, QString(), inOwn, moved},
        {"a fallback that is a file", [&] {
             QFile f(fallback);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, QString(), inOwn, moved},
        {"a taken fallback and an own folder left open", [&] {
             link(fallback);
             folder(own, 0755);
         }, QString(), inOwn, moved},
        {"a taken fallback and an own folder that is a link", [&] {
             link(fallback);
             ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("state"))));
             ASSERT_TRUE(QFile::link(elsewhere, own));
         }, QString(), std::nullopt, none},
        // A path too long for the socket is passed over for the next place, and said so.
        {"a runtime path too long", [&] { folder(longRuntime, 0700); }, longRuntime,
         fallback + QLatin1Char('/') + id + ".instance",
         tooLong.arg(longRuntime) + QStringLiteral("; copies of the program meet in ") + fallback + QStringLiteral(" instead")},
        {"runtime and temporary paths too long", [&] {
             folder(longRuntime, 0700);
             folder(longTemporary, 01777);
         }, longRuntime, inOwn,
         tooLong.arg(longRuntime) + QStringLiteral("; ") + tooLong.arg(longFallback) + QStringLiteral("; copies of the program meet in ")
             + own + QStringLiteral(" instead"),
         longTemporary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& path : {runtime, fallback, own, elsewhere, longRuntime, longTemporary}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
        folder(temporary, 01777);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const InstanceSocket::Place place =
            InstanceSocket::place(id, c.runtime, c.temporary.isEmpty() ? temporary : c.temporary, own);
        EXPECT_EQ(place.socket, c.socket);
        EXPECT_EQ(place.notice, c.notice);
        if (place.socket) {
            EXPECT_EQ(mode(QFileInfo(*place.socket).path()), 0700);
        }
    }

    // A fallback folder another user made first (the test can give it away only as root).
    if (::geteuid() == 0) {
        for (const QString& path : {fallback, own}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
        folder(fallback, 0777);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
        const InstanceSocket::Place place = InstanceSocket::place(id, QString(), temporary, own);
        EXPECT_EQ(place.socket, inOwn);
        EXPECT_EQ(place.notice, moved);
    }
}

// The running copy's lock: one holder at a time, let go with its object; a file there that is
// not the user's own (a link, another user's) is replaced rather than trusted.
TEST(InstanceSocket, OneLockHolderAtATime)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    const QString path = dir.filePath(QStringLiteral("test.instance.lock"));
    using Outcome = InstanceSocket::Lock::Outcome;
    Outcome outcome = Outcome::unavailable;
    auto first = InstanceSocket::Lock::take(path, outcome);
    ASSERT_TRUE(first);
    EXPECT_EQ(outcome, Outcome::taken);
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    EXPECT_FALSE(InstanceSocket::Lock::take(path, outcome));
    EXPECT_EQ(outcome, Outcome::held);
    first.reset();
    auto second = InstanceSocket::Lock::take(path, outcome);
    EXPECT_TRUE(second);
    EXPECT_EQ(outcome, Outcome::taken);
    second.reset();

    // A link planted where the lock goes: the link is replaced, what it points at stays.
    const QString target = dir.filePath(QStringLiteral("target"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(target, path));
    auto relinked = InstanceSocket::Lock::take(path, outcome);
    EXPECT_TRUE(relinked);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    relinked.reset();

    // Another user's file, which that user could hold locked forever (only root can make one).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        EXPECT_TRUE(InstanceSocket::Lock::take(path, outcome));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }

    // Where no file can be made, there is no lock and nobody holds it.
    EXPECT_FALSE(InstanceSocket::Lock::take(dir.filePath(QStringLiteral("missing/test.lock")), outcome));
    EXPECT_EQ(outcome, Outcome::unavailable);
}

TEST(BundleInfo, ProgramIdentityOnlyWhenInstalled)
{
    EXPECT_EQ(BundleInfo::program().identifier, "com.veltrana.lumaret");
    EXPECT_NE(BundleInfo::current().identifier, "com.veltrana.lumaret");
    EXPECT_FALSE(BundleInfo::current().shortVersion.isEmpty());
}

TEST(SecureRandom, BytesAndDigest)
{
    EXPECT_EQ(secureRandomBytes(32).size(), 32);
    EXPECT_NE(secureRandomBytes(16), secureRandomBytes(16));
    EXPECT_EQ(sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
