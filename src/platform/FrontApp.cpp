/*
 * Turns the front window into an app identifier: window, then process id, then binary name, then
 * bundleIdForStream(). A step that comes up empty ends the chain with no value.
 */
#include "platform/FrontApp.h"

#include "platform/BundleInfo.h"
#include "platform/audio/AudioInventory.h"

#include <QFile>
#include <QFileInfo>

namespace lumaret {

QString processBinary(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    // Another user's process hides its executable; its command name is still readable.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the name with a newline and cuts it to 15 characters, so a longer binary
    // name comes back shortened here.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

std::optional<QString> frontAppIdentifier(const WindowSystem& windows)
{
    return frontAppIdentifier(windows, processBinary);
}

std::optional<QString> frontAppIdentifier(const WindowSystem& windows, const std::function<QString(qint64)>& binaryOf)
{
    const std::optional<WindowId> front = windows.frontWindow();
    if (!front)
        return std::nullopt;
    // Answered before the process lookup, so the program's own windows need neither a process id
    // nor /proc.
    if (windows.isOwnWindow(*front))
        return BundleInfo::current().identifier;
    const std::optional<qint64> pid = windows.processOf(*front);
    if (!pid)
        return std::nullopt;
    const QString binary = binaryOf(*pid);
    if (binary.isEmpty())
        return std::nullopt;
    return bundleIdForStream(binary, {}, {});
}

} // namespace lumaret
