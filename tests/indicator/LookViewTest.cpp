// What every view shares: the typeface and its sizes, the tooltip's look and the scroll bar,
// rendered offscreen.
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "support/ItemTree.h"
#include "support/FakeTime.h"

#include <QFontInfo>
#include <QRawFont>

#include <gtest/gtest.h>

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
        EXPECT_DOUBLE_EQ(lumaret::testing::textSize(text), size);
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
