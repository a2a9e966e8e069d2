#pragma once

// A signed-in user without the sign-in flow: the records a sign-in leaves, read by the session.

#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"

#include <QString>

#include <optional>

namespace lumaret::testing {

inline void signInAs(const std::optional<QString>& label)
{
    SignInRecords::set(label, AuthSession::backendKey());
    AuthSession::shared().readSignIn();
}

} // namespace lumaret::testing
