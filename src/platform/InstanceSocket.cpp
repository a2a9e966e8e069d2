#include "platform/InstanceSocket.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

QString InstanceSocket::fallbackName()
{
    return QStringLiteral("lumaret-") + QString::number(::geteuid());
}

bool InstanceSocket::isPrivateFolder(const QString& path)
{
    struct stat st {};
    // lstat: a link could point anywhere, also at a folder that is not ours.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

std::optional<QString> InstanceSocket::folder(const QString& runtime, const QString& temporary)
{
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    if (temporary.isEmpty())
        return std::nullopt;
    const QString fallback = QDir(temporary).filePath(fallbackName());
    const QByteArray path = QFile::encodeName(fallback);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // One of ours left readable by a wider umask or by hand is made private again; one that
    // another user made (the temporary folder is shared) is never used.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(path.constData(), 0700);
    if (!isPrivateFolder(fallback))
        return std::nullopt;
    return fallback;
}

std::optional<QString> InstanceSocket::name(const QString& identifier)
{
    const std::optional<QString> in = folder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (!in)
        return std::nullopt;
    return *in + QLatin1Char('/') + identifier + QStringLiteral(".instance");
}

bool InstanceSocket::sameUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace lumaret
