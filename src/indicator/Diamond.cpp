/*
 * Paints a four-cornered shape through the middles of the item's edges and asks for a repaint when
 * its colour really changes.
 */
#include "indicator/Diamond.h"

#include <QPainter>
#include <QPolygonF>

namespace lumaret {

Diamond::Diamond(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The item's corners lie outside the shape and must let what is behind them show through.
    setOpaquePainting(false);
}

void Diamond::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void Diamond::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    const QPolygonF shape{QPointF(0.5 * w, 0), QPointF(w, 0.5 * h), QPointF(0.5 * w, h), QPointF(0, 0.5 * h)};
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawPolygon(shape);
}

} // namespace lumaret
