#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret {

// The PKCE values of an OAuth sign-in (RFC 7636): the code verifier, the state value and the S256
// challenge. Shared by the backend sign-in and the calendar connection.
namespace PKCE {
// `count` secure random bytes in base64url without padding (32 bytes: 43 characters, 16: 22).
QString random(int count);
// SHA-256 of the verifier's UTF-8 bytes, base64url without padding (43 characters).
QString challenge(const QString& verifier);
QString base64url(const QByteArray& bytes);
} // namespace PKCE

} // namespace lumaret
