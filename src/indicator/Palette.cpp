/*
 * Builds each colour once, on the first call for it, and hands out copies, so a caller that alters
 * its colour leaves the shared one as it was.
 */
#include "indicator/Palette.h"

namespace lumaret {

namespace {
// Channels run from 0 to 255; the last argument is full opacity.
QColor rgb(int r, int g, int b)
{
    return QColor::fromRgb(r, g, b, 255);
}
} // namespace

// The hexadecimal pairs are red, green and blue: here 29, 31 and 36.
QColor Palette::panel() { static const QColor c = rgb(0x1D, 0x1F, 0x24); return c; }
QColor Palette::line() { static const QColor c = rgb(0x34, 0x37, 0x3E); return c; }
QColor Palette::ink() { static const QColor c = rgb(0xF2, 0xF3, 0xF5); return c; }
QColor Palette::steel() { static const QColor c = rgb(0x8E, 0x93, 0x9C); return c; }
QColor Palette::brand() { static const QColor c = rgb(0x1F, 0x3A, 0x8A); return c; }
QColor Palette::sky() { static const QColor c = rgb(0x8F, 0xA3, 0xE0); return c; }
QColor Palette::idle() { static const QColor c = rgb(0x3A, 0x3D, 0x44); return c; }
QColor Palette::teal() { static const QColor c = rgb(0x3F, 0xD4, 0xC6); return c; }
QColor Palette::amber() { static const QColor c = rgb(0xEF, 0x9F, 0x27); return c; }
QColor Palette::red() { static const QColor c = rgb(0xF0, 0x95, 0x95); return c; }

} // namespace lumaret
