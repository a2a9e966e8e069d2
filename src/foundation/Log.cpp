#include "foundation/Log.h"

#include "foundation/TextLength.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <mutex>

namespace lumaret {

LogWriter::LogWriter(bool toFile, QString file, SystemLog* systemLog, Clock* clock, qint64 maxBytes)
    : toFile_(toFile)
    , file_(std::move(file))
    , maxBytes_(maxBytes)
    , systemLog_(systemLog)
    , clock_(clock)
{
    if (toFile_)
        queue_ = std::make_unique<ThreadQueue>(QStringLiteral("com.veltrana.lumaret.log"));
}

LogWriter::~LogWriter() = default;

void LogWriter::write(const QString& text)
{
    (systemLog_ ? *systemLog_ : SystemLog::shared()).write(text);
    if (!toFile_)
        return;
    QString line = Log::stamp((clock_ ? *clock_ : Clock::shared()).now()) + QLatin1Char(' ') + text + QLatin1Char('\n');
    queue_->async([file = file_, maxBytes = maxBytes_, line = std::move(line)] {
        const QByteArray bytes = line.toUtf8();
        QFile f(file);
        // Append to an existing file; create it, readable by the user alone (the log holds
        // names and call ids), when there is none. The folder is not created here: the program
        // creates its own folders at start.
        if (!PrivateFiles::openForAppend(f))
            return;
        if (f.size() > 0 && f.size() + bytes.size() > maxBytes) {
            // The previous file makes room for this one; the one before it goes.
            f.close();
            const QString previous = file + QStringLiteral(".1");
            QFile::remove(previous);
            if (!QFile::rename(file, previous))
                QFile::remove(file);
            if (!PrivateFiles::openForAppend(f))
                return;
        }
        f.write(bytes);
        f.close();
    });
}

void LogWriter::drain()
{
    if (queue_)
        queue_->sync([] {});
}

namespace Log {

QString stamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

LogWriter& writer()
{
    static LogWriter shared(BundleInfo::current().identifier == QLatin1String("com.veltrana.lumaret"),
                            Paths::shared().logFile());
    return shared;
}

void write(const QString& text)
{
    writer().write(text);
}

bool firstTime(const QString& what)
{
    static std::mutex mutex;
    static QSet<QString> seen;
    std::lock_guard lock(mutex);
    if (seen.contains(what))
        return false;
    seen.insert(what);
    return true;
}

QString outside(const QString& text)
{
    // Cut before escaping: the escapes only lengthen what is kept.
    return escapedForLog(cutText(text, kOutsideLimit));
}

} // namespace Log

} // namespace lumaret
