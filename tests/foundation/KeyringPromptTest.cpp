// A locked keyring at launch: the program keeps serving while the keyring asks the user for its
// password, and a cancelled unlock is no sign-out. Runs against a private gnome-keyring whose
// password prompts go to a stand-in prompter on the private bus, played from the test.
#include "platform/Keychain.h"

#include "PrivateKeyring.h"
#include "SignInTestKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kService = QStringLiteral("org.freedesktop.Secret.Service");

// The desktop's password prompter as gnome-keyring reaches it: it shows a prompt when asked and
// answers it when the test plays the user.
class Prompter final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    explicit Prompter(QDBusConnection bus) : bus_(std::move(bus))
    {
        registered = bus_.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"), this, QDBusConnection::ExportAllSlots)
            && bus_.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }

    bool registered = false;
    int opened = 0;
    bool showing() const { return shown_.has_value(); }

    // The user dismisses the password prompt.
    void cancel()
    {
        const auto shown = *std::exchange(shown_, std::nullopt);
        ready(shown.first, shown.second, QStringLiteral("no"));
    }

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath& callback, const QDBusMessage& message)
    {
        ++opened;
        // Ready once the answer to this call has gone out, as the keyring expects.
        QTimer::singleShot(0, this, [this, sender = message.service(), path = callback.path()] {
            ready(sender, path, QString());
        });
    }
    void PerformPrompt(const QDBusObjectPath& callback, const QString&, const QVariantMap&, const QString&,
                       const QDBusMessage& message)
    {
        shown_ = std::make_pair(message.service(), callback.path());
    }
    void StopPrompting(const QDBusObjectPath&) { }

private:
    void ready(const QString& sender, const QString& path, const QString& reply)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(sender, path, QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
                                                           QStringLiteral("PromptReady"));
        call << reply << QVariantMap() << QString();
        bus_.asyncCall(call);
    }

    QDBusConnection bus_;
    std::optional<std::pair<QString, QString>> shown_;
};

// Answers every connection on 127.0.0.1 with an empty HTTP page, from the main thread's loop.
class Answerer final : public QTcpServer {
public:
    Answerer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

class KeyringPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString problem;
        ASSERT_TRUE(keyring.start(problem)) << problem.toStdString();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        bus.emplace(QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                  QStringLiteral("keyring-prompt-test")));
        prompter.emplace(*bus);
        ASSERT_TRUE(prompter->registered);
    }
    void TearDown() override
    {
        prompter.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-prompt-test"));
    }

    void lockKeyring()
    {
        const QDBusMessage locked = bus->call(QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kService, QStringLiteral("Lock"))
                                              << QVariant::fromValue(QList<QDBusObjectPath>{
                                                     QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
        ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    }

    // The items of the account in the keyring, locked or not, found without unlocking.
    int items(const QString& account)
    {
        const QMap<QString, QString> attributes{{QStringLiteral("service"), Keychain::kService},
                                                {QStringLiteral("account"), account}};
        const QDBusMessage found = bus->call(QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kService, QStringLiteral("SearchItems"))
                                             << QVariant::fromValue(attributes));
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& list : found.arguments())
            count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
        return count;
    }

    PrivateKeyring keyring;
    std::optional<QDBusConnection> bus;
    std::optional<Prompter> prompter;
};

TEST_F(KeyringPromptTest, ALockedKeyringAtLaunchAsksWhileTheProgramServesAndACancelIsNoSignOut)
{
    SecretServiceKeychain keychain;
    SignInWorld world(keychain);
    ASSERT_NO_FATAL_FAILURE(world.signIn());
    const QString key = AuthSession::backendKey();
    const std::optional<StoredTokens> tokens = world.storedTokens();
    ASSERT_TRUE(tokens);

    // The next launch: signed in by the record, the tokens still in the keyring, which is locked.
    world.session = std::make_unique<AuthSession>();
    NorvaneClient::setTokenProvider(world.session.get());
    AuthSession& session = *world.session;
    ASSERT_EQ(session.state(), AuthSession::State::signedIn);
    ASSERT_NO_FATAL_FAILURE(lockKeyring());

    // Two requests want the token: the keyring asks once, and both wait for the user.
    auto first = start(session.accessToken(false));
    auto second = start(session.accessToken(false));
    ASSERT_TRUE(waitUntil([&] { return prompter->showing(); }, 20000));

    // Meanwhile the main thread serves: a timer fires and a connection is answered.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    Answerer answerer;
    const auto answered = exchange(answerer.serverPort(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(ticked);
    EXPECT_EQ(answered->status(), QByteArray("HTTP/1.1 204 No Content"));
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(second->done);

    // The user cancels the unlock: the requests fail as without a token, and the sign-in stays.
    prompter->cancel();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 20000));
    EXPECT_EQ(first->error, AuthError::signInRequired());
    EXPECT_EQ(second->error, AuthError::signInRequired());
    EXPECT_EQ(prompter->opened, 1);
    EXPECT_EQ(session.state(), AuthSession::State::signedIn);
    EXPECT_TRUE(SignInRecords::label(key));
    EXPECT_EQ(items(key), 1);

    // The next use asks again; a second cancel leaves everything as it was too.
    auto again = start(session.accessToken(false));
    ASSERT_TRUE(waitUntil([&] { return prompter->showing(); }, 20000));
    EXPECT_EQ(prompter->opened, 2);
    prompter->cancel();
    ASSERT_TRUE(waitUntil([&] { return again->done; }, 20000));
    EXPECT_EQ(again->error, AuthError::signInRequired());
    EXPECT_EQ(session.state(), AuthSession::State::signedIn);
    EXPECT_EQ(items(key), 1);
}

} // namespace

#include "KeyringPromptTest.moc"
