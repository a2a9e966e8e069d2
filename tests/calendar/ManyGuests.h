#pragma once

// What both calendar readers make of invitations of many guests: the user, 250 colleagues of
// acme.com ("guest<i>"), then Ann Lee of globex.com; and 5000 guests of globex.com ("guest<i>").

#include "calendar/CustomerCall.h"

#include <gtest/gtest.h>

namespace lumaret::testing {

// Decided over every guest: a customer call with the customer's company and name, the customer
// kept among the guests, in the calendar's order.
inline void expectCustomerAfterColleagues(const std::optional<CustomerCall>& call)
{
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isCustomer);
    EXPECT_EQ(call->company, QStringLiteral("Globex"));
    EXPECT_EQ(call->participant, QStringLiteral("Ann Lee"));
    ASSERT_EQ(call->guests.size(), CustomerCall::kGuestLimit);
    EXPECT_EQ(call->guests.front().email, QStringLiteral("guest0@acme.com"));
    EXPECT_EQ(call->guests[CustomerCall::kGuestLimit - 2].email,
              QStringLiteral("guest%1@acme.com").arg(CustomerCall::kGuestLimit - 2));
    EXPECT_EQ(call->guests.back().email, QStringLiteral("ann.lee@globex.com"));
    EXPECT_EQ(call->guestsLeftOut, 251u - CustomerCall::kGuestLimit);
    EXPECT_EQ(call->outsideLeftOut, 0u);
    EXPECT_EQ(call->label(), QStringLiteral("Ann Lee, Globex"));
    EXPECT_EQ(call->people(), QStringLiteral("Ann Lee (Globex)"));
}

// The first guests kept, every one counted in the names.
inline void expectThousandsCounted(const std::optional<CustomerCall>& call)
{
    ASSERT_TRUE(call);
    ASSERT_EQ(call->guests.size(), CustomerCall::kGuestLimit);
    EXPECT_EQ(call->guests.back().email, QStringLiteral("guest%1@globex.com").arg(CustomerCall::kGuestLimit - 1));
    EXPECT_EQ(call->guestsLeftOut, 5000u - CustomerCall::kGuestLimit);
    EXPECT_EQ(call->outsideLeftOut, 5000u - CustomerCall::kGuestLimit);
    EXPECT_EQ(call->label(), QStringLiteral("Guest0, Guest1 +4998, Globex"));
    EXPECT_EQ(call->people(), QStringLiteral("Guest0, Guest1 +4998 (Globex)"));
}

} // namespace lumaret::testing
