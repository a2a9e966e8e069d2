#include "indicator/TipAnchor.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace lumaret {

TipAnchor::TipAnchor(QObject* parent)
    : QObject(parent)
{
}

// The own window goes first: the tip's items, children of this object, may still sit in it.
TipAnchor::~TipAnchor() = default;

QQmlListProperty<QObject> TipAnchor::data()
{
    return {this, nullptr, &TipAnchor::appendData, &TipAnchor::dataCount, &TipAnchor::dataAt, &TipAnchor::clearData};
}

void TipAnchor::appendData(QQmlListProperty<QObject>* list, QObject* object)
{
    auto* self = static_cast<TipAnchor*>(list->object);
    if (!object->parent())
        object->setParent(self);
    self->data_.append(object);
}

qsizetype TipAnchor::dataCount(QQmlListProperty<QObject>* list)
{
    return static_cast<TipAnchor*>(list->object)->data_.size();
}

QObject* TipAnchor::dataAt(QQmlListProperty<QObject>* list, qsizetype index)
{
    return static_cast<TipAnchor*>(list->object)->data_.value(index);
}

void TipAnchor::clearData(QQmlListProperty<QObject>* list)
{
    static_cast<TipAnchor*>(list->object)->data_.clear();
}

void TipAnchor::setWindowColor(const QColor& color)
{
    if (color == windowColor_)
        return;
    windowColor_ = color;
    if (own_)
        own_->setColor(color);
    emit windowColorChanged();
}

void TipAnchor::componentComplete()
{
    for (QObject* p = parent(); p; p = p->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(p)) {
            control_ = item;
            emit controlChanged();
            return;
        }
    }
}

std::optional<QRectF> TipAnchor::beside(const QRectF& control, QSizeF size, const QRectF& area)
{
    if (size.width() > area.width())
        return std::nullopt;
    const qreal x = std::clamp(control.center().x() - size.width() / 2, area.left(), area.right() - size.width());
    const qreal above = control.top() - kGap - size.height();
    if (above >= area.top())
        return QRectF(QPointF(x, above), size);
    const qreal below = control.bottom() + kGap;
    if (below + size.height() <= area.bottom())
        return QRectF(QPointF(x, below), size);
    return std::nullopt;
}

void TipAnchor::place(QSizeF size)
{
    QQuickWindow* window = control_ ? control_->window() : nullptr;
    if (!window || size.isEmpty()) {
        release();
        return;
    }
    // Inside the window, over everything but taking no pointer. The content item fills the
    // window from its top-left, so scene points are its own.
    const QRectF inScene = control_->mapRectToScene(control_->boundingRect());
    if (const std::optional<QRectF> spot = beside(inScene, size, QRectF(QPointF(0, 0), window->size()))) {
        layer_ = window->contentItem();
        position_ = spot->topLeft();
        apart_ = false;
        emit placed();
        own_.reset();
        return;
    }

    // Too small a window: one of the tip's own beside the control on its screen. Where even the
    // screen has no room above or below, under it all the same: the pointer passes through.
    const QRectF onScreen(control_->mapToGlobal(QPointF(0, 0)), control_->size());
    // A control on no known screen: no bound but the control itself.
    const QScreen* screen = QGuiApplication::screenAt(onScreen.center().toPoint());
    const QRectF area = screen ? QRectF(screen->availableGeometry()) : onScreen.adjusted(-1e6, -1e6, 1e6, 1e6);
    const QRectF spot = beside(onScreen, size, area)
                            .value_or(QRectF(QPointF(onScreen.center().x() - size.width() / 2, onScreen.bottom() + kGap), size));
    if (!own_) {
        own_ = std::make_unique<QQuickWindow>();
        own_->setObjectName(QStringLiteral("tipWindow"));
        own_->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        own_->setColor(windowColor_);
    }
    own_->setTransientParent(window);
    own_->setGeometry(QRect(int(std::lround(spot.x())), int(std::lround(spot.y())), int(std::ceil(size.width())),
                            int(std::ceil(size.height()))));
    layer_ = own_->contentItem();
    position_ = QPointF(0, 0);
    apart_ = true;
    emit placed();
    own_->show();
}

void TipAnchor::release()
{
    if (!layer_ && !own_)
        return;
    layer_ = nullptr;
    apart_ = false;
    emit placed();
    own_.reset();
}

} // namespace lumaret
