#include "indicator/CardShape.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace lumaret {

CardShape::CardShape(QQuickWindow& window, WindowSystem& windows, std::function<QRectF()> card, std::function<QQuickItem*()> drawn)
    : window_(window)
    , windows_(windows)
    , card_(std::move(card))
    , drawn_(std::move(drawn))
{
    // The shape and the frames reach the X server one after the other: a shape that keeps
    // pixels a frame no longer draws shows them black. So, once the items are laid out for a
    // frame, the shape gives up what that frame will not draw, and once the frame is on screen
    // it takes in what the frame drew. The server shows what it takes in before the program
    // draws it there again: the window's background, the card's colour, fills it meanwhile
    // (without one the screen kept what it showed before, most often black).
    connect(&window_, &QQuickWindow::afterAnimating, this, &CardShape::frameBegins, Qt::DirectConnection);
    // A window resized between frames needs nothing of its own: where its shape still reaches,
    // the server shows the pixels it kept or the card's colour until the next frame narrows it.
    connect(&window_, &QQuickWindow::frameSwapped, this, &CardShape::refresh);
}

void CardShape::settle(bool compositor)
{
    if (compositor == !shaped_)
        return refresh();
    shaped_ = !compositor;
    last_ = QRegion();
    framed_ = QRegion();
    if (compositor) {
        windows_.setShape(window_, QRegion());
        // The shadow's margin is transparent: nothing fills it.
        background_ = QColor();
        windows_.setBackground(window_, background_);
    }
    refresh();
}

QRegion CardShape::cardRegion(const QRectF& card, double radius, double border, double ratio)
{
    // As the software renderer draws a Rectangle: its rectangle grown to whole points, the
    // radius cut to whole points, and each corner blitted from a circle drawn antialiased at
    // the device's scale, the border's circle first and the fill's over it.
    const QRect rect = card.toAlignedRect();
    if (rect.isEmpty() || !(ratio > 0))
        return {};
    const auto device = [ratio](double points) { return int(std::lround(points * ratio)); };
    const QRect whole(QPoint(device(rect.x()), device(rect.y())), QPoint(device(rect.x() + rect.width()) - 1, device(rect.y() + rect.height()) - 1));
    QRegion region(whole);
    const int r = int(std::floor(std::min(std::min(rect.width(), rect.height()) * 0.5, radius)));
    if (r <= 0)
        return region;
    const int side = int(std::lround(r * ratio)); // one corner's quarter, in device pixels
    QImage circle(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
    circle.fill(Qt::transparent);
    circle.setDevicePixelRatio(ratio);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        if (border > 0)
            painter.drawRoundedRect(QRectF(0, 0, 2 * r, 2 * r), r, r);
        if (r > border)
            painter.drawRoundedRect(QRectF(0, 0, 2 * r, 2 * r).marginsRemoved(QMarginsF(border, border, border, border)), r, r);
    }
    // Each corner quarter of the circle, where it lands in the window.
    const QPoint corners[] = {whole.topLeft(), QPoint(whole.right() + 1 - side, whole.top()),
                              QPoint(whole.left(), whole.bottom() + 1 - side),
                              QPoint(whole.right() + 1 - side, whole.bottom() + 1 - side)};
    const QPoint quarters[] = {QPoint(0, 0), QPoint(side, 0), QPoint(0, side), QPoint(side, side)};
    QRegion cut;
    for (int i = 0; i < 4; ++i) {
        for (int y = 0; y < side; ++y) {
            // Each run of pixels in a row that the corner does not paint opaque.
            int start = -1;
            for (int x = 0; x <= side; ++x) {
                const bool out = x < side && qAlpha(circle.pixel(quarters[i] + QPoint(x, y))) < 255;
                if (out && start < 0)
                    start = x;
                if (!out && start >= 0) {
                    cut += QRect(corners[i] + QPoint(start, y), QSize(x - start, 1));
                    start = -1;
                }
            }
        }
    }
    return region - cut;
}

QRegion CardShape::shape() const
{
    const QRectF card = card_();
    if (card.isEmpty())
        return {};
    const double ratio = window_.devicePixelRatio();
    double radius = 0;
    double border = 0;
    if (const QQuickItem* drawn = drawn_ ? drawn_() : nullptr) {
        radius = drawn->property("radius").toDouble();
        // A Rectangle draws its border only when it shows: a colour, and a width of a whole
        // point once rounded unless it may fall between pixels.
        if (const auto* pen = drawn->property("border").value<QObject*>()) {
            const double width = pen->property("width").toDouble();
            const bool aligned = pen->property("pixelAligned").toBool();
            if (pen->property("color").value<QColor>().alpha() > 0 && (qRound(width) >= 1 || (!aligned && width > 0)))
                border = width;
        }
    }
    // Worked out again only when the card changes, not at every frame.
    if (card != regionCard_ || radius != regionRadius_ || border != regionBorder_ || ratio != regionRatio_) {
        regionCard_ = card;
        regionRadius_ = radius;
        regionBorder_ = border;
        regionRatio_ = ratio;
        region_ = cardRegion(card, radius, border, ratio);
    }
    QRegion region = region_;
    // Popups live in the window's overlay, a child of its content item.
    for (QQuickItem* layer : window_.contentItem()->childItems()) {
        if (qstrcmp(layer->metaObject()->className(), "QQuickOverlay") != 0)
            continue;
        for (QQuickItem* popup : layer->childItems()) {
            if (!popup->isVisible() || popup->width() <= 0 || popup->height() <= 0)
                continue;
            const QRectF box = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
            region += QRectF(box.topLeft() * ratio, box.size() * ratio).toRect();
        }
    }
    return region;
}

void CardShape::frameBegins()
{
    if (!shaped_ || !window_.handle())
        return;
    fill();
    framed_ = shape();
    set(last_.isEmpty() ? framed_ : last_ & framed_);
}

void CardShape::fill()
{
    const QQuickItem* drawn = drawn_ ? drawn_() : nullptr;
    const QVariant colour = drawn ? drawn->property("color") : QVariant();
    const QColor background = colour.canConvert<QColor>() ? QColor(colour.value<QColor>().rgb()) : QColor();
    if (background == background_)
        return;
    background_ = background;
    windows_.setBackground(window_, background_);
}

void CardShape::refresh()
{
    if (!shaped_ || !window_.handle())
        return;
    // After a frame, what it drew; before the first, the card as it will be drawn (the window
    // is not on screen yet), on the card's colour.
    if (framed_.isEmpty())
        fill();
    set(framed_.isEmpty() ? shape() : framed_);
}

void CardShape::set(const QRegion& region)
{
    if (region.isEmpty() || region == last_)
        return;
    last_ = region;
    windows_.setShape(window_, region);
}

} // namespace lumaret
