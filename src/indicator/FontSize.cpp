#include "indicator/FontSize.h"

#include <QtGui/qtguiglobal.h>

// The resolution the toolkit turns a font's point size into pixels with.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace lumaret {

qreal FontSize::of(qreal size)
{
    return size * 72.0 / qt_defaultDpiY();
}

} // namespace lumaret
