/*
 * Reads the mount's flags through statvfs(), so a folder's permissions don't count; an empty path
 * gives none.
 */
#include "platform/ReadOnlyMount.h"

#include <QFile>

#include <sys/statvfs.h>

namespace lumaret {

std::optional<bool> isOnReadOnlyMount(const QString& path)
{
    struct statvfs info {};
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

} // namespace lumaret
