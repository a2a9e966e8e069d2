#include "indicator/TextWrap.h"

#include <QTextLayout>
#include <QtMath>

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

qreal TextWrap::balanced(const QString& text, const QFont& font, qreal width)
{
    const int count = lines(text, font, width);
    if (count <= 1 || width <= 0)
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

} // namespace lumaret
