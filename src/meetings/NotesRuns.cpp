/*
 * Turns the parsed lines of notes into the values QML reads, and one line's inline markdown into
 * formatted text in a document. Nothing is kept between calls: lines, place and lineAt each parse
 * the whole text again, so an index from one fits another only while the text is the same. fill
 * and plainText work on a single line and share the same run parser, so what is drawn and what is
 * read aloud have the same characters.
 */
#include "meetings/NotesRuns.h"

#include <QFont>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariantMap>

#include <algorithm>

namespace lumaret {

namespace {

QString kindName(NotesMarkdown::Line::Kind kind)
{
    switch (kind) {
    case NotesMarkdown::Line::Kind::heading:
        return QStringLiteral("heading");
    case NotesMarkdown::Line::Kind::bullet:
        return QStringLiteral("bullet");
    case NotesMarkdown::Line::Kind::text:
        return QStringLiteral("text");
    case NotesMarkdown::Line::Kind::gap:
        return QStringLiteral("gap");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind is not handled.
    return QStringLiteral("text");
}

} // namespace

QVariantList NotesRuns::lines(const QString& text)
{
    QVariantList out;
    const std::vector<NotesMarkdown::Line> parsed = NotesMarkdown::lines(text);
    out.reserve(qsizetype(parsed.size()));
    for (size_t i = 0; i < parsed.size(); ++i) {
        const NotesMarkdown::Line& line = parsed[i];
        // Space above a heading: none at the top, 1 under another heading, else 10.
        int above = 0;
        // The i > 0 test also guards the look back at parsed[i - 1]. A gap counts as another kind,
        // so heading, gap, heading gives the second heading 10, not 1.
        if (line.kind == NotesMarkdown::Line::Kind::heading && i > 0)
            above = parsed[i - 1].kind == NotesMarkdown::Line::Kind::heading ? 1 : 10;
        out.append(QVariantMap{{QStringLiteral("kind"), kindName(line.kind)},
                               {QStringLiteral("text"), line.text},
                               {QStringLiteral("level"), line.level},
                               {QStringLiteral("above"), above}});
    }
    return out;
}

QVariantMap NotesRuns::place(const QString& text, int index)
{
    std::vector<NotesMarkdown::Span> spans;
    NotesMarkdown::lines(text, &spans);
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    if (index < 0 || size_t(index) >= spans.size())
        return {};
    const NotesMarkdown::Span& span = spans[size_t(index)];
    return {{QStringLiteral("from"), int(span.from)}, {QStringLiteral("text"), int(span.text)}, {QStringLiteral("to"), int(span.to)}};
}

int NotesRuns::lineAt(const QString& text, int position)
{
    std::vector<NotesMarkdown::Span> spans;
    NotesMarkdown::lines(text, &spans);
    // Finds the first line that starts after the position, so the one before it is the answer;
    // this needs the spans in ascending order of from. With starts 0, 6 and 10, position 7 stops
    // at index 2 and gives 1, and position 5, the line break, gives 0.
    const auto after = std::upper_bound(spans.begin(), spans.end(), qsizetype(position),
                                        [](qsizetype at, const NotesMarkdown::Span& span) { return at < span.from; });
    // With no spans begin equals end, so without this test the return below would answer 0, a line
    // that does not exist.
    if (spans.empty())
        return -1;
    return after == spans.begin() ? 0 : int(after - spans.begin() - 1);
}

void NotesRuns::fill(QQuickTextDocument* document, const QString& line)
{
    if (!document || !document->textDocument())
        return;
    fill(*document->textDocument(), NotesMarkdown::inlineRuns(line));
}

void NotesRuns::fill(QTextDocument& document, const std::vector<NotesMarkdown::Run>& runs)
{
    document.clear();
    QTextCursor cursor(&document);
    for (const NotesMarkdown::Run& run : runs) {
        // A fresh format for each run keeps the look of one run from carrying over into the next;
        // the flags add up, so a run can be bold and struck out at once.
        QTextCharFormat format;
        if (run.bold)
            format.setFontWeight(QFont::Bold);
        if (run.italic)
            format.setFontItalic(true);
        if (run.strike)
            format.setFontStrikeOut(true);
        if (run.code) {
            format.setFontFamilies({QStringLiteral("monospace")});
            format.setFontFixedPitch(true);
        }
        // insertText takes the characters as they are: "<b>" stays three characters.
        cursor.insertText(run.text, format);
    }
}

QString NotesRuns::plainText(const QString& line)
{
    QString text;
    for (const NotesMarkdown::Run& run : NotesMarkdown::inlineRuns(line))
        text += run.text;
    return text;
}

} // namespace lumaret
