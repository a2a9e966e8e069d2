// Quitting with a locked keyring. A process of its own: the keyring library keeps its
// connection to the first private bus it met.
#include "platform/Keychain.h"

#include "KeyringPrompter.h"
#include "SignInTestKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using KeyringQuitTest = KeyringPromptTest;

// Once the program quits, nothing it still does asks for the keyring's password: a prompt
// would stay on screen with nobody to answer it. (A prompt already showing is dismissed through
// the same cancel; the gnome-keyring of Debian 12 can fail an assertion when a stand-in prompter's prompt is
// dismissed at some moments, so that is not played here.)
TEST_F(KeyringQuitTest, AfterTheQuitNoCallAsksForThePassword)
{
    SecretServiceKeychain keychain;
    const QString account = QStringLiteral("quit-test");
    // The new login keyring is made from the daemon's input soon after it answers on the bus.
    ASSERT_TRUE(waitUntil([&] { return finish(keychain.write("secret", account))->value.value_or(false); }, 20000));
    ASSERT_NO_FATAL_FAILURE(lockKeyring());

    keychain.cancelUnlocks();
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "a write" : "a read");
        if (writing) {
            auto written = start(keychain.write("other", account));
            ASSERT_TRUE(waitUntil([&] { return written->done; }, 20000));
            EXPECT_EQ(written->value, false);
        } else {
            auto read = start(keychain.read(account));
            ASSERT_TRUE(waitUntil([&] { return read->done; }, 20000));
            ASSERT_TRUE(read->value);
            EXPECT_TRUE(read->value->failed);
            EXPECT_FALSE(read->value->data);
        }
    }
    EXPECT_EQ(prompter->opened, 0);
    EXPECT_FALSE(prompter->showing());
    EXPECT_EQ(items(account), 1);
}

} // namespace
