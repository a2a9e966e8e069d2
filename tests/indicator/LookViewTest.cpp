// What every view shares: the typeface and its sizes, the tooltip's look and the scroll bar,
// rendered offscreen.
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "indicator/TipAnchor.h"
#include "support/ItemTree.h"
#include "support/FakeTime.h"

#include <QFontInfo>
#include <QRawFont>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumaret;
using lumaret::testing::ViewHarness;

namespace {

QFont fontOf(QQuickItem* item)
{
    return item->property("font").value<QFont>();
}

// The size in logical pixels the toolkit draws a text item's font at: Qt 6.4 loads fonts at
// whole pixel sizes.
qreal drawnSize(QQuickItem* item)
{
    return QRawFont::fromFont(fontOf(item)).pixelSize();
}

} // namespace

TEST(Typeface, TextsAreInInterAtTheSizesGivenHalvesIncluded)
{
    ViewHarness view;
    QQuickItem* column = view.load(QStringLiteral(
        "Column { Repeater { model: [9.5, 10.5, 11, 11.5, 12.5, 13.5, 20]; "
        "Text { required property real modelData; objectName: \"size\" + modelData; text: \"Renewal 12:05\"; "
        "font.pointSize: FontSize.of(modelData) } } }"),
        {}, QSize(200, 160));
    ASSERT_TRUE(column);
    for (const qreal size : {9.5, 10.5, 11.0, 11.5, 12.5, 13.5, 20.0}) {
        QQuickItem* text = view.find(QStringLiteral("size") + QString::number(size));
        ASSERT_TRUE(text) << size;
        EXPECT_EQ(QFontInfo(fontOf(text)).family(), QStringLiteral("Inter")) << size;
        // A half size asks for the whole pixel size above it: the toolkit draws whole sizes only.
        EXPECT_DOUBLE_EQ(lumaret::testing::textSize(text), std::floor(size + 0.5));
        // Never drawn smaller than asked, and at most half a pixel larger.
        EXPECT_GE(drawnSize(text), size);
        EXPECT_LE(drawnSize(text), size + 0.5);
    }
    // A half size is drawn larger than the whole size under it.
    EXPECT_GT(view.find(QStringLiteral("size12.5"))->implicitWidth(), view.find(QStringLiteral("size11.5"))->implicitWidth());
    view.snapshot(QStringLiteral("typeface-sizes"));

    // The controls' own texts (fields, buttons) take the application font too.
    QQuickItem* field = view.load(QStringLiteral("TextField { text: \"Acme\" }"), {}, QSize(200, 60));
    ASSERT_TRUE(field);
    EXPECT_EQ(QFontInfo(fontOf(field)).family(), QStringLiteral("Inter"));
}

TEST(HelpTip, ADarkBoxInThePaletteWithPlainText)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* link = view.load(QStringLiteral("PanelLink { text: \"Open the call\"; size: 12; "
                                                "help: \"<b>Acme</b> weekly\" }"),
                                 {}, QSize(220, 70));
    ASSERT_TRUE(link);
    view.hover(link);
    view.rest();
    QObject* tip = ViewHarness::tooltip(view.root());
    ASSERT_TRUE(tip);
    ASSERT_TRUE(tip->property("visible").toBool());
    auto* box = tip->property("background").value<QQuickItem*>();
    auto* label = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(box);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("textFormat").toInt(), 0);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("<b>Acme</b> weekly"));
    const QImage image = view.snapshot(QStringLiteral("helptip"));

    // Inside the box: the panel's fill, ink letters, and nothing of the style's pale box.
    const QRect r = box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).toAlignedRect()
                        .intersected(image.rect());
    ASSERT_GT(r.width(), 20);
    int panel = 0;
    int ink = 0;
    int pale = 0;
    for (int x = r.left() + 2; x < r.right() - 2; ++x)
        for (int y = r.top() + 2; y < r.bottom() - 2; ++y) {
            const QColor c = image.pixelColor(x, y);
            panel += lumaret::testing::near(c, Palette::panel(), 4) ? 1 : 0;
            ink += lumaret::testing::near(c, Palette::ink(), 24) ? 1 : 0;
            pale += c.lightness() > 200 && c.blue() < c.red() - 20 ? 1 : 0;
        }
    EXPECT_GT(panel, (r.width() - 4) * (r.height() - 4) / 2);
    EXPECT_GT(ink, 10);
    EXPECT_EQ(pale, 0);
}

// Qt 6.4 draws text at whole pixel sizes only, so a half size is drawn at the whole size above
// it, every time: the glyphs drawn for 11.5 are those of 12, wider than those of 11. Checked on
// the drawn picture: each row's ink from its first to its last pixel.
TEST(Typeface, HalfSizesAreDrawnAtTheWholeSizeAbove)
{
    const QList<qreal> sizes{10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5, 14};
    ViewHarness view;
    QQuickItem* column = view.load(QStringLiteral(
        "Column { Repeater { model: [10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5, 14]; "
        "Text { required property real modelData; height: 24; text: \"Renewal 12:05 Wednesday\"; color: \"white\"; "
        "font.pointSize: FontSize.of(modelData) } } }"),
        {}, QSize(260, 260));
    ASSERT_TRUE(column);
    const QImage image = view.snapshot(QStringLiteral("typeface-half-sizes"));
    const QPoint origin = column->mapToScene(QPointF(0, 0)).toPoint();
    QMap<qreal, int> ink;
    for (int row = 0; row < sizes.size(); ++row) {
        int first = image.width(), last = -1;
        for (int y = origin.y() + row * 24; y < origin.y() + (row + 1) * 24; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() > 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, first) << "nothing drawn at " << sizes[row];
        ink[sizes[row]] = last - first + 1;
    }
    for (const qreal half : {10.5, 11.5, 12.5, 13.5}) {
        SCOPED_TRACE(half);
        EXPECT_EQ(ink[half], ink[half + 0.5]) << "not drawn at the whole size above";
        EXPECT_GT(ink[half], ink[half - 0.5]);
    }
}

// Where a tip goes: above its control, else below it, centred on it and moved sideways to stay
// in the window (or on the screen); nowhere when neither side has room.
TEST(HelpTip, PlacesItselfBesideItsControl)
{
    const QRectF window(0, 0, 300, 200);
    const struct {
        const char* name;
        QRectF area;
        QRectF control;
        QSizeF size;
        std::optional<QRectF> spot;
    } cases[] = {
        {"above, centred", window, {100, 100, 40, 20}, {60, 30}, QRectF(90, 66, 60, 30)},
        {"exactly room above", window, {100, 34, 40, 20}, {60, 30}, QRectF(90, 0, 60, 30)},
        {"below when above has no room", window, {100, 30, 40, 20}, {60, 30}, QRectF(90, 54, 60, 30)},
        {"moved right to stay inside", window, {0, 100, 20, 20}, {60, 30}, QRectF(0, 66, 60, 30)},
        {"moved left to stay inside", window, {290, 100, 10, 20}, {60, 30}, QRectF(240, 66, 60, 30)},
        {"neither side", window, {100, 20, 40, 160}, {60, 30}, std::nullopt},
        {"a card-sized window", {0, 0, 240, 40}, {10, 12, 90, 16}, {160, 26}, std::nullopt},
        {"wider than the window", window, {100, 100, 40, 20}, {320, 30}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRectF> spot = TipAnchor::beside(c.control, c.size, c.area);
        ASSERT_EQ(spot.has_value(), c.spot.has_value());
        if (spot) {
            EXPECT_EQ(*spot, *c.spot);
            EXPECT_FALSE(spot->intersects(c.control));
        }
    }
}

// In a window with room the tip shows inside it, above its control: over what lies there, but
// the pointer goes through it, so a click on that other control still reaches it.
TEST(HelpTip, ShowsInTheWindowBesideItsControlAndTakesNoClick)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* root = view.load(QStringLiteral(
        "Item { width: 220; height: 80; property int below: 0; property int clicks: 0\n"
        "  Rectangle { objectName: \"other\"; width: 220; height: 40; color: \"#3A3E46\"\n"
        "    MouseArea { anchors.fill: parent; onClicked: parent.parent.below++ } }\n"
        "  Rectangle { objectName: \"control\"; x: 40; y: 48; width: 90; height: 16; color: \"#6B7079\"\n"
        "    MouseArea { anchors.fill: parent; onClicked: parent.parent.clicks++ }\n"
        "    HelpTip { objectName: \"tooltip\"; text: \"Opens the call page\" } } }"),
        {}, QSize(300, 160));
    ASSERT_TRUE(root);
    QQuickItem* control = view.find(QStringLiteral("control"));
    QObject* tip = ViewHarness::tooltip(control);
    ASSERT_TRUE(tip);
    // Shown and kept shown, as while the pointer rests on the control.
    view.render();
    tip->setProperty("shown", true);
    view.hover(control);
    view.rest();
    ASSERT_TRUE(tip->property("visible").toBool());
    auto* box = tip->property("background").value<QQuickItem*>();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->window(), &view.window()) << "room enough: no window of its own";
    const QImage image = view.snapshot(QStringLiteral("helptip-beside"));
    const QRectF tipRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const QRectF controlRect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
    EXPECT_LT(tipRect.bottom(), controlRect.top()) << "the tip is not above its control";
    // Drawn there, in the tip's fill, over the other control.
    const QPoint onTip = (tipRect.topLeft() + QPointF(4, 4)).toPoint();
    EXPECT_TRUE(lumaret::testing::near(image.pixelColor(onTip), Palette::panel(), 4)) << image.pixelColor(onTip).name().toStdString();
    EXPECT_TRUE(lumaret::testing::near(image.pixelColor(controlRect.center().toPoint()), QColor(0x6B, 0x70, 0x79), 4));

    // Clicks on the other control where the tip lies over it, and on the control, reach them.
    ASSERT_TRUE(view.find(QStringLiteral("other"))->mapRectToScene(QRectF(0, 0, 220, 40)).contains(onTip));
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, onTip);
    QCoreApplication::processEvents();
    EXPECT_EQ(root->property("below").toInt(), 1) << "the tip took the click";
    view.click(control);
    EXPECT_EQ(root->property("clicks").toInt(), 1);
}

TEST(ScrollHandle, ShowsTheShareInViewWhileTheContentOverflows)
{
    const struct {
        double content;
        bool shown;
        double share;
    } cases[] = {
        {60, false, 1},
        {100, false, 1},
        {200, true, 0.5},
        {400, true, 0.25},
    };
    for (const auto& c : cases) {
        ViewHarness view;
        QQuickItem* list = view.load(QStringLiteral(
            "Flickable { width: 80; height: 100; contentWidth: 80; contentHeight: %1; clip: true; "
            "ScrollBar.vertical: ScrollHandle { objectName: \"bar\" } }").arg(c.content),
            {}, QSize(140, 160));
        ASSERT_TRUE(list);
        view.render();
        QQuickItem* bar = view.find(QStringLiteral("bar"));
        ASSERT_TRUE(bar) << c.content;
        EXPECT_EQ(bar->isVisible(), c.shown) << c.content;
        if (!c.shown)
            continue;
        auto* handle = bar->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(handle);
        EXPECT_NEAR(handle->height(), (bar->height() - 2) * c.share, 1) << c.content;
        EXPECT_LT(handle->height(), bar->height() - 2) << c.content;
        view.snapshot(QStringLiteral("scrollhandle-%1").arg(c.content));
    }
}
