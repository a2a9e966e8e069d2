#pragma once

// A stand-in for the sign-in session as the backend client sees it: hands out "token-1",
// "token-2", ... (a new one for every forced refresh), counts what it was asked, and refuses with
// a chosen AuthError when told to.
//
//   FakeTokenProvider tokens;                       // installs itself as the client's provider
//   tokens.refuseWith = AuthError::signInRequired(); // every ask fails
//   tokens.refuseForcedWith = AuthError::offline("no network"); // only forced refreshes fail

#include "foundation/AuthError.h"
#include "foundation/NorvaneClient.h"
#include "foundation/TokenProvider.h"

#include <optional>

namespace lumaret::testing {

class FakeTokenProvider final : public TokenProvider {
public:
    FakeTokenProvider() : previous_(NorvaneClient::tokenProvider()) { NorvaneClient::setTokenProvider(this); }
    ~FakeTokenProvider() override { NorvaneClient::setTokenProvider(previous_); }

    QCoro::Task<QString> accessToken(bool forceRefresh) override
    {
        ++asks;
        if (forceRefresh)
            ++forcedRefreshes;
        if (refuseWith)
            throw *refuseWith;
        if (forceRefresh && refuseForcedWith)
            throw *refuseForcedWith;
        if (forceRefresh)
            ++generation;
        co_return current();
    }
    void signedOutLocally() override { ++signOuts; }
    void userNeedsSignIn() override { ++userAsks; }

    QString current() const { return QStringLiteral("token-%1").arg(generation); }

    std::optional<AuthError> refuseWith;
    std::optional<AuthError> refuseForcedWith;
    int asks = 0;
    int forcedRefreshes = 0;
    int signOuts = 0;
    int userAsks = 0;
    int generation = 1;

private:
    TokenProvider* previous_;
};

} // namespace lumaret::testing
