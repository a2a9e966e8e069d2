#include "foundation/TextLength.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumaret {

namespace {

// Code units of the scalar that starts at `i`.
qsizetype scalarWidth(const QString& text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}


} // namespace

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype scalarCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += scalarWidth(text, i))
        ++count;
    return count;
}

QString textPrefix(const QString& text, qsizetype limit, TextUnit unit)
{
    limit = std::max<qsizetype>(limit, 0);
    if (text.size() <= limit)
        return text; // every unit counts at least one UTF-16 unit
    if (unit == TextUnit::scalar) {
        qsizetype end = 0;
        for (qsizetype n = 0; n < limit && end < text.size(); ++n)
            end += scalarWidth(text, end);
        return text.left(end);
    }
    // Characters are found in a window of the start only, a little past the most it can hold so
    // that a combining mark or the second half of a pair just after it is seen: a text may be
    // megabytes long. Only long characters make the window grow.
    qsizetype window = limit + 32;
    for (;;) {
        const bool whole = window >= text.size();
        const QString start = whole ? text : text.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, start);
        qsizetype end = 0;
        qsizetype used = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
            if (next == start.size() && !whole) {
                // The window's end is no character's end. The character that runs past it is
                // longer than the room left in UTF-16 units.
                if (unit == TextUnit::utf16 || used == limit)
                    return text.left(end);
                break;
            }
            used += unit == TextUnit::utf16 ? next - end : 1;
            if (used > limit)
                return text.left(end);
            end = next;
        }
        if (whole)
            return text;
        window *= 2;
    }
}

QString cutText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return textPrefix(text, std::max<qsizetype>(limit - kEllipsis.size(), 0), TextUnit::utf16) + kEllipsis;
}

QString trimmedHorizontally(const QString& text)
{
    const auto horizontal = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && horizontal(text.at(begin)))
        ++begin;
    while (end > begin && horizontal(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace lumaret
