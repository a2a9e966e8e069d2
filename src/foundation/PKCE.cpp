/*
 * Passes raw bytes, random or hashed, through one encoder whose letters, digits, "-" and "_" need
 * no escaping in a URL.
 */
#include "foundation/PKCE.h"

#include "platform/SecureRandom.h"

namespace lumaret::PKCE {

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString random(int count)
{
    return base64url(secureRandomBytes(count));
}

QString challenge(const QString& verifier)
{
    return base64url(sha256(verifier.toUtf8()));
}

} // namespace lumaret::PKCE
