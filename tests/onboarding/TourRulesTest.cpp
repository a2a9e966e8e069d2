/*
 * Checks the small calculations behind the tour and practice views: positions, widths, opacities,
 * colours and short texts. The functions under test take all their input as arguments, time
 * included, so no clock or model is set up. Most tests walk a table of inputs and expected
 * results, chosen to hit both limits and a value in between.
 */
#include "onboarding/Practice.h"
#include "onboarding/Tour.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumaret;

TEST(TourRules, TheTipArrowPointsAtTheElementsCentreWithinTheTip)
{
    // Between the limits the arrow sits at 290 - width / 2, so a width of 300 gives 140. The
    // result is held between 24 and 266: widths of 48 and 532 land exactly on the limits, and
    // anything narrower or wider stays there.
    const struct {
        double width;
        double arrow;
    } cases[] = {
        {0, 266}, {20, 266}, {48, 266}, {300, 140}, {532, 24}, {533, 24}, {900, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(Tour::tipArrowX(c.width), c.arrow);
    }
}

TEST(TourRules, TheProgressFillShowsAtLeastAThinSliverOnceStarted)
{
    // The fill is the completed quarter of the width: 2 of 4 on 800 gives 400. One step on a width
    // of 8 would give 2 and is raised to 3, but nothing completed stays 0 however narrow the bar
    // is.
    const struct {
        int completed;
        double width;
        double fill;
    } cases[] = {
        {0, 800, 0}, {1, 800, 200}, {2, 800, 400}, {4, 800, 800}, {1, 8, 3}, {0, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.completed);
        EXPECT_DOUBLE_EQ(Tour::progressFill(c.completed, c.width), c.fill);
    }
    EXPECT_EQ(Tour::stepCounter(2), QStringLiteral("Step 2 of 4"));
    EXPECT_EQ(Tour::progressValue(2), QStringLiteral("2 of 4 steps done"));
}

TEST(PracticeRules, AWordFadesInOverItsFirstThirtyFiveHundredths)
{
    // The fade eases in and out instead of running straight. A quarter of the way through, 3 x
    // 0.25² - 2 x 0.25³ gives 0.15625, where a straight line would give 0.25. Before its due time
    // a word is invisible, and after 0.35 s it stays at 1.
    const struct {
        double since;
        double opacity;
    } cases[] = {
        {-1, 0}, {0, 0}, {0.175, 0.5}, {0.35 * 0.25, 0.15625}, {0.35, 1}, {5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        EXPECT_NEAR(Practice::wordOpacity(100, 100 + c.since), c.opacity, 1e-9);
    }
    // A word of a reveal without pace is due in the most distant past.
    EXPECT_DOUBLE_EQ(Practice::wordOpacity(-9.2e12, 8e8), 1);
}

TEST(PracticeRules, TheThinkingDotsPulseOutOfStepUnlessMotionIsReduced)
{
    // Dot 0 peaks a quarter period in; each later dot a fifth of a period later.
    EXPECT_NEAR(Practice::dotOpacity(0.3, 0, false), 1.0, 1e-9);
    // One period is 1.2 s, so a fifth of it is 0.24 s and dot 1 peaks at 0.54 s.
    EXPECT_NEAR(Practice::dotOpacity(0.3 + 0.24, 1, false), 1.0, 1e-9);
    EXPECT_NEAR(Practice::dotOpacity(0.9, 0, false), 0.25, 1e-9);
    // The pulse runs between 0.25 and 1, and dot 0 starts at the midpoint, 0.625.
    EXPECT_NEAR(Practice::dotOpacity(0, 0, false), 0.625, 1e-9);
    // With reduced motion the opacity depends on neither the time nor the dot.
    for (double t : {0.0, 0.3, 0.77})
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(Practice::dotOpacity(t, i, true), 0.6);
}

// The index is the sum modulo 3. The last check adds 2^20 units of 0xFFFF, about 6.9e10, which is
// more than a 32-bit int holds, so a wrapped sum could turn negative.
TEST(PracticeRules, TheBadgeFillFollowsTheSumOfTheIdsScalars)
{
    EXPECT_EQ(Practice::fillIndex(QString()), 0);
    EXPECT_EQ(Practice::personaFill(QString()), QColor(0x3B, 0x4A, 0x7A));
    EXPECT_EQ(Practice::fillIndex(QStringLiteral("a")), 97 % 3);
    // Same sum, same fill.
    EXPECT_EQ(Practice::fillIndex(QStringLiteral("ad")), Practice::fillIndex(QStringLiteral("bc")));
    // 97, 98 and 99 leave 1, 2 and 0, so these three ids go through all the fills, and "c" shares
    // the one of the empty id.
    EXPECT_EQ(Practice::personaFill(QStringLiteral("a")), QColor(0x3D, 0x5A, 0x55));
    EXPECT_EQ(Practice::personaFill(QStringLiteral("b")), QColor(0x4A, 0x40, 0x60));
    EXPECT_EQ(Practice::personaFill(QStringLiteral("c")), QColor(0x3B, 0x4A, 0x7A));
    // Scalars beyond the basic plane count once each, not as two halves.
    EXPECT_EQ(Practice::fillIndex(QString::fromUcs4(U"\U0001F600")), int(0x1F600 % 3));
    // A very long id does not overflow.
    EXPECT_GE(Practice::fillIndex(QString(1 << 20, QChar(0xFFFF))), 0);
}

TEST(PracticeRules, TheNotesShowOnlyWhatTheyHave)
{
    // An empty goal takes its separator with it, while zero minutes are still shown.
    EXPECT_EQ(Practice::callLine(QStringLiteral("Learn things"), 2), QStringLiteral("Today · 2 min · Learn things"));
    EXPECT_EQ(Practice::callLine(QString(), 0), QStringLiteral("Today · 0 min"));

    PracticeNote empty;
    // Set but empty, which must count the same as not set at all.
    empty.strongestEvidence = QString();
    empty.nextCallQuestion = QString();
    EXPECT_TRUE(Practice::sections(empty).isEmpty());
    EXPECT_FALSE(Practice::asksNext(empty));
    EXPECT_TRUE(Practice::findings(empty).isEmpty());

    PracticeNote note;
    note.headline = QStringLiteral("never shown");
    note.biggestMissedThread = QStringLiteral("missed");
    note.nextCallQuestion = QStringLiteral("ask");
    // The list is optional and needs a value before entries can be added through it.
    note.findings = std::vector<PracticeNote::Finding>{};
    for (int i = 1; i <= 6; ++i)
        note.findings->push_back({QStringLiteral("quote %1").arg(i), QStringLiteral("meaning %1").arg(i)});
    const QVariantList sections = Practice::sections(note);
    // Only the missed thread makes a section. The headline is left out, and the next question is
    // reported by asksNext() instead.
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.at(0).toMap().value(QStringLiteral("title")), QStringLiteral("Missed thread"));
    EXPECT_TRUE(Practice::asksNext(note));
    const QVariantList findings = Practice::findings(note);
    // Of six findings the first four are kept, in their order.
    ASSERT_EQ(findings.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QVariantMap f = findings.at(i).toMap();
        EXPECT_EQ(f.value(QStringLiteral("quote")), QStringLiteral("quote %1").arg(i + 1));
        EXPECT_EQ(f.value(QStringLiteral("meaning")), QStringLiteral("meaning %1").arg(i + 1));
        EXPECT_EQ(f.value(QStringLiteral("key")), true);
        // Looking up a missing key gives an invalid QVariant, so these three must be absent, not
        // merely empty.
        EXPECT_FALSE(f.value(QStringLiteral("insightId")).isValid());
        EXPECT_FALSE(f.value(QStringLiteral("minute")).isValid());
        EXPECT_FALSE(f.value(QStringLiteral("at")).isValid());
    }
}
