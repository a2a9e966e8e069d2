#include "platform/SecureRandom.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cerrno>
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
            // The kernel's source failed: take the rest from the system generator, one value per
            // byte (it draws from the operating system's secure source too).
            for (; filled < count; ++filled)
                out[filled] = char(QRandomGenerator::system()->generate() & 0xFF);
            break;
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
