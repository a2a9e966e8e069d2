#include "foundation/Log.h"
#include "support/FakeTime.h"
#include "support/FileBytes.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::testing;

TEST(Log, LineFormatAndAppend)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    RecordingSystemLog sys;
    FakeTime clock(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7, 12), Qt::UTC));
    {
        LogWriter w(true, file, &sys, &clock);
        w.write("first");
        w.drain();
        ASSERT_TRUE(QFile::exists(file));
        clock.advance(1.5);
        w.write("second\nline");
        w.drain();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "2026-03-02T09:05:07.012Z first\n2026-03-02T09:05:08.512Z second\nline\n");
    EXPECT_EQ(sys.lines(), (QStringList{"first", "second\nline"}));
}

TEST(Log, OutsideTextCannotStartALineOfItsOwn)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("plain words, Zo\u00eb \u2014 \"quoted\" \\ slash"), QStringLiteral("plain words, Zo\u00eb \u2014 \"quoted\" \\ slash")},
        {QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
        {QString(QChar(0)) + QStringLiteral("\x1b[31m\x7f"), QStringLiteral("\\u0000\\u001B[31m\\u007F")},
        {QStringLiteral("nel\u0085ls\u2028ps\u2029"), QStringLiteral("nel\\u0085ls\\u2028ps\\u2029")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Log::outside(text), expected) << text.toStdString();

    // In the file: the forged line stays inside the one line that carries it.
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    RecordingSystemLog sys;
    FakeTime clock(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7, 12), Qt::UTC));
    LogWriter w(true, file, &sys, &clock);
    w.write(QStringLiteral("sign-in failed: ")
            + Log::outside(QStringLiteral("denied\n2026-03-02T09:05:07.012Z signed in to Veltrana")));
    w.drain();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "2026-03-02T09:05:07.012Z sign-in failed: denied\\n2026-03-02T09:05:07.012Z signed in to Veltrana\n");
    EXPECT_EQ(sys.lines(), QStringList{"sign-in failed: denied\\n2026-03-02T09:05:07.012Z signed in to Veltrana"});
}

TEST(Log, ManyThreadsWholeLinesInCallOrderPerThread)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    RecordingSystemLog sys;
    LogWriter w(true, file, &sys, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&w, t] {
            for (int i = 0; i < 100; ++i)
                w.write(QStringLiteral("t%1 line %2 %3").arg(t).arg(i).arg(QString(40, QChar('x'))));
        });
    for (auto& th : threads)
        th.join();
    w.drain();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 601); // trailing empty piece
    std::map<int, int> nextOf;
    for (int i = 0; i < 600; ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        ASSERT_EQ(parts.size(), 5) << lines[i].constData();
        const int t = parts[1].mid(1).toInt();
        EXPECT_EQ(parts[3].toInt(), nextOf[t]++);
    }
}

TEST(Log, OtherIdentifierWritesNoFile)
{
    QTemporaryDir dir;
    RecordingSystemLog sys;
    LogWriter w(false, dir.path() + "/Lumaret.log", &sys, nullptr);
    w.write("only the system log");
    w.drain();
    EXPECT_FALSE(QFile::exists(dir.path() + "/Lumaret.log"));
    EXPECT_EQ(sys.lines(), QStringList{"only the system log"});
    // The program-wide writer in a test binary is not the real program.
    EXPECT_FALSE(Log::writer().toFile());
}

TEST(Log, MissingFolderLosesTheLineQuietly)
{
    QTemporaryDir dir;
    RecordingSystemLog sys;
    LogWriter w(true, dir.path() + "/missing/Lumaret.log", &sys, nullptr);
    w.write("lost");
    w.drain();
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing/Lumaret.log"));
}

// The log holds call ids and names: the file it creates is the user's alone, whatever the umask.
TEST(Log, NewFileIsTheUsersAlone)
{
    const mode_t previousUmask = ::umask(022);
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    RecordingSystemLog sys;
    {
        LogWriter w(true, file, &sys, nullptr);
        w.write("first");
        w.drain();
    }
    ::umask(previousUmask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Log, TheFileIsMovedAsideAtItsSizeAndOnlyOnePreviousIsKept)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    RecordingSystemLog sys;
    FakeTime clock(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7, 12), Qt::UTC));
    // Each line is 24 + 1 + 75 + 1 = 101 bytes with its stamp, blank and line feed.
    const auto line = [](int i) { return QStringLiteral("%1").arg(i, 75, 10, QLatin1Char('0')); };
    LogWriter w(true, file, &sys, &clock, 250);
    for (int i = 0; i < 7; ++i)
        w.write(line(i));
    w.drain();
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    const QByteArray stamp = "2026-03-02T09:05:07.012Z ";
    // Lines 0-1, 2-3, 4-5 filled a file each; 6 starts the next. The oldest pair is gone.
    EXPECT_EQ(read(file), stamp + line(6).toUtf8() + "\n");
    EXPECT_EQ(read(file + ".1"), stamp + line(4).toUtf8() + "\n" + stamp + line(5).toUtf8() + "\n");
    EXPECT_FALSE(QFile::exists(file + ".2"));
    EXPECT_EQ(fileMode(file), 0600);
    EXPECT_EQ(sys.lines().size(), 7); // the system log has every line

    // A line larger than the whole bound still gets written, in a file of its own.
    w.write(QString(400, QChar('x')));
    w.drain();
    EXPECT_EQ(read(file).size(), 24 + 1 + 400 + 1);
    EXPECT_EQ(read(file + ".1"), stamp + line(6).toUtf8() + "\n");
}

// A link the user made to a file of the user's own (a dotfiles setup puts one back at every start)
// is written where it points, launch after launch, also as the file reaches its size: the
// previous file is kept beside the one the link names, and the link still leads to the log.
TEST(Log, ALinkOfTheUsersOwnIsWrittenWhereItPoints)
{
    QTemporaryDir dir;
    const QString state = dir.path() + "/state";
    const QString dotfiles = dir.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(state));
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0700), 0);
    const QString file = state + "/Lumaret.log";
    const QString target = dotfiles + "/Lumaret.log";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    ASSERT_EQ(::symlink("../dotfiles/Lumaret.log", QFile::encodeName(file).constData()), 0);
    RecordingSystemLog sys;
    FakeTime clock(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7, 12), Qt::UTC));
    // Each line is 24 + 1 + 75 + 1 = 101 bytes with its stamp, blank and line feed.
    const auto line = [](int i) { return QStringLiteral("%1").arg(i, 75, 10, QLatin1Char('0')); };
    for (int launch = 0; launch < 3; ++launch) {
        LogWriter w(true, file, &sys, &clock, 250);
        w.write(line(launch));
        w.drain();
    }
    const QByteArray stamp = "2026-03-02T09:05:07.012Z ";
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(readWholeFile(target), stamp + line(2).toUtf8() + "\n");
    EXPECT_EQ(readWholeFile(target + ".1"), "earlier\n" + stamp + line(0).toUtf8() + "\n" + stamp + line(1).toUtf8() + "\n");
    EXPECT_EQ(QDir(state).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Lumaret.log"});
    EXPECT_TRUE(sys.lines().filter("log: ").isEmpty()) << sys.lines().join('\n').toStdString();
}

TEST(Log, AnOutsideTextIsCutToItsBound)
{
    const QString ellipsis = QStringLiteral("\u2026");
    const QString kept = Log::outside(QString(1024 * 1024, QChar('z')));
    EXPECT_EQ(kept, QString(Log::kOutsideLimit - 1, QChar('z')) + ellipsis);
    // Escapes come after the cut, so a text of line breaks stays within twice the bound.
    const QString breaks = Log::outside(QString(1024 * 1024, QChar('\n')));
    EXPECT_EQ(breaks.size(), 2 * (Log::kOutsideLimit - 1) + 1);
    EXPECT_EQ(Log::outside(QString(Log::kOutsideLimit, QChar('z'))), QString(Log::kOutsideLimit, QChar('z')));
}

// The log is a regular file of the user's own. A link in its place (which may name another
// user's file) or a pipe (which would hold the writer, and the quit, for good) is set aside and
// said, and a file of the program's own takes its place; another user's file is never written,
// and that is said once, not at every line.
TEST(Log, WhatIsNotTheUsersOwnFileIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Lumaret.log";
    const QString target = dir.path() + "/someone-elses.log";
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString notice; // the system log's first line
        bool setAside;
    } cases[] = {
        {"a link to another user's file", [&] {
             QFile f(target);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("theirs\n");
             f.close();
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             if (root) {
                 ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             }
             ASSERT_TRUE(QFile::link(target, file));
         }, "log: " + file + " was a link; set aside as Lumaret.log.aside", true},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(target, file)); },
         "log: " + file + " was a link; set aside as Lumaret.log.aside", true},
        // Anyone may have put it there.
        {"a link in a folder others may write to", [&] {
             QFile f(target);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("mine\n");
             f.close();
             ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
             ASSERT_TRUE(QFile::link(target, file));
         }, "log: " + file + " was a link; set aside as Lumaret.log.aside", true},
        {"a link to a link", [&] {
             ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", target));
             ASSERT_TRUE(QFile::link(target, file));
         }, "log: " + file + " was a link; set aside as Lumaret.log.aside", true},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         "log: " + file + " was not a regular file; set aside as Lumaret.log.aside", true},
        {"another user's file", [&] {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("theirs\n");
             f.close();
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
         }, "log: cannot write " + file + " (another user owns the file)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString(c.name).contains("another user's") && !root)
            continue; // only root can give a file away
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
        lumaret::testing::emptyFolder(dir.path());
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const QByteArray targetBefore = readWholeFile(target);
        const int targetMode = fileMode(target);
        RecordingSystemLog sys;
        {
            LogWriter w(true, file, &sys, nullptr);
            w.write("first");
            w.write("second");
            w.drain();
        }
        EXPECT_EQ(readWholeFile(target), targetBefore);
        EXPECT_EQ(fileMode(target), targetMode);
        const QStringList lines = sys.lines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith("first") || lines[0].startsWith("log: ")) << lines[0].toStdString();
        const QStringList notices = lines.filter("log: ");
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].startsWith(c.notice)) << notices[0].toStdString();
        if (c.setAside) {
            EXPECT_FALSE(QFileInfo(file).isSymLink());
            EXPECT_TRUE(QFileInfo(file).isFile());
            EXPECT_EQ(fileMode(file), 0600);
            const QByteArray written = readWholeFile(file);
            EXPECT_TRUE(written.contains(notices[0].toUtf8()));
            EXPECT_TRUE(written.contains(" first\n"));
            EXPECT_TRUE(written.endsWith(" second\n"));
            EXPECT_EQ(QDir(dir.path()).entryList({"Lumaret.log.aside*"}, QDir::AllEntries | QDir::System), QStringList{"Lumaret.log.aside"});
        } else {
            EXPECT_EQ(readWholeFile(file), "theirs\n");
        }
    }
}
