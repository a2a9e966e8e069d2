#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The program's ten fixed colours: sRGB, fully opaque. Every view takes its colours from here.
// In QML, QtQuick's own `Palette` type hides this one from an unqualified lookup, so views import
// the module under a name as well (`import Lumaret.Indicator as Lumaret`) and write
// `Lumaret.Palette.amber`.
class Palette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor steel READ steel CONSTANT)
    Q_PROPERTY(QColor brand READ brand CONSTANT)
    Q_PROPERTY(QColor sky READ sky CONSTANT)
    Q_PROPERTY(QColor idle READ idle CONSTANT)
    Q_PROPERTY(QColor teal READ teal CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
public:
    using QObject::QObject;

    static QColor panel();  // card background
    static QColor line();   // card border, separators
    static QColor ink();    // main text
    static QColor steel();  // secondary text, needle at rest
    static QColor brand();  // dial face while active
    static QColor sky();    // ripples, hovered controls
    static QColor idle();   // dial face at rest
    static QColor teal();   // on-track and analyzing accents
    static QColor amber();  // nudges
    static QColor red();    // audio problems
};

} // namespace lumaret
