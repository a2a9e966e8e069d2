#include "indicator/FontSize.h"

#include <QtGui/qtguiglobal.h>

#include <cmath>

// The resolution the toolkit turns a font's point size into pixels with.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace lumaret {

qreal FontSize::of(qreal size)
{
    // A whole pixel size survives the toolkit's own rounding unchanged.
    return std::floor(size + 0.5) * 72.0 / qt_defaultDpiY();
}

} // namespace lumaret
