/*
 * Loads dials and a coaching line from QML on a fake clock, then compares their properties and
 * drawn pixels with what the C++ Norvane and Palette functions give for the same state and moment.
 * DialView sets the clock, loads one dial and keeps both alive while a test changes properties,
 * advances time and takes snapshots. Movement follows the clock, so a test picks its phase by the
 * time it starts at and sees a change only after advancing. Loading can fail and leave the dial
 * null, so tests assert it before they touch anything else.
 */
#include "support/ItemTree.h"
#include "ViewHarness.h"

#include "indicator/Norvane.h"
#include "indicator/NorvaneTimeline.h"
#include "indicator/Palette.h"
#include "indicator/Timeline.h"
#include "platform/WindowSystem.h"
#include "support/FakeTime.h"

#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ViewHarness;
using State = Norvane::State;

namespace {

// 2001-01-01 plus a number of seconds where t / 2.6, t / 2.4, t / 4 and t / 5 are all whole.
constexpr double kWholeT = 31200000.0;
// 978307200000 is 2001-01-01 UTC in milliseconds since 1970. Rounding rather than truncating keeps
// a fraction such as 0.6 s from losing a millisecond to floating point.
QDateTime at(double t)
{
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + qint64(std::llround(t * 1000)), Qt::UTC);
}

// Indexed by int(State), so the order must be that of the enum; the names label traces and
// snapshot files.
const char* stateNames[] = {"idle", "searching", "listening", "hearing", "changeApproach", "onTrack", "analyzing", "working"};

// The pixel at `radius` from the dial's centre in the direction `degrees` (clockwise from up).
QColor pixelAt(const QImage& image, QQuickItem* dial, double degrees, double radius)
{
    const QPointF centre = dial->mapToScene(QPointF(dial->width() / 2, dial->height() / 2));
    const double a = degrees * std::numbers::pi / 180.0;
    // Y grows downwards, hence the minus: 0 degrees gives (0, -radius), 90 degrees gives (radius,
    // 0). The scene point indexes the image directly, which holds at one pixel per point.
    const QPointF p = centre + QPointF(std::sin(a) * radius, -std::cos(a) * radius);
    return image.pixelColor(p.toPoint());
}

// The clock is declared before the view, so it is already fake when the view is built and is still
// there when the view is destroyed.
struct DialView {
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* dial = nullptr;

    // A dial shown `settle` seconds before `t` in `state`, rendered at t.
    DialView(State state, double t, const QVariantMap& more = {}, double size = 96)
    {
        // The clock must stand at t before the load, because the dial takes its first angle from
        // it.
        time->setWallClock(at(t));
        // The state and size are written after the copy, so they win over the same keys in `more`.
        QVariantMap properties = more;
        properties[QStringLiteral("dialState")] = int(state);
        properties[QStringLiteral("size")] = size;
        // Leaves equal room on every side for halos that reach past the dial: at size 96 the
        // window is 184 wide and the dial starts at 44, with 44 left beyond it.
        dial = view.load(QStringLiteral("Norvane {}"), properties, QSize(int(size * 1.5 + 40), int(size * 1.5 + 40)));
        if (dial)
            dial->setPosition(QPointF(size * 0.25 + 20, size * 0.25 + 20));
    }
    // The object that carries the needle's current `angle` and whether it is `running`. Needs a
    // loaded dial.
    QObject* motion() const { return dial->property("motion").value<QObject*>(); }
};

} // namespace

TEST(DialView, EachStateShowsItsFaceNeedleAndHalo)
{
    for (int s = 0; s <= int(State::working); ++s) {
        const State state = State(s);
        SCOPED_TRACE(stateNames[s]);
        // Speaking is on so that the states whose halo depends on it show one; the halo expected
        // below is asked for with the same value.
        DialView v(state, kWholeT + 1.0, {{QStringLiteral("heading"), 120.0}, {QStringLiteral("speaking"), true}});
        ASSERT_TRUE(v.dial);
        const QImage image = v.view.snapshot(QStringLiteral("dial-%1").arg(QLatin1String(stateNames[s])));
        // Shown at once in its phase, no swing from straight up.
        const double angle = Norvane::angle(state, 120, kWholeT + 1.0);
        EXPECT_NEAR(v.motion()->property("angle").toDouble(), angle, 1e-6);
        EXPECT_NEAR(v.view.find(QStringLiteral("needle"))->property("angle").toDouble(), angle, 1e-3);

        // The face beside the needle, and the needle's tip half-way out.
        EXPECT_TRUE(lumaret::testing::near(pixelAt(image, v.dial, angle + 90, 30), Norvane::face(state)))
            << pixelAt(image, v.dial, angle + 90, 30).name().toStdString();
        // Taken along the needle itself, at 20 of the dial's 48 points of radius.
        EXPECT_TRUE(lumaret::testing::near(pixelAt(image, v.dial, angle, 20), Norvane::needleTip(state)))
            << pixelAt(image, v.dial, angle, 20).name().toStdString();

        const Norvane::Halo halo = Norvane::halo(state, true);
        EXPECT_EQ(v.view.find(QStringLiteral("ripple0"))->isVisible(), halo == Norvane::Halo::ripples);
        EXPECT_EQ(v.view.find(QStringLiteral("ripple1"))->isVisible(), halo == Norvane::Halo::ripples);
        EXPECT_EQ(v.view.find(QStringLiteral("ring"))->isVisible(), halo == Norvane::Halo::ring);
        // Only a dial on which something moves ticks: on track with no time known, the ring stands.
        EXPECT_EQ(v.motion()->property("running").toBool(), state != State::idle && state != State::onTrack);
    }
}

TEST(DialView, RipplesAtAWholePeriodStartAtTheDialAndHalfAPeriodOn)
{
    // At a whole number of periods the first ripple is just starting and the second is half a
    // period ahead, so both have exact values to check.
    DialView v(State::hearing, kWholeT);
    ASSERT_TRUE(v.dial);
    const QImage image = v.view.snapshot(QStringLiteral("dial-hearing-ripples"));
    QQuickItem* first = v.view.find(QStringLiteral("ripple0"));
    QQuickItem* second = v.view.find(QStringLiteral("ripple1"));
    EXPECT_NEAR(first->scale(), 1.0, 1e-6);
    EXPECT_NEAR(first->opacity(), 0.4, 1e-6);
    EXPECT_NEAR(second->scale(), 1.25, 1e-6);
    EXPECT_NEAR(second->opacity(), 0.2, 1e-6);
    EXPECT_EQ(first->width(), 96.0);
    // The second ripple's sky line shows on the panel at 1.25 times the dial's radius.
    const QColor onRipple = pixelAt(image, v.dial, 45, 96 * 1.25 / 2 - 0.6);
    // 53.76 points out lies between the dial's edge at 48 and the second ripple's at 60. Bare
    // panel there shows that the ripple is a line and not a filled disc.
    const QColor between = pixelAt(image, v.dial, 45, 96 * 1.12 / 2);
    EXPECT_FALSE(lumaret::testing::near(onRipple, Palette::panel(), 4)) << onRipple.name().toStdString();
    EXPECT_GT(onRipple.blue(), Palette::panel().blue());
    EXPECT_TRUE(lumaret::testing::near(between, Palette::panel(), 2)) << between.name().toStdString();
    // Ripples stay quiet while changing approach and nobody speaks.
    DialView quiet(State::changeApproach, kWholeT, {{QStringLiteral("heading"), 90.0}});
    EXPECT_FALSE(quiet.view.find(QStringLiteral("ripple0"))->isVisible());
    // Changed on the live dial: the halo has to follow the property without a reload.
    quiet.dial->setProperty("speaking", true);
    EXPECT_TRUE(quiet.view.find(QStringLiteral("ripple0"))->isVisible());
}

TEST(DialView, OnTrackRingIsLargerThanTheFaceAndFadesOut)
{
    DialView v(State::onTrack, kWholeT);
    ASSERT_TRUE(v.dial);
    // Without a start time the ring just stands; setting it to now begins the fade from full
    // strength.
    v.dial->setProperty("since", v.time->now());
    QQuickItem* ring = v.view.find(QStringLiteral("ring"));
    EXPECT_EQ(ring->width(), 96.0 + 7);
    EXPECT_NEAR(ring->opacity(), 0.85, 1e-6);
    const QImage shown = v.view.snapshot(QStringLiteral("dial-onTrack-ring"));
    // 50.75 points up from the centre: past the face, which ends at 48, and just inside the ring's
    // outer edge at 51.5.
    const QColor onRing = pixelAt(shown, v.dial, 0, (96 + 7) / 2.0 - 0.75);
    EXPECT_GT(onRing.green(), Palette::panel().green() + 60) << onRing.name().toStdString();

    // The ring shows twice: almost gone at 0.5 s, back to full at 1 s, and exactly zero at 1.6 s,
    // when the panel must be bare again.
    v.time->advance(0.5);
    EXPECT_NEAR(ring->opacity(), 0.0, 0.02);
    v.time->advance(0.5);
    EXPECT_NEAR(ring->opacity(), 0.85, 0.02);
    v.time->advance(0.6);
    EXPECT_EQ(ring->opacity(), 0.0);
    const QImage gone = v.view.snapshot(QStringLiteral("dial-onTrack-after"));
    EXPECT_TRUE(lumaret::testing::near(pixelAt(gone, v.dial, 0, (96 + 7) / 2.0 - 0.75), Palette::panel(), 2));
}

TEST(DialView, NeedleSwingsIntoANewHeadingWithAnOvershoot)
{
    DialView v(State::listening, kWholeT);
    ASSERT_TRUE(v.dial);
    // State and heading change after the load, so the needle has to travel; a dial loaded with
    // them would stand at its angle at once.
    v.dial->setProperty("dialState", int(State::changeApproach));
    v.dial->setProperty("heading", 120.0);
    QQuickItem* needle = v.view.find(QStringLiteral("needle"));
    double most = 0;
    // 24 steps of a thirtieth make 0.8 s. The angle is read after each step, since one long
    // advance would show only where the needle ended and miss the peak.
    for (int i = 0; i < 24; ++i) {
        v.time->advance(1.0 / 30);
        most = std::max(most, needle->property("angle").toDouble());
        if (i == 8)
            v.view.snapshot(QStringLiteral("dial-changeApproach-swing"));
    }
    // More than 10 degrees past the heading of 120, so the needle overshot.
    EXPECT_GT(most, 130.0);
    v.time->advance(4.0);
    // The sway alone ticks four times a second: at most one tick behind, at 2π degrees a second
    // at most.
    EXPECT_NEAR(needle->property("angle").toDouble(), Norvane::angle(State::changeApproach, 120, Timeline::now()),
                2 * std::numbers::pi * NorvaneTimeline::swayInterval);
    // Sampled at the needle's present angle, not at 120, because it goes on swaying about the
    // heading.
    const QImage image = v.view.snapshot(QStringLiteral("dial-changeApproach"));
    EXPECT_TRUE(lumaret::testing::near(pixelAt(image, v.dial, needle->property("angle").toDouble(), 20), Palette::amber()));
}

// A tilted needle as the program draws it (the software renderer, one pixel per point): its
// slanted edges blend into the face in grades, not in stair steps of face and needle alone.
TEST(DialView, TiltedNeedleHasGradedEdges)
{
    // Neither angle runs along the pixel grid, so both long edges are slanted.
    for (const double heading : {30.0, 117.0}) {
        SCOPED_TRACE(heading);
        DialView v(State::changeApproach, kWholeT, {{QStringLiteral("heading"), heading}});
        ASSERT_TRUE(v.dial);
        const QImage image = v.view.snapshot(QStringLiteral("dial-tilted-%1").arg(heading));
        const QColor face = Norvane::face(State::changeApproach);
        const QColor tip = Norvane::needleTip(State::changeApproach);
        // Along the tip half, from just off the centre to past the tip, across the whole half
        // width: every pixel is face, needle, or a blend between them on an edge.
        int graded = 0, needle = 0;
        // Steps of one point along (4 to 34) and across (-12 to 12) give 31 by 25 samples.
        for (double along = 4; along < 96 * 0.36; along += 1) {
            for (double across = -12; across <= 12; across += 1) {
                const double a = heading * std::numbers::pi / 180.0;
                const QPointF centre = v.dial->mapToScene(QPointF(48, 48));
                // (sin, -cos) points along the needle and (cos, sin) at right angles to it. At
                // heading 90 these are (1, 0) and (0, 1).
                const QPointF p = centre + QPointF(std::sin(a) * along + std::cos(a) * across, -std::cos(a) * along + std::sin(a) * across);
                const QColor c = image.pixelColor(p.toPoint());
                // A colour within 10 of the tip counts as needle, one within 10 of the face is
                // ignored, and whatever is left is a blend.
                if (lumaret::testing::near(c, tip, 10))
                    ++needle;
                else if (!lumaret::testing::near(c, face, 10))
                    ++graded;
            }
        }
        // Shows that the scan really ran over the needle; otherwise the count of blends would say
        // nothing about its edges.
        EXPECT_GT(needle, 100);
        // Each of the two long edges crosses about 30 rows or columns of pixels.
        EXPECT_GT(graded, 30) << "the needle's edges are stair-stepped";
    }
}

TEST(DialView, StandsStillWhileNobodyCanSeeItAndShowsNowWhenSeenAgain)
{
    FakeWindowSystem windows;
    // Installed before any dial is loaded, so that the dials ask the fake about being covered. The
    // earlier one is put back at the end, while `windows` still exists.
    WindowSystem* previous = WindowSystem::setShared(&windows);
    struct Case {
        const char* name;
        std::function<void(DialView&, bool)> hide;
    } cases[] = {
        {"covered by other windows", [&](DialView& v, bool hidden) { windows.setCovered(v.view.window(), hidden); }},
        {"window hidden", [](DialView& v, bool hidden) { hidden ? v.view.window().hide() : v.view.window().show(); }},
        {"window minimised",
         [](DialView& v, bool hidden) { hidden ? v.view.window().showMinimized() : v.view.window().showNormal(); }},
        {"dial hidden", [](DialView& v, bool hidden) { v.dial->setVisible(!hidden); }},
    };
    // Each way of hiding gets a fresh dial, destroyed at the end of its round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialView v(State::working, kWholeT);
        ASSERT_TRUE(v.dial);
        QObject* motion = v.motion();
        EXPECT_TRUE(motion->property("running").toBool());

        c.hide(v, true);
        EXPECT_FALSE(motion->property("running").toBool());
        const double still = motion->property("angle").toDouble();
        v.time->advance(0.7);
        // Compared exactly: with nothing running, not even a tiny step is allowed.
        EXPECT_EQ(motion->property("angle").toDouble(), still);

        c.hide(v, false);
        EXPECT_TRUE(motion->property("running").toBool());
        // The angle belongs to the current time, 0.7 s on, so the needle jumps to its phase
        // instead of resuming from where it stopped.
        EXPECT_NEAR(motion->property("angle").toDouble(), Norvane::angle(State::working, 0, Timeline::now()), 1e-6);
    }
    // All the dials are gone by now, and each must have given up its watch on its window.
    EXPECT_TRUE(windows.coverWatched().isEmpty());
    WindowSystem::setShared(previous);
}

// At size 24 the radius is 12, so the face is sampled 8 points out, a quarter turn from the
// needle, and with a wider colour tolerance than on the large dial.
TEST(DialView, SmallDialsForTheGallery)
{
    for (int s = 0; s <= int(State::working); ++s) {
        DialView v(State(s), kWholeT + 0.6, {{QStringLiteral("heading"), 120.0}, {QStringLiteral("speaking"), true}}, 24);
        ASSERT_TRUE(v.dial);
        const QImage image = v.view.snapshot(QStringLiteral("dial24-%1").arg(QLatin1String(stateNames[s])));
        EXPECT_EQ(v.dial->width(), 24.0);
        // The face colour shows off the needle.
        EXPECT_TRUE(lumaret::testing::near(
            pixelAt(image, v.dial, Norvane::angle(State(s), 120, kWholeT + 0.6) + 90, 8), Norvane::face(State(s)), 10));
    }
}

TEST(CoachingLine, AmberSemiboldWrapsAt250WithTheReasonAsTooltip)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* line = view.load(QStringLiteral("CoachingLine {}"),
                                 {{QStringLiteral("text"), QStringLiteral("Slow down and let them finish the thought "
                                                                          "before you answer the pricing question")},
                                  {QStringLiteral("reason"), QStringLiteral("You interrupted twice")}},
                                 QSize(300, 120));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->width(), 250.0);
    EXPECT_EQ(line->property("textFormat").toInt(), 0 /* PlainText */);
    EXPECT_EQ(line->property("color").value<QColor>(), Palette::amber());
    const QFont font = line->property("font").value<QFont>();
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(lumaret::testing::textSize(line), 12); // 11.5, drawn at the whole size above
    EXPECT_GT(line->property("lineCount").toInt(), 1);
    EXPECT_EQ(line->property("truncated").toBool(), false);

    // Markup in a nudge is shown as typed.
    line->setProperty("text", QStringLiteral("<b>bold</b>"));
    // The long text wraps, so a single line here also shows that the line count follows a new
    // text.
    EXPECT_EQ(line->property("lineCount").toInt(), 1);
    // The long text returns for the hover and pixel checks below.
    line->setProperty("text", QStringLiteral("Slow down and let them finish the thought before you answer the pricing question"));

    // The hover alone sets `hovered`; the tooltip is checked only after the pointer has rested.
    view.hover(QPointF(40, 44));
    EXPECT_TRUE(line->property("hovered").toBool());
    view.rest();
    EXPECT_TRUE(ViewHarness::tooltip(line)->property("visible").toBool());
    EXPECT_EQ(ViewHarness::tooltip(line)->property("text").toString(), QStringLiteral("You interrupted twice"));
    const QImage image = view.snapshot(QStringLiteral("coaching-line"));
    // Amber text on the first line.
    bool amber = false;
    // Searches the 250 points of the line's width for one amber pixel. The tolerance is wide
    // because thin glyph strokes blend with the background.
    for (int x = 20; x < 270 && !amber; ++x)
        for (int y = 40; y < 56 && !amber; ++y)
            amber = lumaret::testing::near(image.pixelColor(x, y), Palette::amber(), 30);
    EXPECT_TRUE(amber);
}

// The other tests pass states to QML as plain integers, which is right only while both sides
// number them alike.
TEST(DialView, QmlStatesNumberLikeTheCppStates)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* item = view.load(QStringLiteral(
        "Item { property var values: [Norvane.Idle, Norvane.Searching, Norvane.Listening, Norvane.Hearing, "
        "Norvane.ChangeApproach, Norvane.OnTrack, Norvane.Analyzing, Norvane.Working] }"));
    ASSERT_TRUE(item);
    const QVariantList states = item->property("values").toList();
    ASSERT_EQ(states.size(), 8);
    // A name QML does not know comes back undefined and reads as 0, so it fails here for each
    // state but idle.
    for (int s = 0; s <= int(State::working); ++s)
        EXPECT_EQ(states[s].toInt(), s) << stateNames[s];
}
