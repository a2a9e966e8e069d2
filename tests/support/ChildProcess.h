// Child processes that tests start and drive over their standard streams: a private Xvfb, probes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumaret::testing {

// One line of the child's output, waiting up to tries × 100 ms for it: by default 30 s, as a
// sanitized child on a busy machine may take many seconds to answer.
inline bool readChildLine(QProcess& p, QString& line, int tries = 300)
{
    for (int i = 0; i < tries && !p.canReadLine(); ++i)
        p.waitForReadyRead(100);
    if (!p.canReadLine())
        return false;
    line = QString::fromUtf8(p.readLine()).trimmed();
    return true;
}

// Asks the child to end, and kills it when it does not.
inline void stopChild(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// Starts a private Xvfb in `server` (with the environment already set on it) and returns its display
// name (":N"), or an empty name when no virtual display could start here.
inline QString startXvfb(QProcess& server, const QString& screen = QStringLiteral("1280x800x24"))
{
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QString number;
    if (!server.waitForStarted(5000) || !readChildLine(server, number) || number.isEmpty())
        return {};
    return QLatin1Char(':') + number;
}

} // namespace lumaret::testing
