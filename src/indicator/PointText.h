#pragma once

#include <QPointF>
#include <QString>

namespace lumaret {

// A point as stored in the user defaults: "{x, y}" with each number in its shortest form.
struct PointText {
    static QString format(QPointF point);
    // Lenient: the first two numbers in the text; a missing or unreadable one reads as 0.
    static QPointF parse(const QString& text);
};

} // namespace lumaret
