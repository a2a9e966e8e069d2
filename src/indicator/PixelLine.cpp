#include "indicator/PixelLine.h"

#include <QPainter>

namespace lumaret {

PixelLine::PixelLine(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setOpaquePainting(false);
    // Pixels as painted: a filtered copy at a half-pixel offset would spread the line over two.
    setSmooth(false);
    setAntialiasing(false);
}

void PixelLine::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit changed();
    update();
}

void PixelLine::setVertical(bool vertical)
{
    if (vertical == vertical_)
        return;
    vertical_ = vertical;
    emit changed();
    update();
}

void PixelLine::paint(QPainter* painter)
{
    // The painter maps points to the image's pixels: one pixel is the inverse of its scale.
    const QTransform scale = painter->transform();
    if (vertical_)
        painter->fillRect(QRectF(0, 0, scale.m11() > 0 ? 1 / scale.m11() : 1, height()), color_);
    else
        painter->fillRect(QRectF(0, 0, width(), scale.m22() > 0 ? 1 / scale.m22() : 1), color_);
}

} // namespace lumaret
