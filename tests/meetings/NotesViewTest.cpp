// The notes view rendered offscreen over a fixture: its lines, indents, runs and spacing, and
// that nothing in the notes becomes markup or a link. Writes renders/notes-markdown.png.
#include "support/ItemTree.h"
#include "indicator/Palette.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "support/ImportIndicatorViews.h"
#include "support/ImportMeetingsViews.h"

using namespace lumaret;

namespace {

const QString kNotes = QStringLiteral(
    "# Account history\n"
    "### Last call\n"
    "Last call with **Ann Lee** at *Client Co*.\n"
    "\n"
    "\n"
    "## What to ask\n"
    "- Pricing: `tiered` or ~~flat~~ **per seat**\n"
    "  - Check the [board](https://x.test/b) first\n"
    "- Literal <b>tags</b> &amp; entities stay\n"
    "\n"
    "Plain closing line with _italics_ and ![a chart](https://x.test/c.png).");

struct Fragment {
    QString text;
    QTextCharFormat format;
};

std::vector<Fragment> fragmentsOf(QQuickItem* edit)
{
    std::vector<Fragment> out;
    auto* document = edit->property("textDocument").value<QQuickTextDocument*>();
    if (!document)
        return out;
    for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out.push_back({it.fragment().text(), it.fragment().charFormat()});
    return out;
}

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            found << child;
        collect(child, name, found);
    }
}

class NotesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setColor(Palette::panel());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lumaret.Meetings\nNotesMarkdownView { x: 16; y: 14; width: 360 }",
                          QUrl("qrc:/test/Notes.qml"));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"text", kNotes}})));
        ASSERT_TRUE(root);
        window.resize(392, 320);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QList<QQuickItem*> named(const QString& name) const
    {
        QList<QQuickItem*> found;
        collect(root.get(), name, found);
        return found;
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

TEST_F(NotesViewTest, LinesIndentsAndRunsAndARender)
{
    const auto headings = named("heading");
    const auto texts = named("text");
    const auto bullets = named("bullet");
    const auto gaps = named("gap");
    ASSERT_EQ(headings.size(), 3);
    ASSERT_EQ(texts.size(), 2);
    ASSERT_EQ(bullets.size(), 3);
    ASSERT_EQ(gaps.size(), 1); // none before a heading

    // Headings: semibold 12.5 pt; above them 0 at the top, 1 under a heading, else 10.
    EXPECT_EQ(headings[0]->property("topPadding").toReal(), 0);
    EXPECT_EQ(headings[1]->property("topPadding").toReal(), 1);
    EXPECT_EQ(headings[2]->property("topPadding").toReal(), 10);
    EXPECT_EQ(headings[0]->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(lumaret::testing::textSize(texts[0]), 13); // 12.5, drawn at the whole size above
    EXPECT_EQ(gaps[0]->height(), 4);

    // Bullets: 14 pt per level, the mark in steel.
    auto rowX = [](QQuickItem* bullet) { return bullet->parentItem()->x(); };
    EXPECT_EQ(rowX(bullets[0]), 0);
    EXPECT_EQ(rowX(bullets[1]), 14);
    EXPECT_EQ(rowX(bullets[2]), 0);
    const auto marks = named("bulletMark");
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0]->property("color").value<QColor>(), Palette::steel());
    EXPECT_EQ(bullets[0]->x(), marks[0]->width() + 7);

    // Runs: bold, italic, code, strike; a link and an image as their text, with no anchor.
    auto fragments = fragmentsOf(texts[0]);
    ASSERT_EQ(fragments.size(), 5u);
    EXPECT_EQ(fragments[1].text, "Ann Lee");
    EXPECT_EQ(fragments[1].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(fragments[3].text, "Client Co");
    EXPECT_TRUE(fragments[3].format.fontItalic());

    fragments = fragmentsOf(bullets[0]);
    QStringList shown;
    for (const Fragment& f : fragments)
        shown << f.text;
    EXPECT_EQ(shown, (QStringList{"Pricing: ", "tiered", " or ", "flat", " ", "per seat"}));
    EXPECT_TRUE(fragments[1].format.fontFixedPitch());
    EXPECT_TRUE(fragments[3].format.fontStrikeOut());

    std::vector<QQuickItem*> lines{headings.begin(), headings.end()};
    lines.insert(lines.end(), texts.begin(), texts.end());
    lines.insert(lines.end(), bullets.begin(), bullets.end());
    for (QQuickItem* line : lines)
        for (const Fragment& f : fragmentsOf(line)) {
            EXPECT_FALSE(f.format.isAnchor()) << f.text.toStdString();
            EXPECT_TRUE(f.format.anchorHref().isEmpty());
        }
    EXPECT_EQ(fragmentsOf(bullets[1]).at(0).text, "Check the board first");
    EXPECT_EQ(bullets[2]->property("text").toString(), "Literal <b>tags</b> &amp; entities stay");
    EXPECT_EQ(texts[1]->property("text").toString(), "Plain closing line with italics and a chart.");

    // The picture, for a person to look at.
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    const QString dir = QCoreApplication::applicationDirPath() + "/renders";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/notes-markdown.png"));
    // Ink was drawn where the first heading sits.
    bool ink = false;
    for (int x = 16; x < 200 && !ink; ++x)
        for (int y = 14; y < 34 && !ink; ++y)
            ink = qGray(image.pixel(x, y)) > 200;
    EXPECT_TRUE(ink);
}

namespace {

// Notes of `count` short lines, bullets and plain lines in turn, each named by its number.
QString manyLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << (i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    return lines.join(QLatin1Char('\n'));
}

// The notes in a page that scrolls as a whole, with its scroll bar, as the meeting page has them.
class LongNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setColor(Palette::panel());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumaret.Indicator as Lumaret\nimport Lumaret.Meetings\n"
                          "Flickable { width: 392; height: 320; contentHeight: page.height\n"
                          "  property alias text: notes.text\n"
                          "  ScrollBar.vertical: Lumaret.ScrollHandle { objectName: \"scrollBar\"; width: 8 }\n"
                          "  Column { id: page; x: 16; width: 360\n"
                          "    Rectangle { width: 360; height: 20; color: \"#333\" }\n"
                          "    NotesMarkdownView { id: notes; objectName: \"notes\"; width: 360 } } }",
                          QUrl("qrc:/test/LongNotes.qml"));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"text", manyLines(kLines)}})));
        ASSERT_TRUE(root);
        window.resize(392, 320);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The lines built now, by their first word, and those of them in the window.
    QStringList built(bool inView = false) const
    {
        QStringList names;
        for (const char* kind : {"text", "bullet"}) {
            QList<QQuickItem*> found;
            collect(root.get(), QString::fromLatin1(kind), found);
            for (QQuickItem* line : found) {
                const QRectF onScreen = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
                if (line->isVisible() && (!inView || onScreen.intersects(QRectF(0, 0, 392, 320))))
                    names << line->property("text").toString().section(QLatin1Char(' '), 0, 0);
            }
        }
        return names;
    }

    static constexpr int kLines = 25000;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

// Twenty-five thousand lines of notes build their first lines only, and the page says how many more
// there are; the page's scroll bar reaches the last line shown.
TEST_F(LongNotesTest, BuildTheFirstLinesAndSayHowManyMore)
{
    QList<QQuickItem*> found;
    collect(root.get(), QStringLiteral("notes"), found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(built(true).contains(QStringLiteral("t0")));
    EXPECT_LE(built().size(), 300);
    const QStringList lines = built();
    EXPECT_TRUE(lines.contains(QStringLiteral("b299")) || lines.contains(QStringLiteral("t299")));
    EXPECT_FALSE(lines.contains(QStringLiteral("b300")) || lines.contains(QStringLiteral("t300")));

    QList<QQuickItem*> more;
    collect(root.get(), QStringLiteral("notesMore"), more);
    ASSERT_EQ(more.size(), 1);
    EXPECT_TRUE(more.first()->isVisible());
    EXPECT_EQ(more.first()->property("text").toString(), QStringLiteral("%1 more lines in these notes").arg(kLines - 300));

    // The scroll bar's handle dragged to the bottom: the "more" line comes into view.
    QList<QQuickItem*> handles;
    collect(root.get(), QStringLiteral("scrollHandle"), handles);
    ASSERT_EQ(handles.size(), 1);
    const QPoint grip = handles.first()->mapToScene(QPointF(handles.first()->width() / 2, 4)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&window, grip + QPoint(0, 100));
    QTest::mouseMove(&window, QPoint(grip.x(), 319));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(grip.x(), 319));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRectF onScreen = more.first()->mapRectToScene(QRectF(0, 0, more.first()->width(), more.first()->height()));
        return onScreen.intersects(QRectF(0, 0, 392, 320));
    }));
    const QImage image = window.grabWindow();
    const QString dir = QCoreApplication::applicationDirPath() + "/renders";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/notes-long-end.png"));
}
