#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QTextDocument;

namespace lumaret {

// Where a screen reader's character, word, sentence, line and paragraph lie in a field's text, as
// it asks for them at, before and after an offset. Each kind cuts the text into pieces with no
// gap between them, as AT-SPI counts them: a word runs to the next word's start, a sentence to the
// next sentence's, a line to the next line's, a paragraph over its newline. The caret after the
// last character is in the last piece (the last word, the last line), but has no character; a
// newline at the very end starts an empty line and paragraph. An offset outside the text has an
// empty piece, as has empty text. Every answer walks the text once at most, never round it: Qt
// 6.4's own walk for a word or a sentence never ends at a text's end.
namespace TextBoundaries {

struct Span {
    int start = 0;
    int end = 0;
    bool operator==(const Span&) const = default;
};

// The laid-out line that holds the character at `offset`: from its start to where the line after
// it starts.
using LineAt = std::function<Span(int offset)>;

// Without `lineAt`, a line is a paragraph.
Span at(const QString& text, int offset, QAccessible::TextBoundaryType type, const LineAt& lineAt = {});
Span before(const QString& text, int offset, QAccessible::TextBoundaryType type, const LineAt& lineAt = {});
Span after(const QString& text, int offset, QAccessible::TextBoundaryType type, const LineAt& lineAt = {});

// The lines of a document as its layout lays them out (wrapped at its width), the document kept
// by the caller for as long as the answer is used.
LineAt linesOf(const QTextDocument& document);

} // namespace TextBoundaries

} // namespace lumaret
