#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumaret::PrivateFiles {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What keeps files of `needed` bytes out of `folder`, as the file system tells it; none when
// nothing does. A missing folder is judged by the nearest one there, where it would be made.
std::optional<QString> folderState(const QString& folder, qint64 needed)
{
    const QString wanted = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString existing = wanted;
    struct stat st {};
    while (::stat(QFile::encodeName(existing).constData(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return unknownWhy(existing, error);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    const QByteArray path = QFile::encodeName(existing);
    struct statvfs vfs {};
    if (::statvfs(path.constData(), &vfs) == 0) {
        if (vfs.f_flag & ST_RDONLY)
            return QStringLiteral("the disk is read-only");
        const qint64 free = qint64(::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * qint64(vfs.f_frsize);
        if (free < needed + qint64(vfs.f_bsize))
            return QStringLiteral("the disk is full");
    }
    // As the program's own writes are checked: by the effective user and what it may do.
    const auto may = [&path](int mode) { return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0; };
    // A folder that is not there yet has no owner: whoever owns the one it would be made in
    // (the root folder, when the home folder is unknown) says nothing about it.
    if (existing != wanted)
        return may(W_OK | X_OK) ? std::nullopt : std::optional<QString>(QStringLiteral("the folder can't be made"));
    if (st.st_uid != ::geteuid())
        return QStringLiteral("another user owns the folder");
    if (!may(W_OK))
        return QStringLiteral("the folder is not writable");
    return std::nullopt;
}

// Why a write failed: the folder's state first, as Qt's text for a short write says nothing.
QString whyNotWritten(const QString& folder, qint64 needed, const QString& qtError)
{
    return folderState(folder, needed).value_or(qtError.isEmpty() ? QStringLiteral("the file could not be written") : qtError);
}

// A descriptor opened without following a link or waiting on a pipe, kept only when it is a
// regular file of the user's own.
int openOwn(const QString& path, int flags, QString* why)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        const int error = errno;
        if (why)
            *why = error == ELOOP ? QStringLiteral("the file is a link")
                 : error == ENXIO ? QStringLiteral("the file is not a regular file")
                                  : systemError(error);
        return -1;
    }
    struct stat st {};
    QString refused;
    if (::fstat(descriptor, &st) != 0)
        refused = systemError(errno);
    else if (!S_ISREG(st.st_mode))
        refused = QStringLiteral("the file is not a regular file");
    else if (st.st_uid != ::geteuid())
        refused = QStringLiteral("another user owns the file");
    if (!refused.isEmpty()) {
        ::close(descriptor);
        if (why)
            *why = refused;
        return -1;
    }
    // A regular file never waits; reads and writes block as usual from here.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

} // namespace

Entry entry(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};
        return {Kind::unknown, false, error};
    }
    const Kind kind = S_ISREG(st.st_mode) ? Kind::file
                    : S_ISDIR(st.st_mode) ? Kind::folder
                    : S_ISLNK(st.st_mode) ? Kind::link
                                          : Kind::other;
    return {kind, st.st_uid == ::geteuid()};
}

std::optional<QString> refusal(const QString& path)
{
    const Entry e = entry(path);
    switch (e.kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::link:
        return QStringLiteral("the file is a link");
    case Kind::folder:
        return QStringLiteral("a folder is in the file's place");
    case Kind::other:
        return QStringLiteral("the file is not a regular file");
    case Kind::unknown:
        return unknownWhy(path, e.error);
    case Kind::file:
        break;
    }
    if (!e.own)
        return QStringLiteral("another user owns the file");
    return std::nullopt;
}

QString unknownWhy(const QString& path, int error)
{
    if (error == EACCES) {
        // The nearest folder on the way that can be looked at is the one that cannot be entered.
        QString folder = QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).path();
        for (;;) {
            struct stat st {};
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
                return st.st_uid != ::geteuid() ? QStringLiteral("another user owns %1").arg(folder)
                                                : QStringLiteral("%1 can't be entered").arg(folder);
            const QString parent = QFileInfo(folder).path();
            if (errno != EACCES || parent == folder)
                break;
            folder = parent;
        }
    }
    return systemError(error);
}

QString followed(const QString& path)
{
    const uid_t user = ::geteuid();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != user)
        return path;
    // Only the user could have put a link there; in a folder others may write to, anyone could.
    const QFileInfo link(path);
    if (::stat(QFile::encodeName(link.absolutePath()).constData(), &st) != 0 || st.st_uid != user
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path;
    // One step: the file itself, never another link or what another user keeps.
    const QString target = link.symLinkTarget();
    if (target.isEmpty() || ::lstat(QFile::encodeName(target).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_uid != user)
        return path;
    return target;
}

bool makeFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // Parents first, each created with the private mode rather than the umask's.
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeFolder(parent))
        return false;
    return QDir().mkdir(absolute, kFolderMode) || QFileInfo(absolute).isDir();
}

bool tighten(const QString& path)
{
    // chmod follows links: only what is the user's own, itself, is changed.
    const Entry e = entry(path);
    if (e.kind == Kind::none)
        return true;
    if ((e.kind != Kind::file && e.kind != Kind::folder) || !e.own)
        return false;
    return QFile::setPermissions(path, e.kind == Kind::folder ? kFolderMode : kFileMode);
}

bool openForAppend(QFile& file, QString* why)
{
    const int descriptor = openOwn(file.fileName(), O_WRONLY | O_APPEND | O_CREAT, why);
    if (descriptor < 0)
        return false;
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> read(const QString& path, QString* why)
{
    const int descriptor = openOwn(path, O_RDONLY, why);
    if (descriptor < 0)
        return std::nullopt;
    QFile f;
    if (!f.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool save(const QString& path, const QByteArray& bytes, QString* why)
{
    const auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // QSaveFile writes through a link to its target: never here.
    if (const std::optional<QString> refused = refusal(path))
        return fail(*refused);
    const QString folder = QFileInfo(path).absolutePath();
    makeFolder(folder);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return fail(whyNotWritten(folder, bytes.size(), f.errorString()));
    // The mode is set before the rename, so the file is never readable by others. A file system
    // without modes still gets the file.
    f.setPermissions(kFileMode);
    // Qt 6.4's commit() renames a file whose last buffered bytes failed to reach the disk, and
    // says it succeeded: the bytes are flushed and checked first, and a short file never
    // replaces the one there.
    if (f.write(bytes) != bytes.size() || !f.flush() || f.error() != QFileDevice::NoError) {
        const QString reason = whyNotWritten(folder, bytes.size(), f.errorString());
        f.cancelWriting();
        return fail(reason);
    }
    if (!f.commit())
        return fail(whyNotWritten(folder, bytes.size(), f.errorString()));
    return true;
}

std::optional<QString> unwritable(const QString& folder)
{
    return folderState(folder, 0);
}

std::optional<QString> setAside(const QString& path, const QString& suffix, QString* why)
{
    const QString aside = path + suffix;
    // rename() moves a link itself, never what it names.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        if (why)
            *why = systemError(errno);
        return std::nullopt;
    }
    return aside;
}

} // namespace lumaret::PrivateFiles
