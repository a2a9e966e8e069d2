// The node a screen reader reads a text field or editor through, over AT-SPI, which counts a
// text's offsets in characters (an emoji is one, a flag's two regional indicators two), where Qt
// counts UTF-16 units: its count, its text, every piece at, before and after every offset, the
// caret moved by the keys and set by the reader, the selection, each change of the selection
// and of the text told, and where a character is drawn, in a one-line field, a wrapping editor
// and text shown read-only through an editor.
#include "ViewHarness.h"

#include "indicator/AccessibleWhenShown.h"
#include "support/HeardEvents.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using lumaret::testing::HeardEvents;
using lumaret::testing::ViewHarness;

namespace {

using Type = QAccessible::TextBoundaryType;

// Texts with characters outside the Basic Multilingual Plane: ending in an emoji, only an emoji,
// words after one, a flag.
const QString kThanks = QStringLiteral("Thanks \U0001F44D");
const QString kWave = QStringLiteral("\U0001F44B");
const QString kGoal = QStringLiteral("a\U0001F44Db c");
const QString kFlag = QStringLiteral("\U0001F1EB\U0001F1F7 ok");

const char* const kFields = R"(
Column {
    property string said
    TextInput {
        objectName: "line"
        width: 400
        text: said
        Accessible.role: Accessible.EditableText
        Accessible.name: "Company"
    }
    TextEdit {
        objectName: "editor"
        width: 400
        text: said
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        Accessible.role: Accessible.EditableText
        Accessible.name: "Goal for this call"
    }
    // Narrow, so that its lines wrap.
    TextEdit {
        objectName: "shown"
        width: 90
        text: said
        readOnly: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        Accessible.role: Accessible.StaticText
    }
}
)";

QAccessibleTextInterface* textOf(QQuickItem* field)
{
    QAccessibleInterface* node = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
    return node ? node->textInterface() : nullptr;
}

// Every piece the reader is given holds whole characters: no half of a surrogate pair.
bool whole(const QString& piece)
{
    const QList<uint> characters = piece.toUcs4(); // a lone half reads as U+FFFD
    return QString::fromUcs4(characters.constData(), characters.size()) == piece;
}

enum class Where { at, before, after };

// A piece of the text as the reader is given it.
struct Piece {
    int start = -2;
    int end = -2;
    QString text;
    // As "start..end 'text'".
    std::string heard() const { return QStringLiteral("%1..%2 '%3'").arg(start).arg(end).arg(text).toStdString(); }
};

Piece ask(QAccessibleTextInterface* text, Where where, Type type, int offset)
{
    Piece piece;
    switch (where) {
    case Where::at:
        piece.text = text->textAtOffset(offset, type, &piece.start, &piece.end);
        break;
    case Where::before:
        piece.text = text->textBeforeOffset(offset, type, &piece.start, &piece.end);
        break;
    case Where::after:
        piece.text = text->textAfterOffset(offset, type, &piece.start, &piece.end);
        break;
    }
    return piece;
}

class FieldNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        QAccessible::setActive(true);
        // As every window of the program is kept, before its fields are made.
        lumaret::AccessibleWhenShown::keep(view.window());
        ASSERT_TRUE(view.load(QString::fromLatin1(kFields), {}, {440, 200}));
    }
    void say(const QString& text)
    {
        view.root()->setProperty("said", text);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view.window(), k, modifiers);
        QCoreApplication::processEvents();
    }
    // A key, pressed as a step of a test.
    std::function<void()> press(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return [this, k, modifiers] { key(k, modifiers); };
    }
    // Text typed as a step, as a keyboard that has its characters sends it.
    std::function<void()> type(const QString& text)
    {
        return [this, text] {
            QTest::sendKeyEvent(QTest::Click, &view.window(), Qt::Key_unknown, text, Qt::NoModifier);
            QCoreApplication::processEvents();
        };
    }
    struct Step {
        const char* step;
        std::function<void()> act;
        const char* told; // what the reader was told of the change, as `kind` gives it
    };
    // The field `name` holding the keys, its caret after `text`: what a reader is told of one kind
    // of change as each step acts.
    void expectTold(const char* name, const QString& text, const std::vector<Step>& steps,
                    QStringList (HeardEvents::*kind)(const QObject*) const)
    {
        SCOPED_TRACE(name);
        say(text);
        QQuickItem* field = view.find(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        view.click(field);
        ASSERT_TRUE(field->hasActiveFocus());
        ASSERT_TRUE(textOf(field));
        key(Qt::Key_End);
        HeardEvents heard;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.step);
            heard.clear();
            s.act();
            EXPECT_EQ((heard.*kind)(field).join(QStringLiteral(" | ")).toStdString(), s.told);
        }
    }
    ViewHarness view;
};

} // namespace

// Each text in each field: the characters a reader counts, the text whole and in any span, and
// every piece at, before and after every offset (and past the end) lies in the text, is the
// text's characters between the offsets it gives, and holds whole characters.
TEST_F(FieldNode, EveryOffsetCountsCharacters)
{
    const struct {
        QString text;
        int characters;
    } texts[] = {
        {kThanks, 8},
        {kWave, 1},
        {kGoal, 5},
        {kFlag, 5},
        {QStringLiteral("Hi \U0001F44B. Who signs?\n\U0001F44D Ask about the budget, caf\u00E9 \u2713"), 47},
    };
    const Type types[] = {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::LineBoundary, QAccessible::ParagraphBoundary};
    for (const char* name : {"line", "editor", "shown"}) {
        QQuickItem* field = view.find(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        for (const auto& t : texts) {
            if (QLatin1String(name) == QLatin1String("line") && t.text.contains(QLatin1Char('\n')))
                continue;
            SCOPED_TRACE(std::string(name) + " '" + t.text.toStdString() + "'");
            say(t.text);
            QAccessibleTextInterface* text = textOf(field);
            ASSERT_TRUE(text);
            const QList<uint> characters = t.text.toUcs4();
            ASSERT_EQ(characters.size(), t.characters);
            EXPECT_EQ(text->characterCount(), t.characters);
            EXPECT_EQ(text->text(0, t.characters), t.text);
            for (int from = 0; from <= t.characters; ++from)
                EXPECT_EQ(text->text(from, t.characters).toUcs4(), characters.mid(from)) << from;
            QString lines;
            for (const Type type : types)
                for (const Where where : {Where::at, Where::before, Where::after})
                    for (int offset = 0; offset <= t.characters + 1; ++offset) {
                        SCOPED_TRACE("boundary " + std::to_string(type) + " where " + std::to_string(int(where))
                                     + " offset " + std::to_string(offset));
                        const Piece piece = ask(text, where, type, offset);
                        EXPECT_LE(0, piece.start);
                        EXPECT_LE(piece.start, piece.end);
                        EXPECT_LE(piece.end, t.characters);
                        EXPECT_TRUE(whole(piece.text));
                        EXPECT_EQ(piece.text.toUcs4(), characters.mid(piece.start, piece.end - piece.start));
                        if (where == Where::at && offset < t.characters) {
                            EXPECT_LE(piece.start, offset);
                            EXPECT_LT(offset, piece.end);
                        }
                    }
            // The lines, walked as a reader walks them, are the text, each whole.
            int start = -1;
            int end = -1;
            QString line = text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
            for (int walked = 0; walked <= t.characters && start < end; ++walked) {
                lines += line;
                line = text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
            }
            EXPECT_EQ(lines, t.text);
        }
    }
}

// What a reader hears where the UTF-16 count went wrong: the last character, word and line of a
// field that ends in an emoji, a field that holds only one, a word after one, a flag, a second
// sentence after one.
TEST_F(FieldNode, PiecesAroundEmojiAreWholeCharacters)
{
    const QString two = QStringLiteral("Hi \U0001F44B. Who signs?");
    const struct {
        const char* name;
        const QString& text;
        Where where;
        Type type;
        int offset;
        const char* heard;
    } cases[] = {
        {"the emoji at the end", kThanks, Where::at, QAccessible::CharBoundary, 7, "7..8 '\U0001F44D'"},
        {"the emoji before the caret at the end", kThanks, Where::before, QAccessible::CharBoundary, 8, "7..8 '\U0001F44D'"},
        {"no character at the end", kThanks, Where::at, QAccessible::CharBoundary, 8, "8..8 ''"},
        {"the line at the end", kThanks, Where::at, QAccessible::LineBoundary, 8, "0..8 'Thanks \U0001F44D'"},
        {"the whole text", kThanks, Where::at, QAccessible::NoBoundary, 8, "0..8 'Thanks \U0001F44D'"},
        {"only an emoji", kWave, Where::at, QAccessible::CharBoundary, 0, "0..1 '\U0001F44B'"},
        {"only an emoji, its line at the end", kWave, Where::at, QAccessible::LineBoundary, 1, "0..1 '\U0001F44B'"},
        {"only an emoji, nothing after it", kWave, Where::after, QAccessible::CharBoundary, 0, "1..1 ''"},
        {"the character after an emoji", kGoal, Where::after, QAccessible::CharBoundary, 1, "2..3 'b'"},
        {"the last word", kGoal, Where::at, QAccessible::WordBoundary, 5, "4..5 'c'"},
        {"the word before the last", kGoal, Where::before, QAccessible::WordBoundary, 5, "2..4 'b '"},
        {"the line, to its last character", kGoal, Where::at, QAccessible::LineBoundary, 5, "0..5 'a\U0001F44Db c'"},
        {"a flag, at its first half", kFlag, Where::at, QAccessible::CharBoundary, 0, "0..2 '\U0001F1EB\U0001F1F7'"},
        {"a flag, at its second half", kFlag, Where::at, QAccessible::CharBoundary, 1, "0..2 '\U0001F1EB\U0001F1F7'"},
        {"the word after a flag", kFlag, Where::at, QAccessible::WordBoundary, 5, "3..5 'ok'"},
        {"the first sentence", two, Where::at, QAccessible::SentenceBoundary, 0, "0..6 'Hi \U0001F44B. '"},
        {"the second sentence at the end", two, Where::at, QAccessible::SentenceBoundary, 16, "6..16 'Who signs?'"},
        {"the sentence before the second", two, Where::before, QAccessible::SentenceBoundary, 9, "0..6 'Hi \U0001F44B. '"},
    };
    for (const char* name : {"line", "editor"}) {
        QAccessibleTextInterface* text = textOf(view.find(QString::fromLatin1(name)));
        ASSERT_TRUE(text);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            say(c.text);
            EXPECT_EQ(ask(text, c.where, c.type, c.offset).heard(), c.heard);
        }
    }
}

// The caret a reader is told of, moved by the keys over emoji and a flag (each a step of its
// own), at the end after an emoji is typed; set by the reader, and a selection both ways; where
// the caret after the last character is drawn.
TEST_F(FieldNode, TheCaretAndTheSelectionCountCharacters)
{
    const struct {
        QString text;
        std::vector<int> stops; // the caret after each Right from Home
    } texts[] = {
        {kThanks, {1, 2, 3, 4, 5, 6, 7, 8}},
        {kWave, {1}},
        {kGoal, {1, 2, 3, 4, 5}},
        {kFlag, {2, 3, 4, 5}},
    };
    for (const char* name : {"line", "editor"}) {
        QQuickItem* field = view.find(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(name) + " '" + t.text.toStdString() + "'");
            say(t.text);
            view.click(field);
            ASSERT_TRUE(field->hasActiveFocus());
            QAccessibleTextInterface* text = textOf(field);
            ASSERT_TRUE(text);
            key(Qt::Key_Home);
            EXPECT_EQ(text->cursorPosition(), 0);
            std::vector<int> stops;
            for (size_t i = 0; i < t.stops.size(); ++i) {
                key(Qt::Key_Right);
                stops.push_back(text->cursorPosition());
            }
            EXPECT_EQ(stops, t.stops);
            const int count = text->characterCount();
            key(Qt::Key_End);
            EXPECT_EQ(text->cursorPosition(), count);
            key(Qt::Key_Left);
            int start = -1;
            int end = -1;
            // The character the caret stepped back over.
            EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::CharBoundary, &start, &end),
                      t.text.mid(field->property("cursorPosition").toInt()));
            EXPECT_EQ(end, count);

            // Drawn after the last character, where the item draws its caret at the text's end.
            QRectF last;
            ASSERT_TRUE(QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, last),
                                                  Q_ARG(int, int(t.text.size()))));
            const QPoint shownAt = view.window().mapToGlobal(field->mapToScene(last.topLeft()).toPoint());
            EXPECT_EQ(text->characterRect(count).topLeft(), shownAt);

            // Set by the reader: after the first character, and what follows it selected.
            text->setCursorPosition(1);
            EXPECT_EQ(text->cursorPosition(), 1);
            EXPECT_EQ(t.text.left(field->property("cursorPosition").toInt()).toUcs4().size(), 1);
            const int from = std::min(1, count - 1);
            text->setSelection(0, from, count);
            EXPECT_EQ(field->property("selectedText").toString().toUcs4(), t.text.toUcs4().mid(from));
            ASSERT_EQ(text->selectionCount(), 1);
            text->selection(0, &start, &end);
            EXPECT_EQ(start, from);
            EXPECT_EQ(end, count);

            // An emoji typed at the end, as a keyboard that has one sends it.
            key(Qt::Key_End);
            type(QStringLiteral("\U0001F44D"))();
            EXPECT_EQ(text->characterCount(), count + 1);
            EXPECT_EQ(text->cursorPosition(), count + 1);
            EXPECT_EQ(text->text(count, count + 1), QStringLiteral("\U0001F44D"));
        }
    }
}

// Each change of the selection made from the keys is told as it happens, in characters, while the
// field holds the keys: Qt Quick tells none, and a reader that hears of a selection only as the
// caret moves heard nothing of Ctrl+A with the caret already at the end (as Tab leaves it), nor of
// any Ctrl+A in an editor, whose caret moves untold. A caret moved with nothing selected tells no
// selection; a field without the keys tells none.
TEST_F(FieldNode, EachSelectionChangeIsTold)
{
    const std::vector<Step> steps = {
        {"all, the caret at the end", press(Qt::Key_A, Qt::ControlModifier), "0..8"},
        {"none again, the caret staying", press(Qt::Key_Right), "8..8"},
        {"the emoji", press(Qt::Key_Left, Qt::ShiftModifier), "7..8"},
        {"the space too", press(Qt::Key_Left, Qt::ShiftModifier), "6..8"},
        {"none again, the caret at its start", press(Qt::Key_Left), "6..6"},
        {"the caret moved, nothing selected", press(Qt::Key_Home), ""},
        {"all, the caret at the start", press(Qt::Key_A, Qt::ControlModifier), "0..8"},
    };
    for (const char* name : {"line", "editor"})
        expectTold(name, kThanks, steps, &HeardEvents::selectionsTold);

    // The line, without the keys, selected from outside.
    QQuickItem* line = view.find(QStringLiteral("line"));
    ASSERT_TRUE(textOf(line));
    HeardEvents heard;
    QMetaObject::invokeMethod(line, "selectAll");
    QCoreApplication::processEvents();
    EXPECT_EQ(line->property("selectedText").toString(), kThanks);
    EXPECT_EQ(heard.selectionsTold(line), QStringList());
}

// Each edit of the text is told once, in characters, while the field holds the keys: what
// BackSpace and Delete took, what was typed (a letter, an emoji, a letter after it), what typing
// over a selection replaced, and a text set from outside. Qt Quick tells a one-line field's text
// only when it is set from outside and an editor's never, and a reader heard nothing of what
// BackSpace took. An editor without the keys tells no edit.
TEST_F(FieldNode, EachEditIsTold)
{
    const std::vector<Step> steps = {
        {"BackSpace after an emoji", press(Qt::Key_Backspace), "-7 '\U0001F44D'"},
        {"a letter typed", type(QStringLiteral("x")), "+7 'x'"},
        {"the caret moved", press(Qt::Key_Home), ""},
        {"Delete at the start", press(Qt::Key_Delete), "-0 'T'"},
        {"the caret back at the end", press(Qt::Key_End), ""},
        {"an emoji typed", type(QStringLiteral("\U0001F44D")), "+7 '\U0001F44D'"},
        {"a letter after it", type(QStringLiteral("z")), "+8 'z'"},
        {"all selected", press(Qt::Key_A, Qt::ControlModifier), ""},
        {"typed over it", type(QStringLiteral("y")), "-0 'hanks x\U0001F44Dz' | +0 'y'"},
        {"set from outside", [this] { say(kWave); }, "-0 'y' | +0 '\U0001F44B'"},
        // Two emoji whose UTF-16 pairs share their first unit, then their second: told whole.
        {"one emoji for another", [this] { say(QStringLiteral("\U0001F44D")); }, "-0 '\U0001F44B' | +0 '\U0001F44D'"},
        {"and another", [this] { say(QStringLiteral("\U0001F84D")); }, "-0 '\U0001F44D' | +0 '\U0001F84D'"},
    };
    for (const char* name : {"line", "editor"})
        expectTold(name, kThanks, steps, &HeardEvents::editsTold);

    // The editor set from outside while the line holds the keys.
    view.click(view.find(QStringLiteral("line")));
    QQuickItem* editor = view.find(QStringLiteral("editor"));
    ASSERT_TRUE(textOf(editor));
    HeardEvents heard;
    say(kThanks);
    EXPECT_EQ(editor->property("text").toString(), kThanks);
    EXPECT_EQ(heard.editsTold(editor), QStringList());
}
