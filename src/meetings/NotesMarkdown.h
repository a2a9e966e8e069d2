#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// The small markdown subset pre-call notes are written in: headings (a line of "#" marks, or a
// line bold as a whole), bullets at two levels, plain lines and blank lines as small gaps; inside
// a line bold, italic, code, strike-through, and links and images as their plain text. Our own
// parser: nothing of the notes is ever handed to a rich-text or markdown engine, so no markup,
// entity or address in them can do more than show as its characters.
namespace NotesMarkdown {

struct Line {
    enum class Kind { heading, bullet, text, gap };
    Kind kind = Kind::text;
    QString text; // without marks; empty for a gap
    int level = 0; // of a bullet: 1 when indented

    static Line heading(QString text) { return {Kind::heading, std::move(text), 0}; }
    static Line bullet(QString text, int level) { return {Kind::bullet, std::move(text), level}; }
    static Line plain(QString text) { return {Kind::text, std::move(text), 0}; }
    static Line gap() { return {Kind::gap, {}, 0}; }
    bool operator==(const Line&) const = default;
};

// A stretch of one line's text with the same look.
struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool strike = false;
    bool operator==(const Run&) const = default;
};

// Where a line came from: the characters of its line in the text, without the line break, and
// where its own text starts in them (after the indent and the marks).
struct Span {
    qsizetype from = 0;
    qsizetype text = 0;
    qsizetype to = 0;
    bool operator==(const Span&) const = default;
};

// The notes as lines, in order; with `spans`, where each came from in `text`, one for each line.
std::vector<Line> lines(const QString& text, std::vector<Span>* spans = nullptr);
// The heading's text of one line already trimmed of spaces and tabs; none when it is no heading.
std::optional<QString> heading(const QString& line);
// The notes before their second section, trimmed; none when they have a single section.
std::optional<QString> firstSection(const QString& text);
// One line's inline markdown as runs; what cannot be paired stays as its characters.
std::vector<Run> inlineRuns(const QString& text);

// `text` without tabs and space separators at either end (line breaks stay).
QString trimmedSpaces(const QString& text);

} // namespace NotesMarkdown

} // namespace lumaret
