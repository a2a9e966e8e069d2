// The keyring store against a real Secret Service: a private gnome-keyring with an empty password
// on its own D-Bus session bus, under a temporary HOME. The user's own keyring is never reached.
#include <libsecret/secret.h> // before Qt: GLib names struct members "signals"

#include "platform/Keychain.h"

#include "PrivateKeyring.h"
#include "SignInTestKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// The items of one account as the Secret Service holds them: their labels.
QStringList labels(const QString& account)
{
    // The table is made without destroy functions and only borrows its keys and values, so these
    // two byte arrays must stay alive until it is released. Passing toUtf8().constData() straight
    // in would leave dangling pointers.
    const QByteArray service = Keychain::kService.toUtf8(), name = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(name.constData()));
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    QStringList out;
    if (secrets) {
        // With no schema, items match by the two attributes alone. SECRET_SEARCH_ALL returns each
        // match instead of just the first, which is how a duplicate item would show up.
        GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        for (GList* i = items; i; i = i->next) {
            gchar* label = secret_item_get_label(static_cast<SecretItem*>(i->data));
            out.append(QString::fromUtf8(label));
            g_free(label);
        }
        // The caller owns both the list and a reference to each item in it.
        g_list_free_full(items, g_object_unref);
        g_object_unref(secrets);
    }
    // On failure the result is the empty list, which reads the same as an account without items.
    if (error)
        g_error_free(error);
    g_hash_table_unref(attributes);
    return out;
}

// Renames the account's items through libsecret directly, going around the Keychain code, as a
// user would in a keyring application.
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

// One keyring daemon serves the whole suite, so items a test leaves behind are still there for the
// next one.
class SecretServiceKeychainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keyring = new PrivateKeyring;
        // The outcome is only recorded here; SetUp asserts it, so a failed start fails each test
        // with the reason before its body runs.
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
    EXPECT_FALSE(readItem(keychain, account).data);
    const QByteArray first(R"({"accessToken":"a","clientID":"veltrana-norvane","expiresAt":1})");
    ASSERT_EQ(finish(keychain.write(first, account))->value, true);
    EXPECT_EQ(readItem(keychain, account).data, first);
    // Comparing the whole list checks two things at once: that there is a single item, and what
    // its label is.
    EXPECT_EQ(labels(account), QStringList({"Veltrana Norvane sign-in"}));

    // A second write changes the data only: still one item, its label as it was.
    relabel(account, QStringLiteral("renamed by the user"));
    // The length is explicit because the data starts with a zero byte, where a C string would end.
    // The literal spells 1 + 1 + 8 + 2 = 12 bytes, and the thirteenth is its terminating zero, so
    // a store that handled the secret as text would fail the comparison.
    const QByteArray second = QByteArray("\x00\xff binary \xc3\xa9", 13);
    ASSERT_EQ(finish(keychain.write(second, account))->value, true);
    EXPECT_EQ(readItem(keychain, account).data, second);
    EXPECT_EQ(labels(account), QStringList({"renamed by the user"}));

    // Accounts are kept apart; delete removes one.
    ASSERT_EQ(finish(keychain.write("calendar", QStringLiteral("google-calendar-me")))->value, true);
    finish(keychain.remove(account));
    EXPECT_FALSE(readItem(keychain, account).data);
    EXPECT_TRUE(labels(account).isEmpty());
    EXPECT_EQ(readItem(keychain, QStringLiteral("google-calendar-me")).data, QByteArray("calendar"));
    finish(keychain.remove(QStringLiteral("google-calendar-me")));
    finish(keychain.remove(QStringLiteral("never-written"))); // nothing to report
}

TEST_F(SecretServiceKeychainTest, SignInEndToEndKeepsTheTokensInTheKeyring)
{
    // The sign-in runs on the fixture's keychain, hence against the private keyring.
    SignInWorld world(keychain);
    signInEndToEnd(world);
}

} // namespace
