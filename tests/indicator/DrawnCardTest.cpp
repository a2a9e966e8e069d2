// The floating cards as the software renderer draws them over their transparent windows, at the
// scale the test runs at: this file runs once at one and once at two device pixels a point.
// Where no compositor runs, the window's shape is all that shows and its transparent pixels show
// black, so the shape and the pixels the card paints opaque must agree to the pixel, with no
// see-through pixel inside the card; and a separator is one device pixel thick.
#include "CardKit.h"
#include "CardPanel.h"
#include "ViewHarness.h"

#include "indicator/CallPrompt.h"
#include "indicator/IndicatorPanel.h"
#include "indicator/Palette.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"
#include "support/ItemTree.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// The window drawn over `background` where it is transparent.
QImage drawnOver(QQuickWindow& window, const QColor& background)
{
    const QColor own = window.color();
    window.setColor(background);
    const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    window.setColor(own);
    return image;
}

// The window's pixels that its content paints wholly opaque: the same over black and over white.
QRegion opaquePixels(QQuickWindow& window)
{
    const QImage black = drawnOver(window, Qt::black);
    const QImage white = drawnOver(window, Qt::white);
    QRegion region;
    for (int y = 0; y < black.height(); ++y) {
        const auto* b = reinterpret_cast<const QRgb*>(black.constScanLine(y));
        const auto* w = reinterpret_cast<const QRgb*>(white.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= black.width(); ++x) {
            const bool same = x < black.width() && b[x] == w[x];
            if (same && start < 0)
                start = x;
            if (!same && start >= 0) {
                region += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return region;
}

// Where the two regions differ, a few pixels for the failure message.
std::string differences(const QRegion& shape, const QRegion& opaque)
{
    std::string out;
    const auto list = [&](const QRegion& r, const char* what) {
        int n = 0;
        for (const QRect& rect : r) {
            if (n++ < 8)
                out += std::string(what) + " " + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " "
                    + std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "; ";
        }
    };
    list(shape - opaque, "in the shape, not drawn opaque:");
    list(opaque - shape, "drawn opaque, outside the shape:");
    return out;
}

// Shows the panel (no compositor: the fake has none) and lets its fades and re-fits run out.
void showSettled(CardPanel& panel)
{
    panel.controller->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel.controller->panel()));
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        panel.time->advance(IndicatorPanelController::settleDelay);
    }
    QCoreApplication::processEvents();
}

// A call under way with questions asked and pinned, the pointer on the card: its hover details
// open, the history over the Pause and Stop row.
void liveAndHovered(IndicatorModel& model)
{
    model.setConnection(Connection::online);
    model.onStop = [] { };
    model.onTogglePause = [] { };
    model.setSuggestion(Suggestion{QStringLiteral("s"), QStringLiteral("What would make this a priority this quarter?"),
                                   std::nullopt, std::nullopt});
    model.setHistory({
        item(QStringLiteral("p"), QStringLiteral("Who else takes part in choosing the tools you use?"), QStringLiteral("waiting"), true),
        item(QStringLiteral("a"), QStringLiteral("How do you plan a rollout today?"), QStringLiteral("asked")),
        item(QStringLiteral("b"), QStringLiteral("What does a good quarter look like for your team, and how do you tell?"),
             QStringLiteral("asked")),
        item(QStringLiteral("s"), QStringLiteral("What would make this a priority this quarter?"), QStringLiteral("on screen")),
    });
    model.addTalk(AudioChannel::you, 30);
    model.addTalk(AudioChannel::customer, 20);
    model.setIsHovering(true);
}

} // namespace

TEST(DrawnCard, TheShapeIsTheCardsOpaquePixelsInEveryState)
{
    const struct {
        const char* name;
        std::function<void(IndicatorModel&)> state;
    } cases[] = {
        {"idle", [](IndicatorModel&) { }},
        {"live, hovered, history over the controls", liveAndHovered},
        {"signed out", [](IndicatorModel& m) { m.setSignedOut(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardPanel panel;
        c.state(panel.model);
        showSettled(panel);
        QQuickWindow& window = panel.controller->panel();
        const QRegion opaque = opaquePixels(window);
        ASSERT_TRUE(panel.windows.shapes.contains(&window)) << "no compositor: the window takes the card's shape";
        const QRegion shape = panel.windows.shapes.value(&window);
        EXPECT_EQ(shape.boundingRect(), QRect(QPoint(0, 0), window.size() * window.devicePixelRatio()));
        EXPECT_TRUE(shape == opaque) << differences(shape, opaque);
        drawnOver(window, Qt::black)
            .save(ViewHarness::outputDir() + QStringLiteral("/drawn-%1-%2x.png")
                                                  .arg(QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0))
                                                  .arg(window.devicePixelRatio()));
    }
}

TEST(DrawnCard, TheCallPromptsShapeIsItsOpaquePixels)
{
    ScopedFakeTime time;
    resetDefaults();
    FakeWindowSystem windows;
    windows.screenList = {ScreenInfo{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true}};
    CallPromptController prompt(windows);
    CustomerCall call;
    call.key = QStringLiteral("drawn|1");
    call.title = QStringLiteral("Discovery with Acme");
    call.isCustomer = true;
    prompt.show(call, [] { });
    ASSERT_TRUE(prompt.panel());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt.panel()));
    const QRegion opaque = opaquePixels(*prompt.panel());
    ASSERT_TRUE(windows.shapes.contains(prompt.panel()));
    const QRegion shape = windows.shapes.value(prompt.panel());
    EXPECT_TRUE(shape == opaque) << differences(shape, opaque);
    prompt.close();
}

// The hover card's separators, over its history and over the Pause and Stop row.
TEST(DrawnCard, SeparatorsAreOneDevicePixelThick)
{
    CardPanel panel;
    liveAndHovered(panel.model);
    showSettled(panel);
    const QImage image = drawnOver(panel.controller->panel(), Qt::black);
    const double ratio = panel.controller->panel().devicePixelRatio();
    for (const char* name : {"historySeparator", "controlsSeparator"}) {
        SCOPED_TRACE(name);
        QQuickItem* separator = findItem(panel.controller->root(), QLatin1String(name));
        ASSERT_TRUE(separator && separator->isVisible());
        // Down the separator's whole height, at its middle.
        const QRectF at = separator->mapRectToScene(QRectF(0, 0, separator->width(), separator->height()));
        const int x = int((at.left() + at.width() / 2) * ratio);
        int drawn = 0;
        for (int y = int(std::floor(at.top() * ratio)); y <= int(std::ceil(at.bottom() * ratio)); ++y)
            if (near(image.pixelColor(x, y), Palette::line(), 2))
                ++drawn;
        EXPECT_EQ(drawn, 1) << "device pixels of the line";
    }
}
