#include "platform/ScreenSpace.h"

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

} // namespace lumaret
