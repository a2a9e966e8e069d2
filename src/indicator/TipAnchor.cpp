#include "indicator/TipAnchor.h"

#include "platform/Clock.h"
#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

// The pointer's moves and wheel turns in every window of the program, and when it last moved.
class PointerWatch : public QObject {
    Q_OBJECT
public:
    static PointerWatch& shared()
    {
        static PointerWatch* watch = [] {
            auto* made = new PointerWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *watch;
    }
    // Whether the pointer moved within the last `seconds`.
    bool movedWithin(double seconds) const { return moved_ && Clock::shared().uptime() - lastMove_ < seconds; }

signals:
    void moved();
    void wheeled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWindowType()) {
            const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
            if (!moved_ || at != at_) {
                at_ = at;
                moved_ = true;
                lastMove_ = Clock::shared().uptime();
                emit moved();
            }
        } else if (event->type() == QEvent::Wheel && watched->isWindowType()) {
            emit wheeled();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    QPointF at_;
    bool moved_ = false;
    double lastMove_ = 0;
};

} // namespace

TipAnchor::TipAnchor(QObject* parent)
    : QObject(parent)
{
}

// The own window goes first: the tip's items, children of this object, may still sit in it.
TipAnchor::~TipAnchor()
{
    Scheduler::shared().cancel(rest_);
}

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
    // Watching from the first tip on, so the pointer's first move onto a control is seen.
    PointerWatch::shared();
    for (QObject* p = parent(); p; p = p->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(p)) {
            control_ = item;
            emit controlChanged();
            connect(item, &QQuickItem::windowChanged, this, [this] {
                if (wanted_ || keyed_)
                    watch(true);
                watchFocus();
            });
            watchFocus();
            return;
        }
    }
}


void TipAnchor::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    emit wantedChanged();
    watch(wanted_ || keyed_);
    // The keyboard's tip stays whatever the pointer does.
    if (keyed_)
        return;
    stop();
    // Moved onto the control, the pointer starts the delay; come under a resting pointer, the
    // control waits for it to move.
    if (wanted && PointerWatch::shared().movedWithin(kRestSeconds))
        restAgain();
}

void TipAnchor::watchFocus()
{
    QObject::disconnect(focus_);
    QQuickWindow* window = control_ ? control_->window() : nullptr;
    if (window)
        // Read once the focus has moved: a control learns how it got the focus as it gets it.
        focus_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &TipAnchor::focusMoved,
                         Qt::QueuedConnection);
    focusMoved();
}

void TipAnchor::focusMoved()
{
    QQuickWindow* window = control_ ? control_->window() : nullptr;
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    bool keyed = false;
    if (focused && control_
        && (focused == control_ || control_->isAncestorOf(focused) || focused->isAncestorOf(control_))) {
        // A control's ring shows for the keyboard's focus only; a text field says how it got it.
        const QVariant ring = focused->property("visualFocus");
        if (ring.isValid()) {
            keyed = ring.toBool();
        } else {
            const QVariant reason = focused->property("focusReason");
            keyed = reason.isValid()
                && (reason.toInt() == Qt::TabFocusReason || reason.toInt() == Qt::BacktabFocusReason);
        }
    }
    setKeyed(keyed);
}

void TipAnchor::setKeyed(bool keyed)
{
    if (keyed == keyed_)
        return;
    keyed_ = keyed;
    watch(wanted_ || keyed_);
    if (keyed_)
        restAgain();
    else if (!wanted_)
        stop();
}

void TipAnchor::setRested(bool rested)
{
    if (rested == rested_)
        return;
    rested_ = rested;
    emit restedChanged();
}

QPointF TipAnchor::controlPlace() const
{
    return control_ ? control_->mapToScene(QPointF(0, 0)) : QPointF();
}

void TipAnchor::restAgain()
{
    setRested(false);
    Scheduler::shared().cancel(rest_);
    restPlace_ = controlPlace();
    const QPointer<TipAnchor> self(this);
    rest_ = Scheduler::shared().after(kRestSeconds, [self] {
        if (!self)
            return;
        self->rest_ = 0;
        // The control moved since without a frame to say so: the keyboard's tip waits for it to
        // stand still, the pointer's for the pointer to move.
        if (self->controlPlace() != self->restPlace_)
            self->keyed_ ? self->restAgain() : self->stop();
        else
            self->setRested(self->wanted_ || self->keyed_);
    });
}

void TipAnchor::stop()
{
    Scheduler::shared().cancel(rest_);
    rest_ = 0;
    restPlace_ = controlPlace();
    setRested(false);
}

void TipAnchor::watch(bool on)
{
    if (!on) {
        QObject::disconnect(frames_);
        QObject::disconnect(moves_);
        QObject::disconnect(wheels_);
        watched_ = nullptr;
        return;
    }
    if (!moves_) {
        PointerWatch& pointer = PointerWatch::shared();
        moves_ = connect(&pointer, &PointerWatch::moved, this, &TipAnchor::pointerMoved);
        wheels_ = connect(&pointer, &PointerWatch::wheeled, this, [this] {
            if (wanted_ && !keyed_)
                stop();
        });
    }
    QQuickWindow* window = control_ ? control_->window() : nullptr;
    if (window == watched_)
        return;
    QObject::disconnect(frames_);
    watched_ = window;
    if (window)
        frames_ = connect(window, &QQuickWindow::afterAnimating, this, &TipAnchor::frameDrawn);
}

// A moving pointer delays a tip to come; one shown stays while the pointer stays on the control.
void TipAnchor::pointerMoved()
{
    if (wanted_ && !keyed_ && !rested_)
        restAgain();
}

// A frame is drawn when something moved: perhaps the control, with its list or page. Its tip
// then waits for the pointer to move again; the keyboard's waits for the control to stand still.
void TipAnchor::frameDrawn()
{
    if (keyed_ && controlPlace() != restPlace_)
        restAgain();
    else if (wanted_ && controlPlace() != restPlace_)
        stop();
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

QSizeF TipAnchor::roomBeside(const QRectF& control, const QRectF& area)
{
    const qreal above = control.top() - kGap - area.top();
    const qreal below = area.bottom() - control.bottom() - kGap;
    return {std::max<qreal>(0, area.width()), std::max<qreal>({0, above, below})};
}

QRectF TipAnchor::controlOnScreen() const
{
    return QRectF(control_->mapToGlobal(QPointF(0, 0)), control_->size());
}

QRectF TipAnchor::screenArea(const QRectF& onScreen) const
{
    // The screen the control's centre is on, else the one it overlaps most.
    const QList<ScreenInfo> screens = WindowSystem::shared().screens();
    const ScreenInfo* best = nullptr;
    qreal most = -1;
    for (const ScreenInfo& screen : screens) {
        if (QRectF(screen.geometry).contains(onScreen.center()))
            return QRectF(screen.available);
        const QRectF common = QRectF(screen.geometry).intersected(onScreen);
        const qreal overlap = common.isEmpty() ? 0 : common.width() * common.height();
        if (overlap > most) {
            most = overlap;
            best = &screen;
        }
    }
    return best ? QRectF(best->available) : onScreen.adjusted(-1e6, -1e6, 1e6, 1e6);
}

void TipAnchor::measure()
{
    if (!control_ || !control_->window())
        return;
    const QRectF onScreen = controlOnScreen();
    const QSizeF room = roomBeside(onScreen, screenArea(onScreen));
    if (room == room_)
        return;
    room_ = room;
    emit roomChanged();
}

void TipAnchor::place(QSizeF size)
{
    QQuickWindow* window = control_ ? control_->window() : nullptr;
    if (!window || size.isEmpty()) {
        release();
        return;
    }
    const QRectF onScreen = controlOnScreen();
    const QRectF area = screenArea(onScreen);
    // Inside the window, over everything but taking no pointer, where the window is on the
    // screen. The content item fills the window from its top-left, so scene points are its own.
    const QRectF inScene = control_->mapRectToScene(control_->boundingRect());
    const QPointF sceneOrigin = onScreen.topLeft() - inScene.topLeft();
    const QRectF shown = QRectF(QPointF(0, 0), window->size()).intersected(area.translated(-sceneOrigin));
    if (const std::optional<QRectF> spot = beside(inScene, size, shown)) {
        layer_ = window->contentItem();
        position_ = spot->topLeft();
        apart_ = false;
        emit placed();
        own_.reset();
        return;
    }

    // Too small a window: one of the tip's own beside the control on its screen. A tip larger
    // than the room there (measured elsewhere) stays on the screen, on the side with more room.
    QRectF spot;
    if (const std::optional<QRectF> besideIt = beside(onScreen, size, area)) {
        spot = *besideIt;
    } else {
        const qreal x = std::clamp(onScreen.center().x() - size.width() / 2, area.left(),
                                   std::max(area.left(), area.right() - size.width()));
        const bool below = area.bottom() - onScreen.bottom() >= onScreen.top() - area.top();
        const qreal y = below ? std::min(onScreen.bottom() + kGap, area.bottom() - size.height())
                              : std::max(onScreen.top() - kGap - size.height(), area.top());
        spot = QRectF(QPointF(x, std::max(y, area.top())), size);
    }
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

#include "TipAnchor.moc"
