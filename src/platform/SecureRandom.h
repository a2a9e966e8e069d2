#pragma once

#include <QByteArray>

namespace lumaret {

// Cryptographically secure random bytes (getrandom(2)).
QByteArray secureRandomBytes(int count);
QByteArray sha256(const QByteArray& data);

} // namespace lumaret
