#include "platform/OsInfo.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace lumaret {

OsInfo OsInfo::current()
{
    // The kernel's release: the one version every Linux system has.
    static const OsInfo info{QStringLiteral("Linux"), versionFromRelease(QSysInfo::kernelVersion())};
    return info;
}

QString OsInfo::versionFromRelease(const QString& release)
{
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = leading.match(release.trimmed());
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString n = m.hasMatch() ? m.captured(i) : QString();
        // Numbers as numbers: "06" is 6.
        parts << (n.isEmpty() ? QStringLiteral("0") : QString::number(n.toULongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace lumaret
