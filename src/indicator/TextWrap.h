#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Where wrapped text breaks. Widths fitted to the platform's own font leave a last word alone on
// its line in a slightly wider one; a text wrapped at its balanced width spreads its words over
// the same number of lines instead.
class TextWrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The lines `text` takes in `font` wrapped at `width`, as a Text item wraps it.
    static int lines(const QString& text, const QFont& font, qreal width);
    // The narrowest width, at most `width`, at which `text` takes no more lines than at `width`.
    // Text on one line keeps `width`.
    Q_INVOKABLE static qreal balanced(const QString& text, const QFont& font, qreal width);
};

} // namespace lumaret
