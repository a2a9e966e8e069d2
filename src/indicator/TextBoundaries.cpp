#include "indicator/TextBoundaries.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace lumaret::TextBoundaries {

namespace {

using Type = QAccessible::TextBoundaryType;

// The piece that holds `offset` (inside the text), from the last start at or before it to the
// first start after it. A word starts where a word begins (what lies before the first word is a
// piece of its own); a character or a sentence at each of its boundaries. Each step of either
// walk moves one way only, so both end within the text.
Span piece(QTextBoundaryFinder::BoundaryType kind, const QString& text, int offset)
{
    QTextBoundaryFinder finder(kind, text);
    const auto starts = [&] {
        return kind == QTextBoundaryFinder::Word ? bool(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                                                 : finder.isAtBoundary();
    };
    Span span{0, int(text.size())};
    finder.setPosition(offset);
    for (qsizetype at = offset; at > 0; at = finder.toPreviousBoundary())
        if (starts()) {
            span.start = int(at);
            break;
        }
    finder.setPosition(offset);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary())
        if (starts()) {
            span.end = int(at);
            break;
        }
    return span;
}

Span paragraph(const QString& text, int offset)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), offset);
    const qsizetype start = offset > 0 ? text.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1 : 0;
    return {int(start), end < 0 ? int(text.size()) : int(end + 1)};
}

// The piece of `type` that holds the character at `offset`.
Span holding(const QString& text, int offset, Type type, const LineAt& lineAt)
{
    switch (type) {
    case QAccessible::CharBoundary:
        return piece(QTextBoundaryFinder::Grapheme, text, offset);
    case QAccessible::WordBoundary:
        return piece(QTextBoundaryFinder::Word, text, offset);
    case QAccessible::SentenceBoundary:
        return piece(QTextBoundaryFinder::Sentence, text, offset);
    case QAccessible::LineBoundary:
        if (lineAt) {
            Span line = lineAt(offset);
            line.end = std::min(line.end, int(text.size()));
            // A layout that does not hold the text as it is now (a change not laid out yet) is
            // not believed.
            if (line.start >= 0 && line.start <= offset && offset < line.end)
                return line;
        }
        return paragraph(text, offset);
    case QAccessible::ParagraphBoundary:
        return paragraph(text, offset);
    case QAccessible::NoBoundary:
        break;
    }
    return {0, int(text.size())};
}

bool inside(const QString& text, int offset)
{
    return offset >= 0 && offset <= text.size();
}

// Qt's own convention: -1 stands for the end of the text.
int place(const QString& text, int offset)
{
    return offset == -1 ? int(text.size()) : offset;
}

Span nothingAt(const QString& text, int offset)
{
    const int at = std::clamp(offset, 0, int(text.size()));
    return {at, at};
}

} // namespace

Span at(const QString& text, int offset, Type type, const LineAt& lineAt)
{
    offset = place(text, offset);
    const int size = int(text.size());
    if (!inside(text, offset) || size == 0)
        return nothingAt(text, offset);
    if (offset == size) {
        if (type == QAccessible::CharBoundary)
            return {size, size};
        if ((type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) && text.endsWith(QLatin1Char('\n')))
            return {size, size};
        offset = size - 1;
    }
    return holding(text, offset, type, lineAt);
}

Span before(const QString& text, int offset, Type type, const LineAt& lineAt)
{
    offset = place(text, offset);
    if (!inside(text, offset))
        return nothingAt(text, offset);
    const Span here = at(text, offset, type, lineAt);
    if (here.start == 0)
        return {0, 0};
    return holding(text, here.start - 1, type, lineAt);
}

Span after(const QString& text, int offset, Type type, const LineAt& lineAt)
{
    offset = place(text, offset);
    if (!inside(text, offset))
        return nothingAt(text, offset);
    const Span here = at(text, offset, type, lineAt);
    if (here.end >= text.size())
        return {int(text.size()), int(text.size())};
    return holding(text, here.end, type, lineAt);
}

LineAt linesOf(const QTextDocument& document)
{
    return [&document](int offset) -> Span {
        const QTextBlock block = document.findBlock(offset);
        QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
        if (!layout)
            return {-1, -1};
        // A long document is laid out as it comes into view: the block is laid out now, as a
        // caret moved into it would have it.
        if (layout->lineCount() == 0)
            if (QAbstractTextDocumentLayout* documentLayout = document.documentLayout())
                documentLayout->blockBoundingRect(block);
        const int from = block.position();
        Span span{from, from + block.length()};
        const QTextLine line = layout->lineForTextPosition(offset - from);
        if (!line.isValid())
            return span;
        span.start = from + line.textStart();
        if (line.lineNumber() + 1 < layout->lineCount())
            span.end = from + layout->lineAt(line.lineNumber() + 1).textStart();
        return span;
    };
}

} // namespace lumaret::TextBoundaries
