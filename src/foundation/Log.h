#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class QFile;

namespace lumaret {

class Clock;
class SerialQueue;
class SystemLog;

// Writes lines to the system log and, for the real program, appends them to its log file. The
// file is kept to a size: a line that would take it past `maxBytes` first moves it aside to
// "<file>.1" (replacing the one there), so the log never holds more than twice that. A link the
// user made to a file of the user's own is written where it points; any other link, or a pipe,
// is set aside to "<file>.aside".
class LogWriter {
public:
    static constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;

    // A null system log or clock means the installed one at the time of each line.
    LogWriter(bool toFile, QString file, SystemLog* systemLog = nullptr, Clock* clock = nullptr,
              qint64 maxBytes = kMaxFileBytes);
    ~LogWriter();
    void write(const QString& text);
    // Waits until every line handed over so far is in the file.
    void drain();
    bool toFile() const { return toFile_; }
    const QString& file() const { return file_; }

private:
    // The ones given, else the program's.
    SystemLog& systemLog() const;
    Clock& clock() const;
    // On the writer's queue.
    bool open(QFile& file);
    void append(const QByteArray& bytes);

    bool toFile_;
    QString file_;
    qint64 maxBytes_;
    SystemLog* systemLog_;
    Clock* clock_;
    QString at_; // where the file was last opened: the file, or what a link of the user's own names
    bool refused_ = false; // the file could not be written, and that was said
    // Last: its thread ends before the members above go.
    std::unique_ptr<SerialQueue> queue_;
};

// The program's one logging call. Never write a token, code or grant through it.
namespace Log {
void write(const QString& text);
// Text from outside the program (servers, the sign-in redirect, other programs) made safe to put
// into a log line: control characters and line separators become visible escapes ("\n", "\r",
// "\t", "\u001B"), so that such text can never start a line of its own in the log, and a text
// longer than kOutsideLimit is cut to it (with "…"), so that no peer can fill the log with a few lines.
QString outside(const QString& text);
inline constexpr qsizetype kOutsideLimit = 2000;
// Whether `what` comes for the first time in this run (any thread): for a line written once however
// often its cause recurs (a cut of an outside text or list, a meeting's guests left out).
bool firstTime(const QString& what);
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC.
QString stamp(const QDateTime& time);
// The shared writer, created on first use from the installed platform.
LogWriter& writer();
} // namespace Log

} // namespace lumaret
