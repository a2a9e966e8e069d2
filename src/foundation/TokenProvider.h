#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace lumaret {

// Where the backend client gets its bearer token: the sign-in session implements it.
class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    // A valid access token, refreshed first when forced or close to expiry. Throws AuthError.
    virtual QCoro::Task<QString> accessToken(bool forceRefresh) = 0;
    // Forgets the sign-in on this computer (after the backend refused a fresh token).
    virtual void signedOutLocally() = 0;
    // The user asked for something that needs the sign-in (a start, a sign-in, a refresh): after
    // a cancelled keyring unlock, the keyring may ask for its password again. Other uses (a
    // window coming to the front, a timer) never bring the prompt back by themselves.
    virtual void userNeedsSignIn() { }
};

} // namespace lumaret
