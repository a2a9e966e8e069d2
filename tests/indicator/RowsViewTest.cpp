/*
 * Loads the QuestionRow, UpNextRow and HistoryRow items into a view harness and checks their
 * layout, text, colours and clicks. State flows from the model into a row: a test sets up the
 * model in RowFixture, loads a row with a pointer to that model, then reads properties from items
 * it finds by name. Clicks flow back through the model's callbacks, which append to vectors in the
 * fixture for the test to inspect. Each test, scoped block or table case builds its own fixture,
 * so nothing carries over between them. The last test also measures drawn pixels, using lineWidths
 * on a snapshot.
 */
#include "CardKit.h"
#include "support/ItemTree.h"
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "indicator/TextWrap.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace lumaret;
using lumaret::testing::item;
using lumaret::testing::ViewHarness;

namespace {

// Long enough to need at least three lines in a 250 wide column, which the wrapping checks rely
// on.
const QString longQuestion = QStringLiteral(
    "What would have to be true for your team to roll this out to every region before the end of the "
    "quarter, and who else needs to agree before you can sign?");

// An online model showing question q1, with recording callbacks.
struct RowFixture {
    // Declared first, so the fake clock is in place before the model and view are built and
    // outlasts both.
    lumaret::testing::ScopedFakeTime time;
    IndicatorModel model;
    // Must stay after model: members are destroyed in reverse order, so the view goes before the
    // model that its loaded row points to.
    ViewHarness view;
    // One entry per onPin call, in call order: the question id and the pinned state asked for.
    std::vector<std::pair<QString, bool>> pins;
    std::vector<Suggestion> skips;

    RowFixture()
    {
        model.setConnection(Connection::online);
        model.setSuggestion(Suggestion{QStringLiteral("q1"), longQuestion, std::nullopt, std::nullopt});
        // The entry shares the id q1 with the suggestion. The pinned flag reaches the pin control
        // through the history, so a test pins q1 by replacing this list.
        model.setHistory({item(QStringLiteral("q1"), longQuestion, QStringLiteral("on screen"))});
        model.setIndicatorReason(QStringLiteral("They asked about price twice"));
        // The callbacks capture this, so a fixture must stay where it was built and not be copied
        // or moved.
        model.onPin = [this](const QString& id, bool pinned) { pins.emplace_back(id, pinned); };
        model.onSkipSuggestion = [this](const Suggestion& s) { skips.push_back(s); };
    }

    // The suggestion is read from the model at this moment and passed as a value, so set up the
    // model before calling this.
    QQuickItem* load(const QVariant& nudge = {})
    {
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                               {QStringLiteral("suggestion"), model.visibleSuggestionForView()}};
        // An invalid variant means no nudge: the property is left out altogether and the row keeps
        // its own default.
        if (nudge.isValid())
            properties[QStringLiteral("nudge")] = nudge;
        return view.load(QStringLiteral("QuestionRow {}"), properties, QSize(380, 160));
    }
    QQuickItem* find(const char* name) { return view.find(QLatin1String(name)); }
    // Dereferences the result of find without a check, so use it only for names the loaded row
    // contains.
    QString text(const char* name) { return find(name)->property("text").toString(); }
};

} // namespace

TEST(QuestionRow, QuestionWrapsAt250AndIsNeverCut)
{
    RowFixture f;
    QQuickItem* row = f.load();
    ASSERT_TRUE(row);
    QQuickItem* question = f.find("question");
    EXPECT_EQ(question->width(), 250.0);
    EXPECT_EQ(question->property("text").toString(), longQuestion);
    EXPECT_GE(question->property("lineCount").toInt(), 3);
    EXPECT_FALSE(question->property("truncated").toBool());
    // 0 is Text.PlainText, so markup characters in a question are shown as typed.
    EXPECT_EQ(question->property("textFormat").toInt(), 0);
    EXPECT_EQ(question->property("color").value<QColor>(), Palette::ink());
    EXPECT_DOUBLE_EQ(lumaret::testing::textSize(question), 13);
    EXPECT_EQ(question->property("font").value<QFont>().weight(), QFont::Medium);
    EXPECT_FALSE(f.find("nudge")->isVisible());
    f.view.snapshot(QStringLiteral("question-row"));
    // The whole text fits in the item's height.
    EXPECT_GE(question->height(), question->property("contentHeight").toDouble());
}

// Three separate fixtures: no nudge puts the pin at y 1, a nudge above the question moves it to
// 15, and turning the controls off hides them and narrows the row.
TEST(QuestionRow, ControlsSitOneOrFifteenPointsDownAndHideWhenTurnedOff)
{
    {
        RowFixture f;
        ASSERT_TRUE(f.load());
        // Qt Quick defers positioner and layout work until just before a frame, so positions are
        // read only after a render.
        f.view.render();
        QQuickItem* controls = f.find("controls");
        EXPECT_TRUE(controls->isVisible());
        EXPECT_EQ(f.find("pin")->y(), 1.0);
        // The 250 wide question column plus a gap of 10 puts the controls at x 260.
        EXPECT_EQ(controls->x(), 250.0 + 10);
    }
    {
        RowFixture f;
        ASSERT_TRUE(f.load(QStringLiteral("Let them finish")));
        f.view.render();
        EXPECT_TRUE(f.find("nudge")->isVisible());
        EXPECT_EQ(f.text("nudge"), QStringLiteral("Let them finish"));
        // Only the nudge's text was passed to load; the reason comes from the model, where the
        // fixture's constructor set it.
        EXPECT_EQ(f.find("nudge")->property("reason").toString(), QStringLiteral("They asked about price twice"));
        EXPECT_EQ(f.find("pin")->y(), 15.0);
        // Next sits 8 below the pin's bottom edge: a pin 20 high would put it at 15 + 20 + 8 = 43.
        EXPECT_EQ(f.find("next")->y(), 15.0 + f.find("pin")->height() + 8);
        f.view.snapshot(QStringLiteral("question-row-nudge"));
    }
    {
        RowFixture f;
        f.model.questionControls = false;
        QQuickItem* row = f.load();
        ASSERT_TRUE(row);
        f.view.snapshot(QStringLiteral("question-row-no-controls"));
        EXPECT_FALSE(f.find("controls")->isVisible());
        // With the controls off the row is just the question column; neither the gap of 10 nor the
        // controls take up width.
        EXPECT_EQ(row->width(), 250.0);
    }
}

// One loaded row is taken through successive model states, so the steps depend on their order. The
// pin and next pointers are kept throughout, which requires the row to update these items rather
// than recreate them.
TEST(QuestionRow, PinAndNextFromTheModelStateWithLabelsWhileThePanelIsHovered)
{
    RowFixture f;
    ASSERT_TRUE(f.load());
    QQuickItem* pin = f.find("pin");
    QQuickItem* next = f.find("next");

    // Not pinned, nothing waiting, panel not hovered.
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin"));
    EXPECT_EQ(pin->property("tint").value<QColor>(), Palette::steel());
    EXPECT_EQ(pin->property("help").toString(), QStringLiteral("Pin to come back to it later"));
    // The label is empty until the panel is hovered, while the help text is present from the
    // start.
    EXPECT_EQ(pin->property("label").toString(), QString());
    EXPECT_EQ(next->property("symbol").toString(), QStringLiteral("forward.end.fill"));
    EXPECT_EQ(next->property("help").toString(), QStringLiteral("Next: not important, show another question"));
    EXPECT_FALSE(next->property("pulsing").toBool());
    EXPECT_EQ(next->property("label").toString(), QString());

    // The pointer anywhere over the panel: both labels, in their resting colours.
    f.model.setIsHovering(true);
    EXPECT_EQ(pin->property("label").toString(), QStringLiteral("Pin"));
    EXPECT_EQ(next->property("label").toString(), QStringLiteral("Next"));
    // Hovering was set on the model alone, without moving the pointer onto a control, so neither
    // takes the hover colour.
    EXPECT_EQ(pin->property("shownColor").value<QColor>(), Palette::steel());
    EXPECT_EQ(next->property("shownColor").value<QColor>(), Palette::steel());
    f.view.snapshot(QStringLiteral("question-row-hovering"));

    // Clicking pin asks for pinned = true; the control changes only through the model.
    f.view.click(pin);
    ASSERT_EQ(f.pins.size(), 1u);
    // The click sends the opposite of the current state: true here while q1 is unpinned, and false
    // further down once it is pinned.
    EXPECT_EQ(f.pins[0], std::make_pair(QStringLiteral("q1"), true));
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin"));

    // Pinned, with another question waiting behind it.
    f.model.setHistory({item(QStringLiteral("q1"), longQuestion, QStringLiteral("on screen"), true),
                        item(QStringLiteral("q2"), QStringLiteral("Who signs off on the budget?"), QStringLiteral("waiting"))});
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
    EXPECT_EQ(pin->property("tint").value<QColor>(), Palette::sky());
    EXPECT_EQ(pin->property("help").toString(), QStringLiteral("Unpin"));
    EXPECT_EQ(pin->property("label").toString(), QStringLiteral("Unpin"));
    EXPECT_EQ(next->property("help").toString(), QStringLiteral("Next: Who signs off on the budget?"));
    EXPECT_EQ(ViewHarness::tooltip(next)->property("text").toString(), QStringLiteral("Next: Who signs off on the budget?"));
    EXPECT_TRUE(next->property("pulsing").toBool());
    // Lets fake time pass after next starts pulsing, so the scale below is not read at the
    // starting instant.
    f.time->advance(0.7);
    f.view.snapshot(QStringLiteral("question-row-pinned-waiting"));
    EXPECT_GT(f.view.find(QStringLiteral("symbol"))->scale(), 0.99); // the pin does not pulse
    f.view.click(pin);
    ASSERT_EQ(f.pins.size(), 2u);
    EXPECT_EQ(f.pins[1], std::make_pair(QStringLiteral("q1"), false));

    // Next hands over the whole question.
    f.view.click(next);
    ASSERT_EQ(f.skips.size(), 1u);
    EXPECT_EQ(f.skips[0].id, QStringLiteral("q1"));
    EXPECT_EQ(f.skips[0].text, longQuestion);

    // Pointer over a control: that control turns sky.
    f.model.setIsHovering(false);
    // Unpins q1 again. A pinned control is tinted sky even without the pointer, which would defeat
    // the steel check on the pin below.
    f.model.setHistory({item(QStringLiteral("q1"), longQuestion, QStringLiteral("on screen"))});
    f.view.hover(next);
    EXPECT_EQ(next->property("shownColor").value<QColor>(), Palette::sky());
    EXPECT_EQ(pin->property("shownColor").value<QColor>(), Palette::steel());
}

TEST(QuestionRow, UnsetCallbacksDoNothing)
{
    RowFixture f;
    // Replaces the recorders that the fixture's constructor installed, so the clicks below find no
    // callback to run.
    f.model.onPin = nullptr;
    f.model.onSkipSuggestion = nullptr;
    ASSERT_TRUE(f.load());
    f.view.click(f.find("pin"));
    f.view.click(f.find("next"));
    EXPECT_TRUE(f.pins.empty());
    EXPECT_TRUE(f.skips.empty());
    EXPECT_TRUE(f.view.warnings().isEmpty()) << f.view.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(UpNextRow, CaptionAndTheWaitingQuestionInItsGrey)
{
    RowFixture f;
    // With no suggestion on screen, the waiting q2 entry is what upNextForView has to supply. Both
    // calls come before the load because the item is passed as a value.
    f.model.setSuggestion(std::nullopt);
    f.model.setHistory({item(QStringLiteral("q2"), longQuestion, QStringLiteral("waiting"))});
    QQuickItem* row = f.view.load(QStringLiteral("UpNextRow {}"),
                                  {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&f.model)},
                                   {QStringLiteral("item"), f.model.upNextForView()},
                                   {QStringLiteral("nudge"), QStringLiteral("Ask before you pitch")}},
                                  QSize(300, 160));
    ASSERT_TRUE(row);
    // Kept for the pixel scan below, so the question's rectangle must be read before the nudge is
    // removed and the layout changes.
    const QImage image = f.view.snapshot(QStringLiteral("upnext-row"));
    EXPECT_EQ(f.text("caption"), QStringLiteral("Up next"));
    EXPECT_EQ(f.find("caption")->property("color").value<QColor>(), Palette::steel());
    QQuickItem* question = f.find("question");
    EXPECT_EQ(question->property("text").toString(), longQuestion);
    EXPECT_EQ(question->property("color").value<QColor>(), QColor(0xB9, 0xBD, 0xC4));
    EXPECT_EQ(question->width(), 250.0);
    EXPECT_GE(question->property("lineCount").toInt(), 3);
    EXPECT_FALSE(question->property("truncated").toBool());
    EXPECT_EQ(question->property("textFormat").toInt(), 0);
    EXPECT_TRUE(f.find("nudge")->isVisible());
    EXPECT_EQ(f.find("nudge")->property("reason").toString(), QStringLiteral("They asked about price twice"));
    // A null result means the row has no pin item at all, which is stricter than a hidden one.
    EXPECT_EQ(f.find("pin"), nullptr);
    // The question's grey shows in its text.
    bool grey = false;
    const QRectF r = question->mapRectToScene(QRectF(0, 0, question->width(), question->height()));
    // Antialiased edges blend into the background, so only some text pixels come close to the full
    // grey. One match is enough and ends both loops.
    for (int x = int(r.left()); x < int(r.right()) && !grey; ++x)
        for (int y = int(r.top()); y < int(r.bottom()) && !grey; ++y)
            grey = lumaret::testing::near(image.pixelColor(x, y), QColor(0xB9, 0xBD, 0xC4), 6);
    EXPECT_TRUE(grey);

    // Without a nudge the caption comes first.
    row->setProperty("nudge", QVariant());
    // Lays the row out again without the nudge before the caption's position is read.
    f.view.render();
    EXPECT_FALSE(f.find("nudge")->isVisible());
    EXPECT_EQ(f.find("caption")->y(), 0.0);
}

namespace {

// The drawn width of each line of text inside `r`: bands of rows with light ink, each measured
// from the left edge to its rightmost ink.
std::vector<int> lineWidths(const QImage& image, const QRectF& r)
{
    // Items are measured in logical units and the image in device pixels: at a ratio of 2, a 250
    // wide question covers 500 pixels. The returned widths are in device pixels.
    const double ratio = image.devicePixelRatio();
    // Rounds outward so that no edge pixel is lost, then clips to the image so that pixelColor is
    // never asked for a point outside it.
    const QRect area = QRectF(r.topLeft() * ratio, r.size() * ratio).toAlignedRect().intersected(image.rect());
    std::vector<int> widths;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Stays -1 when the pixel row has no ink, which is how a gap between lines is recognised.
        int right = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() > 110)
                right = x - area.left();
        // A blank pixel row closes the current band. Lines of text are told apart only by such
        // gaps, so two lines whose ink touched would count as one.
        if (right < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            widths.push_back(0);
        inLine = true;
        // Pixel rows whose rightmost ink is at 40, 52 and 47 take the band from 0 to 41, then 53,
        // and leave it at 53.
        widths.back() = std::max(widths.back(), right + 1);
    }
    return widths;
}

} // namespace

// A question that would leave its last word alone on a line spreads its words over the same
// number of lines instead, in every row that shows questions; the rows keep their width.
TEST(QuestionRows, WrappedQuestionsLeaveNoWordAlone)
{
    const QString question = QStringLiteral("Which parts of the rollout would your team want to see before agreeing on a method?");
    struct Case {
        const char* row;
        // The property through which the row receives its question; QuestionRow names it
        // differently from the other two.
        const char* itemProperty;
        double width;
    };
    const Case cases[] = {
        {"QuestionRow {}", "suggestion", 250},
        {"UpNextRow {}", "item", 250},
        {"HistoryRow {}", "item", 268},
    };
    for (const Case& c : cases) {
        RowFixture f;
        // Built by hand so that every row gets the same question, whatever text the fixture's
        // model holds for q1.
        QVariantMap entry{{QStringLiteral("id"), QStringLiteral("q1")}, {QStringLiteral("text"), question},
                          {QStringLiteral("status"), QStringLiteral("on screen")}};
        QQuickItem* row = f.view.load(QLatin1String(c.row),
                                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&f.model)},
                                       {QLatin1String(c.itemProperty), entry}},
                                      QSize(380, 160));
        ASSERT_TRUE(row) << c.row;
        QQuickItem* text = f.find("question");
        ASSERT_TRUE(text) << c.row;
        EXPECT_EQ(text->width(), c.width) << c.row;
        const int lines = text->property("lineCount").toInt();
        // At the row's whole width the same question takes as many lines.
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(lines, TextWrap::lines(question, font, c.width)) << c.row;
        // With a single line the last line would also be the widest, and the final check would
        // prove nothing.
        ASSERT_GE(lines, 2) << c.row;
        // Keeps the part before the space, so "UpNextRow {}" is saved as balanced-UpNextRow.
        const QImage image = f.view.snapshot(QStringLiteral("balanced-") + QString::fromLatin1(c.row).section(QLatin1Char(' '), 0, 0));
        const std::vector<int> widths = lineWidths(image, text->mapRectToScene(QRectF(0, 0, text->width(), text->height())));
        // Confirms that the bands found in the pixels are the text's lines. As lines is at least
        // 2, it also ensures that max_element and back have elements to work on.
        ASSERT_EQ(int(widths.size()), lines) << c.row;
        const int widest = *std::max_element(widths.begin(), widths.end());
        // The last line must reach at least half the widest: 120 against 236 passes, as 240 >=
        // 236, while 40 gives 80 and fails. Doubling avoids the rounding of an integer division.
        EXPECT_GE(widths.back() * 2, widest) << c.row << ": the last line is " << widths.back() << " of " << widest;
    }
}
