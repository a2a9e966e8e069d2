#include "indicator/TextWrap.h"

#include "foundation/OutsideText.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace lumaret {

int TextWrap::lines(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // As a Text item with Text.Wrap lays out in the toolkit's own rendering.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

qreal TextWrap::balanced(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const int count = lines(text, font, width);
    if (count <= 1 || count > maxLines || width <= 0)
        return width;
    // The fewest lines stay the same down to some width: find it to half a pixel.
    qreal fits = width;
    qreal tooNarrow = width / count;
    while (fits - tooNarrow > 0.5) {
        const qreal middle = (fits + tooNarrow) / 2;
        if (lines(text, font, middle) <= count)
            fits = middle;
        else
            tooNarrow = middle;
    }
    // A pixel to spare, so the item's own rounding cannot push a word onto another line.
    return std::min(width, qCeil(fits) + 1.0);
}

QString TextWrap::shown(const QString& text, const QFont& font, int lines, qreal width)
{
    lines = std::max(lines, 1);
    if (!(width > 0))
        return cutText(text, lines); // not laid out yet
    // The text is laid into the lines character by character, each line as full as it can be
    // (white space taking no room), so the lines of the item itself hold no more of it. Where it
    // runs past them, it is cut where the last line still has room for the "…".
    const QFontMetricsF metrics(font);
    const qreal ellipsis = metrics.horizontalAdvance(kEllipsis);
    // No character is narrower than this at the views' sizes, but for the invisible ones
    // (joiners, combining marks): a text of those ends its lines early, with the "…" in view.
    constexpr qreal kNarrowest = 2;
    const qsizetype most = std::min(text.size(), qsizetype(lines * width / kNarrowest) + lines);
    int line = 1;
    qreal x = 0;
    qsizetype keep = -1; // on the last line: the characters kept before the "…"
    const auto cutAt = [&](qsizetype i) { return cutText(text, (keep >= 0 ? keep : i) + 1); };
    for (qsizetype i = 0; i < most; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            if (line == lines)
                return cutAt(i);
            ++line;
            x = 0;
            continue;
        }
        if (c.isSpace() || c.isLowSurrogate())
            continue;
        const qreal advance = c.isHighSurrogate() ? metrics.horizontalAdvance(text.mid(i, 2)) : metrics.horizontalAdvance(c);
        if (x + advance > width && x > 0) {
            if (line == lines)
                return cutAt(i);
            ++line;
            x = 0;
        }
        if (line == lines && keep < 0 && x + advance + ellipsis > width)
            keep = i;
        x += advance;
    }
    return cutText(text, most);
}

} // namespace lumaret
