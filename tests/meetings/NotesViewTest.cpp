// Lines of notes rendered offscreen over a fixture: their kinds, indents, runs and spacing, and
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

// The counts, paddings and fragments below are taken from this text, so a change here changes them
// too. The two blank lines before "## What to ask" leave no gap because a heading follows; the one
// before the closing line leaves the only gap.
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

// Reads the formats from the document the item really draws, one fragment for each stretch of
// equal format. An item without a textDocument property gives an empty list, so the callers check
// the size or the texts as well.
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

// Walks the visual tree depth first and takes an item before its descendants. The rows therefore
// come in the order of the notes, and headings[0] is the first heading. The item passed in is not
// compared itself.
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
    // A fatal failure in here keeps the test body from running, so the body can rely on a root
    // item in a window that is shown.
    void SetUp() override
    {
        window.setColor(Palette::panel());
        QQmlComponent component(&engine);
        // The lines stacked as the meeting page stacks its rows of notes.
        component.setData("import QtQuick\nimport Lumaret.Meetings\n"
                          "Column { id: notes; x: 16; y: 14; width: 360; spacing: 3; property string text\n"
                          "  Repeater { model: NotesRuns.lines(notes.text)\n"
                          "    NotesEntry { required property var modelData; width: notes.width; line: modelData } } }",
                          QUrl("qrc:/test/Notes.qml"));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // The text is handed over at creation, so the Repeater builds its rows from the notes. The
        // caller owns the created object; if it is no QQuickItem the cast gives null and the next
        // line stops the test.
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"text", kNotes}})));
        ASSERT_TRUE(root);
        // The width is the column's 360 with 16 on either side.
        window.resize(392, 320);
        // This sets only the visual parent: the window draws the item, but root still owns it.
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

    // Members are destroyed in reverse order: the item first, then the window it hangs in, and
    // last the engine that both the item and its bindings need.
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
    // These counts are asserted, not merely expected, because the lists are indexed below.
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
    // The second bullet is indented by two spaces, which is level 1, so its row moves by 1 x 14.
    // The indent sits on the row, and the mark moves along with the text.
    EXPECT_EQ(rowX(bullets[1]), 14);
    EXPECT_EQ(rowX(bullets[2]), 0);
    const auto marks = named("bulletMark");
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0]->property("color").value<QColor>(), Palette::steel());
    // This position is inside the row, so it is the same at each level: the mark's width and 7
    // between mark and text.
    EXPECT_EQ(bullets[0]->x(), marks[0]->width() + 7);

    // Runs: bold, italic, code, strike; a link and an image as their text, with no anchor.
    auto fragments = fragmentsOf(texts[0]);
    // The line splits into "Last call with ", "Ann Lee", " at ", "Client Co" and ".", so the
    // formatted fragments are at the odd positions.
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
            // The format alone decides whether a click could open something. Text that merely
            // looks right could still carry the link's address.
            EXPECT_FALSE(f.format.isAnchor()) << f.text.toStdString();
            EXPECT_TRUE(f.format.anchorHref().isEmpty());
        }
    // The link's text has the same format as the words around it, so the bullet is one fragment.
    EXPECT_EQ(fragmentsOf(bullets[1]).at(0).text, "Check the board first");
    // Read as rich text, the tags would turn into bold and the entity into a single character.
    EXPECT_EQ(bullets[2]->property("text").toString(), "Literal <b>tags</b> &amp; entities stay");
    EXPECT_EQ(texts[1]->property("text").toString(), "Plain closing line with italics and a chart.");

    // The picture, for a person to look at.
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    const QString dir = QCoreApplication::applicationDirPath() + "/renders";
    // Saving an image does not create directories, so the folder is made first; an existing one is
    // no error.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/notes-markdown.png"));
    // Ink was drawn where the first heading sits.
    bool ink = false;
    // The scan starts at the column's origin, 16 and 14, and covers the first 20 pixels of height.
    // Ink means a grey value above 200 of 255, so the heading must be drawn in a light colour.
    // Both loops end at the first such pixel.
    for (int x = 16; x < 200 && !ink; ++x)
        for (int y = 14; y < 34 && !ink; ++y)
            ink = qGray(image.pixel(x, y)) > 200;
    EXPECT_TRUE(ink);
}
