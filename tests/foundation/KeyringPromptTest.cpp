// A locked keyring at launch: the program keeps serving while the keyring asks the user for its
// password, and a cancelled unlock is no sign-out. Runs against a private gnome-keyring whose
// password prompts go to a stand-in prompter on the private bus, played from the test.
#include "platform/Keychain.h"

#include "KeyringPrompter.h"
#include "SignInTestKit.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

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

    // Uses the user did not ask for (the call history refreshed as a window comes to the front,
    // a timer) do not bring the prompt straight back.
    auto quiet = start(session.accessToken(false));
    ASSERT_TRUE(waitUntil([&] { return quiet->done; }, 20000));
    EXPECT_EQ(quiet->error, AuthError::signInRequired());
    EXPECT_FALSE(prompter->showing());
    EXPECT_EQ(prompter->opened, 1);

    // The user's next action that needs the sign-in asks again; a second cancel leaves
    // everything as it was too.
    NorvaneClient::userNeedsSignIn();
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
