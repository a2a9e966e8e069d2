#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Text sizes as the layouts give them, drawn as that many logical pixels. `font.pixelSize` takes
// whole numbers only, so views set `font.pointSize: FontSize.of(12.5)`. Qt 6.4 loads a font from
// its point size at a whole pixel size, and rounds a half size up or down as the arithmetic
// falls; a half size is drawn at the whole pixel size above it here, the same way everywhere.
class FontSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The point size that the toolkit draws `size` logical pixels high, a half size rounded up.
    Q_INVOKABLE static qreal of(qreal size);
};

} // namespace lumaret
