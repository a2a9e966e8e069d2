/*
 * Reads notes written in a small part of Markdown and turns them into lines and styled runs for
 * display. lines() sorts each line of the text into heading, bullet, plain text or gap and can
 * report where in the text it came from; inlineRuns() then splits a line's text into runs of one
 * style. Both lines() and firstSection() rely on heading(), so they agree on what a heading is.
 * Marks that don't form a valid pair stay in the text as ordinary characters.
 */
#include "meetings/NotesMarkdown.h"

#include "foundation/TextLength.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <utility>

namespace lumaret::NotesMarkdown {

namespace {

// Deeper nesting than this (brackets in brackets, emphasis in emphasis) shows as its characters,
// so a hostile line cannot exhaust the stack.
constexpr int kMaxDepth = 16;

// Takes in every Unicode space separator, such as the no-break space, but no line breaks.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The characters a backslash can escape: "\*" shows as "*", while "\a" keeps its backslash.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Joins text to the last run when the style is the same, so neighbouring runs always differ and
// none is empty: "a[b](c)d" gives the one run "abd".
void append(std::vector<Run>& out, const QString& text, const Run& style)
{
    if (text.isEmpty())
        return;
    if (!out.empty()) {
        Run& last = out.back();
        if (last.bold == style.bold && last.italic == style.italic && last.code == style.code && last.strike == style.strike) {
            last.text += text;
            return;
        }
    }
    Run run = style;
    run.text = text;
    out.push_back(std::move(run));
}

// One pass over one piece of a line. Every search for a closing mark remembers where it failed,
// and brackets are paired once up front, so a long line of unpaired marks costs linear time.
class InlineParser {
public:
    InlineParser(const QString& text, int depth) : s_(text), n_(int(text.size())), depth_(depth) { pairBrackets(); }

    void parse(const Run& style, std::vector<Run>& out)
    {
        // The outermost piece has depth 0, so depths 0 to 16 are parsed and a piece at 17 is added
        // as it stands.
        if (depth_ > kMaxDepth) {
            append(out, s_, style);
            return;
        }
        // Collects plain characters until a styled piece or a link begins. It must be flushed
        // before such a piece is added, or the runs would come out in the wrong order.
        QString pending;
        auto flush = [&] {
            append(out, pending, style);
            pending.clear();
        };
        int i = 0;
        while (i < n_) {
            const QChar c = s_.at(i);
            if (c == QLatin1Char('\\') && i + 1 < n_ && isAsciiPunctuation(s_.at(i + 1))) {
                pending += s_.at(i + 1);
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                // Code is closed only by a run of just as many backticks, so "``a`b``" is the code
                // "a`b". An unclosed run is added whole, so its tail isn't tried as a shorter
                // opening.
                const int run = runLength(i, c);
                const int close = codeClose(i + run, run);
                if (close < 0) {
                    pending += s_.mid(i, run);
                    i += run;
                    continue;
                }
                QString code = s_.mid(i + run, close - i - run);
                // One space on each side is dropped so that code can begin or end with a backtick:
                // "` `` `" shows two backticks. Code made only of spaces keeps them.
                if (code.size() >= 2 && code.front() == QLatin1Char(' ') && code.back() == QLatin1Char(' ')
                    && !code.trimmed().isEmpty())
                    code = code.mid(1, code.size() - 2);
                flush();
                Run codeStyle = style;
                codeStyle.code = true;
                append(out, code, codeStyle);
                i = close + run;
                continue;
            }
            const bool image = c == QLatin1Char('!') && i + 1 < n_ && s_.at(i + 1) == QLatin1Char('[');
            if (c == QLatin1Char('[') || image) {
                const int open = image ? i + 1 : i;
                if (const auto end = linkEnd(open)) {
                    flush();
                    // A link or an image shows as its text only: no address is kept anywhere.
                    InlineParser(s_.mid(open + 1, bracket_.value(open) - open - 1), depth_ + 1).parse(style, out);
                    i = *end;
                    continue;
                }
                pending += c;
                ++i;
                continue;
            }
            if (c == QLatin1Char('~') || c == QLatin1Char('*') || c == QLatin1Char('_')) {
                const bool doubled = i + 1 < n_ && s_.at(i + 1) == c;
                const int length = doubled ? 2 : 1;
                if (c != QLatin1Char('~') || doubled) {
                    const int close = closer(i, c, length);
                    if (close >= 0) {
                        flush();
                        Run inner = style;
                        if (c == QLatin1Char('~'))
                            inner.strike = true;
                        else if (length == 2)
                            inner.bold = true;
                        else
                            inner.italic = true;
                        InlineParser(s_.mid(i + length, close - i - length), depth_ + 1).parse(inner, out);
                        i = close + length;
                        continue;
                    }
                }
                // Only one character is taken as text, so the second mark of a failed pair gets
                // its own try: "**a*" becomes a plain "*" followed by an italic "a".
                pending += c;
                ++i;
                continue;
            }
            pending += c;
            ++i;
        }
        flush();
    }

private:
    int runLength(int at, QChar c) const
    {
        int end = at;
        while (end < n_ && s_.at(end) == c)
            ++end;
        return end - at;
    }

    // Where the next run of exactly `length` backticks at or after `from` starts; -1 for none.
    int codeClose(int from, int length)
    {
        // A search that failed from an earlier place has already covered everything after it, so
        // it need not be repeated for this run length.
        const auto failed = codeFailedFrom_.find(length);
        if (failed != codeFailedFrom_.end() && from >= failed->second)
            return -1;
        int k = from;
        while (k < n_) {
            if (s_.at(k) != QLatin1Char('`')) {
                ++k;
                continue;
            }
            const int run = runLength(k, QLatin1Char('`'));
            if (run == length)
                return k;
            k += run;
        }
        int& mark = codeFailedFrom_.try_emplace(length, from).first->second;
        mark = std::min(mark, from);
        return -1;
    }

    // The closing mark of the emphasis opened at `open`; -1 when it has none.
    int closer(int open, QChar mark, int length)
    {
        // Checks on the opening alone, made before any failure is remembered: "2 * 3" opens
        // nothing because a space follows, and "snake_case" nothing because a letter precedes the
        // "_".
        const int contentStart = open + length;
        if (contentStart >= n_ || s_.at(contentStart).isSpace())
            return -1;
        if (mark == QLatin1Char('_') && open > 0 && s_.at(open - 1).isLetterOrNumber())
            return -1;
        // Failures are kept per mark and length, since a missing "**" says nothing about a single
        // "*".
        const std::pair<char16_t, int> kind{mark.unicode(), length};
        const auto failed = failedFrom_.find(kind);
        if (failed != failedFrom_.end() && open >= failed->second)
            return -1;
        int k = contentStart;
        while (k < n_) {
            const QChar c = s_.at(k);
            // Escaped characters and whole code spans are stepped over, so a mark inside them
            // can't close the emphasis.
            if (c == QLatin1Char('\\')) {
                k += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                const int run = runLength(k, c);
                const int close = codeClose(k + run, run);
                k = close < 0 ? k + run : close + run;
                continue;
            }
            if (c != mark) {
                ++k;
                continue;
            }
            const int run = runLength(k, c);
            // A single mark closes only where it stands alone, so "*a**b*" is italic from end to
            // end. A double one also accepts a longer run.
            const bool fits = length == 2 ? run >= 2 : run == 1;
            // In "***a***" the bold opened at 0 meets the closing run at 4 and closes at 5. The
            // content is then "*a*", which the nested parser makes italic.
            const int at = k + run - length; // the innermost marks of a longer run close
            const bool followedByWord = mark == QLatin1Char('_') && k + run < n_ && s_.at(k + run).isLetterOrNumber();
            if (fits && at > contentStart && !s_.at(at - 1).isSpace() && !followedByWord)
                return at;
            k += run;
        }
        int& from = failedFrom_.try_emplace(kind, open).first->second;
        from = std::min(from, open);
        return -1;
    }

    // "[text](address)" opened at `open`: the index after its ")", or none.
    std::optional<int> linkEnd(int open) const
    {
        const auto close = bracket_.constFind(open);
        if (close == bracket_.constEnd())
            return std::nullopt;
        const int paren = *close + 1;
        if (paren >= n_ || s_.at(paren) != QLatin1Char('('))
            return std::nullopt;
        const auto end = paren_.constFind(paren);
        if (end == paren_.constEnd())
            return std::nullopt;
        return *end + 1;
    }

    // Matches each closing bracket with the latest open one of its own sort, on separate stacks.
    // Escaped characters are skipped, and a bracket left without a partner gets no entry, which
    // linkEnd() reads as no link.
    void pairBrackets()
    {
        std::vector<int> squares;
        std::vector<int> rounds;
        for (int k = 0; k < n_; ++k) {
            const QChar c = s_.at(k);
            if (c == QLatin1Char('\\')) {
                ++k;
            } else if (c == QLatin1Char('[')) {
                squares.push_back(k);
            } else if (c == QLatin1Char(']') && !squares.empty()) {
                bracket_.insert(squares.back(), k);
                squares.pop_back();
            } else if (c == QLatin1Char('(')) {
                rounds.push_back(k);
            } else if (c == QLatin1Char(')') && !rounds.empty()) {
                paren_.insert(rounds.back(), k);
                rounds.pop_back();
            }
        }
    }

    const QString s_;
    const int n_;
    const int depth_;
    QHash<int, int> bracket_; // "[" -> its "]"
    QHash<int, int> paren_;   // "(" -> its ")"
    // The earliest position from which a search failed, for emphasis by mark and length, and for
    // code by the number of backticks. Positions count within this piece, so each nested parser
    // starts with its own.
    std::map<std::pair<char16_t, int>, int> failedFrom_;
    std::map<int, int> codeFailedFrom_;
};

bool isHeadingLine(const QString& trimmed)
{
    return heading(trimmed).has_value();
}

} // namespace

QString trimmedSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Expects a line without leading spaces, since the marks must come first. "#tag" lacks the space
// and "####### x" has too many marks, so neither is a heading.
std::optional<QString> heading(const QString& line)
{
    // The cheap tests first: this runs for every line of notes that may be tens of thousands long.
    static const QRegularExpression marks(QStringLiteral("^#{1,6}\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = line.startsWith(QLatin1Char('#')) ? marks.match(line) : QRegularExpressionMatch();
    if (match.hasMatch()) {
        const QString rest = trimmedSpaces(line.mid(match.capturedEnd()));
        if (rest.isEmpty())
            return std::nullopt;
        return rest;
    }
    // Five characters is the least that holds text, as in "**a**". A line such as "**a** and
    // **b**" is no heading, because "**" turns up again inside.
    if (line.startsWith(QLatin1String("**")) && line.endsWith(QLatin1String("**")) && graphemeCount(line) >= 5) {
        const QString inner = line.mid(2, line.size() - 4);
        if (!inner.contains(QLatin1String("**")) && !trimmedSpaces(inner).isEmpty())
            return inner;
    }
    return std::nullopt;
}

// A blank line gives a gap only after a bullet or plain text, and a heading or the end of the text
// removes the gap before it. So "a", two blank lines, "# B", a blank line and "c" give text,
// heading, text.
std::vector<Line> lines(const QString& text, std::vector<Span>* spans)
{
    std::vector<Line> out;
    std::vector<Span> from;
    const auto lastIs = [&](Line::Kind kind) { return !out.empty() && out.back().kind == kind; };
    // Lines and spans grow and shrink together, so that the span at an index always belongs to the
    // line at that index.
    const auto add = [&](Line line, Span span) {
        out.push_back(std::move(line));
        from.push_back(span);
    };
    const auto dropLast = [&] {
        out.pop_back();
        from.pop_back();
    };
    // Line by line as the text holds them: a line break is "\n" or "\r\n".
    for (qsizetype start = 0; start <= text.size();) {
        // Without a further break the line runs to the end of the text, and the next start lies
        // past it, which ends the loop. A text ending in a break yields one last empty piece.
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool broken = end >= 0;
        if (!broken)
            end = text.size();
        const qsizetype next = end + 1;
        if (broken && end > start && text.at(end - 1) == QLatin1Char('\r'))
            --end;
        Span span{start, start, end};
        start = next;
        const QString piece = text.mid(span.from, span.to - span.from);
        // Counted apart from the leading spaces below: only plain spaces and tabs decide a
        // bullet's level, while any Unicode space moves the start of the text.
        int indent = 0;
        while (indent < piece.size() && (piece.at(indent) == QLatin1Char(' ') || piece.at(indent) == QLatin1Char('\t')))
            ++indent;
        qsizetype lead = 0;
        while (lead < piece.size() && isSpaceOrTab(piece.at(lead)))
            ++lead;
        const QString t = trimmedSpaces(piece);
        if (t.isEmpty()) {
            if (lastIs(Line::Kind::bullet) || lastIs(Line::Kind::text))
                add(Line::gap(), span);
            continue;
        }
        span.text = span.from + lead;
        if (auto title = heading(t)) {
            if (lastIs(Line::Kind::gap))
                dropLast();
            // A "#" heading's text ends the line but for spaces; a bold one's follows its "**".
            span.text += t.startsWith(QLatin1Char('#')) ? t.lastIndexOf(*title) : 2;
            add(Line::heading(std::move(*title)), span);
            continue;
        }
        if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) || t.startsWith(QStringLiteral("\u2022 "))) {
            // Moves the span to the bullet's first character, matching the trimmed text: for "  -
            // x" it is 2 leading spaces plus 4, so 6. There are two levels only; a single space or
            // tab still gives level 0.
            qsizetype marks = 2;
            while (marks < t.size() && isSpaceOrTab(t.at(marks)))
                ++marks;
            span.text += marks;
            add(Line::bullet(trimmedSpaces(t.mid(2)), indent > 1 ? 1 : 0), span);
            continue;
        }
        add(Line::plain(t), span);
    }
    if (lastIs(Line::Kind::gap))
        dropLast();
    if (spans)
        *spans = std::move(from);
    return out;
}

// Returns what stands before the first heading that follows other text, with line breaks as "\n",
// or none if there is no such heading. Headings in a row count as one opening, so "# T", "## A",
// "x", "# B" gives the first three lines.
std::optional<QString> firstSection(const QString& text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList pieces = unified.split(QLatin1Char('\n'));
    bool seen = false;
    bool lastWasHeading = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString t = trimmedSpaces(pieces.at(i));
        if (t.isEmpty())
            continue;
        const bool isHeading = isHeadingLine(t);
        if (isHeading && seen && !lastWasHeading)
            return pieces.mid(0, i).join(QLatin1Char('\n')).trimmed();
        seen = true;
        lastWasHeading = isHeading;
    }
    return std::nullopt;
}

// Starts with no style at depth 0; an empty text gives no runs.
std::vector<Run> inlineRuns(const QString& text)
{
    std::vector<Run> out;
    InlineParser(text, 0).parse(Run{}, out);
    return out;
}

} // namespace lumaret::NotesMarkdown
