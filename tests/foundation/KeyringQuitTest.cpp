// Quitting while a locked keyring asks for its password. A process of its own: the keyring
// library keeps its connection to the first private bus it met.
#include "platform/Keychain.h"

#include "KeyringPrompter.h"
#include "SignInTestKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using KeyringQuitTest = KeyringPromptTest;

// The program quits while the keyring asks for its password: the keyring is told to dismiss its
// prompt, and no call made during the rest of the quit asks again.
TEST_F(KeyringQuitTest, QuittingTakesDownAShowingPromptAndAsksNoMore)
{
    SecretServiceKeychain keychain;
    const QString account = QStringLiteral("quit-test");
    // The new login keyring is made from the daemon's input soon after it answers on the bus.
    ASSERT_TRUE(waitUntil([&] { return finish(keychain.write("secret", account))->value.value_or(false); }, 20000));
    ASSERT_NO_FATAL_FAILURE(lockKeyring());

    auto read = start(keychain.read(account));
    ASSERT_TRUE(waitUntil([&] { return prompter->showing(); }, 20000));
    keychain.cancelUnlocks();
    // The keyring dismisses its prompt and says so, which ends the read as a cancelled unlock.
    ASSERT_TRUE(waitUntil([&] { return read->done; }, 20000));
    ASSERT_TRUE(read->value);
    EXPECT_TRUE(read->value->failed);
    EXPECT_TRUE(read->value->cancelled);

    auto later = start(keychain.read(account));
    ASSERT_TRUE(waitUntil([&] { return later->done; }, 20000));
    ASSERT_TRUE(later->value);
    EXPECT_TRUE(later->value->failed);
    EXPECT_EQ(prompter->opened, 1);
    EXPECT_EQ(items(account), 1);
}

} // namespace
