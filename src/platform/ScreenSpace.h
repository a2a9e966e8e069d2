#pragma once

#include "platform/WindowSystem.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

namespace lumaret {

// The panels do their geometry in a bottom-left, y-up space whose origin is the bottom-left corner
// of the primary screen. This is the one conversion between it and Qt's top-left, y-down space:
// x stays, y flips about the primary screen's bottom edge. The same formula goes both ways.
class ScreenSpace {
public:
    explicit ScreenSpace(double primaryBottom) : bottom_(primaryBottom) { }
    // The space of these screens: about the primary's bottom edge, else the first screen's, else 0.
    static ScreenSpace of(const QList<ScreenInfo>& screens);

    QPointF toYUp(QPointF qt) const { return {qt.x(), bottom_ - qt.y()}; }
    QPointF toQt(QPointF up) const { return {up.x(), bottom_ - up.y()}; }
    QRectF toYUp(const QRectF& qt) const { return {qt.x(), bottom_ - qt.y() - qt.height(), qt.width(), qt.height()}; }
    QRectF toQt(const QRectF& up) const { return {up.x(), bottom_ - up.y() - up.height(), up.width(), up.height()}; }

private:
    double bottom_;
};

// `frame` brought within `area`: made no wider and no taller than it, then moved the least that
// puts it inside. Where a window opens, so that its title bar and edges stay on its screen.
QRect boundedBy(const QRect& frame, const QRect& area);

} // namespace lumaret
