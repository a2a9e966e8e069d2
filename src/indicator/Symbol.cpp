/*
 * Paints a named SVG from the program's resources in a single colour. A changed name or colour
 * schedules a repaint, and paint() loads the shape again each time, tints it in an image of its
 * own and draws that over the item.
 */
#include "indicator/Symbol.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace lumaret {

Symbol::Symbol(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
}

QString Symbol::path(const QString& name)
{
    return QStringLiteral(":/lumaret/symbols/") + name + QStringLiteral(".svg");
}

bool Symbol::known() const
{
    return !name_.isEmpty() && QFile::exists(path(name_));
}

void Symbol::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    emit nameChanged();
    update();
}

void Symbol::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void Symbol::paint(QPainter* painter)
{
    // An unknown name or an empty item paints nothing.
    if (!known() || width() <= 0 || height() <= 0)
        return;
    QSvgRenderer renderer(path(name_));
    if (!renderer.isValid())
        return;
    // Draw the shape as a mask, then fill it with the colour.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Rounded up so a fraction of a pixel is not cut off: 15 points at a scale of 1.5 make 22.5,
    // so 23 pixels.
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so smoothed
        // edges stay soft and the SVG's own colours are lost.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), color_);
    }
    mask.setDevicePixelRatio(scale);
    painter->drawImage(QRectF(0, 0, width(), height()), mask);
}

} // namespace lumaret
