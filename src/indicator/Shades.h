#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The few fixed shades the panel's small controls use besides the palette: sRGB, fully opaque.
class Shades : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor chipText READ chipText CONSTANT)
    Q_PROPERTY(QColor chipBorder READ chipBorder CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QColor disabledFill READ disabledFill CONSTANT)
    Q_PROPERTY(QColor sendHover READ sendHover CONSTANT)
    Q_PROPERTY(QColor pickerFill READ pickerFill CONSTANT)
    Q_PROPERTY(QColor pickerHover READ pickerHover CONSTANT)
public:
    using QObject::QObject;

    static QColor chipText();     // #B9BDC4, a reason chip not chosen
    static QColor chipBorder();   // #3A3E46, a chip neither chosen nor hovered
    static QColor fieldFill();    // #25282E, the comment field
    static QColor placeholder();  // #6B7079, empty call details, prompts, Send while disabled
    static QColor disabledFill(); // #2A2D33, Send while disabled
    static QColor sendHover();    // #2A4AA8, Send while hovered
    static QColor pickerFill();   // #262A2F, the meeting picker's background
    static QColor pickerHover();  // #33363D, a picker row under the pointer
};

} // namespace lumaret
