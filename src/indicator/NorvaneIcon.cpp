/*
 * Draws the icon afresh on each request, in black with varying alpha, and serves it to QML through
 * an image provider that picks the variant by id.
 */
#include "indicator/NorvaneIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace lumaret {

QImage norvaneIcon(bool live)
{
    constexpr double points = 18;
    constexpr double scale = 2;
    QImage image(int(points * scale), int(points * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // From here the painter works in 18 by 18 points while the image holds 36 by 36 pixels.
    image.setDevicePixelRatio(scale);

    const double w = points;
    const double h = points;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn with the origin at the bottom left, y up.
    painter.translate(0, h);
    // With y flipped, a tipY of 0.84 lies near the top of the icon.
    painter.scale(1, -1);

    const QRectF dial(1.5, 1.5, w - 3, h - 3);
    if (live) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
    } else {
        painter.setPen(QPen(Qt::black, 1.2));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(dial);

    auto triangle = [&](double tipY) {
        QPainterPath path;
        path.moveTo(0.5 * w, tipY * h);
        path.lineTo(0.6 * w, 0.5 * h);
        path.lineTo(0.4 * w, 0.5 * h);
        path.closeSubpath();
        return path;
    };
    // Live, the needle is a hole in the disc.
    if (live)
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::NoPen);
    painter.fillPath(triangle(0.84), QColor(0, 0, 0));
    QColor lower(0, 0, 0);
    // Live, this alpha is the share taken out of the disc, leaving 45 % of it under the lower
    // half; otherwise it is the strength of the paint.
    lower.setAlphaF(live ? 0.55f : 0.4f);
    painter.fillPath(triangle(0.16), lower);
    return image;
}

// An id other than "live" gives the hollow icon. The size reported is in pixels, not points, and
// the requested size is not used.
QImage NorvaneIconProvider::requestImage(const QString& id, QSize* size, const QSize&)
{
    QImage image = norvaneIcon(id == QLatin1String("live"));
    if (size)
        *size = image.size();
    return image;
}

} // namespace lumaret
