// The keyring store against a real Secret Service: a private gnome-keyring with an empty password
// on its own D-Bus session bus, under a temporary HOME. The user's own keyring is never reached.
#include <libsecret/secret.h> // before Qt: GLib names struct members "signals"

#include "platform/Keychain.h"

#include "SignInTestKit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

class PrivateKeyring {
public:
    bool start(QString& problem)
    {
        // Whatever happens below, libsecret must never find the user's session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumaret-no-bus");
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                problem = QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QString::fromLatin1(tool));
                return false;
            }
        if (!root_.isValid()) {
            problem = QStringLiteral("no temporary directory");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = root_.filePath(QStringLiteral("home"));
        const QString runtime = root_.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

        QProcess bus;
        bus.setProcessEnvironment(env);
        bus.start(QStringLiteral("dbus-daemon"),
                  {"--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"});
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
            problem = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(bus.readAllStandardError());
            return false;
        }
        const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2) {
            problem = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
        address_ = lines[0].trimmed();
        busPid_ = lines[1].trimmed().toLongLong();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address_));

        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring_.waitForStarted(10000)) {
            problem = QStringLiteral("gnome-keyring-daemon did not start");
            return false;
        }
        keyring_.write("\n"); // the empty password of the new login keyring
        keyring_.closeWriteChannel();

        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address_), QStringLiteral("private-keyring"));
        const bool ready = waitUntil([&] {
            return connection.isConnected()
                && connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        }, 10000);
        QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring"));
        if (!ready) {
            problem = QStringLiteral("the keyring did not appear on the private bus");
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
        return true;
    }

    ~PrivateKeyring()
    {
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.terminate();
            if (!keyring_.waitForFinished(5000))
                keyring_.kill();
        }
        if (busPid_ > 0)
            ::kill(pid_t(busPid_), SIGTERM);
    }

private:
    QTemporaryDir root_;
    QByteArray address_;
    qint64 busPid_ = 0;
    QProcess keyring_;
};

// The items of one account as the Secret Service holds them: their labels.
QStringList labels(const QString& account)
{
    const QByteArray service = Keychain::kService.toUtf8(), name = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(name.constData()));
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    QStringList out;
    if (secrets) {
        GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        for (GList* i = items; i; i = i->next) {
            gchar* label = secret_item_get_label(static_cast<SecretItem*>(i->data));
            out.append(QString::fromUtf8(label));
            g_free(label);
        }
        g_list_free_full(items, g_object_unref);
        g_object_unref(secrets);
    }
    if (error)
        g_error_free(error);
    g_hash_table_unref(attributes);
    return out;
}

void relabel(const QString& account, const QString& label)
{
    const QByteArray service = Keychain::kService.toUtf8(), name = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(name.constData()));
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    for (GList* i = items; i; i = i->next)
        secret_item_set_label_sync(static_cast<SecretItem*>(i->data), label.toUtf8().constData(), nullptr, nullptr);
    g_list_free_full(items, g_object_unref);
    g_object_unref(secrets);
    g_hash_table_unref(attributes);
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keyring = new PrivateKeyring;
        started = keyring->start(problem);
    }
    static void TearDownTestSuite()
    {
        delete keyring;
        keyring = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << problem.toStdString(); }

    static inline PrivateKeyring* keyring = nullptr;
    static inline bool started = false;
    static inline QString problem;
    SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainTest, WriteUpdatesInPlaceReadsAndDeletes)
{
    const QString account = QStringLiteral("https://api.example.com");
    EXPECT_FALSE(keychain.read(account));
    const QByteArray first(R"({"accessToken":"a","clientID":"veltrana-norvane","expiresAt":1})");
    ASSERT_TRUE(keychain.write(first, account));
    EXPECT_EQ(keychain.read(account), first);
    EXPECT_EQ(labels(account), QStringList({"Veltrana Norvane sign-in"}));

    // A second write changes the data only: still one item, its label as it was.
    relabel(account, QStringLiteral("renamed by the user"));
    const QByteArray second = QByteArray("\x00\xff binary \xc3\xa9", 13);
    ASSERT_TRUE(keychain.write(second, account));
    EXPECT_EQ(keychain.read(account), second);
    EXPECT_EQ(labels(account), QStringList({"renamed by the user"}));

    // Accounts are kept apart; delete removes one.
    ASSERT_TRUE(keychain.write("calendar", QStringLiteral("google-calendar-me")));
    keychain.remove(account);
    EXPECT_FALSE(keychain.read(account));
    EXPECT_TRUE(labels(account).isEmpty());
    EXPECT_EQ(keychain.read(QStringLiteral("google-calendar-me")), QByteArray("calendar"));
    keychain.remove(QStringLiteral("google-calendar-me"));
    keychain.remove(QStringLiteral("never-written")); // nothing to report
}

TEST_F(SecretServiceKeychainTest, SignInEndToEndKeepsTheTokensInTheKeyring)
{
    SignInWorld world(keychain);
    signInEndToEnd(world);
}

} // namespace
