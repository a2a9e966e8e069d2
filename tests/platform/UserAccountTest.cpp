#include "platform/UserAccount.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

TEST(UserAccountTest, FullNameIsTheCommentUpToItsFirstCommaElseTheLogin)
{
    EXPECT_EQ(UserAccount::fullNameFrom("Ada Lovelace,Room 1,555-1234,", "ada"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(UserAccount::fullNameFrom("Ada Lovelace", "ada"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(UserAccount::fullNameFrom(",Room 1", "ada"), QStringLiteral("ada"));
    EXPECT_EQ(UserAccount::fullNameFrom("", "ada"), QStringLiteral("ada"));
    EXPECT_EQ(UserAccount::fullNameFrom(nullptr, "ada"), QStringLiteral("ada"));
    EXPECT_EQ(UserAccount::fullNameFrom(nullptr, nullptr), QString());
}

} // namespace
