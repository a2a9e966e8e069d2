#include "platform/InstanceSocket.h"

#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

namespace {

// A local socket's path must fit its address, ending zero included.
bool fits(const QString& path)
{
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un{}.sun_path);
}

// The program's own folder in the home folder, made when missing and made private when it is
// the user's own but open to others; false when it is not the user's own.
bool ownFolder(const QString& path)
{
    if (path.isEmpty() || !PrivateFiles::makeFolder(path))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        PrivateFiles::tighten(path);
    return InstanceSocket::isPrivateFolder(path);
}

} // namespace

InstanceSocket::Place InstanceSocket::place(const QString& identifier, const QString& runtime, const QString& temporary,
                                            const QString& own)
{
    // Each place in turn, until one is private and the socket's path fits there; why each one
    // passed over was, for the notice.
    const QString file = identifier + QStringLiteral(".instance");
    QStringList passed;
    const auto tooLong = [](const QString& folder) {
        return QStringLiteral("the socket's path in %1 would be too long").arg(folder);
    };
    const auto notPrivate = [](const QString& folder) {
        return QStringLiteral("%1 is not a private folder of this user").arg(folder);
    };
    const auto instead = [&passed](const QString& socket, const QString& folder) -> Place {
        if (passed.isEmpty())
            return {socket, {}};
        return {socket, QStringLiteral("%1; copies of the program meet in %2 instead").arg(passed.join(QStringLiteral("; ")), folder)};
    };
    // Unset, or open to others, is the usual way to the temporary folder: nothing to say.
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        if (const QString socket = runtime + QLatin1Char('/') + file; fits(socket))
            return {socket, {}};
        passed << tooLong(runtime);
    }
    if (!temporary.isEmpty()) {
        if (const std::optional<QString> ours = folder({}, temporary)) {
            if (const QString socket = *ours + QLatin1Char('/') + file; fits(socket))
                return instead(socket, *ours);
            passed << tooLong(*ours);
        } else {
            passed << notPrivate(QDir(temporary).filePath(fallbackName()));
        }
    }
    if (ownFolder(own)) {
        const QString socket = own + QLatin1Char('/') + identifier + QLatin1Char('.') + QSysInfo::machineHostName()
                             + QStringLiteral(".instance");
        if (fits(socket))
            return instead(socket, own);
        passed << tooLong(own);
    } else if (!own.isEmpty()) {
        passed << notPrivate(own);
    }
    return {std::nullopt, QStringLiteral("no private folder for the socket of later launches (%1); they start copies of their own")
                              .arg(passed.isEmpty() ? QStringLiteral("none is set") : passed.join(QStringLiteral("; ")))};
}

InstanceSocket::Place InstanceSocket::place(const QString& identifier)
{
    return place(identifier, qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), Paths::shared().stateDir());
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

bool InstanceSocket::answer(qintptr descriptor, const QByteArray& bytes)
{
    if (descriptor < 0)
        return false;
    // Never blocks and never raises SIGPIPE: a launch that has gone is an answer not given.
    ssize_t sent;
    do
        sent = ::send(int(descriptor), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent == bytes.size();
}

QByteArray InstanceSocket::stopHearing(qintptr descriptor)
{
    QByteArray arrived;
    if (descriptor < 0)
        return arrived;
    // Once the receiving side is shut, the other end's sends fail; what they queued before
    // stays readable.
    ::shutdown(int(descriptor), SHUT_RD);
    char buffer[256];
    for (;;) {
        const ssize_t got = ::recv(int(descriptor), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            arrived.append(buffer, got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return arrived;
}

std::unique_ptr<InstanceSocket::Lock> InstanceSocket::Lock::take(const QString& path, Outcome& outcome, QString* reason)
{
    outcome = Outcome::unavailable;
    const auto fail = [reason](int error) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return nullptr;
    };
    const QByteArray file = QFile::encodeName(path);
    // The folder is the user's alone; a file in it that is someone else's (or a link) was put
    // there while it was not, and would let its owner hold the lock forever.
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()))
        ::unlink(file.constData());
    const int descriptor = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return fail(errno);
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(descriptor);
        return fail(EPERM);
    }
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error != EWOULDBLOCK)
            return fail(error);
        outcome = Outcome::held;
        return nullptr;
    }
    outcome = Outcome::taken;
    return std::unique_ptr<Lock>(new Lock(descriptor));
}

InstanceSocket::Lock::~Lock()
{
    ::close(descriptor_);
}

} // namespace lumaret
