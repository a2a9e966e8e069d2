#include "indicator/CardShape.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace lumaret {

CardShape::CardShape(QQuickWindow& window, WindowSystem& windows, std::function<QRectF()> card, std::function<double()> radius)
    : window_(window)
    , windows_(windows)
    , card_(std::move(card))
    , radius_(std::move(radius))
{
    // After every frame: a popup that opened or closed, or a card that changed size, shows in
    // the frame that follows its change.
    connect(&window_, &QQuickWindow::frameSwapped, this, &CardShape::refresh);
    connect(&window_, &QWindow::widthChanged, this, &CardShape::refresh);
    connect(&window_, &QWindow::heightChanged, this, &CardShape::refresh);
}

void CardShape::settle(bool compositor)
{
    if (compositor == !shaped_)
        return refresh();
    shaped_ = !compositor;
    last_ = QPainterPath();
    if (compositor)
        windows_.setShape(window_, QPainterPath());
    refresh();
}

QPainterPath CardShape::shape() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRectF card = card_();
    if (card.isEmpty())
        return path;
    const double radius = radius_();
    path.addRoundedRect(card, radius, radius);
    // Popups live in the window's overlay, a child of its content item.
    for (QQuickItem* layer : window_.contentItem()->childItems()) {
        if (qstrcmp(layer->metaObject()->className(), "QQuickOverlay") != 0)
            continue;
        for (QQuickItem* popup : layer->childItems())
            if (popup->isVisible() && popup->width() > 0 && popup->height() > 0)
                path.addRect(popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height())));
    }
    return path;
}

void CardShape::refresh()
{
    if (!shaped_ || !window_.handle())
        return;
    const QPainterPath path = shape();
    if (path.isEmpty() || path == last_)
        return;
    last_ = path;
    windows_.setShape(window_, path);
}

} // namespace lumaret
