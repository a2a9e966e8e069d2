/*
 * Loads small QML snippets of the panel's controls into an offscreen-style harness view and checks
 * them through properties, rendered pixels and accessibility calls. A typical test installs a fake
 * clock, creates a view, loads one control, then moves the pointer or the clock and looks at the
 * result. State carries over within a test: the pointer stays where the last hover or click put it
 * and the clock only moves when advanced, so the order of steps matters. Click counts live in a
 * property declared in the snippet itself, which lets C++ see that the action ran.
 */
#include "ViewHarness.h"

#include "indicator/Motion.h"
#include "indicator/Palette.h"
#include "indicator/Timeline.h"
#include "platform/MotionPreference.h"
#include "support/FakeTime.h"

#include <QAccessible>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ViewHarness;

namespace {

// The most frequent non-background colour inside an item's rectangle.
QColor inkOf(const QImage& image, QQuickItem* item)
{
    // Scene coordinates are used directly as pixel coordinates, so the image must have one pixel
    // per scene unit and the item must lie inside it. Truncating both edges gives a half-open
    // range: an item from 10.5 to 26.5 is read from column 10 to column 25.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    std::map<QRgb, int> counts;
    for (int x = int(r.left()); x < int(r.right()); ++x)
        for (int y = int(r.top()); y < int(r.bottom()); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The wide tolerance of 40 also drops antialiased edge pixels that are mostly
            // background, which could otherwise outnumber a thin symbol's solid colour.
            if (!lumaret::testing::near(c, Palette::panel(), 40))
                ++counts[c.rgb()];
        }
    QRgb best = 0;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            best = rgb;
            most = n;
        }
    return QColor(best);
}

// How many pixels inside an item's rectangle are close to `colour`.
int countNear(const QImage& image, QQuickItem* item, QColor colour, int tolerance = 8)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    int n = 0;
    for (int x = int(r.left()); x < int(r.right()); ++x)
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            n += lumaret::testing::near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

} // namespace

TEST(IconButton, TintAtRestSkyWhileHoveredLabelAndTooltip)
{
    // Declared before the view so that it is destroyed after it; anything the view does while
    // closing still sees the fake clock.
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* button = view.load(QStringLiteral("IconButton { property int clicks: 0; symbol: \"pin\"; "
                                                  "size: 16; help: \"Pin to come back to it later\"; "
                                                  "action: function() { clicks++ } }"),
                                   {}, QSize(140, 100));
    ASSERT_TRUE(button);
    QQuickItem* symbol = view.find(QStringLiteral("symbol"));
    QQuickItem* label = view.find(QStringLiteral("label"));
    EXPECT_EQ(symbol->property("known").toBool(), true);
    EXPECT_EQ(symbol->width(), 16.0);
    EXPECT_FALSE(label->isVisible());
    // With the label hidden the expected width is 23: the 16 of the symbol plus a fixed 7 that
    // stays even without a label.
    EXPECT_EQ(button->width(), 16.0 + 7);

    QImage image = view.snapshot(QStringLiteral("iconbutton-rest"));
    // Reads the tint from the rendered pixels, not from the color property, so a symbol that has
    // the right property but paints something else fails here.
    EXPECT_TRUE(lumaret::testing::near(inkOf(image, symbol), Palette::steel(), 8)) << inkOf(image, symbol).name().toStdString();

    button->setProperty("label", QStringLiteral("Pin"));
    EXPECT_TRUE(label->isVisible());
    view.hover(symbol);
    EXPECT_TRUE(button->property("hover").toBool());
    EXPECT_FALSE(ViewHarness::tooltip(view.root())->property("visible").toBool()) << "before the pointer rests";
    // Hovering alone must not open the tooltip; it shows once the pointer has rested on the
    // button.
    view.rest();
    EXPECT_EQ(ViewHarness::tooltip(view.root())->property("visible").toBool(), true);
    EXPECT_EQ(ViewHarness::tooltip(view.root())->property("text").toString(), QStringLiteral("Pin to come back to it later"));
    view.snapshot(QStringLiteral("iconbutton-hover"));
    EXPECT_EQ(symbol->property("color").value<QColor>(), Palette::sky());
    EXPECT_EQ(label->property("color").value<QColor>(), Palette::sky());

    view.click(symbol);
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    // A point near the bottom right corner of the 140 by 100 view, away from the button, ends the
    // hover and brings back the resting tint.
    view.hover(QPointF(130, 95));
    EXPECT_FALSE(button->property("hover").toBool());
    EXPECT_EQ(label->property("color").value<QColor>(), Palette::steel());
    EXPECT_EQ(button->property("accessibleName").isValid(), false); // names come from Accessible
}

TEST(IconButton, PulsesFromTheClockAndAnUnsetActionDoesNothing)
{
    lumaret::testing::ScopedFakeTime time;
    // t a whole number of pulses: the pulse starts at rest.
    time->setWallClock(QDateTime::fromMSecsSinceEpoch(978307200000LL + 1400LL * 1000000, Qt::UTC));
    ViewHarness view;
    QQuickItem* button = view.load(QStringLiteral("IconButton { symbol: \"forward.end.fill\"; size: 16; label: \"Next\" }"),
                                   {}, QSize(140, 100));
    ASSERT_TRUE(button);
    QQuickItem* symbol = view.find(QStringLiteral("symbol"));
    EXPECT_EQ(time->pendingTimers(), 0u); // not pulsing: no timeline

    button->setProperty("pulsing", true);
    EXPECT_NEAR(symbol->scale(), 1.0, 1e-6);
    EXPECT_NEAR(symbol->opacity(), 1.0, 1e-6);
    time->advance(0.7);
    // At the peak the pulse value is 1, so scale is 1 + 0.25 = 1.25 and opacity is 1 - 0.45 =
    // 0.55.
    EXPECT_NEAR(symbol->scale(), 1.25, 1e-3);
    EXPECT_NEAR(symbol->opacity(), 0.55, 1e-3);
    // Pulsing colours the symbol and the label sky; the label does not pulse.
    EXPECT_EQ(symbol->property("color").value<QColor>(), Palette::sky());
    EXPECT_EQ(view.find(QStringLiteral("label"))->scale(), 1.0);
    view.snapshot(QStringLiteral("iconbutton-pulse-peak"));
    time->advance(10.0 / 30);
    // About 1.03 s into the pulse the value is at neither end. Computing the expectation from
    // Timeline::now() shows that the symbol follows the shared clock and does not run an animation
    // of its own.
    EXPECT_NEAR(symbol->scale(), 1 + 0.25 * Motion::pulse(Timeline::now()), 1e-6);
    EXPECT_NEAR(symbol->opacity(), 1 - 0.45 * Motion::pulse(Timeline::now()), 1e-6);

    button->setProperty("pulsing", false);
    // The pulse is switched off partway through, yet the scale must return to exactly 1 and the
    // timer must go, so an idle button causes no wakeups.
    EXPECT_EQ(symbol->scale(), 1.0);
    EXPECT_EQ(time->pendingTimers(), 0u);
    view.click(symbol); // no action: nothing happens, nothing is thrown
    // An error in a QML handler is reported as a warning and not as a C++ exception, so an empty
    // warning list is what shows that the click was harmless.
    EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(IconButton, EverySymbolTheViewsUseIsDrawn)
{
    const char* symbols[] = {"pin", "pin.fill", "forward.end.fill", "xmark", "checkmark", "hand.thumbsup",
                             "hand.thumbsup.fill", "hand.thumbsdown", "hand.thumbsdown.fill",
                             "checkmark.circle.fill", "text.bubble", "circle.dashed", "circle"};
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QString qml = QStringLiteral("Row { spacing: 4; ");
    // The symbol's name doubles as its objectName, which is how the loop below finds each item
    // again. One arg() call fills both %1 markers.
    for (const char* s : symbols)
        qml += QStringLiteral("Symbol { objectName: \"%1\"; name: \"%1\"; width: 20; height: 20; color: Lumaret.Palette.teal } ")
                   .arg(QLatin1String(s));
    qml += QStringLiteral("}");
    // Thirteen symbols of 20 with twelve gaps of 4 take 308 of the 360 units. When adding symbols,
    // widen the view before the row outgrows it, or countNear will read outside the image.
    ASSERT_TRUE(view.load(qml, {}, QSize(360, 100)));
    const QImage image = view.snapshot(QStringLiteral("symbols"));
    for (const char* s : symbols) {
        QQuickItem* item = view.find(QLatin1String(s));
        ASSERT_TRUE(item) << s;
        EXPECT_TRUE(item->property("known").toBool()) << s;
        // A known name alone does not prove that anything was painted. Six near-teal pixels out of
        // 400 is a low bar on purpose, since thin outlines are mostly antialiased edge.
        EXPECT_GE(countNear(image, item, Palette::teal()), 6) << s;
    }
}

TEST(PanelLink, SkyAtRestInkWhileHovered)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* link = view.load(QStringLiteral("PanelLink { property int clicks: 0; text: \"Open the call\"; size: 12; "
                                                "help: \"Opens the call page\"; action: function() { clicks++ } }"),
                                 {}, QSize(160, 60));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->property("color").value<QColor>(), Palette::sky());
    // 0 is Text.PlainText, so markup in a link's text is shown as typed.
    EXPECT_EQ(link->property("textFormat").toInt(), 0);
    view.snapshot(QStringLiteral("panellink-rest"));
    view.hover(link);
    EXPECT_EQ(link->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(ViewHarness::tooltip(view.root())->property("text").toString(), QStringLiteral("Opens the call page"));
    view.rest();
    EXPECT_TRUE(ViewHarness::tooltip(view.root())->property("visible").toBool());
    view.snapshot(QStringLiteral("panellink-hover"));
    view.click(link);
    EXPECT_EQ(link->property("clicks").toInt(), 1);
}

TEST(LiveDot, PulsingRingGrowsAndFadesStillWithReducedMotion)
{
    lumaret::testing::ScopedFakeTime time;
    {
        ViewHarness view;
        QQuickItem* dot = view.load(QStringLiteral("LiveDot { color: Lumaret.Palette.teal; pulses: true; scale: 4 }"), {},
                                    QSize(80, 60));
        ASSERT_TRUE(dot);
        // Scale changes only how the item is drawn: the dot still reports a width of 6 while it
        // covers 24 units on screen.
        EXPECT_EQ(dot->width(), 6.0);
        QQuickItem* ring = view.find(QStringLiteral("ring"));
        EXPECT_TRUE(ring->isVisible());
        EXPECT_NEAR(ring->scale(), 1.0, 1e-6);
        EXPECT_NEAR(ring->opacity(), 0.5, 1e-6);
        // A few pixels a second: ten steps a second are enough.
        QSignalSpy steps(ring, &QQuickItem::scaleChanged);
        time->advance(1.2);
        // Ten steps a second over 1.2 s gives 12 scale changes, with one either way allowed for
        // where the first step falls. A ring redrawn on every frame would go far beyond 13.
        EXPECT_LE(steps.count(), 13);
        EXPECT_GE(steps.count(), 11);
        EXPECT_GT(ring->scale(), 1.7);
        EXPECT_LT(ring->opacity(), 0.25);
        view.snapshot(QStringLiteral("livedot-pulse"));
        time->advance(1.3);
        // After 2.5 s in total the scale has dropped from above 1.7 to below 1.3, which can only
        // happen if a new cycle has begun.
        EXPECT_LT(ring->scale(), 1.3); // starts again from the dot
        EXPECT_EQ(dot->property("activeFocusOnTab").toBool(), false);
    }
    FakeMotionPreference reduced;
    reduced.reduce = true;
    // The preference is swapped before the second view is created, so the dot is built with
    // reduced motion already on. The earlier preference is kept to be put back at the end.
    MotionPreference* previous = MotionPreference::setShared(&reduced);
    {
        ViewHarness view;
        QQuickItem* dot = view.load(QStringLiteral("LiveDot { color: Lumaret.Palette.teal; pulses: true; scale: 4 }"), {},
                                    QSize(80, 60));
        ASSERT_TRUE(dot);
        EXPECT_FALSE(view.find(QStringLiteral("ring"))->isVisible());
        // Reduced motion must stop the timeline as well as hide the ring; a hidden ring that still
        // ticked would leave a timer here.
        EXPECT_EQ(time->pendingTimers(), 0u);
        view.snapshot(QStringLiteral("livedot-reduced"));
    }
    MotionPreference::setShared(previous);
}

TEST(CoachButton, ThreeModes)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    // The mode goes in as a plain number: 0 is Live, 1 is Start and 2 is Coaching. Reordering the
    // QML enum would silently change what this test covers.
    QQuickItem* button = view.load(QStringLiteral("CoachButton { property int clicks: 0; action: function() { clicks++ } }"),
                                   {{QStringLiteral("mode"), 2 /* Coaching */}}, QSize(200, 100));
    ASSERT_TRUE(button);
    QQuickItem* dot = view.find(QStringLiteral("dot"));
    QQuickItem* text = view.find(QStringLiteral("text"));
    QQuickItem* ring = view.find(QStringLiteral("ring"));

    // Coaching: "Stop coaching" with a still red dot, no tooltip.
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Stop coaching"));
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(255, 69, 58));
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(button->height(), 28.0);
    // Dot 6, gap 7, the text, and 24 of padding. With a text 80 wide that makes 117, against 104
    // in Start mode, where dot and gap both disappear.
    EXPECT_NEAR(button->width(), 6 + 7 + text->width() + 24, 0.5);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(201, 205, 212));
    QImage image = view.snapshot(QStringLiteral("coachbutton-coaching"));
    // (3, 3) is the middle of the 6 by 6 dot, away from its antialiased rim.
    const QPointF dotCentre = dot->mapToScene(QPointF(3, 3));
    EXPECT_TRUE(lumaret::testing::near(image.pixelColor(dotCentre.toPoint()), QColor(255, 69, 58), 10));
    // The button's own fill behind the text.
    EXPECT_TRUE(lumaret::testing::near(image.pixelColor(button->mapToScene(QPointF(4, 14)).toPoint()), QColor(42, 45, 51), 3));
    view.hover(button);
    EXPECT_FALSE(ViewHarness::tooltip(view.root())->property("visible").toBool());
    image = view.snapshot(QStringLiteral("coachbutton-coaching-hover"));
    // The same point as before the hover. The two fills differ by 10 or 11 in each channel, so a
    // tolerance of 3 cannot accept one for the other.
    EXPECT_TRUE(lumaret::testing::near(image.pixelColor(button->mapToScene(QPointF(4, 14)).toPoint()), QColor(52, 55, 62), 3));
    view.click(button);
    EXPECT_EQ(button->property("clicks").toInt(), 1);

    // Live: "Start coaching" with a pulsing teal dot and the name as the tooltip.
    button->setProperty("name", QStringLiteral("Acme weekly"));
    button->setProperty("mode", 0 /* Live */);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Start coaching"));
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->property("color").value<QColor>(), Palette::teal());
    EXPECT_TRUE(ring->isVisible());
    // The pointer is still on the button from the hover and click above, so resting is enough to
    // open the tooltip that Live mode now offers.
    view.rest();
    EXPECT_TRUE(ViewHarness::tooltip(view.root())->property("visible").toBool());
    EXPECT_EQ(ViewHarness::tooltip(view.root())->property("text").toString(), QStringLiteral("Acme weekly"));
    time->advance(0.8);
    view.snapshot(QStringLiteral("coachbutton-live"));
    // Another live call's name is another tooltip, shown as typed even when it looks like markup.
    button->setProperty("name", QStringLiteral("<b>Globex</b> intro"));
    QObject* tip = ViewHarness::tooltip(view.root());
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("<b>Globex</b> intro"));
    QObject* tipText = tip->property("contentItem").value<QObject*>();
    EXPECT_EQ(tipText->property("text").toString(), QStringLiteral("<b>Globex</b> intro"));
    // The text property reads the same whether or not markup is parsed; the format is what decides
    // that the tags stay visible.
    EXPECT_EQ(tipText->property("textFormat").toInt(), 0 /* PlainText */);
    view.snapshot(QStringLiteral("coachbutton-live-markup"));

    // Start: the same text, no dot, no tooltip.
    button->setProperty("mode", 1 /* Start */);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Start coaching"));
    EXPECT_FALSE(dot->isVisible());
    // The name is still set and the pointer has not moved, so it is the change of mode alone that
    // closes the tooltip.
    EXPECT_FALSE(ViewHarness::tooltip(view.root())->property("visible").toBool());
    view.hover(QPointF(195, 95));
    view.snapshot(QStringLiteral("coachbutton-start"));
    EXPECT_NEAR(button->width(), text->width() + 24, 0.5);
}


TEST(Controls, ScreenReadersNameAndPressThem)
{
    lumaret::testing::ScopedFakeTime time;
    // Tells Qt that assistive technology is in use, so the result does not depend on a screen
    // reader running on the machine.
    QAccessible::setActive(true);
    // Each pair is a snippet and the name expected from it. An icon without a label is named by
    // its help, a link by its text even though it has help too, and the coach button by the text
    // its mode shows.
    const char* controls[][2] = {
        {"IconButton { property int clicks: 0; symbol: \"xmark\"; help: \"Dismiss\"; action: function() { clicks++ } }", "Dismiss"},
        {"PanelLink { property int clicks: 0; text: \"Open\"; help: \"Opens it\"; action: function() { clicks++ } }", "Open"},
        {"CoachButton { property int clicks: 0; mode: CoachButton.Coaching; action: function() { clicks++ } }", "Stop coaching"},
    };
    for (const auto& [qml, name] : controls) {
        ViewHarness view;
        QQuickItem* control = view.load(QString::fromUtf8(qml), {}, QSize(200, 100));
        ASSERT_TRUE(control) << qml;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible) << qml;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(name));
        // The action interface is null for a control that offers no actions, so it is checked
        // before the press.
        ASSERT_TRUE(accessible->actionInterface()) << qml;
        // Presses through the accessibility interface with no pointer involved; one click counted
        // means that it reaches the same action as the mouse.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(control->property("clicks").toInt(), 1) << qml;
    }
}
