#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumaret::PrivateFiles {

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
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    return QFile::setPermissions(path, info.isDir() ? kFolderMode : kFileMode);
}

bool openForAppend(QFile& file)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Append, kFileMode);
}

bool restrict(QFileDevice& file)
{
    return file.setPermissions(kFileMode);
}

} // namespace lumaret::PrivateFiles
