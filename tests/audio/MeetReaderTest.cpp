/*
 * Checks how a Google Meet page, given as a tree of accessibility nodes, becomes a list of who is
 * present and who speaks. The static tests hand trees built from JSON straight to the search
 * functions and probe their limits of depth and number of nodes. The others go through a fake
 * browser and a clock moved by hand: they load or alter the tree, advance the time and read again.
 * The order of these steps matters, because the reader keeps state between readings: when it last
 * looked at the windows, who spoke last, how long tiles have been missing and whom it has seen.
 */
#include "audio/MeetReader.h"
#include "audio/FakeMeet.h"

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::FakeBrowser;
using lumaret::testing::FakeNode;

namespace {

// Malformed JSON isn't reported here: fromJson() then gives a null document whose object() is
// empty, so a typo in a literal shows up as a node without attributes.
MeetNodeRef nodeOf(const char* json)
{
    return std::make_shared<FakeNode>(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Keeps the order in which the tiles were found, so comparing the result checks the order of the
// search too.
std::vector<QString> names(const MeetReader::Found& found)
{
    std::vector<QString> out;
    for (const auto& f : found)
        out.push_back(f.second);
    return out;
}

struct Reader {
    // Has to stand before the reader, since members are initialised in the order they are declared
    // and the reader takes a copy of this pointer. The test changes the tree through the same
    // browser.
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    double now = 100;
    // The clock captures this, so a Reader must stay where it was made: a copy's clock would go on
    // reading the first one's time.
    MeetReader reader{browser, [this] { return now; }};
};

// Uses EXPECT because an ASSERT can't stand in a function that returns a value. A reading of
// another kind is thus reported, and snapshot() is still called on it.
SpeakerSnapshot seen(const SpeakerReading& r)
{
    EXPECT_EQ(r.kind(), SpeakerReading::Kind::seen);
    return r.snapshot();
}

} // namespace

TEST(MeetReaderStatic, KeyFoldsCaseDiacriticsAndBlanks)
{
    // The blanks at both ends go, the run of space, tab and space between the words becomes one
    // space, and ë loses its mark.
    EXPECT_EQ(MeetReader::key(QStringLiteral("  Zoë \t Smith ")), QStringLiteral("zoe smith"));
    EXPECT_EQ(MeetReader::key(QStringLiteral("zoe smith")), QStringLiteral("zoe smith"));
    EXPECT_EQ(MeetReader::key(QStringLiteral("ÉMILE")), QStringLiteral("emile"));
    // A name of blanks gives an empty key. QString counts null and empty as equal, so this doesn't
    // tell which of the two comes back.
    EXPECT_EQ(MeetReader::key(QStringLiteral(" \n ")), QString());
}

TEST(MeetReaderStatic, MeetAddresses)
{
    struct Case { std::optional<QString> url; bool meet; };
    // The host has to match as a whole and in any case: the third address merely begins with
    // Meet's host, and the fourth has the word in its path. A null string and an absent address
    // are both no Meet page.
    const Case cases[] = {
        {QStringLiteral("https://meet.google.com/abc-defg-hij"), true},
        {QStringLiteral("https://MEET.GOOGLE.COM/abc"), true},
        {QStringLiteral("https://meet.google.com.evil.example/abc"), false},
        {QStringLiteral("https://google.com/meet"), false},
        {QStringLiteral("about:blank"), false},
        {QStringLiteral("not a url at all %%"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetReader::isMeet(c.url), c.meet) << c.url.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(MeetReaderStatic, PagesClassifiesWebAreasWithoutDescending)
{
    // The last two children count as neither kind. An address with a fragment after about:blank
    // isn't blank, and the web area under the unreadable group stays hidden, or it would be a
    // fourth blank page for want of an address.
    auto window = nodeOf(R"({"role":"AXWindow","children":[
        {"role":"AXWebArea","url":"https://meet.google.com/x","children":[
            {"role":"AXWebArea","url":"https://meet.google.com/inner"}]},
        {"role":"AXWebArea"},
        {"role":"AXWebArea","url":"   "},
        {"role":"AXWebArea","url":" About:Blank "},
        {"role":"AXWebArea","url":"https://example.com/"},
        {"role":"AXWebArea","url":"about:blank#x"},
        {"role":"AXGroup","unreadable":true,"children":[{"role":"AXWebArea"}]}]})");
    const auto found = MeetReader::pages({window});
    EXPECT_EQ(found.meet.size(), 1u);  // the inner web area is never reached
    EXPECT_EQ(found.blank.size(), 3u); // no URL, blanks, about:blank in any case
}

TEST(MeetReaderStatic, PagesStopsBelowLevel39)
{
    // Builds from the inside out: each round wraps what there is in one more group, so the page
    // ends up under exactly this many groups.
    auto chain = [](int depth) {
        QByteArray json = R"({"role":"AXWebArea","url":"https://meet.google.com/x"})";
        for (int i = 0; i < depth; ++i)
            json = R"({"role":"AXGroup","children":[)" + json + "]}";
        return std::make_shared<FakeNode>(QJsonDocument::fromJson(json).object());
    };
    // The window is level 0, so a web area under 38 groups sits at level 38.
    EXPECT_EQ(MeetReader::pages({chain(38)}).meet.size(), 1u);
    // With 39 groups the page sits at level 39 and is missed, so 38 is the deepest level at which
    // a page is found.
    EXPECT_EQ(MeetReader::pages({chain(39)}).meet.size(), 0u);
}

TEST(MeetReaderStatic, PagesBudgetIsSharedAcrossWindows)
{
    // 1999 groups in the first window use up the budget before the second window's page.
    QJsonArray many;
    // The loop makes 1998 groups, which with their window are 1999 nodes. The second window is
    // then node 2000 and its page node 2001, which is past the budget.
    for (int i = 0; i < 1998; ++i)
        many.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("AXGroup")}});
    auto first = std::make_shared<FakeNode>(QJsonObject{{QStringLiteral("role"), QStringLiteral("AXWindow")},
                                                        {QStringLiteral("children"), many}});
    auto second = nodeOf(R"({"role":"AXWindow","children":[{"role":"AXWebArea","url":"https://meet.google.com/x"}]})");
    EXPECT_EQ(MeetReader::pages({first, second}).meet.size(), 0u);
    // On its own the same window gives its page, so the miss above comes from the nodes spent on
    // the first window. Each call starts with a full budget.
    EXPECT_EQ(MeetReader::pages({second}).meet.size(), 1u);
}

TEST(MeetReaderStatic, TilesOnlyInsideMainNamedByOneTextOutsideButtons)
{
    FakeBrowser browser;
    browser.loadFixture(QStringLiteral("meet_call.json"));
    auto page = browser.find(QStringLiteral("page"));
    ASSERT_TRUE(page);
    auto result = MeetReader::tiles(page, QStringLiteral("dkjMxf"), 2000);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->whole);
    // Banner tile pruned, two-text tile unnamed, nothing searched below the outer tile.
    EXPECT_EQ(names(result->found),
              (std::vector<QString>{QStringLiteral("Ann Lee"), QStringLiteral("bob"), QStringLiteral("Émile"),
                                    QStringLiteral("Alice"), QStringLiteral("Ann Lee (Presentation)"),
                                    QStringLiteral("Inner")}));
    EXPECT_EQ(browser.find(QStringLiteral("inner"))->looks, 1); // looked at only by the outer tile's name

    // An empty tile class matches no node rather than every node, and the search still counts as
    // whole.
    auto empty = MeetReader::tiles(page, QString(), 2000);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->found.empty());
    EXPECT_TRUE(empty->whole);

    // A limit of 5 nodes ends the search early. That is no failure: what was found comes back, and
    // whole being false says that tiles may be missing from it.
    auto small = MeetReader::tiles(page, QStringLiteral("dkjMxf"), 5);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->whole);

    // A root that can't be read gives no result at all, which callers must tell from a result with
    // no tiles in it.
    EXPECT_FALSE(MeetReader::tiles(nodeOf(R"({"unreadable":true})"), QStringLiteral("dkjMxf"), 2000));
}

TEST(MeetReaderStatic, NameStopsAtDepth29)
{
    auto tileWithTextAt = [](int depth) {
        QByteArray json = R"({"role":"AXStaticText","value":"Deep"})";
        for (int i = 0; i < depth; ++i)
            json = R"({"role":"AXGroup","children":[)" + json + "]}";
        // This last group is the tile itself. With depth 0 the text is its direct child, and with
        // depth 29 there are 29 groups between them.
        json = R"({"role":"AXGroup","children":[)" + json + "]}";
        return std::make_shared<FakeNode>(QJsonDocument::fromJson(json).object());
    };
    // 29 and 30 lie on either side of the limit: one more group and the tile has no name.
    for (int depth : {0, 29, 30}) {
        auto tile = tileWithTextAt(depth);
        const auto name = MeetReader::name(*tile, *tile->look());
        EXPECT_EQ(name.has_value(), depth <= 29) << depth;
    }
}

TEST(MeetReader, ReadsPresentAndSpeakingFromTheMeetPage)
{
    Reader r;
    r.browser->loadFixture(QStringLiteral("meet_call.json"));
    r.reader.ownNames({QStringLiteral("Inner")});
    const auto snap = seen(r.reader.read());
    // Code-point order; the presentation tile is not a person; the own name is left out.
    EXPECT_EQ(snap.present, (std::vector<QString>{QStringLiteral("Alice"), QStringLiteral("Ann Lee"),
                                                  QStringLiteral("bob"), QStringLiteral("Émile")}));
    EXPECT_EQ(snap.speaking, std::vector<QString>{QStringLiteral("Ann Lee")});
    EXPECT_EQ(snap.mark, SpeakerMark::last);
    EXPECT_FALSE(snap.partial);
    EXPECT_EQ(r.reader.reads(), QStringLiteral("reading the page"));
    EXPECT_EQ(r.reader.source(), MeetReader::Source::page);
}

TEST(MeetReader, OwnNamesAndDuplicateKeys)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"id":"page","role":"AXWebArea","url":"https://meet.google.com/x",
        "children":[{"role":"AXGroup","subrole":"AXLandmarkMain","children":[
          {"role":"AXGroup","classes":["dkjMxf","kssMZb"],"children":[{"role":"AXStaticText","value":"zoe smith"}]},
          {"role":"AXGroup","classes":["dkjMxf"],"children":[{"role":"AXStaticText","value":"Bob"}]},
          {"role":"AXGroup","classes":["dkjMxf"],"children":[{"role":"AXStaticText","value":"bob"}]}]}]}]}])");
    // Own names are compared by key, so this one matches the tile "zoe smith" in spite of its
    // diacritics, capitals and blanks. The name of blanks folds to an empty key and hides nobody.
    r.reader.ownNames({QStringLiteral("  Zoë  Smith "), QStringLiteral("   ")});
    const auto snap = seen(r.reader.read());
    EXPECT_EQ(snap.present, std::vector<QString>{QStringLiteral("Bob")}); // first display name of the key
    EXPECT_TRUE(snap.speaking.empty());                                     // the user is speaking
}

TEST(MeetReader, SpeakingMarks)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"id":"page","role":"AXWebArea","url":"https://meet.google.com/x",
        "children":[{"role":"AXGroup","subrole":"AXLandmarkMain","children":[
          {"id":"ann","role":"AXGroup","classes":["dkjMxf","kssMZb"],"children":[{"role":"AXStaticText","value":"Ann"}]},
          {"id":"bob","role":"AXGroup","classes":["dkjMxf"],"children":[{"role":"AXStaticText","value":"Bob"}]}]}]}]}])");
    auto ann = r.browser->find(QStringLiteral("ann"));
    auto bob = r.browser->find(QStringLiteral("bob"));
    // Both lists keep the tile class, so the nodes remain tiles and only the mark comes and goes.
    const std::vector<QString> marked{QStringLiteral("dkjMxf"), QStringLiteral("kssMZb")};
    const std::vector<QString> unmarked{QStringLiteral("dkjMxf")};
    EXPECT_EQ(seen(r.reader.read()).speaking, std::vector<QString>{QStringLiteral("Ann")});

    // Two marks: unchanged.
    bob->setClasses(marked);
    // One marked tile names the speaker. Two at once don't say which, so the speaker of the
    // reading before stays.
    r.now += 0.25;
    EXPECT_EQ(seen(r.reader.read()).speaking, std::vector<QString>{QStringLiteral("Ann")});

    // No mark: kept for under a second, then cleared.
    ann->setClasses(unmarked);
    bob->setClasses(unmarked);
    r.now += 0.25;
    EXPECT_EQ(seen(r.reader.read()).speaking, std::vector<QString>{QStringLiteral("Ann")});
    // The time without a mark runs from the reading at 100.5 that first found none. At 101.25 that
    // is 0.75 s and Ann stays; counted from the last marked reading, at 100.25, the second would
    // already be up.
    r.now += 0.75;
    EXPECT_EQ(seen(r.reader.read()).speaking, std::vector<QString>{QStringLiteral("Ann")} ) << "0.75 s after";
    r.now += 0.25;
    // At 101.5 exactly 1 s has passed, and that is enough to clear the speaker. Steps of a quarter
    // second are exact in a double, so no rounding blurs this edge.
    EXPECT_TRUE(seen(r.reader.read()).speaking.empty());

    bob->setClasses(marked);
    r.now += 0.25;
    EXPECT_EQ(seen(r.reader.read()).speaking, std::vector<QString>{QStringLiteral("Bob")});
}

TEST(MeetReader, NothingOfMeetListedAndUnreadableWindows)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"role":"AXWebArea","url":"https://example.com/"}]}])");
    EXPECT_EQ(r.reader.read(), SpeakerReading::unavailable(SpeakerState::notFound));
    EXPECT_EQ(r.reader.reads(), QStringLiteral("nothing of Meet's listed"));

    // Windows are looked at once a second at most.
    r.now += 0.5;
    r.reader.read();
    EXPECT_EQ(r.browser->calls, 1);

    r.browser->unreadable = true;
    // The clock is now at 101.5, more than a second after the look at 100, so this reading asks
    // the browser again and meets the failure.
    r.now += 1;
    EXPECT_EQ(r.reader.read(), SpeakerReading::failed());
    EXPECT_EQ(r.reader.reads(), QStringLiteral("nothing of Meet's listed")); // a failure leaves it
    // Unreadable windows are tried again at the very next reading.
    r.now += 0.25;
    r.reader.read();
    // The calls were at 100, 101.5 and 101.75; the reading at 100.5 made none. A failed look
    // doesn't start the wait of a second.
    EXPECT_EQ(r.browser->calls, 3);
}

TEST(MeetReader, FloatingWindowIsPreferredAndPartialUntilAPageScan)
{
    Reader r;
    r.browser->loadFixture(QStringLiteral("floating_and_tab.json"));
    auto snap = seen(r.reader.read());
    EXPECT_EQ(r.reader.source(), MeetReader::Source::floating);
    EXPECT_EQ(r.reader.reads(), QStringLiteral("reading the floating window"));
    EXPECT_EQ(snap.present, std::vector<QString>{QStringLiteral("Ann")});
    EXPECT_EQ(snap.speaking, std::vector<QString>{QStringLiteral("Ann")});
    // A partial list must not be taken for everyone in the call: Bob, whom the tab shows further
    // down, is missing from it.
    EXPECT_TRUE(snap.partial);

    // The floating window closes: the Meet tab (host in capitals) is read, and its roster counts.
    r.browser->find(QStringLiteral("floating"))->gone = true;
    // A full second, so that the windows may be looked at again and the tab can take over.
    r.now += 1;
    snap = seen(r.reader.read());
    EXPECT_EQ(r.reader.source(), MeetReader::Source::page);
    EXPECT_EQ(snap.present, (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_FALSE(snap.partial);
}

TEST(MeetReader, APageThatLosesItsTiles)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"id":"page","role":"AXWebArea","url":"https://meet.google.com/x",
        "children":[{"id":"main","role":"AXGroup","subrole":"AXLandmarkMain","children":[
          {"role":"AXGroup","classes":["dkjMxf","kssMZb"],"children":[{"role":"AXStaticText","value":"Ann"}]}]}]}]}])");
    seen(r.reader.read());
    // Only the tiles go. The page and its main landmark stay, so the reader still finds a Meet
    // page, but nobody on it.
    r.browser->find(QStringLiteral("main"))->setChildren({});
    r.now += 2;
    // Tiles that have just vanished count as a failed reading, not as an empty call, since they
    // may be back in a moment.
    EXPECT_EQ(r.reader.read(), SpeakerReading::failed());
    r.now += 0.5;
    const int before = r.browser->calls;
    EXPECT_EQ(r.reader.read(), SpeakerReading::failed());
    EXPECT_EQ(r.browser->calls, before + 1); // windows looked at on every reading meanwhile
    r.now += 0.5;
    // At 103 the tiles have been missing for 1 s since the reading at 102 that first missed them,
    // and the failure turns into not found.
    EXPECT_EQ(r.reader.read(), SpeakerReading::unavailable(SpeakerState::notFound));
    EXPECT_EQ(r.reader.reads(), QStringLiteral("a Meet page without tiles"));
    // A page that never showed tiles is not found at once.
    r.now += 0.25;
    EXPECT_EQ(r.reader.read(), SpeakerReading::unavailable(SpeakerState::notFound));
}

TEST(MeetReader, ClassTableFromSettings)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"id":"page","role":"AXWebArea","url":"https://meet.google.com/x",
        "children":[{"role":"AXGroup","subrole":"AXLandmarkMain","children":[
          {"role":"AXGroup","classes":["dkjMxf"],"children":[{"role":"AXStaticText","value":"Old"}]},
          {"role":"AXGroup","classes":["newTile","newMark"],"children":[{"role":"AXStaticText","value":"New"}]}]}]}]}])");
    EXPECT_EQ(seen(r.reader.read()).present, std::vector<QString>{QStringLiteral("Old")});

    // Blank values are ignored; a new table re-scans at the next reading, within 2 s.
    r.reader.configure({{QStringLiteral("tile"), QStringLiteral("  \t ")}, {QStringLiteral("other"), QStringLiteral("x")}});
    r.now += 0.25;
    EXPECT_EQ(seen(r.reader.read()).present, std::vector<QString>{QStringLiteral("Old")});
    // The blanks around the value are trimmed, as they would keep it from matching the node's
    // class. The table now replaces both classes, so Old is no longer a tile and New is one, with
    // the mark.
    r.reader.configure({{QStringLiteral("tile"), QStringLiteral(" newTile ")}, {QStringLiteral("mark"), QStringLiteral("newMark")}});
    r.now += 0.25;
    const auto snap = seen(r.reader.read());
    EXPECT_EQ(snap.present, std::vector<QString>{QStringLiteral("New")});
    EXPECT_EQ(snap.speaking, std::vector<QString>{QStringLiteral("New")});
}

TEST(MeetReader, UnreadableClassListRescansOnceThenFails)
{
    Reader r;
    r.browser->load(R"([{"role":"AXWindow","children":[{"id":"page","role":"AXWebArea","url":"https://meet.google.com/x",
        "children":[{"role":"AXGroup","subrole":"AXLandmarkMain","children":[
          {"role":"AXGroup","classes":["dkjMxf"],"classListUnreadable":true,"children":[{"role":"AXStaticText","value":"Ann"}]}]}]}]}])");
    // The clock stands still and there is a single call, so any second scan happens inside this
    // read(). The result is a failure rather than a reading in which Ann is silent.
    EXPECT_EQ(r.reader.read(), SpeakerReading::failed());
}

TEST(MeetReader, PresentationTilesBelongToSomeoneKnown)
{
    // Makes the tiles alone, so that it serves both for a new page and for changing the children
    // of one already loaded.
    auto page = [](const std::vector<const char*>& tiles) {
        QJsonArray groups;
        for (const char* name : tiles)
            groups.append(QJsonObject{
                {QStringLiteral("role"), QStringLiteral("AXGroup")},
                {QStringLiteral("classes"), QJsonArray{QStringLiteral("dkjMxf")}},
                {QStringLiteral("children"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("AXStaticText")},
                                                                    {QStringLiteral("value"), QString::fromUtf8(name)}}}}});
        return groups;
    };
    auto load = [&](Reader& r, const std::vector<const char*>& tiles) {
        const QJsonObject main{{QStringLiteral("id"), QStringLiteral("main")},
                               {QStringLiteral("role"), QStringLiteral("AXGroup")},
                               {QStringLiteral("subrole"), QStringLiteral("AXLandmarkMain")},
                               {QStringLiteral("children"), page(tiles)}};
        const QJsonObject web{{QStringLiteral("id"), QStringLiteral("page")},
                              {QStringLiteral("role"), QStringLiteral("AXWebArea")},
                              {QStringLiteral("url"), QStringLiteral("https://meet.google.com/x")},
                              {QStringLiteral("children"), QJsonArray{main}}};
        r.browser->load(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("AXWindow")},
                                                             {QStringLiteral("children"), QJsonArray{web}}}})
                            .toJson());
    };
    // The tile names, the user's own names and the people expected, the last in the order the
    // reader lists them.
    struct Case {
        const char* what;
        std::vector<const char*> tiles;
        std::vector<const char*> own;
        std::vector<const char*> present;
    };
    // A name that ends in a parenthesis is cut at a " (", the last one first, and is dropped if
    // what stands before it is someone known. "Ann (x) (Presentation)" gives "Ann (x)", which
    // nobody is called, then "Ann", which is a tile. In the third case "Ann (Acme)" itself stays,
    // because no one there is called plain "Ann".
    const std::vector<Case> cases = {
        {"nobody known by the prefix: a person", {"Dr. Lee (Acme)"}, {}, {"Dr. Lee (Acme)"}},
        {"the prefix is another tile", {"Ann (Presentation)", "ann"}, {}, {"ann"}},
        {"the last \" (\" first", {"Ann (Acme) (Presentation)", "Ann (Acme)"}, {}, {"Ann (Acme)"}},
        {"then the earlier ones", {"Ann (x) (Presentation)", "Ann"}, {}, {"Ann"}},
        {"the user's own presentation", {"Zoe (Presentation)", "Bob"}, {"Zoë"}, {"Bob"}},
        {"no closing parenthesis", {"Bob (Presentation", "Bob"}, {}, {"Bob", "Bob (Presentation"}},
    };
    for (const Case& c : cases) {
        // A fresh reader for each case, because a reader remembers whom it has seen: with a shared
        // one, Ann from one case would decide the next.
        Reader r;
        load(r, c.tiles);
        std::vector<QString> own;
        for (const char* o : c.own)
            own.push_back(QString::fromUtf8(o));
        r.reader.ownNames(own);
        std::vector<QString> expected;
        for (const char* p : c.present)
            expected.push_back(QString::fromUtf8(p));
        EXPECT_EQ(seen(r.reader.read()).present, expected) << c.what;
    }

    // Someone seen before makes their later presentation tile no person, even alone on the page.
    Reader r;
    load(r, {"Ann"});
    EXPECT_EQ(seen(r.reader.read()).present, std::vector<QString>{QStringLiteral("Ann")});
    // No tile is called plain "Ann" any more, so only the memory of the first reading ties the
    // presentation to her. A new reader would list it as a person, as it does "Dr. Lee (Acme)"
    // above.
    r.browser->find(QStringLiteral("main"))->setChildren(page({"Ann (Presentation)", "Bob"}));
    r.now += 2;
    EXPECT_EQ(seen(r.reader.read()).present, std::vector<QString>{QStringLiteral("Bob")});
}
