#include "platform/SecureRandom.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace lumaret {

QByteArray secureRandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        ssize_t n = getrandom(out.data() + filled, size_t(count - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // no secure randomness: never fall back to a weak source
        }
        filled += n;
    }
    return out;
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace lumaret
