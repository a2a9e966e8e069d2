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
#include <QFileInfo>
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
    systemLog().write(text);
    if (!toFile_)
        return;
    QString line = Log::stamp(clock().now()) + QLatin1Char(' ') + text + QLatin1Char('\n');
    queue_->async([this, line = std::move(line)] { append(line.toUtf8()); });
}

SystemLog& LogWriter::systemLog() const
{
    return systemLog_ ? *systemLog_ : SystemLog::shared();
}

Clock& LogWriter::clock() const
{
    return clock_ ? *clock_ : Clock::shared();
}

bool LogWriter::open(QFile& f)
{
    // A link the user made to a file of the user's own is written where it points. A file
    // opened by its descriptor forgets its name.
    at_ = PrivateFiles::followed(file_);
    f.setFileName(at_);
    QString why;
    if (PrivateFiles::openForAppend(f, &why))
        return true;
    // Any other link, or a pipe, is never written through: it goes aside and a file of the
    // program's own takes its place. Anything else (another user's file, a full or read-only
    // disk) is said once.
    const PrivateFiles::Kind kind = PrivateFiles::entry(file_).kind;
    QString notice;
    if (kind == PrivateFiles::Kind::link || kind == PrivateFiles::Kind::other) {
        QString asideWhy;
        if (const std::optional<QString> aside = PrivateFiles::setAside(file_, QStringLiteral(".aside"), &asideWhy)) {
            notice = QStringLiteral("log: %1 was %2; set aside as %3")
                         .arg(file_, kind == PrivateFiles::Kind::link ? QStringLiteral("a link") : QStringLiteral("not a regular file"),
                              QFileInfo(*aside).fileName());
            at_ = file_;
            f.setFileName(at_);
            if (PrivateFiles::openForAppend(f, &why)) {
                systemLog().write(notice);
                f.write((Log::stamp(clock().now()) + QLatin1Char(' ') + notice + QLatin1Char('\n')).toUtf8());
                refused_ = false;
                return true;
            }
        } else {
            why = QStringLiteral("%1, and it could not be set aside (%2)").arg(why, asideWhy);
        }
    }
    if (!refused_)
        systemLog().write(QStringLiteral("log: cannot write %1 (%2)").arg(file_, why));
    refused_ = true;
    return false;
}

void LogWriter::append(const QByteArray& bytes)
{
    QFile f;
    // Append to an existing file; create it, readable by the user alone (the log holds names and
    // call ids), when there is none. The folder is not created here: the program creates its
    // own folders at start.
    if (!open(f))
        return;
    if (f.size() > 0 && f.size() + bytes.size() > maxBytes_) {
        // The previous file makes room for this one; the one before it goes. Beside the file
        // itself, also where a link of the user's own leads.
        f.close();
        const QString previous = at_ + QStringLiteral(".1");
        QFile::remove(previous);
        if (!QFile::rename(at_, previous))
            QFile::remove(at_);
        // Made again where it was, so a link of the user's own still leads to it.
        f.setFileName(at_);
        if (!PrivateFiles::openForAppend(f) && !open(f))
            return;
    }
    if (f.write(bytes) == bytes.size() && f.flush())
        refused_ = false;
    f.close();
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
