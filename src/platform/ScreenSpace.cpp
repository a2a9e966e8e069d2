/*
 * Finds the screen edge about which y is flipped, and fits a window's frame into an area.
 */
#include "platform/ScreenSpace.h"

#include <algorithm>

namespace lumaret {

ScreenSpace ScreenSpace::of(const QList<ScreenInfo>& screens)
{
    for (const ScreenInfo& s : screens)
        if (s.primary)
            return ScreenSpace(double(s.geometry.y()) + s.geometry.height());
    if (!screens.isEmpty())
        return ScreenSpace(double(screens.first().geometry.y()) + screens.first().geometry.height());
    return ScreenSpace(0);
}

QRect boundedBy(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect bounded(frame.topLeft(), frame.size().boundedTo(area.size()));
    // QRect's right() is left + width - 1, hence the + 1: an area spanning 0 to 99 and a width of
    // 30 let left reach 70. Bounding the size first keeps the upper limit from falling below the
    // lower, as std::clamp requires.
    bounded.moveLeft(std::clamp(bounded.left(), area.left(), area.right() + 1 - bounded.width()));
    bounded.moveTop(std::clamp(bounded.top(), area.top(), area.bottom() + 1 - bounded.height()));
    return bounded;
}

} // namespace lumaret
