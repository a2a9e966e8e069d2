/*
 * Writes a point as text and reads it back by picking numbers out of the string, so braces, commas
 * and spacing do not matter to parse().
 */
#include "indicator/PointText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace lumaret {

QString PointText::format(QPointF point)
{
    const auto number = [](double v) {
        // -0 would read back the same but looks odd in a settings file.
        return QString::number(v == 0 ? 0.0 : v, 'g', QLocale::FloatingPointShortest);
    };
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QPointF PointText::parse(const QString& text)
{
    static const QRegularExpression numberPattern(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[2] = {0, 0};
    auto it = numberPattern.globalMatch(text);
    for (int i = 0; i < 2 && it.hasNext(); ++i) {
        const double v = it.next().captured(0).toDouble();
        // "1e999" fits the pattern but overflows to infinity, so "{1e999, 5}" reads as (0, 5).
        values[i] = std::isfinite(v) ? v : 0;
    }
    return {values[0], values[1]};
}

} // namespace lumaret
