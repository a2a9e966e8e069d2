/*
 * Checks on a fake clock how PracticeModel shows a reply word by word. The text is split at
 * blanks, word i is given the moment start + i / pace, and a single timer ends the reveal 0.35 s
 * after the last word's moment. The words stay after that end, and reply() joins them again. The
 * tests set up the fake clock before the model, so that the model's moments and its timer follow
 * advance() and not real time.
 */
#include "onboarding/PracticeModel.h"
#include "support/FakeTime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

PracticePersona persona(const QString& name = QStringLiteral("Rosa Tellwin"))
{
    return PracticePersona{QStringLiteral("p"), name, QStringLiteral("About"), QStringLiteral("RT"),
                           QStringLiteral("Goal"), std::nullopt};
}

// Milliseconds from `start` at which each word shows.
std::vector<qint64> offsets(const PracticeModel& model, const QDateTime& start)
{
    std::vector<qint64> result;
    for (const auto& word : model.words())
        result.push_back(start.msecsTo(word.at));
    return result;
}

} // namespace

TEST(PracticeConversation, SplitsOnBlanksOnlyAndTimesTheReveal)
{
    struct Case {
        const char* text;
        double pace;
        QStringList words;
        double duration;
    };
    // Word i shows at i / pace, so n words last (n - 1) / pace + 0.35 s: two words at pace 4 give
    // 0.25 + 0.35 = 0.6. With no words, or a pace of zero or below, the duration is 0 and no fade
    // time is added.
    const Case cases[] = {
        {"Hey, how can I help you?", 12, {"Hey,", "how", "can", "I", "help", "you?"}, 5.0 / 12 + 0.35},
        {"Hm. Maybe.", 12, {"Hm.", "Maybe."}, 1.0 / 12 + 0.35},
        {"One", 12, {"One"}, 0.35},
        {"", 12, {}, 0},
        {"   ", 12, {}, 0},
        {"  two  words ", 4, {"two", "words"}, 0.25 + 0.35},
        // Tabs and line feeds stay inside words.
        {"a\tb c\nd", 2, {"a\tb", "c\nd"}, 0.5 + 0.35},
        {"no pace here", 0, {"no", "pace", "here"}, 0},
        {"negative pace", -3, {"negative", "pace"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PracticeModel::split(QString::fromUtf8(c.text)), c.words);
        EXPECT_NEAR(PracticeModel::duration(QString::fromUtf8(c.text), c.pace), c.duration, 1e-9);
    }
    EXPECT_NEAR(PracticeModel::duration(QStringLiteral("Hey, how can I help you?"), 12), 0.767, 0.0005);
    EXPECT_NEAR(PracticeModel::duration(QStringLiteral("Hm. Maybe."), 12), 0.433, 0.0005);
}

TEST(PracticeConversation, RevealGivesEachWordItsMomentAndEndsAfterTheLastFadesIn)
{
    ScopedFakeTime time;
    PracticeModel model(persona());
    model.setThinking(true);
    const QDateTime start = time->now();
    model.reveal(QStringLiteral("Hey, how can I help you?"), 12);

    EXPECT_FALSE(model.thinking());
    EXPECT_TRUE(model.revealing());
    // Moments are rounded to whole milliseconds: 2 / 12 s is 166.67 ms and becomes 167.
    EXPECT_EQ(offsets(model, start), (std::vector<qint64>{0, 83, 167, 250, 333, 417}));
    EXPECT_EQ(model.reply(), QStringLiteral("Hey, how can I help you?"));

    // The end, 5 / 12 + 0.35 = 0.7667 s, falls due at 767 ms, so 766 is still revealing and one
    // more millisecond ends it.
    time->advance(0.766);
    EXPECT_TRUE(model.revealing());
    time->advance(0.001);
    EXPECT_FALSE(model.revealing());
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST(PracticeConversation, RevealsWithoutDurationShowEverythingAtOnceAndScheduleNothing)
{
    ScopedFakeTime time;
    PracticeModel model(persona());

    model.setThinking(true);
    model.reveal(QString(), 12);
    EXPECT_FALSE(model.thinking()) << "an empty reveal still ends the thinking";
    EXPECT_TRUE(model.words().empty());
    EXPECT_FALSE(model.revealing());
    EXPECT_EQ(time->pendingTimers(), 0u);

    model.reveal(QStringLiteral("all at once"), 0);
    EXPECT_FALSE(model.revealing());
    EXPECT_EQ(time->pendingTimers(), 0u);
    ASSERT_EQ(model.words().size(), 3u);
    // A word stamped before year 1 has already had its moment at any time the clock gives, so it
    // needs no timer. Validity is checked first because comparing an invalid date would prove
    // nothing.
    ASSERT_TRUE(PracticeModel::distantPast().isValid());
    for (const auto& word : model.words()) {
        EXPECT_EQ(word.at, PracticeModel::distantPast());
        EXPECT_LT(word.at, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    }
}

TEST(PracticeConversation, ANewRevealReplacesTheReplyAndOnlyItsOwnEndClearsRevealing)
{
    ScopedFakeTime time;
    PracticeModel model(persona());
    QSignalSpy revealing(&model, &PracticeModel::revealingChanged);

    model.reveal(QStringLiteral("Hey, how can I help you?"), 12); // ends at 0.767 s
    time->advance(0.5);
    const QDateTime second = time->now();
    model.reveal(QStringLiteral("a b c d e f g h i j"), 12); // ends 9/12 + 0.35 s later
    EXPECT_EQ(model.words().front().text, QStringLiteral("a"));
    EXPECT_EQ(model.words().front().at, second);
    EXPECT_EQ(time->pendingTimers(), 1u) << "the first reveal's end was cancelled";

    // Now 0.9 s after the first reveal began. Had its timer survived, it would have cleared
    // revealing with 0.7 s of the second still to go.
    time->advance(0.4); // past the first reveal's end
    EXPECT_TRUE(model.revealing());
    time->advance(9.0 / 12 + 0.35 - 0.4);
    EXPECT_FALSE(model.revealing());
    // The second reveal starts while revealing is already true, so it adds no signal.
    EXPECT_EQ(revealing.count(), 2) << "on once, off once";
}

TEST(PracticeConversation, ReplyAndFirstNameJoinAndCutAtBlanks)
{
    ScopedFakeTime time;
    PracticeModel model(persona());
    model.reveal(QStringLiteral("two  blanks"), 12);
    EXPECT_EQ(model.reply(), QStringLiteral("two blanks"));

    // Leading blanks are skipped, but a name of blanks alone has no first word and comes back
    // whole.
    const struct {
        const char* name;
        const char* first;
    } names[] = {
        {"Rosa Tellwin", "Rosa"},
        {"Rosa", "Rosa"},
        {"  Rosa Tellwin", "Rosa"},
        {"", ""},
        {"   ", "   "},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(PracticeModel(persona(QString::fromUtf8(n.name))).firstName(), QString::fromUtf8(n.first));
    }
}

TEST(PracticeConversation, AnEndDueAfterTheModelIsGoneDoesNothing)
{
    ScopedFakeTime time;
    // Held by pointer so that the model can go while the clock lives on. Its end is due at 1 / 1 +
    // 0.35 = 1.35 s, and a callback that still used the model would show as a crash.
    auto model = std::make_unique<PracticeModel>(persona());
    model->reveal(QStringLiteral("a b"), 1);
    model.reset();
    time->advance(5); // the pending end finds no model
    SUCCEED();
}
