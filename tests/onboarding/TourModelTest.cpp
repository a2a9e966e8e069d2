/*
 * Plays the guided tour on a fake clock and checks what the views would read after each action.
 * The main test is a table run on one fixture: a row acts, edits the running expectation, and then
 * the whole snapshot and the events sent must match, so a change nobody listed fails as well. The
 * shorter tests cover step titles, skipping, the end notes, destroying the tour with delays
 * pending, the question history, and the sample data a new tour holds. They reach a stage by
 * advancing the clock past its delays, so those numbers depend on the timings the table pins.
 */
#include "TourKit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaret;
using lumaret::testing::TourFixture;
using lumaret::testing::TourSnapshot;

namespace {

const QString kQ1 = QStringLiteral("Tell me about the last time a driver called in sick. What did you do?");
const QString kQ2 = QStringLiteral("We built an app that re-plans routes for you. Would you use it?");
// Used twice: it is suggested as q2 in answer to the pitch, and is then the question asked in the
// third step.
const QString kQ3 = QStringLiteral("What did those 45 minutes cost you that morning?");
const QString kQ4 = QStringLiteral("How often does a morning like that happen?");
const QString kGreeting = QStringLiteral("Hey, how can I help you?");
const QString kPitching = QStringLiteral("Pitching instead of listening");

// One line of the script. A null change says the snapshot must stay exactly as the previous row
// left it, and empty events say that nothing may be sent.
struct Row {
    const char* what;
    std::function<void(TourFixture&)> act;
    std::function<void(TourSnapshot&)> change; // applied to the previous row's expectation
    QStringList events;
};

// Captures the seconds by value, because the returned function runs long after this call has
// ended.
std::function<void(TourFixture&)> advance(double seconds)
{
    return [seconds](TourFixture& f) { f.time->advance(seconds); };
}

} // namespace

TEST(TourScript, PlaysFromJoiningToDoneStepByStep)
{
    TourFixture f;
    const TourModel& t = *f.tour;
    // Taken from the model, so the expected button text follows the sample persona's name.
    const QString first = t.conversation()->firstName();
    const QString answer1 = TourModel::steps().at(0).answer;
    const QString answer3 = TourModel::steps().at(2).answer;
    // The reply times below are worked out from these word counts. If a sample answer is reworded,
    // this stops the test here instead of letting the timing rows fail for no clear reason.
    ASSERT_EQ(PracticeModel::split(answer1).size(), 27);
    ASSERT_EQ(PracticeModel::split(answer3).size(), 21);

    // Values go in by field order. The button already reads "Got it" although there is no tip;
    // only the offered phase has none.
    TourSnapshot expected{QStringLiteral("joining"), 0, 0, 1, QStringLiteral("-"), QStringLiteral("Got it"),
                          QStringLiteral("gray"), {}, {}, QStringLiteral("-"), {}, false, false, {}, false, false, {}};
    ASSERT_EQ(f.snapshot(), expected);
    EXPECT_EQ(t.stepTitle(), QStringLiteral("Norvane spots your call"));

    // Words come 12 a second and the last takes 0.35 s to fade in. With 27 words the last one
    // starts 26 / 12 s after the first, so the reply is fully shown after about 2.517 s; the 21
    // words of the other answer take about 2.017 s.
    const double reply1 = 26.0 / 12 + 0.35;
    const double reply3 = 20.0 / 12 + 0.35;
    // The rows share one tour and one clock, so each builds on all those before it and their order
    // matters. Pairs such as 0.399 s and then 0.001 s more pin a delay from both sides.
    const Row rows[] = {
        {"start", [](TourFixture& f) { f.tour->start(); }, nullptr, {"norvane_tutorial_step 1 tutorial_page"}},
        {"start again", [](TourFixture& f) { f.tour->start(); }, nullptr, {}},
        {"too early to coach", [](TourFixture& f) { f.tour->startCoaching(); }, nullptr, {}},
        {"0.399 s", advance(0.399), nullptr, {}},
        {"0.4 s: the persona joins", advance(0.001), [](TourSnapshot& s) { s.joined = true; }, {}},
        {"1.2 s: the greeting", advance(0.8),
         [&](TourSnapshot& s) {
             // The greeting has six words, so it takes 5 / 12 + 0.35, about 0.767 s, and is fully
             // shown near 1.967 s. The next row looks at 2.766 s, when the reveal is over but
             // nothing has been offered yet.
             s.revealing = true;
             s.reply = kGreeting;
         },
         {}},
        {"2.766 s", advance(1.566), [](TourSnapshot& s) { s.revealing = false; }, {}},
        {"2.767 s: offered", advance(0.001),
         [](TourSnapshot& s) {
             // Falls between 2.766 s and 2.767 s, which fits a pause of 0.8 s after the greeting
             // is fully shown at about 1.967 s.
             s.phase = QStringLiteral("offered");
             s.tip = TourModel::offerTip();
             s.button = QStringLiteral("-");
         },
         {}},
        {"Start coaching", [](TourFixture& f) { f.tour->startCoaching(); },
         [](TourSnapshot& s) {
             s.phase = QStringLiteral("starting");
             s.tip = QStringLiteral("-");
             s.button = QStringLiteral("Got it");
             // Accepting the offer completes the first of the four counted steps. The index stays
             // 0 because it counts the scripted questions, so the step number is now the index
             // plus two.
             s.completed = 1;
             s.step = 2;
         },
         {"norvane_tutorial_step 2 tutorial_page"}},
        {"the button does nothing while starting", [](TourFixture& f) { f.tour->tipAction(); }, nullptr, {}},
        {"0.799 s later", advance(0.799), nullptr, {}},
        {"0.8 s later: the first question", advance(0.001),
         [&](TourSnapshot& s) {
             // The coach wakes up with the first question: the colour leaves gray, and the
             // suggestion and its history entry appear together under the same id.
             s.phase = QStringLiteral("asking");
             s.color = QStringLiteral("green");
             s.suggestion = QStringLiteral("q1: ") + kQ1;
             s.history = QStringList{QStringLiteral("q1 on screen")};
             s.tip = QStringLiteral("Norvane suggests what to ask.");
             s.button = QStringLiteral("Ask ") + first;
         },
         {}},
        {"next while asking does nothing", [](TourFixture& f) { f.tour->next(); }, nullptr, {}},
        {"Ask", [](TourFixture& f) { f.tour->tipAction(); },
         [&](TourSnapshot& s) {
             s.phase = QStringLiteral("answering");
             s.tip = QStringLiteral("-");
             s.button = QStringLiteral("Got it");
             // Asking changes the status of the existing entry and adds none. The suggestion stays
             // on screen while the persona thinks and replies.
             s.history = QStringList{QStringLiteral("q1 asked")};
             s.onTrack = true;
             s.question = kQ1;
             s.thinking = true;
         },
         {}},
        {"Ask again while answering", [](TourFixture& f) { f.tour->said(); }, nullptr, {}},
        {"0.9 s later: the reply", advance(0.9),
         [&](TourSnapshot& s) {
             s.thinking = false;
             s.revealing = true;
             s.reply = answer1;
         },
         {}},
        {"just before the reply is shown", advance(reply1 - 0.005), nullptr, {}},
        {"the reply is shown: the second step at once", advance(0.01),
         [](TourSnapshot& s) {
             // The first question has no reacted phase: once its reply is shown, the tour moves
             // straight to the second. The rows check 5 ms before and 5 ms after the computed end
             // of the reveal.
             s.revealing = false;
             s.phase = QStringLiteral("asking");
             s.index = 1;
             s.completed = 2;
             s.step = 3;
             s.tip = QStringLiteral("Now a common mistake: pitching your product.");
             s.button = QStringLiteral("Pitch it");
             // The pitch is the user's own line, so nothing is suggested beforehand. The history
             // still holds q1.
             s.suggestion = QStringLiteral("-");
             s.onTrack = false;
         },
         {"norvane_tutorial_step 3 tutorial_page"}},
        {"Pitch it", [](TourFixture& f) { f.tour->tipAction(); },
         [&](TourSnapshot& s) {
             s.phase = QStringLiteral("answering");
             s.tip = QStringLiteral("-");
             s.button = QStringLiteral("Got it");
             s.color = QStringLiteral("orange");
             s.reason = kPitching;
             s.nudge = kPitching;
             // The coach answers the pitch at once, before the persona replies. The pitch itself
             // never enters the history; q2 is the steering question.
             s.suggestion = QStringLiteral("q2: ") + kQ3;
             s.history << QStringLiteral("q2 on screen");
             s.question = kQ2;
             s.thinking = true;
         },
         {}},
        {"0.9 s later: the reply", advance(0.9),
         [](TourSnapshot& s) {
             s.thinking = false;
             s.revealing = true;
             s.reply = QStringLiteral("Hm. Maybe.");
         },
         {}},
        {"the reply is shown: the amber note", advance(1.0 / 12 + 0.35 + 0.001),
         [](TourSnapshot& s) {
             // Two words take 1 / 12 + 0.35 s. This time the tour stops in the reacted phase until
             // the button is pressed, which the 30 s row after it confirms.
             s.revealing = false;
             s.phase = QStringLiteral("reacted");
             s.completed = 3;
             s.tip = QStringLiteral(
                 "Amber means you’re drifting from real insight. Norvane steers you back to the question.");
         },
         {}},
        {"the note waits", advance(30), nullptr, {}},
        {"Got it", [](TourFixture& f) { f.tour->tipAction(); },
         [&](TourSnapshot& s) {
             // Only the step moves on. The coach stays orange with q2 on screen, as the drift is
             // not mended until the question is asked and answered.
             s.phase = QStringLiteral("asking");
             s.index = 2;
             s.step = 4;
             s.tip = QStringLiteral("Steer back with Norvane’s question.");
             s.button = QStringLiteral("Ask ") + first;
         },
         {"norvane_tutorial_step 4 tutorial_page"}},
        {"Ask", [](TourFixture& f) { f.tour->tipAction(); },
         [&](TourSnapshot& s) {
             s.phase = QStringLiteral("answering");
             s.tip = QStringLiteral("-");
             s.button = QStringLiteral("Got it");
             // The list is replaced because the status of q2 itself changes. On track is set here,
             // yet the colour and the nudge wait for the reply.
             s.history = QStringList{QStringLiteral("q1 asked"), QStringLiteral("q2 asked")};
             s.onTrack = true;
             s.question = kQ3;
             s.thinking = true;
         },
         {}},
        {"0.9 s later: the reply", advance(0.9),
         [&](TourSnapshot& s) {
             s.thinking = false;
             s.revealing = true;
             s.reply = answer3;
         },
         {}},
        {"the reply is shown: back on track", advance(reply3 + 0.001),
         [&](TourSnapshot& s) {
             s.revealing = false;
             s.phase = QStringLiteral("reacted");
             s.completed = 4;
             // The colour, reason and nudge clear together once the reply is shown, and a fresh q3
             // is suggested that the tour never asks.
             s.color = QStringLiteral("green");
             s.reason = QString();
             s.nudge = QString();
             s.suggestion = QStringLiteral("q3: ") + kQ4;
             s.history << QStringLiteral("q3 on screen");
             s.tip = QStringLiteral("Hover to see earlier questions.");
         },
         {}},
        {"on track from then on", advance(10), nullptr, {}},
        {"Got it: done", [](TourFixture& f) { f.tour->tipAction(); },
         [](TourSnapshot& s) {
             // Index, step and completed keep their last values, and finishing sends no event of
             // its own.
             s.phase = QStringLiteral("done");
             s.tip = QStringLiteral("-");
         },
         {}},
        {"nothing moves once done",
         [](TourFixture& f) {
             // None of these calls may move a finished tour, and no delay may still be waiting to
             // fire in the 30 s that follow.
             f.tour->tipAction();
             f.tour->next();
             f.tour->said();
             f.tour->startCoaching();
             f.time->advance(30);
         },
         nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act(f);
        // An empty std::function throws when called, so rows without a change are skipped here.
        if (row.change)
            row.change(expected);
        EXPECT_EQ(f.snapshot(), expected);
        // Also empties the queue, so each row answers only for its own events.
        EXPECT_EQ(f.takeEvents(), row.events);
    }
    EXPECT_EQ(t.stepTitle(), QStringLiteral("Steer back"));
}

TEST(TourScript, TheStepNumberAndTitleFollowTheStage)
{
    TourFixture f;
    auto& t = *f.tour;
    t.start();
    // Past the 2.767 s at which the offer appears.
    f.time->advance(3);
    ASSERT_EQ(t.phase(), TourModel::Phase::offered);
    EXPECT_EQ(t.stepTitle(), QStringLiteral("Norvane spots your call"));
    t.startCoaching();
    // The title changes with the step number as soon as coaching starts, 0.8 s before the question
    // is on screen.
    EXPECT_EQ(t.stepTitle(), QStringLiteral("Ask Norvane’s question"));
    EXPECT_EQ(t.completed(), 1);
    f.time->advance(0.8);
    t.said();
    // Enough for 0.9 s of thinking and about 2.517 s of reply, after which the second step begins
    // by itself.
    f.time->advance(4);
    EXPECT_EQ(t.stepTitle(), QStringLiteral("Go off script"));
}

TEST(TourScript, SkipReportsTheStepShownAndChangesNothing)
{
    // A stage to skip from. The step is the number shown to the user, so the third scripted
    // question reports 4.
    struct Case {
        const char* what;
        std::function<void(TourFixture&)> reach;
        int step;
        const char* phase;
    };
    const Case cases[] = {
        {"before the start", [](TourFixture&) {}, 1, "joining"},
        {"while offered",
         [](TourFixture& f) {
             f.tour->start();
             f.time->advance(3);
         },
         1, "offered"},
        {"during the third step",
         [](TourFixture& f) {
             f.tour->start();
             f.time->advance(3);
             f.tour->startCoaching();
             f.time->advance(0.8);
             f.tour->said();
             f.time->advance(4);
             f.tour->said();
             // The short reply ends after about 1.333 s (0.9 + 1 / 12 + 0.35), so the tour is in
             // its reacted phase and the button below moves it on.
             f.time->advance(2);
             f.tour->tipAction();
         },
         4, "asking"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TourFixture f(QStringLiteral("onboarding"));
        c.reach(f);
        // Drops the step events sent on the way, leaving only what skip() sends.
        f.takeEvents();
        const TourSnapshot before = f.snapshot();
        f.tour->skip();
        EXPECT_EQ(f.takeEvents(), QStringList{QStringLiteral("norvane_tutorial_skipped %1 onboarding").arg(c.step)});
        EXPECT_EQ(f.snapshot(), before);
        // Confirms that the case really reached the stage it names.
        EXPECT_EQ(before.phase, QLatin1String(c.phase));
    }
}

TEST(TourScript, TheEndNotesReportEachTimeTheyOpen)
{
    TourFixture f;
    auto& t = *f.tour;
    t.setShowsNotes(true);
    // Setting the same value again sends nothing, so the two calls give one event. Closing sends
    // none either, but lets the next opening report again.
    t.setShowsNotes(true);
    EXPECT_EQ(f.takeEvents(), QStringList{QStringLiteral("norvane_tutorial_finished")});
    t.setShowsNotes(false);
    EXPECT_TRUE(f.takeEvents().isEmpty());
    t.setShowsNotes(true);
    EXPECT_EQ(f.takeEvents(), QStringList{QStringLiteral("norvane_tutorial_finished")});
}

TEST(TourScript, DelaysDueAfterTheTourIsGoneDoNothing)
{
    TourFixture f;
    f.tour->start();
    f.time->advance(1.3); // the greeting is being revealed; the offer is pending
    EXPECT_EQ(f.takeEvents(), QStringList{QStringLiteral("norvane_tutorial_step 1 tutorial_page")});
    // The clock and the analytics outlive the tour, so a delay that still fired could touch a
    // destroyed object or send an event. The advance below goes well past the pending offer.
    f.tour.reset();
    f.time->advance(20);
    EXPECT_TRUE(f.takeEvents().isEmpty());
}

TEST(TourQuestions, PutReusesTheQuestionStillOnScreenAndMarkAskedTakesTheLastOnScreen)
{
    TourFixture f;
    auto& t = *f.tour;
    IndicatorModel& coach = *t.coach();
    // Reads the live history on each call and includes the text, which the snapshot leaves out.
    auto ids = [&] {
        QStringList out;
        for (const HistoryItem& item : coach.history())
            out << item.id + QLatin1Char(' ') + item.text + QLatin1Char(' ') + item.status;
        return out;
    };

    // The tour has not been started, so the history is empty and the ids begin at q1.
    t.put(QStringLiteral("A"));
    t.put(QStringLiteral("A"));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("q1 A on screen")});
    EXPECT_EQ(coach.suggestion()->id, QStringLiteral("q1"));

    t.put(QStringLiteral("B"));
    // Only the newest entry on screen is looked at. Its text is B, not A, so B is closed as "not
    // asked" and A stays on screen. The same call again then finds A as the newest and marks it
    // asked.
    t.markAsked(QStringLiteral("A")); // the last one on screen is B
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("q1 A on screen"), QStringLiteral("q2 B not asked")}));
    t.markAsked(QStringLiteral("A"));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("q1 A asked"), QStringLiteral("q2 B not asked")}));
    t.markAsked(QStringLiteral("A")); // none left on screen
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("q1 A asked"), QStringLiteral("q2 B not asked")}));

    // The same text again after it was asked is a new question.
    t.put(QStringLiteral("B"));
    // Reuse needs an entry that is still on screen; q2 was closed above, so the same text gets a
    // new id.
    EXPECT_EQ(coach.suggestion()->id, QStringLiteral("q3"));
    EXPECT_EQ(coach.suggestion()->move, std::nullopt);
    EXPECT_EQ(coach.history().back().pinned, false);
    EXPECT_EQ(coach.history().back().minute, std::nullopt);
}

TEST(TourModelMade, HoldsTheSampleCallAndAQuietCoachOfItsOwn)
{
    TourFixture f;
    const TourModel& t = *f.tour;
    const PracticePersona p = t.persona();
    EXPECT_EQ(p, TourModel::samplePersona());
    EXPECT_EQ(p.about, QStringLiteral("Operations manager, food distributor"));
    EXPECT_EQ(p.goal, QStringLiteral("How ") + t.conversation()->firstName()
                          + QStringLiteral(" re-plans routes when a driver calls in sick"));
    EXPECT_EQ(p.greeting, QStringLiteral("Hey, how can I help you?"));
    EXPECT_EQ(p.initials.size(), 2);

    const CustomerCall& call = t.call();
    EXPECT_EQ(call.key, QStringLiteral("tour"));
    EXPECT_EQ(call.title, TourModel::sampleCompany() + QStringLiteral(" discovery"));
    // Holds because the clock has not moved since the fixture was made. The sample call lasts 1800
    // s, half an hour.
    EXPECT_EQ(call.start, f.time->now());
    EXPECT_EQ(call.start.secsTo(call.end), 1800);
    EXPECT_EQ(call.participant, p.name);
    EXPECT_EQ(call.company, TourModel::sampleCompany());
    EXPECT_TRUE(call.isCustomer);
    EXPECT_EQ(call.customerSource, QStringLiteral("rule"));
    EXPECT_EQ(call.calendar, QStringLiteral("mac"));
    // The optional parts stay unset; the persona has a goal, but the call does not.
    EXPECT_FALSE(call.goal || call.app || call.ownCompany || call.selfName);

    const IndicatorModel& coach = *t.coach();
    EXPECT_EQ(coach.connection(), Connection::online);
    EXPECT_EQ(coach.customerName(), p.name);
    EXPECT_FALSE(coach.questionControls);

    // The steering question of the drift is the third step's question word for word.
    ASSERT_TRUE(TourModel::steps().at(1).onAsk);
    // The script needs this: q2 is suggested during the drift and becomes "asked" when the third
    // step's question is put.
    EXPECT_EQ(TourModel::steps().at(1).onAsk->question, TourModel::steps().at(2).question);

    // Available without playing the tour, and the two minutes are fixed, since no time has passed
    // on the clock here.
    const PracticeResult result = t.result();
    EXPECT_EQ(result.persona, p);
    EXPECT_EQ(result.goal, p.goal);
    EXPECT_EQ(result.minutes, 2);
    EXPECT_EQ(result.note, TourModel::note());
}
