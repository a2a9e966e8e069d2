#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace lumaret;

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

TEST(Defaults, CorruptFileIsSetAside)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.json";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{not json");
    }
    Defaults d(file);
    EXPECT_TRUE(d.keys().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"defaults.json.corrupt-*"});
    EXPECT_EQ(aside.size(), 1);
    d.set("k", 1);
    d.flush();
    Defaults again(file);
    EXPECT_EQ(again.integer("k"), 1);
}
