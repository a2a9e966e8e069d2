#include "platform/InstanceSocket.h"

#include <QDir>
#include <QStandardPaths>

namespace lumaret {

QString InstanceSocket::name(const QString& identifier)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + identifier + QStringLiteral(".instance");
}

} // namespace lumaret
