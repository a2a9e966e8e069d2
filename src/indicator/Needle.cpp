/*
 * Paints two triangles that meet at the item's middle, turned by a painter transform. A setter
 * given a new value stores it, signals and asks for a repaint; an equal value does none of this.
 */
#include "indicator/Needle.h"

#include <QPainter>
#include <QPainterPath>

namespace lumaret {

Needle::Needle(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
}

void Needle::setTip(const QColor& color)
{
    if (color == tip_)
        return;
    tip_ = color;
    emit colorsChanged();
    update();
}

void Needle::setTail(const QColor& color)
{
    if (color == tail_)
        return;
    tail_ = color;
    emit colorsChanged();
    update();
}

void Needle::setAngle(qreal degrees)
{
    if (degrees == angle_)
        return;
    angle_ = degrees;
    emit angleChanged();
    update();
}

void Needle::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    // In a 100 by 100 item the base runs from x 41.5 to 58.5 at y 50, and pointY 0.18 puts the
    // point at y 18.
    auto triangle = [&](double pointY) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(0.5 * w, pointY * h);
        path.lineTo(0.585 * w, 0.5 * h);
        path.lineTo(0.415 * w, 0.5 * h);
        path.closeSubpath();
        return path;
    };
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    // The last call acts on the points first: centre to the origin, turn, then back.
    painter->translate(0.5 * w, 0.5 * h);
    painter->rotate(angle_);
    painter->translate(-0.5 * w, -0.5 * h);
    painter->fillPath(triangle(0.18), tip_);
    painter->fillPath(triangle(0.82), tail_);
}

} // namespace lumaret
