#include "platform/Defaults.h"
#include "support/FakeTime.h"
#include "support/FileBytes.h"
#include "support/FullDisk.h"
#include "support/HeldToPermissions.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using lumaret::testing::readWholeFile;
using lumaret::testing::writeWholeFile;

TEST(Defaults, KeepsTypes)
{
    Defaults d;
    d.set("flag", true);
    d.set("text", QStringLiteral("true"));
    d.set("count", 42);
    d.set("ratio", 2.5);
    d.set("blob", QByteArray("\x00\x01", 2));
    const QDateTime when(QDate(2026, 5, 1), QTime(10, 0, 0, 250), Qt::UTC);
    d.set("when", when);
    d.set("list", QVariantList{1, QStringLiteral("a"), false});
    d.set("map", QVariantMap{{"k", 1.5}});

    EXPECT_EQ(d.boolean("flag"), true);
    EXPECT_EQ(d.boolean("text"), std::nullopt); // a text "true" is not a Boolean
    EXPECT_EQ(d.string("text"), QStringLiteral("true"));
    EXPECT_EQ(d.string("count"), QStringLiteral("42")); // numbers read as their text
    EXPECT_EQ(d.string("flag"), std::nullopt);
    EXPECT_EQ(d.integer("count"), 42);
    EXPECT_EQ(d.integer("ratio"), std::nullopt);
    EXPECT_EQ(d.real("count"), 42.0);
    EXPECT_EQ(d.data("blob"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(d.date("when"), when);
    EXPECT_EQ(d.list("list")->size(), 3);
    EXPECT_EQ(d.map("map")->value("k").toDouble(), 1.5);
    EXPECT_EQ(d.string("missing"), std::nullopt);

    d.remove("flag");
    EXPECT_FALSE(d.contains("flag"));
}

TEST(Defaults, SurvivesRestartWithTypes)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/config/defaults.json";
    const QDateTime when(QDate(2026, 5, 1), QTime(10, 0, 0, 250), Qt::UTC);
    {
        Defaults d(file);
        d.set("flag", false);
        d.set("big", qint64(9007199254740993LL));
        d.set("when", when);
        d.set("nested", QVariantMap{{"list", QVariantList{true, QByteArray("x")}}});
    }
    Defaults again(file);
    EXPECT_EQ(again.boolean("flag"), false);
    EXPECT_EQ(again.integer("big"), 9007199254740993LL);
    EXPECT_EQ(again.date("when"), when);
    const QVariantList l = again.map("nested")->value("list").toList();
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].typeId(), QMetaType::Bool);
    EXPECT_EQ(l[1].toByteArray(), QByteArray("x"));
}

TEST(Defaults, ConcurrentWritersLoseNothing)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.json";
    {
        Defaults d(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 200; ++i)
                    d.set(QStringLiteral("t%1-%2").arg(t).arg(i), i);
            });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(d.keys().size(), 1600);
        d.flush();
    }
    Defaults again(file);
    EXPECT_EQ(again.keys().size(), 1600);
    EXPECT_EQ(again.integer("t7-199"), 199);
}

namespace {
// Runs a test under the usual umask, so that files made without an explicit mode would come out
// readable by others.
class UsualUmask {
public:
    UsualUmask() : previous_(::umask(022)) { }
    ~UsualUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};
} // namespace

TEST(Defaults, CorruptFileIsSetAside)
{
    for (const QByteArray& text : {QByteArray("{not json"), QByteArray("[1, 2]"), QByteArray(R"({"values": 3})")}) {
        SCOPED_TRACE(text.constData());
        QTemporaryDir dir;
        const QString file = dir.path() + "/defaults.json";
        writeWholeFile(file, text);
        lumaret::testing::systemLog().clear();
        Defaults d(file);
        EXPECT_TRUE(d.keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({"defaults.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readWholeFile(dir.path() + "/" + aside[0]), text);
        EXPECT_EQ(lumaret::testing::fileMode(dir.path() + "/" + aside[0]), 0600);
        EXPECT_EQ(lumaret::testing::systemLog().lines(),
                  QStringList{"settings: the settings file is not readable; set aside as " + aside[0] + ", starting empty"});
        d.set("k", 1);
        d.flush();
        Defaults again(file);
        EXPECT_EQ(again.integer("k"), 1);
    }
}

// One value out of its typed form (hand-edited, or written by another version) costs that value
// only: the account and onboarding state must survive it.
TEST(Defaults, UnreadableValuesAreDroppedOneByOne)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.json";
    const QByteArray original = R"({"version": 1, "values": {
        "onboardingDone": {"b": true},
        "accountLabel": {"s": "ada@example.com"},
        "backendBaseURL": "https://x",
        "count": {"i": "12x"},
        "list": {"l": [{"b": true}, "secret-in-list"]},
        "twoTags": {"b": true, "s": "secret-two"},
        "nested": {"m": {"ok": {"r": 1.5}}}
    }})";
    writeWholeFile(file, original);
    lumaret::testing::systemLog().clear();
    {
        Defaults d(file);
        EXPECT_EQ(d.boolean("onboardingDone"), true);
        EXPECT_EQ(d.string("accountLabel"), QStringLiteral("ada@example.com"));
        EXPECT_EQ(d.map("nested")->value("ok").toDouble(), 1.5);
        for (const char* gone : {"backendBaseURL", "count", "list", "twoTags"})
            EXPECT_FALSE(d.contains(gone)) << gone;

        const QStringList lines = lumaret::testing::systemLog().lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(R"(settings: dropped unreadable values of ["backendBaseURL","count","list","twoTags"])"))
            << lines[0].toStdString();
        for (const char* value : {"https://x", "12x", "secret-in-list", "secret-two", "ada@example.com"})
            EXPECT_FALSE(lines[0].contains(value)) << value;

        const QStringList copies = QDir(dir.path()).entryList({"defaults.json.corrupt-*"});
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(lines[0].endsWith("kept as " + copies[0]));
        EXPECT_EQ(readWholeFile(dir.path() + "/" + copies[0]), original);
        EXPECT_EQ(lumaret::testing::fileMode(dir.path() + "/" + copies[0]), 0600);
    }
    // The readable values were written back, so the next start is quiet and makes no new copy.
    lumaret::testing::systemLog().clear();
    Defaults again(file);
    EXPECT_EQ(again.boolean("onboardingDone"), true);
    EXPECT_EQ(again.keys().size(), 3);
    EXPECT_TRUE(lumaret::testing::systemLog().lines().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"defaults.json.corrupt-*"}).size(), 1);
}

// The notices go where the store's owner says (the program's log), not to the system log; a
// folder in the file's place is said so, left alone, and the store runs in memory.
TEST(Defaults, NoticesGoToTheOwnersLog)
{
    const struct {
        const char* name;
        QByteArray text; // empty: a folder
        QString start;
    } cases[] = {
        {"not a store", "{not json", "settings: the settings file is not readable; set aside as defaults.json.corrupt-"},
        {"unreadable values", R"({"version": 1, "values": {"count": {"i": "x"}}})", R"(settings: dropped unreadable values of ["count"])"},
        {"a folder", {}, "settings: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.path() + "/defaults.json";
        if (c.text.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            writeWholeFile(file, c.text);
        }
        lumaret::testing::systemLog().clear();
        QStringList notices;
        Defaults d(file, [&notices](const QString& line) { notices << line; });
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].startsWith(c.start)) << notices[0].toStdString();
        EXPECT_TRUE(lumaret::testing::systemLog().lines().isEmpty());
        EXPECT_EQ(d.saves(), !c.text.isEmpty());
        if (c.text.isEmpty()) {
            EXPECT_EQ(notices[0], "settings: " + file
                                      + " is a folder, not a settings file; running with default settings, and the file is read once "
                                        "it can be");
            d.set("k", 1);
            d.flush();
            EXPECT_EQ(d.integer("k"), 1);
            EXPECT_TRUE(QFileInfo(file).isDir());
            EXPECT_TRUE(QDir(file).isEmpty());
        }
    }
}

// The store holds the account e-mail and merged analytics e-mails: never readable by others,
// not even for the moment between writing and renaming.
TEST(Defaults, FileIsTheUsersAlone)
{
    UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/new/lumaret";
    const QString file = folder + "/defaults.json";
    {
        Defaults d(file);
        d.set("accountLabel", QStringLiteral("ada@example.com"));
        d.flush();
    }
    EXPECT_EQ(lumaret::testing::fileMode(file), 0600);
    EXPECT_EQ(lumaret::testing::fileMode(folder), 0700);
    EXPECT_EQ(lumaret::testing::fileMode(dir.path() + "/new"), 0700);

    // A file an earlier version left readable is rewritten private.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        Defaults d(file);
        d.set("k", 1);
        d.flush();
    }
    EXPECT_EQ(lumaret::testing::fileMode(file), 0600);
}

// A write that does not fully reach the disk never replaces the file: Qt's save file says it
// committed when its last buffered bytes failed, which left the settings at 0 bytes. The user's
// settings stay whole, the failure is said once while it lasts (and why), the snapshot is tried
// again at the next change and at the end, and once a write succeeds that is said too.
TEST(Defaults, AWriteThatCannotReachTheDiskKeepsTheFileAsItWas)
{
    using lumaret::testing::FullDisk;
    for (const auto& c : lumaret::testing::fullDiskCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FullDisk disk(dir.path() + "/config", c.way);
        if (!disk.readyFor(c.name))
            continue;
        const QString file = disk.folder() + "/defaults.json";
        QStringList notices;
        std::optional<QByteArray> kept;
        {
            Defaults d(file, [&notices](const QString& line) { notices << line; });
            int changes = 0;
            QObject watcher;
            d.watch(&watcher, [&changes] { ++changes; });
            d.set("onboardingDone", true);
            d.set("notes", QString(300, QLatin1Char('n')));
            d.flush();
            kept = readWholeFile(file);
            ASSERT_FALSE(kept->isEmpty());
            EXPECT_EQ(d.unsaved(), std::nullopt);

            disk.fill();
            d.set("notes", QStringLiteral("edited while the disk is full"));
            d.flush();
            d.set("goal", QStringLiteral("another change"));
            d.flush();
            disk.free();
            // Told on this thread, also when the store's own wrote.
            QCoreApplication::processEvents();
            EXPECT_EQ(readWholeFile(file), *kept);
            EXPECT_EQ(d.unsaved(), c.why);
            EXPECT_EQ(notices, QStringList{"settings: changes cannot be saved to " + file + " (" + c.why
                                           + "); they are kept while the program runs and saved once they can be"});
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
            // Nothing changed since; the end of the store tries the snapshot again.
        }
        EXPECT_EQ(notices.size(), 2);
        EXPECT_EQ(notices.value(1), "settings: changes are saved again");
        Defaults again(file);
        EXPECT_EQ(again.boolean("onboardingDone"), true);
        EXPECT_EQ(again.string("notes"), QStringLiteral("edited while the disk is full"));
        EXPECT_EQ(again.string("goal"), QStringLiteral("another change"));
    }
}

// The settings file is a regular file of the user's own, or a link the user made to one. Any
// other link (which may name another user's file) or a pipe (which would never answer) is set
// aside and said, never followed or opened, and one aside is kept however often it comes back;
// another user's file is neither read nor replaced, and the store runs in memory.
TEST(Defaults, WhatIsNotTheUsersOwnFileIsNeverFollowedNorReplaced)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.json";
    const QString target = dir.path() + "/someone-elses.json";
    const QByteArray theirs = R"({"version": 1, "values": {"accountLabel": {"s": "theirs"}}})";
    const bool root = ::geteuid() == 0;
    const QString setAside = "settings: defaults.json was a link; set aside as defaults.json.aside, starting empty";
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString notice; // how it starts
        bool setAside;
    } cases[] = {
        {"a link to another user's file", [&] {
             writeWholeFile(target, theirs);
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             ASSERT_TRUE(QFile::link(target, file));
         }, setAside, true},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(target, file)); }, setAside, true},
        // Anyone may have put it there.
        {"a link in a folder others may write to", [&] {
             writeWholeFile(target, theirs);
             ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
             ASSERT_TRUE(QFile::link(target, file));
         }, setAside, true},
        {"a link to a link", [&] {
             writeWholeFile(dir.path() + "/further.json", theirs);
             ASSERT_TRUE(QFile::link(dir.path() + "/further.json", target));
             ASSERT_TRUE(QFile::link(target, file));
         }, setAside, true},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         "settings: defaults.json was not a regular file; set aside as defaults.json.aside, starting empty", true},
        {"another user's file", [&] {
             writeWholeFile(file, theirs);
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
         }, "settings: another user owns " + file + "; running with default settings, and the file is read once it can be", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString(c.name).contains("another user's") && !root)
            continue; // only root can give a file away
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
        lumaret::testing::emptyFolder(dir.path());
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const QByteArray targetBefore = readWholeFile(target);
        const int targetMode = lumaret::testing::fileMode(target);
        struct stat before {};
        ::stat(QFile::encodeName(target).constData(), &before);
        QStringList notices;
        {
            Defaults d(file, [&notices](const QString& line) { notices << line; });
            EXPECT_FALSE(d.contains("accountLabel"));
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices[0], c.notice);
            EXPECT_EQ(d.saves(), c.setAside);
            d.set("accountLabel", QStringLiteral("mine"));
            d.flush();
        }
        // What the link named is as it was (or still missing), owner and mode included.
        EXPECT_EQ(readWholeFile(target), targetBefore);
        EXPECT_EQ(lumaret::testing::fileMode(target), targetMode);
        struct stat after {};
        if (::stat(QFile::encodeName(target).constData(), &after) == 0) {
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        if (c.setAside) {
            const QStringList aside = QDir(dir.path()).entryList({"defaults.json.aside*"}, QDir::AllEntries | QDir::System);
            ASSERT_EQ(aside, QStringList{"defaults.json.aside"});
            EXPECT_TRUE(QFileInfo(dir.path() + "/" + aside[0]).isSymLink() || QFileInfo(dir.path() + "/" + aside[0]).exists());
            // The settings now have a file of their own.
            EXPECT_FALSE(QFileInfo(file).isSymLink());
            EXPECT_EQ(Defaults(file).string("accountLabel"), QStringLiteral("mine"));
        } else {
            EXPECT_EQ(readWholeFile(file), theirs);
        }
    }

    // A link put back at every start leaves one aside, the last.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    lumaret::testing::emptyFolder(dir.path());
    for (int launch = 0; launch < 3; ++launch) {
        ASSERT_TRUE(QFile::link(target + QString::number(launch), file));
        Defaults d(file, [](const QString&) { });
        d.set("launch", launch);
        d.flush();
        QFile::remove(file);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"defaults.json*"}, QDir::AllEntries | QDir::System), QStringList{"defaults.json.aside"});
    EXPECT_EQ(QFileInfo(file + ".aside").symLinkTarget(), target + "2");
}

// A dotfiles setup puts a link the user made at the settings file, to a file of the user's own
// kept elsewhere: the settings are read and written where it points, launch after launch, with
// the same checked write, and nothing is set aside.
TEST(Defaults, ALinkOfTheUsersOwnIsReadAndWrittenWhereItPoints)
{
    UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/config";
    const QString dotfiles = dir.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString file = folder + "/defaults.json";
    const QString target = dotfiles + "/defaults.json";
    writeWholeFile(target, R"({"version": 1, "values": {"onboardingDone": {"b": true}}})");
    ASSERT_EQ(::symlink("../dotfiles/defaults.json", QFile::encodeName(file).constData()), 0);
    for (int launch = 0; launch < 10; ++launch) {
        SCOPED_TRACE(launch);
        QStringList notices;
        Defaults d(file, [&notices](const QString& line) { notices << line; });
        EXPECT_EQ(d.boolean("onboardingDone"), true);
        EXPECT_EQ(d.integer("launches"), launch == 0 ? std::nullopt : std::optional<qint64>(launch));
        d.set("launches", launch + 1);
        d.flush();
        EXPECT_EQ(d.unsaved(), std::nullopt);
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    }
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    const auto everything = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(folder).entryList(everything), QStringList{"defaults.json"});
    EXPECT_EQ(QDir(dotfiles).entryList(everything), QStringList{"defaults.json"});
    EXPECT_EQ(Defaults(target).integer("launches"), 10);
    EXPECT_EQ(lumaret::testing::fileMode(target), 0600);
}

// Settings behind a folder the program cannot enter (the settings folder another user's, as after
// one run through sudo, or a parent without search permission) are not "no settings": the store
// runs in memory, writes nothing and says why. Once the folder can be entered while it runs, the
// file is read, by the retry or at the latest at the quit, and every value of it is kept; what
// was set meanwhile stays only where the file has no value.
TEST(Defaults, SettingsBehindAFolderThatCannotBeEnteredAreReadOnceItCanBe)
{
    const QByteArray original = R"({"version": 1, "values": {
        "onboardingDone": {"b": true},
        "notes": {"s": "the user's notes"},
        "goal": {"s": "learn the renewal date"},
        "accountLabel": {"s": "ada@example.com"},
        "callsFilter": {"s": "All calls"}
    }})";
    const bool root = ::geteuid() == 0;
    for (const bool anotherUsers : {true, false}) {
        for (const bool byRetry : {true, false}) {
            SCOPED_TRACE(anotherUsers ? "the settings folder another user's" : "a parent without search permission");
            SCOPED_TRACE(byRetry ? "read by the retry" : "read at the quit");
            lumaret::testing::ScopedFakeTime time;
            QTemporaryDir dir;
            const QString parent = dir.path() + "/config";
            const QString folder = parent + "/lumaret";
            const QString file = folder + "/defaults.json";
            ASSERT_TRUE(QDir().mkpath(folder));
            writeWholeFile(file, original);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            lumaret::testing::HeldToPermissions held;
            ASSERT_TRUE(held.holds());
            QString why;
            // The file first when giving them away, the folder first when taking them back.
            const auto own = [&](uid_t user) {
                for (const QString& path : user == 0 ? QStringList{folder, file} : QStringList{file, folder})
                    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, user), 0);
            };
            if (anotherUsers && root) {
                ASSERT_NO_FATAL_FAILURE(own(65534));
                why = "another user owns " + folder;
            } else {
                // Only root can give a folder away; one the user cannot enter stops the same.
                const QString closed = anotherUsers ? folder : parent;
                ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), anotherUsers ? 0 : 0600), 0);
                why = closed + " can't be entered";
            }
            QStringList notices;
            {
                Defaults d(file, [&notices](const QString& line) { notices << line; });
                EXPECT_TRUE(d.keys().isEmpty());
                EXPECT_FALSE(d.saves());
                EXPECT_EQ(d.unsaved(), why + ", so your settings were not read");
                EXPECT_EQ(notices, QStringList{"settings: " + file + " cannot be looked at (" + why
                                               + "); running with default settings, and the file is read once it can be"});
                // Chosen while the file could not be read: a new value, and one the file has too.
                d.set("notes", QStringLiteral("typed meanwhile"));
                d.set("firstSeen", 7);
                d.flush();
                time->advance(Defaults::kRetrySeconds);

                if (anotherUsers && root) {
                    ASSERT_NO_FATAL_FAILURE(own(0));
                }
                ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0700), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
                // Nothing was written while it could not be read.
                EXPECT_EQ(readWholeFile(file), original);
                if (byRetry) {
                    time->advance(Defaults::kRetrySeconds);
                    ASSERT_TRUE(lumaret::testing::waitUntil([&] { return d.saves() && !d.unsaved(); }));
                    EXPECT_EQ(d.string("notes"), QStringLiteral("the user's notes"));
                    EXPECT_EQ(d.integer("firstSeen"), 7);
                } else {
                    d.flush();
                }
            }
            EXPECT_EQ(notices.mid(1), QStringList({"settings: " + file + " can be read now; its values are kept over those set meanwhile",
                                                   "settings: changes are saved again"}))
                << notices.join('\n').toStdString();
            Defaults again(file);
            const std::optional<Defaults::Contents> before = Defaults::deserialize(original);
            ASSERT_TRUE(before);
            for (const auto& [key, value] : before->values)
                EXPECT_EQ(again.value(key), value) << key.toStdString();
            EXPECT_EQ(again.integer("firstSeen"), 7);
        }
    }
}

// While changes cannot be saved the store tries again by itself: a disk freed meanwhile gets them
// without another change being made.
TEST(Defaults, ChangesThatCouldNotBeSavedAreSavedWithoutAnotherChange)
{
    using lumaret::testing::FullDisk;
    for (const auto& c : lumaret::testing::fullDiskCases()) {
        SCOPED_TRACE(c.name);
        lumaret::testing::ScopedFakeTime time;
        QTemporaryDir dir;
        FullDisk disk(dir.path() + "/config", c.way);
        if (!disk.readyFor(c.name))
            continue;
        const QString file = disk.folder() + "/defaults.json";
        Defaults d(file, [](const QString&) { });
        d.set("onboardingDone", true);
        d.flush();
        disk.fill();
        d.set("notes", QStringLiteral("edited while the disk is full"));
        d.flush();
        EXPECT_EQ(d.unsaved(), c.why);
        disk.free();
        time->advance(Defaults::kRetrySeconds);
        ASSERT_TRUE(lumaret::testing::waitUntil([&] { return !d.unsaved(); }));
        const std::optional<Defaults::Contents> stored = Defaults::deserialize(readWholeFile(file));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->values.at("notes").toString(), QStringLiteral("edited while the disk is full"));
    }
}

// Settings that cannot be kept are known from the start, not only at the first change: a
// read-only folder is said once, with why.
TEST(Defaults, AFolderThatCannotTakeTheSettingsIsSaidAtTheStart)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/config";
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool root = ::geteuid() == 0;
    // Read-only for the test's user: as root, a read-only mount is needed for the same.
    if (root) {
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY, "size=16k"), 0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    }
    QStringList notices;
    {
        Defaults d(folder + "/defaults.json", [&notices](const QString& line) { notices << line; });
        const QString why = root ? "the disk is read-only" : "the folder is not writable";
        EXPECT_EQ(d.unsaved(), why);
        d.set("k", 1);
        d.flush();
        EXPECT_EQ(notices, QStringList{"settings: changes cannot be saved to " + folder + "/defaults.json (" + why
                                       + "); they are kept while the program runs and saved once they can be"});
    }
    if (root)
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    else
        ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// A folder that is not there yet has no owner: where it cannot be made (with HOME unset, the
// settings folder of a user whose home does not exist would go below the root folder) that is
// what is said, not that another user owns the folder it would be made in.
TEST(Defaults, AFolderThatCannotBeMadeIsSaidSo)
{
    QTemporaryDir dir;
    const QString theirs = dir.path() + "/theirs";
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0555), 0);
    }
    lumaret::testing::HeldToPermissions held;
    ASSERT_TRUE(held.holds());
    Defaults d(theirs + "/nonexistent/.config/lumaret/defaults.json", [](const QString&) { });
    EXPECT_EQ(d.unsaved(), QStringLiteral("the folder can't be made"));
}

// Dropped values are said kept in a copy only when the copy was made. Without it the file is not
// written back at the start, so the values the store could not read are still in it.
TEST(Defaults, DroppedValuesAreSaidKeptOnlyWhenTheCopyWasMade)
{
    lumaret::testing::ScopedFakeTime time;
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.json";
    const QByteArray original = R"({"version": 1, "values": {"count": {"i": "12x"}, "kept": {"b": true}}})";
    writeWholeFile(file, original);
    // Something the copy cannot replace stands where it goes.
    ASSERT_TRUE(QDir().mkpath(file + ".corrupt-" + QString::number(time->now().toSecsSinceEpoch())));
    QStringList notices;
    {
        Defaults d(file, [&notices](const QString& line) { notices << line; });
        EXPECT_EQ(d.boolean("kept"), true);
    }
    EXPECT_EQ(notices, QStringList{R"(settings: dropped unreadable values of ["count"]; the file as it was could not be copied aside)"});
    EXPECT_EQ(readWholeFile(file), original);
}
