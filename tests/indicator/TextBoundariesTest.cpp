// Where the characters, words, sentences, lines and paragraphs of a field's text lie, asked at,
// before and after an offset as a screen reader asks through AT-SPI: at both ends of the text, in
// empty text and past its end; and the lines of a wrapped document as it lays them out.
#include "indicator/TextBoundaries.h"

#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace lumaret;
using TextBoundaries::Span;

namespace {

using Type = QAccessible::TextBoundaryType;

const Type kTypes[] = {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                       QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};

enum class Asked { at, before, after };

Span ask(Asked asked, const QString& text, int offset, Type type, const TextBoundaries::LineAt& lines = {})
{
    switch (asked) {
    case Asked::at:
        return TextBoundaries::at(text, offset, type, lines);
    case Asked::before:
        return TextBoundaries::before(text, offset, type, lines);
    case Asked::after:
        break;
    }
    return TextBoundaries::after(text, offset, type, lines);
}

// A piece as "start..end 'text'".
std::string heard(const QString& text, Span span)
{
    return QStringLiteral("%1..%2 '%3'").arg(span.start).arg(span.end).arg(text.mid(span.start, span.end - span.start)).toStdString();
}

} // namespace

// What a reader is given where Qt's own walk never returns: a word or a sentence at the text's
// end (the goal, a company's name), at the start of notes that open with marks, not a word.
TEST(TextBoundaries, PiecesAtTheEndsOfATextAreFound)
{
    const QString goal = QStringLiteral("what worked this quarter");
    const QString notes = QStringLiteral("## Goal\n- Who signs?\n");
    const QString acme = QStringLiteral("Acme");
    const QString dash = QStringLiteral("- ");
    const QString talk = QStringLiteral("Hi. Who signs? Budget!\nThen ask.");
    const struct {
        const char* name;
        const QString& text;
        Asked asked;
        Type type;
        int offset;
        const char* heard;
    } cases[] = {
        {"the last word at the end", goal, Asked::at, QAccessible::WordBoundary, 24, "17..24 'quarter'"},
        {"the first word with its space", goal, Asked::at, QAccessible::WordBoundary, 0, "0..5 'what '"},
        {"the word before the last", goal, Asked::before, QAccessible::WordBoundary, 24, "12..17 'this '"},
        {"no word after the last", goal, Asked::after, QAccessible::WordBoundary, 24, "24..24 ''"},
        {"the second word", goal, Asked::after, QAccessible::WordBoundary, 2, "5..12 'worked '"},
        {"the sentence at the end", goal, Asked::at, QAccessible::SentenceBoundary, 24, "0..24 'what worked this quarter'"},
        {"no character at the end", goal, Asked::at, QAccessible::CharBoundary, 24, "24..24 ''"},
        {"the last character", goal, Asked::before, QAccessible::CharBoundary, 24, "23..24 'r'"},
        {"the first character", goal, Asked::at, QAccessible::CharBoundary, 0, "0..1 'w'"},
        {"the whole text", goal, Asked::at, QAccessible::NoBoundary, 24, "0..24 'what worked this quarter'"},
        {"-1 stands for the end", goal, Asked::at, QAccessible::WordBoundary, -1, "17..24 'quarter'"},
        {"a name's only word at its end", acme, Asked::at, QAccessible::WordBoundary, 4, "0..4 'Acme'"},
        {"nothing before a name's only word", acme, Asked::before, QAccessible::WordBoundary, 4, "0..0 ''"},
        {"a name's sentence at its end", acme, Asked::at, QAccessible::SentenceBoundary, 4, "0..4 'Acme'"},
        {"past the end", acme, Asked::at, QAccessible::WordBoundary, 5, "4..4 ''"},
        {"far past the end", acme, Asked::before, QAccessible::SentenceBoundary, 100000, "4..4 ''"},
        {"before the start", acme, Asked::after, QAccessible::WordBoundary, -2, "0..0 ''"},
        {"marks before the first word", notes, Asked::at, QAccessible::WordBoundary, 0, "0..3 '## '"},
        {"a word and the marks after it", notes, Asked::at, QAccessible::WordBoundary, 3, "3..10 'Goal\n- '"},
        {"the first sentence at the start", notes, Asked::at, QAccessible::SentenceBoundary, 0, "0..8 '## Goal\n'"},
        {"the last word at the end", notes, Asked::at, QAccessible::WordBoundary, 21, "14..21 'signs?\n'"},
        {"the first line", notes, Asked::at, QAccessible::LineBoundary, 0, "0..8 '## Goal\n'"},
        {"the empty line a closing newline starts", notes, Asked::at, QAccessible::LineBoundary, 21, "21..21 ''"},
        {"the line before it", notes, Asked::before, QAccessible::LineBoundary, 21, "8..21 '- Who signs?\n'"},
        {"the paragraph after the first", notes, Asked::after, QAccessible::ParagraphBoundary, 0, "8..21 '- Who signs?\n'"},
        {"only marks, at the start", dash, Asked::at, QAccessible::WordBoundary, 0, "0..2 '- '"},
        {"only marks, at the end", dash, Asked::at, QAccessible::WordBoundary, 2, "0..2 '- '"},
        {"only marks, the sentence at the start", dash, Asked::at, QAccessible::SentenceBoundary, 0, "0..2 '- '"},
        // Sentences in one paragraph, each its own.
        {"the first sentence of a paragraph", talk, Asked::at, QAccessible::SentenceBoundary, 0, "0..4 'Hi. '"},
        {"a sentence inside a paragraph", talk, Asked::at, QAccessible::SentenceBoundary, 6, "4..15 'Who signs? '"},
        {"the sentence after the first", talk, Asked::after, QAccessible::SentenceBoundary, 1, "4..15 'Who signs? '"},
        {"the sentence before the paragraph's last", talk, Asked::before, QAccessible::SentenceBoundary, 20, "4..15 'Who signs? '"},
        {"the paragraph's last sentence", talk, Asked::at, QAccessible::SentenceBoundary, 20, "15..23 'Budget!\n'"},
        {"the last sentence at the end", talk, Asked::at, QAccessible::SentenceBoundary, 32, "23..32 'Then ask.'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard(c.text, ask(c.asked, c.text, c.offset, c.type)), c.heard);
    }
}

// Every kind of piece, asked at, before and after every offset of texts with and without words,
// at their ends, past them and in empty text: each answer lies in the text; the piece at an offset
// holds it (the caret after the last character is in the last piece, but has no character); the
// piece before and the piece after meet it, and nothing lies before the first or after the last.
// Outside the text there is nothing.
TEST(TextBoundaries, EveryPieceAtEveryOffsetLiesInTheTextAndMeetsItsNeighbours)
{
    const QString texts[] = {QString(),
                             QStringLiteral("Acme"),
                             QStringLiteral("what worked this quarter"),
                             QStringLiteral("## Goal\n- Who signs?\n"),
                             QStringLiteral("- "),
                             QStringLiteral("  "),
                             QStringLiteral("\n"),
                             QStringLiteral("Hi. Who signs? Budget!\n\nThen ask."),
                             QStringLiteral("Caf\u00E9 \U0001F44D ok")};
    for (const QString& text : texts) {
        const int size = int(text.size());
        for (const Type type : kTypes) {
            for (int offset = -3; offset <= size + 3; ++offset) {
                SCOPED_TRACE(text.toStdString() + " type " + std::to_string(type) + " offset " + std::to_string(offset));
                const Span at = TextBoundaries::at(text, offset, type);
                const Span before = TextBoundaries::before(text, offset, type);
                const Span after = TextBoundaries::after(text, offset, type);
                for (const Span& span : {at, before, after}) {
                    EXPECT_LE(0, span.start);
                    EXPECT_LE(span.start, span.end);
                    EXPECT_LE(span.end, size);
                }
                const int place = offset == -1 ? size : offset;
                if (place < 0 || place > size) {
                    const int edge = place < 0 ? 0 : size;
                    for (const Span& span : {at, before, after})
                        EXPECT_EQ(span, (Span{edge, edge}));
                    continue;
                }
                if (place < size) {
                    EXPECT_LE(at.start, place);
                    EXPECT_LT(place, at.end);
                } else if (type == QAccessible::CharBoundary || size == 0
                           || (text.endsWith(QLatin1Char('\n'))
                               && (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary))) {
                    EXPECT_EQ(at, (Span{size, size}));
                } else {
                    EXPECT_LT(at.start, size);
                    EXPECT_EQ(at.end, size);
                }
                if (at.start > 0) {
                    EXPECT_EQ(before.end, at.start);
                    EXPECT_LT(before.start, before.end);
                } else {
                    EXPECT_EQ(before, (Span{0, 0}));
                }
                if (at.end < size) {
                    EXPECT_EQ(after.start, at.end);
                    EXPECT_LT(after.start, after.end);
                } else {
                    EXPECT_EQ(after, (Span{size, size}));
                }
            }
        }
    }
}

// A wrapped document's lines are the lines it lays out, each from where a caret moved to its start
// finds it to where the next starts, in a goal of a few lines and in one paragraph of 100 000
// characters, which is never handed whole as a line.
TEST(TextBoundaries, LinesAreTheLinesADocumentLaysOut)
{
    const QString goal = QStringLiteral("what worked this quarter for the team, and then we will ask about the budget for "
                                        "the pilot, who signs it off and what happens if nothing changes before May");
    const QString text = goal + QLatin1Char('\n') + QStringLiteral("word ").repeated(20000);
    QTextDocument document;
    document.setTextWidth(200);
    document.setPlainText(text);
    const TextBoundaries::LineAt lines = TextBoundaries::linesOf(document);
    const auto lineStart = [&](int offset) {
        QTextCursor cursor(&document);
        cursor.setPosition(offset);
        cursor.movePosition(QTextCursor::StartOfLine);
        return cursor.position();
    };

    int goalLines = 0;
    int longest = 0;
    int walked = 0;
    for (Span line = TextBoundaries::at(text, 0, QAccessible::LineBoundary, lines); walked <= text.size(); ++walked) {
        ASSERT_LT(line.start, line.end) << heard(text, line);
        EXPECT_EQ(lineStart(line.start), line.start) << heard(text, line);
        EXPECT_EQ(lineStart(line.end - 1), line.start) << heard(text, line);
        EXPECT_EQ(TextBoundaries::at(text, line.end - 1, QAccessible::LineBoundary, lines), line);
        goalLines += line.end <= goal.size() + 1 ? 1 : 0;
        longest = std::max(longest, line.end - line.start);
        if (line.end == text.size())
            break;
        ASSERT_EQ(lineStart(line.end), line.end) << heard(text, line);
        line = TextBoundaries::after(text, line.start, QAccessible::LineBoundary, lines);
    }
    EXPECT_GE(goalLines, 3);
    EXPECT_LT(longest, 100);
    // Asked in the middle of the long paragraph, and at its end.
    const Span middle = TextBoundaries::at(text, 50000, QAccessible::LineBoundary, lines);
    EXPECT_EQ(middle.start, lineStart(50000));
    EXPECT_LT(middle.end - middle.start, 100);
    const Span last = TextBoundaries::at(text, int(text.size()), QAccessible::LineBoundary, lines);
    EXPECT_EQ(last.end, text.size());
    EXPECT_LT(last.end - last.start, 100);
}
