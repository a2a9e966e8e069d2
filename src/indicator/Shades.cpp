/*
 * Each getter builds its colour on the first call, in a function-local static, and returns a copy
 * of it from then on. The value stays the same for the whole run, as the CONSTANT properties
 * promise QML.
 */
#include "indicator/Shades.h"

namespace lumaret {

QColor Shades::chipText() { static const QColor c = QColor(0xB9, 0xBD, 0xC4); return c; }
QColor Shades::chipBorder() { static const QColor c = QColor(0x3A, 0x3E, 0x46); return c; }
QColor Shades::fieldFill() { static const QColor c = QColor(0x25, 0x28, 0x2E); return c; }
QColor Shades::placeholder() { static const QColor c = QColor(0x6B, 0x70, 0x79); return c; }
QColor Shades::disabledFill() { static const QColor c = QColor(0x2A, 0x2D, 0x33); return c; }
QColor Shades::sendHover() { static const QColor c = QColor(0x2A, 0x4A, 0xA8); return c; }
QColor Shades::pickerFill() { static const QColor c = QColor(0x26, 0x2A, 0x2F); return c; }
QColor Shades::pickerHover() { static const QColor c = QColor(0x33, 0x36, 0x3D); return c; }

} // namespace lumaret
