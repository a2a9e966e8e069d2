#include "platform/PrivateFiles.h"
#include "support/FileBytes.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using lumaret::testing::readWholeFile;
using lumaret::testing::writeWholeFile;

// A save replaces only a regular file of the user's own. A link (even to a file of the user's
// own), a pipe or another user's file put at the path while the program runs is refused and left
// as it was, and so is what a link names: the calendar grant has no other guard.
TEST(PrivateFiles, ASaveNeverReplacesWhatWasPutInTheFilesPlace)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/calendar-access";
    const QString target = dir.path() + "/elsewhere";
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString why;
    } cases[] = {
        {"a link to a file of the user's own", [&] {
             writeWholeFile(target, "kept\n");
             ASSERT_TRUE(QFile::link(target, file));
         }, "the file is a link"},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(target, file)); }, "the file is a link"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); }, "the file is not a regular file"},
        {"another user's file", [&] {
             writeWholeFile(file, "theirs\n");
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
         }, "another user owns the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString(c.name) == "another user's file" && !root)
            continue; // only root can give a file away
        lumaret::testing::emptyFolder(dir.path());
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
        const QByteArray targetBefore = readWholeFile(target);
        QString why;
        EXPECT_FALSE(PrivateFiles::save(file, "granted\n", &why));
        EXPECT_EQ(why, c.why);
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(readWholeFile(target), targetBefore);
        // Nothing was made where a link named nothing.
        if (targetBefore.isEmpty()) {
            EXPECT_FALSE(QFile::exists(target));
        }
        if (QString(c.name) == "another user's file") {
            EXPECT_EQ(readWholeFile(file), "theirs\n");
        }
    }
}
