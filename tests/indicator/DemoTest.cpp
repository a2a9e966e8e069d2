// The demo script on a fake clock: what each step writes, how long it holds, and how start and
// stop behave around it.
#include "indicator/DemoMode.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaret {
namespace {

using testing::ScopedFakeTime;

const QString kPastStory = QStringLiteral("Customer is telling a specific past story");

struct StepCheck {
    double at; // seconds after start when the step is applied
    const char* name;
    std::function<bool(const IndicatorModel&)> shows;
};

std::optional<QString> suggestionId(const IndicatorModel& m)
{
    return m.suggestion() ? std::optional(m.suggestion()->id) : std::nullopt;
}

// Each step's own state, told apart from the step before it.
const std::vector<StepCheck>& script()
{
    static const std::vector<StepCheck> checks{
        {0, "1 connecting", [](const IndicatorModel& m) { return m.connection() == Connection::connecting && m.indicatorReason().isEmpty(); }},
        {1.5, "2 online, grey", [](const IndicatorModel& m) {
             return m.connection() == Connection::online && m.color() == IndicatorColor::gray
                 && m.indicatorReason() == QStringLiteral("Not enough signal yet");
         }},
        {4, "3 green", [](const IndicatorModel& m) { return m.color() == IndicatorColor::green && m.indicatorReason() == kPastStory; }},
        {6.5, "4 orange", [](const IndicatorModel& m) {
             return m.color() == IndicatorColor::orange
                 && m.indicatorReason() == QStringLiteral("Customer is speculating about future behaviour");
         }},
        {9, "5 on track, first question", [](const IndicatorModel& m) {
             return m.color() == IndicatorColor::green && m.indicatorReason() == kPastStory && m.onTrackSince().has_value()
                 && m.suggestion()
                 == Suggestion{QStringLiteral("demo_1"), QStringLiteral("When did that last happen, and what did it cost the team?"),
                               QStringLiteral("Quantify cost"), QStringLiteral("\"we lost a few weeks on it\"")};
         }},
        {13, "6 no question", [](const IndicatorModel& m) { return !m.suggestion() && m.color() == IndicatorColor::green; }},
        {14.5, "7 second question", [](const IndicatorModel& m) {
             return m.suggestion()
                 == Suggestion{QStringLiteral("demo_2"),
                               QStringLiteral("Walk me through the last time you had to validate a feature before release. Who was "
                                              "involved and what did you look at first?"),
                               QStringLiteral("Ask for the last time"), QStringLiteral("Answer was generic (\"we usually...\")")};
         }},
        {18.5, "8 third question, hover, history", [](const IndicatorModel& m) {
             const std::vector<HistoryItem> history{
                 {QStringLiteral("demo_1"), QStringLiteral("When did that last happen, and what did it cost the team?"),
                  QStringLiteral("Quantify cost"), 3.1, QStringLiteral("asked"), false},
                 {QStringLiteral("demo_2"), QStringLiteral("Walk me through the last time you had to validate a feature before release."),
                  QStringLiteral("Past specifics"), 4.0, QStringLiteral("skipped"), false},
                 {QStringLiteral("demo_4"), QStringLiteral("What did the research agency charge per interview?"),
                  QStringLiteral("Money and budget"), 5.2, QStringLiteral("not shown"), true},
                 {QStringLiteral("demo_3"), QStringLiteral("Which opportunity last failed your discovery gate?"),
                  QStringLiteral("Past specifics"), 6.0, QStringLiteral("on screen"), false},
             };
             return m.isHovering() && m.history() == history
                 && m.suggestion()
                 == Suggestion{QStringLiteral("demo_3"), QStringLiteral("Which opportunity last failed your discovery gate?"),
                               QStringLiteral("Past specifics"), QStringLiteral("\"it's not going to get approved\"")};
         }},
        {26.5, "9 paused", [](const IndicatorModel& m) {
             return m.paused() && !m.suggestion() && !m.isHovering() && m.history().empty();
         }},
        {29, "10 colleague", [](const IndicatorModel& m) {
             return !m.paused() && m.unavailable() && m.color() == IndicatorColor::gray
                 && m.indicatorReason() == QStringLiteral("Attribution unavailable: colleague on the call");
         }},
        {31.5, "11 audio problem", [](const IndicatorModel& m) {
             return !m.unavailable() && m.color() == IndicatorColor::green && m.indicatorReason() == kPastStory
                 && m.captureProblems().count(AudioChannel::customer)
                 && m.captureProblems().at(AudioChannel::customer) == QStringLiteral("Zoom stopped producing audio");
         }},
        {34, "12 lost link", [](const IndicatorModel& m) {
             return m.captureProblems().empty() && m.connection() == Connection::offline;
         }},
        {37, "1 again", [](const IndicatorModel& m) { return m.connection() == Connection::connecting && m.indicatorReason().isEmpty(); }},
    };
    return checks;
}

// Every step shows at its own moment and holds until the next one; after 37 s the cycle starts
// over with step 1, and it goes on.
TEST(DemoMode, PlaysEachStepForItsDuration)
{
    ScopedFakeTime time;
    IndicatorModel model;
    DemoMode demo(model);
    EXPECT_FALSE(demo.isRunning());
    EXPECT_EQ(time->pendingTimers(), 0u);
    demo.start();
    EXPECT_TRUE(script().front().shows(model)) << "the first step at once";
    double now = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto& checks = script();
        for (size_t i = 0; i < checks.size(); ++i) {
            SCOPED_TRACE(std::string(checks[i].name) + " in cycle " + std::to_string(cycle));
            if (i == 0) {
                if (cycle == 0) {
                    EXPECT_TRUE(demo.isRunning());
                }
                continue; // the second cycle's step 1 is the first cycle's last check
            }
            const double at = 37.0 * cycle + checks[i].at;
            time->advance(at - now - 0.01);
            EXPECT_TRUE(checks[i - 1].shows(model)) << "held until its end";
            EXPECT_FALSE(checks[i].shows(model)) << "not before its time";
            time->advance(0.01);
            now = at;
            EXPECT_TRUE(checks[i].shows(model));
            EXPECT_TRUE(demo.isRunning());
        }
    }
    EXPECT_TRUE(script().front().shows(model));
}

// A second start neither restarts the script, nor arms a second timer, nor takes the callbacks
// back.
TEST(DemoMode, StartingAgainChangesNothing)
{
    ScopedFakeTime time;
    IndicatorModel model;
    DemoMode demo(model);
    demo.start();
    time->advance(2); // in step 2
    int mine = 0;
    model.onTogglePause = [&] { ++mine; };
    const size_t timers = time->pendingTimers();

    demo.start();
    EXPECT_EQ(time->pendingTimers(), timers);
    EXPECT_EQ(model.connection(), Connection::online);
    model.onTogglePause();
    EXPECT_EQ(mine, 1);
    time->advance(2); // 4 s: step 3, as without the second start
    EXPECT_EQ(model.color(), IndicatorColor::green);
    EXPECT_EQ(model.indicatorReason(), kPastStory);
}

// Next clears the demo's question until a step sets one; Pause flips the model's pause; Stop ends
// the demo and leaves the indicator idle.
TEST(DemoMode, TheIndicatorsControlsActOnTheDemo)
{
    ScopedFakeTime time;
    IndicatorModel model;
    DemoMode demo(model);
    demo.start();
    time->advance(9.5); // step 5, with the first question
    ASSERT_EQ(suggestionId(model), QStringLiteral("demo_1"));
    model.onSkipSuggestion(Suggestion{QStringLiteral("other"), QStringLiteral("x"), std::nullopt, std::nullopt});
    EXPECT_FALSE(model.suggestion());
    time->advance(5); // 14.5 s: step 7 brings the second
    EXPECT_EQ(suggestionId(model), QStringLiteral("demo_2"));

    model.onTogglePause();
    EXPECT_TRUE(model.paused());
    model.onTogglePause();
    EXPECT_FALSE(model.paused());

    model.onStop();
    EXPECT_FALSE(demo.isRunning());
    EXPECT_EQ(model.connection(), Connection::idle);
    EXPECT_FALSE(model.suggestion());
    time->advance(120);
    EXPECT_EQ(model.connection(), Connection::idle) << "nothing restarts it";
}

// Stop drops the timer and resets only a running demo; the callbacks stay; a new start begins at
// step 1.
TEST(DemoMode, StopEndsTheCycle)
{
    ScopedFakeTime time;
    IndicatorModel model;
    DemoMode demo(model);
    demo.stop(); // never ran: nothing to do
    EXPECT_EQ(model.connection(), Connection::idle);

    demo.start();
    time->advance(7); // step 4, the orange one
    model.setFeedback(CoachFeedback::forCall(QStringLiteral("c1")));
    demo.stop();
    EXPECT_FALSE(demo.isRunning());
    EXPECT_EQ(time->pendingTimers(), 0u);
    EXPECT_EQ(model.connection(), Connection::idle);
    EXPECT_EQ(model.color(), IndicatorColor::gray);
    EXPECT_FALSE(model.feedback()) << "the feedback card goes too";
    EXPECT_TRUE(model.onSkipSuggestion && model.onTogglePause && model.onStop);

    time->advance(60);
    EXPECT_EQ(model.connection(), Connection::idle) << "no step after stop";

    // A stopped demo leaves the model alone.
    model.setPaused(true);
    demo.stop();
    EXPECT_TRUE(model.paused());

    demo.start();
    EXPECT_EQ(model.connection(), Connection::connecting);
    EXPECT_FALSE(model.paused());
    time->advance(1.5);
    EXPECT_EQ(model.indicatorReason(), QStringLiteral("Not enough signal yet"));
}

// Step 11 adds the customer's problem beside others; step 12 removes them all before the link is
// shown lost.
TEST(DemoMode, AudioProblemStepsKeepThenClearOthers)
{
    ScopedFakeTime time;
    IndicatorModel model;
    DemoMode demo(model);
    demo.start();
    time->advance(31);
    model.setCaptureProblems({{AudioChannel::you, QStringLiteral("Microphone unplugged")}});
    time->advance(0.5); // step 11
    ASSERT_EQ(model.captureProblems().size(), 2u);
    EXPECT_EQ(model.captureProblems().at(AudioChannel::you), QStringLiteral("Microphone unplugged"));
    time->advance(2.5); // step 12
    EXPECT_TRUE(model.captureProblems().empty());
    EXPECT_EQ(model.connection(), Connection::offline);
}

// The callbacks and the timer hold the demo weakly: after it is gone they do nothing.
TEST(DemoMode, CallbacksOutliveTheDemoHarmlessly)
{
    ScopedFakeTime time;
    IndicatorModel model;
    auto demo = std::make_unique<DemoMode>(model);
    demo->start();
    demo.reset();
    model.onStop();
    model.onTogglePause();
    model.onSkipSuggestion(Suggestion{});
    EXPECT_FALSE(model.paused());
    time->advance(60);
    EXPECT_EQ(model.connection(), Connection::connecting);
}

} // namespace
} // namespace lumaret
