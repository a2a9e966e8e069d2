#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Text sizes as the layouts give them, drawn as that many logical pixels, half sizes included.
// `font.pixelSize` takes whole numbers only, so views set `font.pointSize: FontSize.of(12.5)`.
class FontSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The point size that the toolkit draws `size` logical pixels high.
    Q_INVOKABLE static qreal of(qreal size);
};

} // namespace lumaret
