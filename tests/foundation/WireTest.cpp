#include "foundation/Wire.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

enum class Color { gray, green, orange };

struct Inner {
    QString tileClass;
    bool operator==(const Inner&) const = default;
    LUMARET_FIELDS(Inner, tileClass)
};

struct Sample {
    QString callId;
    std::optional<int> seq;
    double t = 0;
    bool pinned = false;
    Color state = Color::gray;
    std::vector<Inner> inners;
    std::optional<std::map<QString, std::map<QString, QString>>> speakers;
    json::Nullable<QString> role;
    std::optional<QDateTime> when;
    bool operator==(const Sample&) const = default;
    LUMARET_FIELDS(Sample, callId, seq, t, pinned, state, inners, speakers, role, when)
};

// A record that holds its texts to one line, with one field of its own bound, and a record of the
// default bound inside it.
struct Bounded {
    QString line;
    std::optional<QString> name;
    std::vector<QString> lines;
    std::map<QString, QString> byName;
    std::optional<Inner> inner;
    bool operator==(const Bounded&) const = default;
    static constexpr qsizetype textLimit = 20;
    static auto fields()
    {
        return std::make_tuple(json::field("line", &Bounded::line), json::field("name", &Bounded::name).bounded(5),
                               json::field("lines", &Bounded::lines), json::field("byName", &Bounded::byName),
                               json::field("inner", &Bounded::inner));
    }
};

} // namespace

namespace lumaret {
LUMARET_ENUM_TEXTS(Color, {Color::gray, "gray"}, {Color::green, "green"}, {Color::orange, "orange"})
}

TEST(WireKeys, ToSnakeCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"callId", "call_id"},
        {"fullAccessRequestedAt", "full_access_requested_at"},
        {"pausedS", "paused_s"},
        {"boardUrl", "board_url"},
        {"myURLValue", "my_url_value"},
        {"id", "id"},
        {"URL", "url"},
        {"takesKeptAudio", "takes_kept_audio"},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(json::toSnakeCase(from), to) << from;
}

TEST(WireKeys, FromSnakeCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"board_url", "boardUrl"},
        {"min_app_version", "minAppVersion"},
        {"CALL_ID", "callId"},
        {"callId", "callId"},
        {"_private_key_", "_privateKey_"},
        {"a__b", "aB"},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(json::fromSnakeCase(from), to) << from;
}

TEST(Wire, EncodesCompactSortedWithEscapedSlash)
{
    Sample s;
    s.callId = "a/b";
    s.seq = 3;
    s.t = 1.5;
    s.state = Color::green;
    s.inners = {Inner{"x"}};
    s.speakers = std::map<QString, std::map<QString, QString>>{{"Chrome", {{"tile_class", "dkj"}}}};
    EXPECT_EQ(Wire::encode(s),
              R"({"call_id":"a\/b","inners":[{"tile_class":"x"}],"pinned":false,"role":null,"seq":3,)"
              R"("speakers":{"Chrome":{"tile_class":"dkj"}},"state":"green","t":1.5})");
}

TEST(Wire, DecodesSnakeAndCamelKeysButNotMapKeys)
{
    const auto s = Wire::decode<Sample>(
        R"({"callId":"c1","t":2,"pinned":true,"state":"orange","inners":[{"tile_class":"q"}],)"
        R"("speakers":{"meet_reader":{"tile_class":"z"}},"extra":1})");
    EXPECT_EQ(s.callId, "c1");
    EXPECT_EQ(s.t, 2.0); // an integer is accepted for a real
    EXPECT_EQ(s.state, Color::orange);
    EXPECT_EQ(s.inners.at(0).tileClass, "q");
    EXPECT_TRUE(s.speakers->count("meet_reader"));
    EXPECT_EQ(s.speakers->at("meet_reader").at("tile_class"), "z");
    EXPECT_FALSE(s.seq.has_value());
    EXPECT_EQ(Wire::decode<Sample>(R"({"CALL_ID":"x","t":0,"pinned":false,"state":"gray","inners":[]})").callId, "x");
}

TEST(Wire, StrictDecodingFailures)
{
    const char* failing[] = {
        R"({"t":1,"pinned":true,"state":"gray","inners":[]})",                      // missing call_id
        R"({"call_id":"c","t":1,"pinned":1,"state":"gray","inners":[]})",          // Boolean as 0/1
        R"({"call_id":"c","t":1,"pinned":true,"state":"red","inners":[]})",        // enum outside its set
        R"({"call_id":"c","t":"1","pinned":true,"state":"gray","inners":[]})",     // number as text
        R"({"call_id":"c","t":1,"pinned":true,"state":"gray","inners":[{}]})",     // nested missing field
        R"({"call_id":"c","seq":2.5,"t":1,"pinned":true,"state":"gray","inners":[]})", // real for an integer
        R"({"call_id":null,"t":1,"pinned":true,"state":"gray","inners":[]})",      // null required
        R"([1])",
        R"(not json)",
    };
    for (const char* text : failing)
        EXPECT_THROW(Wire::decode<Sample>(text), DecodeError) << text;

    // Null and absent optionals read as absent; a whole real is accepted for an integer.
    const auto s = Wire::decode<Sample>(
        R"({"call_id":"c","seq":4.0,"t":1,"pinned":true,"state":"gray","inners":[],"speakers":null,"role":null})");
    EXPECT_EQ(s.seq, 4);
    EXPECT_FALSE(s.speakers.has_value());
}

TEST(Wire, ErrorNamesThePath)
{
    try {
        Wire::decode<Sample>(R"({"call_id":"c","t":1,"pinned":true,"state":"gray","inners":[{"tile_class":3}]})");
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.description(), "inners[0].tileClass: expected text, found a number");
    }
}

TEST(Plain, KeepsFieldNamesAndDatesSince2001)
{
    Sample s;
    s.callId = "c";
    s.when = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);
    const QByteArray text = Plain::encode(s);
    EXPECT_TRUE(text.contains(R"("callId":"c")"));
    EXPECT_TRUE(text.contains(R"("when":60)"));
    EXPECT_EQ(Plain::decode<Sample>(text), s);
}

TEST(Wire, RoundTripsTextWithEscapes)
{
    Inner i{QStringLiteral("quote \" back \\ tab \t nl \n ctl \x01 é 😀 /")};
    const QByteArray text = Wire::encode(i);
    EXPECT_EQ(text, QByteArray(R"({"tile_class":"quote \" back \\ tab \t nl \n ctl \u0001 )") + "é 😀 \\/\"}");
    EXPECT_EQ(Wire::decode<Inner>(text), i);
}

TEST(WireTexts, EachTextIsHeldToItsFieldsBound)
{
    using lumaret::testing::systemLog;
    const QString ellipsis = QStringLiteral("\u2026");
    const QString thirty(30, QChar('a'));
    const QString longest(json::kDefaultTextLimit + 1, QChar('b'));
    QJsonObject o{{"line", thirty},
                  {"name", QStringLiteral("abcdef")},
                  {"lines", QJsonArray{thirty, QStringLiteral("short")}},
                  {"by_name", QJsonObject{{QString(40, QChar('k')), thirty}}},
                  {"inner", QJsonObject{{"tile_class", longest}}}};
    systemLog().clear();
    for (const json::Coder& coder : {json::kWire, json::kPlain}) {
        if (!coder.snakeKeys)
            o.insert("byName", o.take("by_name"));
        if (!coder.snakeKeys)
            o.insert("inner", QJsonObject{{"tileClass", longest}});
        const Bounded b = json::fromJson<Bounded>(o, coder);
        const QString cut20 = QString(19, QChar('a')) + ellipsis;
        EXPECT_EQ(b.line, cut20);
        EXPECT_EQ(b.name, QStringLiteral("abcd") + ellipsis);
        EXPECT_EQ(b.lines, (std::vector<QString>{cut20, QStringLiteral("short")}));
        // Map keys are names of the sender's and stay whole; their values are cut.
        EXPECT_EQ(b.byName.begin()->first, QString(40, QChar('k')));
        EXPECT_EQ(b.byName.begin()->second, cut20);
        ASSERT_TRUE(b.inner);
        EXPECT_EQ(b.inner->tileClass.size(), json::kDefaultTextLimit);
        EXPECT_TRUE(b.inner->tileClass.endsWith(ellipsis));
    }
    // Once per place, named by its fields alone (never a list position or a key from outside).
    EXPECT_EQ(systemLog().lines(),
              (QStringList{QStringLiteral("cut an outside text (line) of 30 characters to 20; later cuts of it are not logged"),
                           QStringLiteral("cut an outside text (name) of 6 characters to 5; later cuts of it are not logged"),
                           QStringLiteral("cut an outside text (lines) of 30 characters to 20; later cuts of it are not logged"),
                           QStringLiteral("cut an outside text (byName.*) of 30 characters to 20; later cuts of it are not logged"),
                           QStringLiteral("cut an outside text (inner.tileClass) of 100001 characters to 100000; later cuts of it "
                                          "are not logged")}));
}

TEST(WireShape, EveryValueIsCountedAndNothingInsideStrings)
{
    const std::pair<QByteArray, qsizetype> cases[] = {
        {"{}", 1},
        {"[{},[],{\"a\":[1,2]}]", 8}, // four containers, a key and three numbers
        {"\"{[{[\"", 1},
        {"{\"k\":\"a \\\" [ {\"}", 3}, // an escaped quote does not end the string
        {"{\"k\":\"\\\\\",\"l\":[]}", 5}, // an escaped backslash does
        {"12", 1},
        {"[true, false ,null,-1.5e3,\"\"]", 6},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(json::valueCount(text, 100), count) << text.constData();
    EXPECT_EQ(json::valueCount("[[[[[[", 3), 4); // stops once past the bound
}

// 15.9 MiB, under the answer limit: millions of empty objects, numbers or empty texts would take
// hundreds of megabytes to build.
TEST(WireShape, MillionsOfValuesAreTurnedDownBeforeTheyAreBuilt)
{
    for (const QByteArray& item : {QByteArray("{}"), QByteArray("0"), QByteArray("\"\"")}) {
        const qsizetype count = qsizetype(15.9 * 1024 * 1024) / (item.size() + 1);
        QByteArray body;
        body.reserve(count * (item.size() + 1) + 16);
        body.append("{\"calls\":[");
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                body.append(',');
            body.append(item);
        }
        body.append("]}");
        try {
            json::parse(body);
            FAIL() << "parsed " << item.constData();
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.description(), QStringLiteral("the data holds more than 1000000 values"));
        }
    }
    // At the bound the document is read as before.
    QByteArray atBound("[");
    for (qsizetype i = 1; i < json::kMaxValues; ++i)
        atBound.append(i == 1 ? "0" : ",0");
    atBound.append("]");
    EXPECT_EQ(json::parse(atBound).toArray().size(), json::kMaxValues - 1);
}

namespace {

struct Row {
    QString id;
    std::vector<QString> tags;
    bool operator==(const Row&) const = default;
    static auto fields() { return std::make_tuple(json::field("id", &Row::id), json::field("tagList", &Row::tags).atMost(2)); }
};

struct Page {
    std::vector<Row> rows;
    std::optional<std::map<QString, std::vector<int>>> byName;
    std::vector<int> after;
    bool operator==(const Page&) const = default;
    static auto fields()
    {
        return std::make_tuple(json::field("rowList", &Page::rows).atMost(3),
                               json::field("byName", &Page::byName), json::field("after", &Page::after));
    }
};

} // namespace

// A list keeps its first items up to its bound, in either coder and however it nests; what
// follows it is read as before, and brackets, commas and quotes inside the skipped texts do not
// confuse the skipping.
TEST(WireLists, ABoundedListKeepsItsFirstItemsAndSkipsTheRest)
{
    using lumaret::testing::systemLog;
    const auto page = [](const char* rowsKey, const char* tagsKey) {
        QByteArray text = QByteArray("{\"") + rowsKey + "\":[";
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral(R"(%1{"id":"r%2","%3":["a","b","c, \"]}[{"]})")
                        .arg(i ? "," : "")
                        .arg(i)
                        .arg(QLatin1String(tagsKey))
                        .toUtf8();
        text += R"(,{"id":"x,]}\"[{"}],"after":[1,2,3,4,5]})";
        return text;
    };
    const Row first{QStringLiteral("r0"), {QStringLiteral("a"), QStringLiteral("b")}};
    systemLog().clear();
    for (const auto& [coder, rowsKey, tagsKey] :
         {std::tuple{json::kWire, "row_list", "tag_list"}, std::tuple{json::kWire, "rowList", "TAG_LIST"},
          std::tuple{json::kPlain, "rowList", "tagList"}}) {
        const json::Decoded<Page> read = json::read<Page>(page(rowsKey, tagsKey), coder);
        ASSERT_EQ(read.value.rows.size(), 3u) << rowsKey;
        EXPECT_EQ(read.value.rows.front(), first);
        EXPECT_EQ(read.value.rows.back().id, QStringLiteral("r2"));
        EXPECT_EQ(read.value.after, (std::vector<int>{1, 2, 3, 4, 5})) << "what follows the list is read";
        EXPECT_EQ(read.cuts.lists, 4) << "the rows, and the tags of each row kept";
    }
    EXPECT_EQ(systemLog().lines(),
              (QStringList{QStringLiteral("cut an outside list (rowList.tagList) of 3 items to 2; later cuts of it are not logged"),
                           QStringLiteral("cut an outside list (rowList) of 7 items to 3; later cuts of it are not logged")}));

    // A list within its bound, and one of another field, are read whole; so is one read from a
    // value rather than a text.
    const QByteArray fits = R"({"rowList":[{"id":"a","tagList":["1","2"]}],"byName":{"k":[1,2,3,4]},"after":[]})";
    const json::Decoded<Page> whole = Plain::read<Page>(fits);
    EXPECT_FALSE(whole.cuts.any());
    EXPECT_EQ(whole.value.byName->at(QStringLiteral("k")).size(), 4u);
    const Page fromValue = Plain::fromJson<Page>(json::parse(page("rowList", "tagList")));
    EXPECT_EQ(fromValue.rows.size(), 3u);
    EXPECT_EQ(fromValue.rows.front(), first);

    // A skipped rest that never ends is no JSON.
    EXPECT_THROW(Plain::read<Page>(R"({"rowList":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d")"), DecodeError);
}

// A reading says what it cut, so a store that reads what an earlier version kept writes it back cut
// once; the log's own cut is no cut of a read value.
TEST(WireTexts, AReadingSaysWhetherItCutATextOrAList)
{
    const QString thirty(30, QChar('a'));
    const auto text = [](const QString& line, const QJsonArray& lines) {
        return json::serialize(QJsonObject{{"line", line}, {"lines", lines}, {"byName", QJsonObject{}}});
    };
    const json::Decoded<Bounded> read = Plain::read<Bounded>(text(thirty, QJsonArray{thirty, thirty}));
    EXPECT_EQ(read.cuts.texts, 3);
    EXPECT_EQ(read.cuts.lists, 0);
    EXPECT_TRUE(read.cuts.any());
    EXPECT_FALSE(Plain::read<Bounded>(text(QStringLiteral("short"), QJsonArray{})).cuts.any());
}
