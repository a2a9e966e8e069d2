/*
 * Walks the tour's page from the joined call to the finished notes on a fake clock, and checks how
 * its corner buttons and its hiding behave. A fixture puts the tour view and its corner in one
 * page over a real model, and counts the signals with which each hands over. The tests send clicks
 * and keys into the window, move the clock, and compare the model's phase with what is on screen.
 * Order matters: each stage starts from the phase the one before left behind, so phases are
 * asserted before the views are. The analytics queue is the second witness, cleared wherever a
 * test wants to count only what follows.
 */
#include "TourViewKit.h"

#include "foundation/Analytics.h"
#include "indicator/Palette.h"
#include "onboarding/Practice.h"
#include "onboarding/Tour.h"
#include "onboarding/TourModel.h"
#include "support/AnalyticsProbe.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::OnboardingViews;

namespace {

// The tour page with its corner, as the main window lays them out.
struct TourPage : OnboardingViews {
    // Declared before the tour, which is given its address while being built.
    Analytics analytics;
    TourModel tour{QStringLiteral("tutorial_page"), &analytics};

    // Hides the base's three-argument load, so tests need only call load(). The page's two
    // counters stand in for the main window: "done" rises when the view reports its end, "skipped"
    // when the corner does.
    QQuickItem* load()
    {
        return OnboardingViews::load(
            QStringLiteral("Item { id: page; property var tour; property int done: 0; property int skipped: 0\n"
                           "  width: 860; height: 700\n"
                           "  TourView { objectName: \"tourView\"; width: 820; tour: page.tour; onDone: page.done++ }\n"
                           "  TourCorner { objectName: \"corner\"; tour: page.tour; x: page.width - width - 20;"
                           "    y: page.height - height - 20; onDone: page.skipped++ } }"),
            {{QStringLiteral("tour"), QVariant::fromValue<QObject*>(&tour)}}, QSize(900, 760));
    }
    // What a screen reader would be told about the item. A missing item or one without an
    // accessible interface gives an empty string, so the comparison fails instead of crashing.
    QString accessible(const char* name, QAccessible::Text text) const
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(find(name));
        return iface ? iface->text(text) : QString();
    }
    // Reads one of the page's counters; a misspelt name reads as 0 rather than failing.
    int count(const char* name) const { return view.root()->property(name).toInt(); }
    QString phase() const { return TourModel::phaseText(tour.phase()); }
    // The tip hangs under `element`, flush with its trailing edge, its arrow over the element's centre.
    void expectTipUnder(const char* element)
    {
        QQuickItem* e = find(element);
        QQuickItem* tip = find("tip");
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(e && tip);
        const QPointF elementAt = at(e), tipAt = at(tip);
        // The trailing edges meet when the tip starts 290 left of the element's right edge: an
        // element at x 500 and 320 wide ends at 820, so the tip must start at 530.
        EXPECT_DOUBLE_EQ(tipAt.x(), elementAt.x() + e->width() - 290);
        EXPECT_DOUBLE_EQ(tipAt.y(), elementAt.y() + e->height());
        EXPECT_DOUBLE_EQ(tip->property("arrowX").toDouble(), Tour::tipArrowX(e->width()));
    }
};

} // namespace

// The times passed to advance() add up across the whole test, so changing one shifts each stage
// after it. Where a step is meant to act at once, the phase is checked before the clock moves
// again.
TEST(TourViewWalk, PlaysTheWholeTourThroughItsViews)
{
    TourPage p;
    ASSERT_TRUE(p.load());
    // Showing the page started the script.
    EXPECT_EQ(AnalyticsProbe::queued(p.analytics), 1u);

    // Joining: an empty coach column, step 1, no progress.
    p.advance(0.5);
    // shows() is false both for a hidden item and for one that was never created, so these checks
    // hold whether or not a part is loaded yet.
    EXPECT_FALSE(p.shows("promptLoader"));
    EXPECT_FALSE(p.shows("indicator"));
    EXPECT_FALSE(p.shows("tip"));
    EXPECT_EQ(p.text("stepCounter"), QStringLiteral("Step 1 of 4"));
    EXPECT_EQ(p.text("stepTitle"), QStringLiteral("Norvane spots your call"));
    EXPECT_EQ(p.find("progressFill")->width(), 0);
    EXPECT_TRUE(p.shows("joinedNotice"));
    EXPECT_TRUE(p.shows("skip"));
    EXPECT_FALSE(p.shows("seeNotes"));
    p.render(QStringLiteral("joining"));

    // Offered: the call prompt with the tip, no button.
    p.advance(2.6);
    // By now 0.5 + 2.6 = 3.1 s have passed since the page was loaded.
    ASSERT_EQ(p.phase(), QStringLiteral("offered"));
    EXPECT_TRUE(p.shows("prompt"));
    EXPECT_EQ(p.text("title"), p.tour.callTitle());
    EXPECT_FALSE(p.shows("skipButton")) << "the tour's prompt cannot be skipped";
    EXPECT_TRUE(p.shows("tip"));
    EXPECT_FALSE(p.shows("button"));
    EXPECT_EQ(p.find("tip")->property("text").toString(), TourModel::offerTip());
    p.expectTipUnder("prompt");
    p.render(QStringLiteral("offered"));

    // Start: the indicator fades in 0.8 s later with the first question and the tip's button.
    p.click("startButton");
    EXPECT_EQ(p.phase(), QStringLiteral("starting"));
    // Taken in two moves: the first reaches the 0.8 s mark and lets the views react, the second
    // gives what starts there 0.3 s to become visible.
    p.advance(0.8);
    p.advance(0.3);
    ASSERT_EQ(p.phase(), QStringLiteral("asking"));
    EXPECT_FALSE(p.shows("promptLoader"));
    EXPECT_TRUE(p.shows("indicator"));
    EXPECT_EQ(p.text("stepCounter"), QStringLiteral("Step 2 of 4"));
    EXPECT_EQ(p.accessible("progress", QAccessible::Name), QStringLiteral("Tour progress"));
    // Progress counts finished steps, not the current one: step 2 is open, so 1 of 4 is done and
    // the bar below fills 820 / 4 = 205.
    EXPECT_EQ(p.accessible("progress", QAccessible::Description), QStringLiteral("1 of 4 steps done"));
    EXPECT_EQ(p.accessible("stepRow", QAccessible::Name), QStringLiteral("Step 2 of 4 Ask Norvane’s question"));
    EXPECT_TRUE(p.shows("button"));
    EXPECT_EQ(p.text("button"), QStringLiteral("Ask ") + p.tour.conversation()->firstName());
    p.expectTipUnder("indicator");
    // The width is compared exactly, so the bar has to have come to rest first.
    p.advance(1);
    EXPECT_DOUBLE_EQ(p.find("progressFill")->width(), 820.0 / 4);
    p.render(QStringLiteral("asking"));

    // Return asks; 0.9 s later the reply is revealed word by word.
    p.key(Qt::Key_Return);
    EXPECT_EQ(p.phase(), QStringLiteral("answering"));
    // 2.1 s after Return, the reply is 1.2 s into its reveal: the word at index 10 has faded in
    // and the one at 20 has not begun.
    p.advance(0.9 + 1.2);
    EXPECT_TRUE(p.tour.conversation()->revealing());
    EXPECT_GT(p.find("word10")->opacity(), 0.99);
    EXPECT_EQ(p.find("word20")->opacity(), 0.0);
    EXPECT_TRUE(p.find("word20")->isVisible()) << "a word not yet due keeps its place";
    p.render(QStringLiteral("reply-half"));

    // The second step: "Pitch it" drifts; the amber note follows the reply.
    p.advance(2);
    ASSERT_EQ(p.phase(), QStringLiteral("asking"));
    EXPECT_EQ(p.text("button"), QStringLiteral("Pitch it"));
    p.click("button");
    p.advance(0.9 + 0.45 + 0.3);
    ASSERT_EQ(p.phase(), QStringLiteral("reacted"));
    EXPECT_EQ(p.text("button"), QStringLiteral("Got it"));
    EXPECT_TRUE(p.find("tip")->property("text").toString().startsWith(QStringLiteral("Amber means")));
    p.render(QStringLiteral("drift"));

    // "Got it" clears the tip before the tour moves on; the third step asks and ends on the hover note.
    p.click("button");
    EXPECT_EQ(p.phase(), QStringLiteral("asking"));
    // Spotting the call was step 1, so the three questions are steps 2, 3 and 4.
    EXPECT_EQ(p.text("stepCounter"), QStringLiteral("Step 4 of 4"));
    p.advance(0.3);
    p.key(Qt::Key_Return);
    p.advance(0.9 + 2.1 + 0.3);
    ASSERT_EQ(p.phase(), QStringLiteral("reacted"));
    EXPECT_EQ(p.find("tip")->property("text").toString(), QStringLiteral("Hover to see earlier questions."));
    p.view.hover(p.find("indicator"));
    EXPECT_TRUE(p.tour.coach()->isHovering()) << "hovering writes the coach at once";
    // The coach's flag changed without the clock, but the details on screen need this time to
    // appear.
    p.advance(0.3);
    EXPECT_TRUE(p.shows("hoverDetails"));
    p.expectTipUnder("indicator");
    p.render(QStringLiteral("hover"));
    // A point near the window's corner, away from the indicator, ends the hover.
    p.view.hover(QPointF(5, 5));
    EXPECT_FALSE(p.tour.coach()->isHovering());

    // Done: the mistakes card under the indicator, the bar full, the corner offers the notes.
    p.click("button");
    p.advance(1);
    ASSERT_EQ(p.phase(), QStringLiteral("done"));
    EXPECT_FALSE(p.shows("tip"));
    EXPECT_TRUE(p.shows("otherMistakes"));
    QQuickItem* indicator = p.find("indicator");
    QQuickItem* mistakes = p.find("otherMistakes");
    // The card sits 12 below the indicator, and the next check lines up their right edges.
    EXPECT_DOUBLE_EQ(p.at(mistakes).y(), p.at(indicator).y() + indicator->height() + 12);
    EXPECT_DOUBLE_EQ(p.at(mistakes).x() + mistakes->width(), p.at(indicator).x() + indicator->width());
    EXPECT_DOUBLE_EQ(p.find("progressFill")->width(), 820);
    EXPECT_FALSE(p.shows("skip"));
    EXPECT_TRUE(p.shows("seeNotes"));
    p.render(QStringLiteral("done"));

    // Return opens the notes; the corner empties; Done ends the tour.
    AnalyticsProbe::clear(p.analytics);
    // The queue was just emptied, so the single event counted below can only come from opening the
    // notes.
    p.key(Qt::Key_Return);
    EXPECT_TRUE(p.tour.showsNotes());
    ASSERT_EQ(AnalyticsProbe::queued(p.analytics), 1u);
    EXPECT_EQ(AnalyticsProbe::queue(p.analytics).front().event, QStringLiteral("norvane_tutorial_finished"));
    EXPECT_FALSE(p.shows("seeNotes"));
    EXPECT_FALSE(p.shows("skip"));
    EXPECT_FALSE(p.shows("callColumn"));
    EXPECT_TRUE(p.shows("notes"));
    EXPECT_EQ(p.find("notes")->width(), 560);
    // Centred in the view: (820 - 560) / 2 leaves 130 on the left.
    EXPECT_DOUBLE_EQ(p.at(p.find("notes")).x() - p.at(p.find("tourView")).x(), (820 - 560) / 2.0);
    p.render(QStringLiteral("notes"));
    p.click("doneButton");
    // Exactly 1 also rules out a signal sent twice.
    EXPECT_EQ(p.count("done"), 1);
}

TEST(TourViewCorner, SkipReportsThenHandsOver)
{
    TourPage p;
    ASSERT_TRUE(p.load());
    // Drops the event that showing the page queued, leaving only what the click adds.
    AnalyticsProbe::clear(p.analytics);
    p.click("skip");
    EXPECT_EQ(p.count("skipped"), 1);
    ASSERT_EQ(AnalyticsProbe::queued(p.analytics), 1u);
    EXPECT_EQ(AnalyticsProbe::queue(p.analytics).front().event, QStringLiteral("norvane_tutorial_skipped"));
    // Skipping tells the page but does not move the script; the clock has not been advanced
    // either.
    EXPECT_EQ(p.phase(), QStringLiteral("joining"));
}

TEST(TourViewCorner, ShowingThePageAgainDoesNotRestartTheScript)
{
    TourPage p;
    ASSERT_TRUE(p.load());
    p.advance(3);
    // Kept across the hiding below, so the column must be hidden and shown again, not destroyed
    // and rebuilt.
    QQuickItem* column = p.find("callColumn");
    p.tour.setShowsNotes(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(column->isVisible());
    p.tour.setShowsNotes(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(column->isVisible());
    // Loading queued one step event, and reaching the offer adds none. A restart on the second
    // showing would bring the count to 2.
    int steps = 0;
    for (const AnalyticsEvent& e : AnalyticsProbe::queue(p.analytics))
        steps += e.event == QLatin1String("norvane_tutorial_step");
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(p.phase(), QStringLiteral("offered"));
}
