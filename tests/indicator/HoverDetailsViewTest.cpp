/*
 * Loads the HoverDetails and TalkRing items in a harness view and checks what they show and which
 * handlers their clicks reach. A HoverDetails test builds a Hover, sets up its model, calls load()
 * and then finds items by object name to read their properties or click them. A click runs from
 * the QML item through a handler of the IndicatorModel into the fixture's counters and lists,
 * where the test reads it. Model changes made after load() must reach the view through its
 * bindings. The TalkRing test needs no model: it loads the ring alone and also samples a pixel of
 * the picture.
 */
#include "CardKit.h"
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::item;
using lumaret::testing::ViewHarness;

namespace {

// The hover details over a live call with a stop handler, recording the controls' callbacks.
struct Hover {
    // The order of these members matters: they are destroyed from last to first, so the view goes
    // before the model its items are bound to, and the fake time is in place before both and
    // outlasts them.
    lumaret::testing::ScopedFakeTime time;
    IndicatorModel model;
    ViewHarness view;
    std::vector<std::pair<QString, bool>> pins;
    std::vector<QUrl> opened;
    // A count is enough for handlers without arguments; pins and opened keep the arguments too, in
    // call order.
    int toggles = 0, stops = 0;

    // The handlers capture this, so a Hover has to stay where it was built: no copying or moving.
    // It starts as a live call; a test about another phase sets the connection again before
    // load().
    Hover()
    {
        model.setConnection(Connection::online);
        model.onStop = [this] { ++stops; };
        model.onTogglePause = [this] { ++toggles; };
        model.onPin = [this](const QString& id, bool pinned) { pins.emplace_back(id, pinned); };
        model.onOpenURL = [this](const QUrl& url) { opened.push_back(url); };
    }

    // Bindings that fail quietly would leave parts of the view wrong without an error.
    ~Hover() { EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString(); }

    // Hands the model to the item as its initial property "model", so bindings see it from the
    // start. Tests assert the result first, as later lookups are used without a null check.
    QQuickItem* load()
    {
        return view.load(QStringLiteral("HoverDetails {}"), {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}},
                         QSize(380, 420));
    }
    QQuickItem* find(const QString& name) { return view.find(name); }
    QQuickItem* find(const char* name) { return view.find(QLatin1String(name)); }
    // A missing item counts as not shown, so a negative check holds both for an item that was not
    // made and for one that is hidden. isVisible() also takes hidden parents into account.
    bool shows(const char* name) { return find(name) && find(name)->isVisible(); }
    // The ids of the visible history rows under a list, in order.
    QStringList rows(const char* prefix)
    {
        QStringList ids;
        // A std::function, because the lambda calls itself by name through the captured reference.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
            // Leaves the whole branch: rows under a hidden list are not collected even if they
            // exist.
            if (!it->isVisible())
                return;
            // Keeps what follows the prefix: "question_a" gives "a" under the prefix "question_".
            // The text item named plain "question" lacks the underscore and does not match.
            if (it->objectName().startsWith(QLatin1String(prefix)))
                ids << it->objectName().mid(int(strlen(prefix)));
            for (QQuickItem* child : it->childItems())
                walk(child);
        };
        view.render();
        walk(view.root());
        return ids;
    }
};

} // namespace

TEST(HoverDetailsView, EmptyHistoryShowsOnlyTheControls)
{
    Hover h;
    ASSERT_TRUE(h.load());
    EXPECT_FALSE(h.shows("history"));
    EXPECT_TRUE(h.shows("controls"));
    EXPECT_EQ(h.find("pause")->property("text").toString(), QStringLiteral("Pause"));
    EXPECT_FALSE(h.shows("talkRing")); // talk share not known yet
    h.view.snapshot(QStringLiteral("hover-empty"));
    // Both callbacks are checked by count, so a click that fired twice or reached the other button
    // would show.
    h.view.click(h.find("pause"));
    h.view.click(h.find("stop"));
    EXPECT_EQ(h.toggles, 1);
    EXPECT_EQ(h.stops, 1);

    h.model.setPaused(true);
    EXPECT_EQ(h.find("pause")->property("text").toString(), QStringLiteral("Resume"));
    h.view.render();
    // Taken after the label became "Resume" and was laid out again, so that a later difference
    // could come only from the ring appearing.
    const QPointF stopAt = h.find("stop")->position();
    // 5 of 40 is 12.5%, shown as 13. The other side reads 87, the rest up to 100: rounding its
    // 87.5 by itself would give 88 and a sum of 101.
    h.model.addTalk(AudioChannel::you, 35);
    h.model.addTalk(AudioChannel::customer, 5);
    EXPECT_TRUE(h.shows("talkRing"));
    h.view.render();
    EXPECT_EQ(h.find("stop")->position(), stopAt); // the buttons stay where they are
    EXPECT_EQ(h.find("talkRing")->property("customerPercent").toInt(), 13);
    EXPECT_EQ(h.find("share")->property("text").toString(), QStringLiteral("Customer 13%"));
    EXPECT_EQ(h.find("share")->property("color").value<QColor>(), Palette::amber());
    EXPECT_EQ(ViewHarness::tooltip(h.find("talkRing"))->property("text").toString(), QStringLiteral("Customer 13% · You 87%"));
    h.view.snapshot(QStringLiteral("hover-paused-ring"));

    // No stop handler: no controls.
    h.model.onStop = nullptr;
    // Adding zero leaves the talk share as it was, so the missing handler is what takes the
    // controls away.
    h.model.addTalk(AudioChannel::you, 0); // any change re-reads the rules
    EXPECT_FALSE(h.shows("controls"));
}

TEST(HoverDetailsView, PinnedAndAskedListsWithStatusIconsAndPins)
{
    Hover h;
    // Has the same id as the history item "s", which is therefore expected in neither list,
    // although it is pinned.
    h.model.setSuggestion(Suggestion{QStringLiteral("s"), QStringLiteral("On screen and pinned"), std::nullopt, std::nullopt});
    // The pinned list takes pinned questions that are still open: "p" is waiting and goes there,
    // while "a" is pinned but already asked and stays among the others, with its pin filled. The
    // rest, skipped or without a status, are listed below in history order.
    h.model.setHistory({
        item(QStringLiteral("a"), QStringLiteral("How do you plan a rollout today, and who else is involved in choosing the tools you use?"),
             QStringLiteral("asked"), true),
        item(QStringLiteral("p"), QStringLiteral("What would make this a priority?"), QStringLiteral("waiting"), true),
        item(QStringLiteral("s"), QStringLiteral("On screen and pinned"), QStringLiteral("on screen"), true),
        item(QStringLiteral("k"), QStringLiteral("Who else should we talk to?"), QStringLiteral("skipped")),
        item(QStringLiteral("n"), QStringLiteral("<b>What</b> changed last month?"), QStringLiteral("")),
    });
    ASSERT_TRUE(h.load());
    EXPECT_TRUE(h.shows("pinnedHeading"));
    EXPECT_EQ(h.find("pinnedHeading")->property("text").toString(), QStringLiteral("Pinned"));
    EXPECT_EQ(h.rows("pinned_"), QStringList{QStringLiteral("p")});
    EXPECT_EQ(h.find("othersHeading")->property("text").toString(), QStringLiteral("Questions this call"));
    EXPECT_EQ(h.rows("question_"), (QStringList{QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("n")}));

    QQuickItem* asked = h.find("question_a");
    // Looked up inside the row, since the rows share the names of their parts and a search of the
    // whole view could return another row's symbol.
    QQuickItem* symbol = asked->findChild<QQuickItem*>(QStringLiteral("statusSymbol"));
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(symbol->property("color").value<QColor>(), Palette::teal());
    QQuickItem* askedText = asked->findChild<QQuickItem*>(QStringLiteral("question"));
    EXPECT_EQ(askedText->property("color").value<QColor>(), Palette::steel());
    // The long question has to wrap at this width. The line count is a lower bound because it
    // depends on the font's metrics.
    EXPECT_EQ(askedText->width(), 268.0);
    EXPECT_GE(askedText->property("lineCount").toInt(), 2);
    QQuickItem* pin = asked->findChild<QQuickItem*>(QStringLiteral("pin"));
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
    EXPECT_EQ(pin->property("help").toString(), QStringLiteral("Unpin"));
    EXPECT_EQ(pin->property("tint").value<QColor>(), Palette::sky());

    QQuickItem* other = h.find("question_n");
    EXPECT_EQ(other->findChild<QQuickItem*>(QStringLiteral("statusSymbol"))->property("name").toString(), QStringLiteral("circle"));
    EXPECT_EQ(ViewHarness::tooltip(other->findChild<QQuickItem*>(QStringLiteral("statusIcon")))->property("text").toString(),
              QStringLiteral("Not asked"));
    // As plain text the <b> tags show as typed and are not read as formatting.
    EXPECT_EQ(other->findChild<QQuickItem*>(QStringLiteral("question"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(other->findChild<QQuickItem*>(QStringLiteral("question"))->property("color").value<QColor>(), Palette::ink());
    QQuickItem* unpinned = other->findChild<QQuickItem*>(QStringLiteral("pin"));
    EXPECT_EQ(unpinned->property("help").toString(), QStringLiteral("Pin to come back to it later"));
    EXPECT_NEAR(unpinned->property("tint").value<QColor>().alphaF(), 0.55, 0.01);
    h.view.snapshot(QStringLiteral("hover-history"));

    h.view.render();
    // Sends the state wanted next, not the present one: "n" is unpinned and asks for true, "a" is
    // pinned and asks for false. The fixture's handler just records, so the history and both rows
    // stay as they were between the clicks.
    h.view.click(unpinned);
    h.view.click(pin);
    ASSERT_EQ(h.pins.size(), 2u);
    EXPECT_EQ(h.pins[0], std::make_pair(QStringLiteral("n"), true));
    EXPECT_EQ(h.pins[1], std::make_pair(QStringLiteral("a"), false));

    // Without question controls, or off the live link, no pins.
    h.model.questionControls = false;
    // questionControls is assigned directly, as onStop is in the first test; this call is the
    // change that makes the view read it again.
    h.model.setPaused(true);
    EXPECT_FALSE(unpinned->isVisible());
}

TEST(HoverDetailsView, OnlyOpenPinsLeaveOutTheOthersHeading)
{
    Hover h;
    // The single question is open and pinned, so it goes to the upper list and leaves the lower
    // one empty, which drops that heading.
    h.model.setHistory({item(QStringLiteral("p"), QStringLiteral("Pinned one"), QStringLiteral("waiting"), true)});
    ASSERT_TRUE(h.load());
    EXPECT_TRUE(h.shows("pinnedHeading"));
    EXPECT_FALSE(h.shows("othersHeading"));
}

TEST(HoverDetailsView, SevenRowsListPlainlyEightScrollIn150)
{
    Hover h;
    std::vector<HistoryItem> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(item(QString::number(i), QStringLiteral("Question number %1 of the call").arg(i), QStringLiteral("asked")));
    h.model.setHistory(seven);
    ASSERT_TRUE(h.load());
    EXPECT_TRUE(h.shows("plainList"));
    EXPECT_FALSE(h.shows("scrollList"));
    // Exactly seven also shows that the rows are not listed twice, once per kind of list.
    EXPECT_EQ(h.rows("question_").size(), 7);

    // A copy with one row more crosses the limit while the view is loaded, so the switch from the
    // plain to the scrolling list is tested live.
    auto eight = seven;
    eight.push_back(item(QStringLiteral("7"), QStringLiteral("And one more"), QStringLiteral("skipped")));
    h.model.setHistory(eight);
    h.view.render();
    EXPECT_FALSE(h.shows("plainList"));
    QQuickItem* scroller = h.find("scrollList");
    ASSERT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->height(), 150.0);
    EXPECT_EQ(scroller->width(), 322.0);
    // The height stays at 150 while the content is taller, so there is something to scroll.
    EXPECT_GT(scroller->property("contentHeight").toDouble(), 150.0);
    h.view.snapshot(QStringLiteral("hover-scrolling"));
}

TEST(HoverDetailsView, AfterTheCallTheSavedCallLinkInsteadOfControls)
{
    Hover h;
    const QUrl board(QStringLiteral("https://app.veltrana.example/calls/c1"));
    // Replaces the online state set by the fixture. The stop handler is still there, so the
    // controls are hidden by the ended call and not for want of a handler.
    h.model.setConnection(Connection::idle);
    h.model.setNotice(Notice::callSaved(board));
    h.model.setHistory({item(QStringLiteral("a"), QStringLiteral("Asked one"), QStringLiteral("asked"), true)});
    h.model.setDegradedDetail(QStringLiteral("Transcription was <i>delayed</i>"));
    ASSERT_TRUE(h.load());
    EXPECT_FALSE(h.shows("controls"));
    EXPECT_FALSE(h.shows("callDetails"));
    EXPECT_FALSE(h.find("question_a")->findChild<QQuickItem*>(QStringLiteral("pin"))->isVisible());
    QQuickItem* degraded = h.find("degraded");
    EXPECT_TRUE(degraded->isVisible());
    EXPECT_EQ(degraded->property("textFormat").toInt(), int(Qt::PlainText));
    QQuickItem* link = h.find("openSaved");
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Open in Veltrana ›"));
    EXPECT_EQ(ViewHarness::tooltip(link)->property("text").toString(), QStringLiteral("Open this call’s notes in the browser"));
    h.view.snapshot(QStringLiteral("hover-saved-call"));
    h.view.click(link);
    // Asserted before the index below, which would read past the end of an empty list.
    ASSERT_EQ(h.opened.size(), 1u);
    EXPECT_EQ(h.opened[0], board);
}

TEST(HoverDetailsView, TalkRingArcsAndColours)
{
    const struct {
        double share;
        const char* text;
        bool low;
        bool arc;
    } cases[] = {{0.125, "Customer 13%", true, true}, {0.5, "Customer 50%", false, true}, {0.0, "Customer 0%", true, false},
                 {1.0, "Customer 100%", false, true}};
    // A new view and clock per case, so no ring starts from the share or animation of the one
    // before.
    for (const auto& c : cases) {
        lumaret::testing::ScopedFakeTime time;
        ViewHarness view;
        QQuickItem* ring = view.load(QStringLiteral("TalkRing {}"), {{QStringLiteral("customerShare"), c.share}}, QSize(140, 60));
        ASSERT_TRUE(ring);
        EXPECT_EQ(view.find(QStringLiteral("share"))->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(ring->property("low").toBool(), c.low);
        EXPECT_EQ(view.find(QStringLiteral("share"))->property("color").value<QColor>(), c.low ? Palette::amber() : Palette::steel());
        // A share of zero hides the arc altogether; a full one still draws it.
        EXPECT_EQ(view.find(QStringLiteral("arc"))->isVisible(), c.arc);
        // Times 1000 keeps the names whole and distinct: 0.125 gives 125.
        const QImage image = view.snapshot(QStringLiteral("talkring-%1").arg(int(c.share * 1000)));
        // 20 degrees clockwise from the top: the arc's colour once it has passed there, else the track.
        QQuickItem* box = view.find(QStringLiteral("ring"));
        const QPoint topRight = box->mapToScene(QPointF(10.1, 2.1)).toPoint();
        // A share of 0.125 is 45 degrees of arc, already past the sampled point at 20, so the
        // three cases from there up expect the arc's colour and zero expects the track.
        const QColor expected = c.share >= 0.125 ? (c.low ? Palette::amber() : Palette::sky()) : Palette::line();
        EXPECT_TRUE(lumaret::testing::near(image.pixelColor(topRight), expected, 40))
            << c.share << " " << image.pixelColor(topRight).name().toStdString();
    }
}
