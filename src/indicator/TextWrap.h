#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <climits>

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
    // Text on one line, and text that takes more than `maxLines` (shown elided), keeps `width`.
    Q_INVOKABLE static qreal balanced(const QString& text, const QFont& font, qreal width, int maxLines = INT_MAX);

    // What a view hands its text item to show `text` in `font` in at most `lines` lines of
    // `width`: the text itself when those lines could hold all of it, else the start they can
    // hold for sure, ended with "…". A text item lays out the whole string even when it shows a
    // few lines of it, and a word longer than a line costs by the square of its length (a
    // megabyte without a space takes minutes), so a view keeps the whole text a step away (a
    // tip, an editor) and lays out this.
    Q_INVOKABLE static QString shown(const QString& text, const QFont& font, int lines, qreal width);
};

} // namespace lumaret
