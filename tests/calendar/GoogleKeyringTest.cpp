// The Google connection keeps its record in a real Secret Service (a private gnome-keyring).
#include "GoogleTestKit.h"

#include "foundation/PrivateKeyring.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// One stored item is followed through connecting, refreshing and disconnecting. It is read back
// from the keychain itself, so a value held just in the connection's memory would not pass.
TEST(GoogleKeyring, TheConnectionKeepsItsRecordInTheKeyring)
{
    // Declared before the keychain and the world, so it is destroyed last, after both have
    // finished with it.
    PrivateKeyring keyring;
    QString problem;
    ASSERT_TRUE(keyring.start(problem)) << problem.toStdString();
    SecretServiceKeychain keychain;
    const QString item = QStringLiteral("google-calendar.") + kOwner;
    {
        // The inner block ends the world first; its destructor puts the previous shared keychain
        // back while this one still exists.
        GoogleWorld world(keychain);
        // The world's constructor signs out, so the owner has to sign in after it and before
        // make(), which takes the owner of that moment.
        signInAs(kOwner);
        world.google.calendarList = QJsonArray{calendarItem(QStringLiteral("ada@acme.com"), QStringLiteral("Ada"), true)};
        world.google.events[QStringLiteral("ada@acme.com")] = QJsonArray{};
        GoogleCalendar& calendar = world.make();
        ASSERT_NO_FATAL_FAILURE(world.connect());
        EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
        ASSERT_TRUE(waitUntil([&] { return calendar.hasRead(); }));

        const std::optional<QByteArray> data = await(keychain.read(item)).data;
        ASSERT_TRUE(data);
        const auto stored = Plain::decode<GoogleCalendar::Stored>(*data);
        EXPECT_EQ(stored.refreshToken, world.google.refreshTokens().first());
        EXPECT_EQ(stored.accessToken, world.google.accessTokens().first());

        // A refresh writes the new access token back to the same item.
        world.google.expireAccessTokens();
        world.time->advance(300);
        ASSERT_TRUE(waitUntil([&] { return calendar.fetchedAt() == world.time->now(); }));
        EXPECT_EQ(world.google.refreshes(), 1);
        const auto refreshed = Plain::decode<GoogleCalendar::Stored>(await(keychain.read(item)).data.value_or(QByteArray()));
        EXPECT_EQ(refreshed.accessToken, world.google.accessTokens().last());
        // A refresh replaces the access token and leaves the refresh token as it was stored.
        EXPECT_EQ(refreshed.refreshToken, stored.refreshToken);

        // Disconnecting deletes it.
        calendar.disconnect(true);
        EXPECT_FALSE(await(keychain.read(item)).data);
    }
}

} // namespace
