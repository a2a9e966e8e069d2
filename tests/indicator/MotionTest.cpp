/*
 * Checks the indicator's colours and motion, first as plain functions of time and then as running
 * timelines. The Norvane and Motion functions take a time and return an angle, scale or opacity,
 * so they are tested at chosen instants; DampedSpring adds the swing between two headings.
 * NorvaneTimeline joins these into the dial's current frame, and its angle is compared with
 * Norvane::angle at Timeline::now(). Tests with a timeline create a ScopedFakeTime first, because
 * advancing it is what fires the timers. Several also check that no timer is left once nothing
 * moves.
 */
#include "indicator/DampedSpring.h"
#include "indicator/Motion.h"
#include "indicator/Norvane.h"
#include "indicator/NorvaneTimeline.h"
#include "indicator/Palette.h"
#include "indicator/Timeline.h"
#include "platform/MotionPreference.h"
#include "support/FakeTime.h"

#include <QSignalSpy>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace lumaret;
using State = Norvane::State;

namespace {
constexpr double pi = std::numbers::pi;

// A t (seconds since 2001) well inside 2026, where t / 2.6, t / 2.4, t / 4 and t / 5 are whole.
constexpr double wholeT = 2.6 * 2.4 * 4 * 5 * 1000000 / 8; // 31 200 000 s

// QColor compares the alpha it stores exactly, so the expected colour is made with setAlphaF from
// a float, as the steel tail further down is.
QColor white(double opacity)
{
    QColor c = Qt::white;
    c.setAlphaF(float(opacity));
    return c;
}
} // namespace

TEST(Palette, ColoursAreTheirHexBytesOpaqueSrgb)
{
    const std::pair<QColor, const char*> colours[] = {
        {Palette::panel(), "#1D1F24"}, {Palette::line(), "#34373E"},  {Palette::ink(), "#F2F3F5"},
        {Palette::steel(), "#8E939C"}, {Palette::brand(), "#1F3A8A"}, {Palette::sky(), "#8FA3E0"},
        {Palette::idle(), "#3A3D44"},  {Palette::teal(), "#3FD4C6"},  {Palette::amber(), "#EF9F27"},
        {Palette::red(), "#F09595"},
    };
    for (const auto& [colour, hex] : colours) {
        // name() gives lower-case digits, hence toUpper(), and HexRgb leaves out the alpha, which
        // is why that is checked separately.
        EXPECT_EQ(colour.name(QColor::HexRgb).toUpper(), QString::fromLatin1(hex));
        EXPECT_EQ(colour.alpha(), 255) << hex;
        EXPECT_EQ(colour.spec(), QColor::Rgb) << hex;
    }
    // The QML singleton reads the same colours.
    Palette palette;
    // Read through the property system, the way a QML binding gets it, and not through the static
    // function.
    EXPECT_EQ(palette.property("amber").value<QColor>(), Palette::amber());
    EXPECT_EQ(palette.property("panel").value<QColor>(), Palette::panel());
}

TEST(Norvane, AnglesOfEachState)
{
    // wholeT holds a whole number of periods, so just the added second counts: 1 of 4 s is 90°, 1
    // of 2.4 s is 150°, and 1 of 5 s puts the sway at 5·sin(72°), about 4.76°. The heading of 120
    // is added for changeApproach alone; the other states given one ignore it.
    const double t = wholeT + 1.0; // one second into every period
    struct Case {
        State state;
        double heading;
        double expected;
    } cases[] = {
        {State::idle, 120, 0},
        {State::onTrack, 120, 0},
        {State::searching, 120, 90},    // a quarter turn in 1 s of 4
        {State::analyzing, 0, 90},
        {State::working, 0, 150},       // 1 s of 2.4
        {State::listening, 0, 5 * std::sin(2 * pi / 5)},
        {State::hearing, 120, 5 * std::sin(2 * pi / 5)},
        {State::changeApproach, 120, 120 + 5 * std::sin(2 * pi / 5)},
    };
    // The tolerance allows for the size of t: a double there resolves about 2e-9 s, which at 150°
    // a second is some 3e-7°.
    for (const auto& c : cases)
        EXPECT_NEAR(Norvane::angle(c.state, c.heading, t), c.expected, 1e-6) << int(c.state);

    // One clockwise turn every 4 s (searching) and 2.4 s (working), starting again at 0.
    EXPECT_NEAR(Norvane::angle(State::searching, 0, wholeT + 3.999), 359.91, 1e-6);
    // The angle starts over at 0 and does not read 360: a millisecond earlier it was 359.91.
    EXPECT_NEAR(Norvane::angle(State::searching, 0, wholeT + 4.0), 0, 1e-6);
    EXPECT_NEAR(Norvane::angle(State::working, 0, wholeT + 1.2), 180, 1e-6);
    // The sway stays within ±5° around the heading.
    for (double dt = 0; dt < 5; dt += 0.1) {
        const double a = Norvane::angle(State::changeApproach, 120, wholeT + dt);
        EXPECT_GE(a, 115 - 1e-9);
        EXPECT_LE(a, 125 + 1e-9);
    }
    // 1.25 s is a quarter of the 5 s sway, where the sine is 1 and the needle stands at its full
    // 5°.
    EXPECT_NEAR(Norvane::angle(State::hearing, 0, wholeT + 1.25), 5, 1e-6);
    // The sign is kept: -1.25 gives -0.25, not the 0.75 that subtracting the floor would give.
    EXPECT_NEAR(Norvane::frac(-1.25), -0.25, 1e-12);
}

TEST(Norvane, RingFadesTwiceAndIsGoneAfterOneAndAHalfSeconds)
{
    // Without a known start the ring stands at full strength, the same value as at the start of
    // the fade.
    EXPECT_NEAR(Norvane::ringOpacity(std::nullopt), 0.85, 1e-12);
    EXPECT_NEAR(Norvane::ringOpacity(0.0), 0.85, 1e-12);
    EXPECT_NEAR(Norvane::ringOpacity(0.5), 0.0, 1e-12);
    EXPECT_NEAR(Norvane::ringOpacity(1.0), 0.85, 1e-12);
    // The course is 0.85 down to 0 at 0.5 s, back up at 1.0 s and down again at 1.5 s; a quarter
    // of a second in, it is at half strength.
    EXPECT_NEAR(Norvane::ringOpacity(0.25), 0.425, 1e-12);
    // Holds only for a curve that flattens towards its end. A straight fade would still be at
    // about 0.00017 here, far over the tolerance.
    EXPECT_NEAR(Norvane::ringOpacity(1.4999), 0.0, 1e-6);
    EXPECT_EQ(Norvane::ringOpacity(1.5), 0.0);
    EXPECT_EQ(Norvane::ringOpacity(2.0), 0.0);
}

TEST(Norvane, RipplesGrowAndFadeHalfAPeriodApart)
{
    // The second ripple runs half of the 2.6 s period away from the first: when one starts at
    // scale 1 and opacity 0.4, the other is halfway, at 1.25 and 0.2.
    const auto first = Norvane::ripple(0, wholeT);
    const auto second = Norvane::ripple(1, wholeT);
    EXPECT_NEAR(first.scale, 1.0, 1e-6);
    EXPECT_NEAR(first.opacity, 0.4, 1e-6);
    EXPECT_NEAR(second.scale, 1.25, 1e-6);
    EXPECT_NEAR(second.opacity, 0.2, 1e-6);
    // After 1.3 s, half a period, the first ripple has the values the second had before.
    const auto later = Norvane::ripple(0, wholeT + 1.3);
    EXPECT_NEAR(later.scale, 1.25, 1e-6);
    EXPECT_NEAR(later.opacity, 0.2, 1e-6);
}

TEST(Norvane, FaceNeedleAndHaloOfEachState)
{
    const QColor steelTail = [] { QColor c = Palette::steel(); c.setAlphaF(0.4f); return c; }();
    struct Case {
        State state;
        QColor face, tip, tail;
        // Whether someone speaks changes the halo in one state, changeApproach, where ripples
        // appear; in the other rows both columns agree.
        Norvane::Halo quiet, speaking;
        // A colour is expected even where there is no halo to draw; it is then sky.
        QColor halo;
    } cases[] = {
        {State::idle, Palette::idle(), Palette::steel(), steelTail, Norvane::Halo::none, Norvane::Halo::none, Palette::sky()},
        {State::searching, Palette::idle(), Palette::steel(), steelTail, Norvane::Halo::none, Norvane::Halo::none, Palette::sky()},
        {State::listening, Palette::brand(), Qt::white, white(0.35), Norvane::Halo::none, Norvane::Halo::none, Palette::sky()},
        {State::hearing, Palette::brand(), Qt::white, white(0.35), Norvane::Halo::ripples, Norvane::Halo::ripples, Palette::sky()},
        {State::changeApproach, Palette::brand(), Palette::amber(), white(0.35), Norvane::Halo::none, Norvane::Halo::ripples, Palette::sky()},
        {State::onTrack, Palette::brand(), Palette::teal(), white(0.35), Norvane::Halo::ring, Norvane::Halo::ring, Palette::teal()},
        {State::analyzing, Palette::brand(), Palette::teal(), white(0.35), Norvane::Halo::ripples, Norvane::Halo::ripples, Palette::teal()},
        {State::working, Palette::brand(), Qt::white, white(0.35), Norvane::Halo::ripples, Norvane::Halo::ripples, Palette::sky()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(Norvane::face(c.state), c.face);
        EXPECT_EQ(Norvane::needleTip(c.state), c.tip);
        EXPECT_EQ(Norvane::needleTail(c.state), c.tail);
        EXPECT_EQ(Norvane::halo(c.state, false), c.quiet);
        EXPECT_EQ(Norvane::halo(c.state, true), c.speaking);
        EXPECT_EQ(Norvane::haloColor(c.state), c.halo);
    }
}

TEST(DampedSpring, OvershootsThenComesToRest)
{
    DampedSpring spring;
    // A spring that was not kicked yet counts as at rest, so a dial can ask it before the first
    // swing.
    EXPECT_TRUE(spring.isSettled(0));
    // The needle is 120° short of its new heading: the offset starts at -120.
    spring.kick(10.0, -120.0);
    EXPECT_NEAR(spring.value(10.0), -120.0, 1e-9);
    EXPECT_NEAR(spring.velocity(10.0), 0.0, 1e-9);
    EXPECT_FALSE(spring.isSettled(10.0));

    double most = -1e9;
    // Negative means no crossing found yet. A spring that never passed its target would leave it
    // so and fail the lower bound below.
    double crossing = -1;
    for (double dt = 0; dt <= 3.0; dt += 0.005) {
        const double x = spring.value(10.0 + dt);
        if (crossing < 0 && x > 0)
            crossing = dt;
        most = std::max(most, x);
    }
    // It swings past the target (an overshoot of about a fifth, damping fraction 0.45) ...
    const double zeta = 0.45;
    // The standard first overshoot of an underdamped spring released at rest: for 0.45 the factor
    // is about 0.205, so 120° gives some 24.6° on the far side.
    const double expectedOvershoot = 120.0 * std::exp(-pi * zeta / std::sqrt(1 - zeta * zeta));
    EXPECT_NEAR(most, expectedOvershoot, 0.5);
    EXPECT_GT(crossing, 0.1);
    EXPECT_LT(crossing, 0.4);
    // ... and is at rest within a few seconds.
    EXPECT_TRUE(spring.isSettled(13.0));
    // Settled means close to zero, not exactly zero, so the value gets a small tolerance.
    EXPECT_NEAR(spring.value(13.0), 0.0, 0.01);

    // The velocity is the derivative of the value.
    const double h = 1e-6;
    // A central difference over 2e-6 s; subtracting two nearly equal values loses digits, hence
    // the wider tolerance.
    EXPECT_NEAR(spring.velocity(10.2), (spring.value(10.2 + h) - spring.value(10.2 - h)) / (2 * h), 1e-3);

    // A second kick while swinging keeps the velocity and adds to the offset.
    const double x = spring.value(10.1);
    // Both are read before the second kick, since afterwards the same instant reports the new
    // motion.
    const double v = spring.velocity(10.1);
    spring.kick(10.1, 30.0);
    EXPECT_NEAR(spring.value(10.1), x + 30.0, 1e-9);
    EXPECT_NEAR(spring.velocity(10.1), v, 1e-9);
}

TEST(NorvaneTimeline, SwingsIntoANewHeadingWhileTheSwayGoesOnThenSettlesAndRests)
{
    lumaret::testing::ScopedFakeTime time;
    NorvaneTimeline dial;
    EXPECT_FALSE(dial.running());
    EXPECT_EQ(dial.angle(), 0.0);
    // A dial at rest must not hold a timer, or it would wake the program for nothing.
    EXPECT_EQ(time->pendingTimers(), 0u);

    // The heading jumps by 120° but the angle must not: the spring takes up the difference and the
    // needle leaves from 0.
    dial.setState(int(State::changeApproach));
    dial.setHeading(120);
    EXPECT_TRUE(dial.running());
    // The needle starts where it was and swings out past the heading.
    EXPECT_NEAR(dial.angle(), 0.0, 1e-6);
    double most = 0;
    for (int i = 0; i < 30; ++i) {
        time->advance(1.0 / 30);
        // The sway is taken off, so what is left is the heading plus the swing. Its peak would be
        // near 120 + 24.6, and the bound of 135 leaves room for frames that miss the top.
        const double sway = Norvane::angle(State::changeApproach, 120, Timeline::now()) - 120;
        most = std::max(most, dial.angle() - sway);
    }
    EXPECT_GT(most, 135.0);
    // Then it sways between 115° and 125°, four frames a second.
    time->advance(4.0);
    // With the swing over, the slow sway sets the pace and the dial drops to its longer tick.
    EXPECT_EQ(dial.tick(), NorvaneTimeline::swayInterval);
    for (int i = 0; i < 20; ++i) {
        // Steps by exactly one tick, so the drawn angle can lag the formula by that much at most.
        time->advance(NorvaneTimeline::swayInterval);
        EXPECT_GE(dial.angle(), 115 - 0.01);
        EXPECT_LE(dial.angle(), 125 + 0.01);
        // At most one tick behind: the sway turns 2π degrees a second at most.
        EXPECT_NEAR(dial.angle(), Norvane::angle(State::changeApproach, 120, Timeline::now()),
                    2 * pi * NorvaneTimeline::swayInterval);
    }

    // On track: the teal needle swings back to 0° with an overshoot below it, then rests there.
    dial.setState(int(State::onTrack));
    double least = 1e9;
    for (int i = 0; i < 30; ++i) {
        time->advance(1.0 / 30);
        least = std::min(least, dial.angle());
    }
    // From about 120° the overshoot would reach roughly -24°, so -10 shows a real swing past zero
    // and not a glide into it.
    EXPECT_LT(least, -10.0);
    EXPECT_EQ(dial.tip(), Palette::teal());
    time->advance(5.0);
    // Compared exactly: once at rest, nothing of the spring's remainder may stay in the angle.
    EXPECT_EQ(dial.angle(), 0.0);

    // Idle and at rest: the timeline stops.
    dial.setState(int(State::idle));
    EXPECT_FALSE(dial.running());
    EXPECT_EQ(time->pendingTimers(), 0u);
    EXPECT_EQ(dial.angle(), 0.0);
}

TEST(NorvaneTimeline, IdleAfterASwingKeepsUpdatingUntilTheNeedleRests)
{
    lumaret::testing::ScopedFakeTime time;
    NorvaneTimeline dial;
    dial.setState(int(State::searching));
    time->advance(1.0); // a quarter turn
    dial.setState(int(State::idle));
    // Idle by itself needs no frames, but its angle is 0 and the needle is far from there, so the
    // timeline has to run until the swing is over.
    EXPECT_TRUE(dial.running());
    time->advance(0.1);
    EXPECT_GT(std::abs(dial.angle()), 1.0);
    time->advance(5.0);
    // Stops by itself, with no further call to the dial.
    EXPECT_FALSE(dial.running());
    EXPECT_EQ(dial.angle(), 0.0);
}

TEST(NorvaneTimeline, UpdatesAtMostThirtyTimesASecond)
{
    lumaret::testing::ScopedFakeTime time;
    NorvaneTimeline dial;
    dial.setState(int(State::working));
    // Attached after setState(), so a signal sent by the change itself is not counted among the
    // frames.
    QSignalSpy frames(&dial, &NorvaneTimeline::frameChanged);
    time->advance(1.0);
    // Thirty a second, with one either way for where the ticks fall in the second.
    EXPECT_LE(frames.count(), 31);
    EXPECT_GE(frames.count(), 29);
}

TEST(NorvaneTimeline, TicksOnlyAsFastAsItsMotionNeeds)
{
    lumaret::testing::ScopedFakeTime time;
    struct Case {
        State state;
        bool speaking;
        double tick; // 0: stands still
    } cases[] = {
        {State::idle, false, 0},
        {State::onTrack, false, 0}, // no time on track known: the ring stands
        {State::searching, false, Timeline::interval},
        {State::analyzing, false, Timeline::interval},
        {State::working, false, Timeline::interval},
        {State::listening, false, NorvaneTimeline::swayInterval},
        {State::hearing, false, Timeline::slowInterval}, // ripples
        {State::changeApproach, false, NorvaneTimeline::swayInterval},
        {State::changeApproach, true, Timeline::slowInterval}, // ripples while someone speaks
    };
    for (const auto& c : cases) {
        NorvaneTimeline dial;
        // Set before the state, because for changeApproach it decides between the sway's tick and
        // the faster one of the ripples.
        dial.setSpeaking(c.speaking);
        dial.setState(int(c.state));
        time->advance(5.0); // the swing into the state is over
        EXPECT_EQ(dial.running(), c.tick > 0) << int(c.state);
        if (c.tick > 0) {
            EXPECT_EQ(dial.tick(), c.tick) << int(c.state);
        }
        QSignalSpy frames(&dial, &NorvaneTimeline::frameChanged);
        time->advance(1.0);
        // A tick of a quarter second would allow 4 + 1 frames, the extra one for a tick on the
        // edge; a dial that stands still may send none.
        EXPECT_LE(frames.count(), c.tick > 0 ? int(std::lround(1.0 / c.tick)) + 1 : 0) << int(c.state);
    }

    // On track, the ring's fade runs at full pace and the dial rests once it is over.
    NorvaneTimeline dial;
    dial.setState(int(State::onTrack));
    // With a start time the ring has a fade to play, unlike the onTrack row above, where it
    // stands.
    dial.setSince(time->now());
    time->advance(0.2);
    EXPECT_TRUE(dial.running());
    EXPECT_EQ(dial.tick(), Timeline::interval);
    time->advance(5.0);
    EXPECT_FALSE(dial.running());
    // The dials of the loop are gone by now, so a pending timer could only belong to this one.
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST(NorvaneTimeline, AHiddenDialStandsStillAndCatchesUpWhenShown)
{
    lumaret::testing::ScopedFakeTime time;
    NorvaneTimeline dial;
    dial.setState(int(State::searching));
    time->advance(0.5);
    // Hiding must take the timer away too, not merely keep the frames from being sent.
    dial.setShown(false);
    EXPECT_FALSE(dial.running());
    EXPECT_EQ(time->pendingTimers(), 0u);
    QSignalSpy frames(&dial, &NorvaneTimeline::frameChanged);
    time->advance(3.0);
    EXPECT_EQ(frames.count(), 0);

    // Shown again, its frame is the one of now.
    dial.setShown(true);
    EXPECT_TRUE(dial.running());
    // The angle follows the clock and does not resume from where it stopped: the three hidden
    // seconds count as well.
    EXPECT_NEAR(dial.angle(), Norvane::angle(State::searching, 0, Timeline::now()), 0.01);
}

TEST(NorvaneTimeline, LessMotionStopsTheSwayAndRipplesButNotTheTurns)
{
    lumaret::testing::ScopedFakeTime time;
    FakeMotionPreference less;
    less.reduce = true;
    // The shared preference is global, so the previous one is kept to put back at the end.
    MotionPreference* previous = MotionPreference::setShared(&less);
    {
        NorvaneTimeline swaying;
        swaying.setSpeaking(true);
        swaying.setState(int(State::changeApproach));
        swaying.setHeading(120);
        time->advance(5.0);
        EXPECT_FALSE(swaying.running());
        // Without the sway the needle stands on its heading, which also lets the timeline stop.
        EXPECT_NEAR(swaying.angle(), 120.0, 1e-9);
        EXPECT_TRUE(swaying.ripples());
        const double scale = swaying.ripple0Scale();
        time->advance(1.3);
        // The ripples are still drawn but frozen. 1.3 s is half their period, which would change a
        // moving scale by 0.25.
        EXPECT_EQ(swaying.ripple0Scale(), scale);

        NorvaneTimeline turning;
        turning.setState(int(State::working));
        time->advance(5.0);
        EXPECT_TRUE(turning.running());
        EXPECT_NEAR(turning.angle(), Norvane::angle(State::working, 0, Timeline::now()), 0.01);
    }
    // Comes after the block, so both dials are gone before the preference changes. The checks
    // above are EXPECTs, as an ASSERT would return early and leave the global pointing at a local
    // that no longer exists.
    MotionPreference::setShared(previous);
}

TEST(NorvaneTimeline, RingOpacityFollowsTheTimeOnTrack)
{
    lumaret::testing::ScopedFakeTime time;
    NorvaneTimeline dial;
    dial.setState(int(State::onTrack));
    EXPECT_TRUE(dial.ring());
    EXPECT_NEAR(dial.ringOpacity(), 0.85, 1e-9); // no time known
    dial.setSince(time->now());
    EXPECT_NEAR(dial.ringOpacity(), 0.85, 1e-6);
    time->advance(0.5);
    // The opacity is that of the latest frame, which can be a tick old, so the tolerance is wider
    // than for the plain function.
    EXPECT_NEAR(dial.ringOpacity(), 0.0, 0.02);
    time->advance(0.5);
    EXPECT_NEAR(dial.ringOpacity(), 0.85, 0.02);
    time->advance(0.6);
    EXPECT_EQ(dial.ringOpacity(), 0.0);
    // Moving the start 2 s back puts the dial past the 1.5 s fade at once, without advancing the
    // clock.
    dial.setSince(time->now().addSecs(-2));
    EXPECT_EQ(dial.ringOpacity(), 0.0);
}

TEST(Motion, PulseAndLiveRing)
{
    EXPECT_NEAR(Motion::pulse(0), 0.0, 1e-12);
    EXPECT_NEAR(Motion::pulse(0.7), 1.0, 1e-12);
    EXPECT_NEAR(Motion::pulse(1.4), 0.0, 1e-12);
    // Up in 0.7 s and down in the next 0.7, with half strength halfway up.
    EXPECT_NEAR(Motion::pulse(0.35), 0.5, 1e-12);

    EXPECT_NEAR(Motion::liveRingScale(0), 1.0, 1e-9);
    EXPECT_NEAR(Motion::liveRingOpacity(0), 0.5, 1e-9);
    // Easing out: more than half grown at half time; back at the dot each 2.4 s.
    EXPECT_GT(Motion::liveRingScale(1.2), 1.6 + 0.1);
    // Just before the 2.4 s period ends the ring is fully grown and faded out, so its jump back to
    // scale 1 cannot be seen.
    EXPECT_NEAR(Motion::liveRingScale(2.3999), 2.2, 0.01);
    EXPECT_NEAR(Motion::liveRingOpacity(2.3999), 0.0, 0.01);
    EXPECT_NEAR(Motion::liveRingScale(2.4), 1.0, 1e-9);
}

TEST(Timeline, TicksAtMostThirtyTimesASecondOnlyWhileRunning)
{
    lumaret::testing::ScopedFakeTime time;
    Timeline clock;
    // The time can be read before the clock has ever run; running only adds the ticks.
    EXPECT_NEAR(clock.t(), Timeline::referenceSeconds(time->now()), 1e-9);
    QSignalSpy ticks(&clock, &Timeline::tChanged);
    time->advance(1.0);
    EXPECT_EQ(ticks.count(), 0);
    clock.setRunning(true);
    time->advance(1.0);
    EXPECT_GE(ticks.count(), 30);
    EXPECT_LE(ticks.count(), 31);
    clock.setRunning(false);
    EXPECT_EQ(time->pendingTimers(), 0u);
    // 2001-01-01 is the origin.
    EXPECT_EQ(Timeline::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
}
