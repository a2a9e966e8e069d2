/*
 * Lets a window be dragged by the mouse. PanelDrag does the arithmetic: down() notes the press,
 * moved() gives the window's new place once the mouse has gone far enough, and up() tells a drag
 * from a click. PanelDragFilter feeds it the window's mouse events and moves the window itself, or
 * hands the drag to the window system where programs cannot place windows.
 */
#include "indicator/PanelDrag.h"

#include "platform/WindowSystem.h"

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <utility>

namespace lumaret {

// Without a window the press is forgotten, so later moves give no position.
void PanelDrag::down(QPointF mouse, const QWindow* window)
{
    if (window)
        press = Press{mouse, QPointF(window->position())};
    else
        press.reset();
    dragging = false;
}

void PanelDrag::down(const QMouseEvent& event, const QWindow* window)
{
    down(event.globalPosition(), window);
}

std::optional<QPointF> PanelDrag::moved(QPointF mouse)
{
    if (!press)
        return std::nullopt;
    const QPointF delta = mouse - press->mouse;
    // Once begun, a drag goes on even if the mouse returns to within the threshold.
    if (!dragging) {
        if (std::hypot(delta.x(), delta.y()) < threshold)
            return std::nullopt;
        dragging = true;
    }
    // Measured from the press, not the last move, so rounding never adds up: window at (400, 200),
    // press at (500, 300), mouse at (510, 305) gives (410, 205).
    return press->origin + delta;
}

bool PanelDrag::up()
{
    const bool ended = dragging;
    press.reset();
    dragging = false;
    return ended;
}

// The window must outlive the filter, whose destructor still calls it.
PanelDragFilter::PanelDragFilter(QQuickWindow& window, bool backgroundOnly, WindowSystem& windows)
    : window_(window)
    , backgroundOnly_(backgroundOnly)
    , windows_(windows)
{
    window_.installEventFilter(this);
}

PanelDragFilter::~PanelDragFilter()
{
    window_.removeEventFilter(this);
}

bool PanelDragFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            drag_.down(*mouse, &window_);
            // The compositor may have kept the release of the last drag it carried.
            handedOver_ = false;
        }
        // The press goes on to the controls, so a plain click still works.
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!drag_.press || !(mouse->buttons() & Qt::LeftButton))
            return false;
        QQuickItem* grabber = window_.mouseGrabberItem();
        // A control holds the press: on a background-only window the move is the control's.
        if (backgroundOnly_ && !drag_.dragging && grabber)
            return false;
        // Taken before moved(), which may set the flag, so that the grab is released only at the
        // start of a drag.
        const bool wasDragging = drag_.dragging;
        const std::optional<QPointF> origin = drag_.moved(mouse->globalPosition());
        if (!origin)
            return false;
        // The press became a drag: the control under it must not act on a later release.
        if (!wasDragging && grabber)
            grabber->ungrabMouse();
        // Moves that still arrive after the handover are swallowed, and the system move is not
        // started twice.
        if (handedOver_)
            return true;
        if (!windows_.placesWindows()) {
            // Setting the position would be ignored: the rest of this drag is the compositor's.
            handedOver_ = true;
            windows_.startSystemMove(window_);
            return true;
        }
        window_.setPosition(QPoint(int(std::lround(origin->x())), int(std::lround(origin->y()))));
        if (onDragged)
            onDragged(false);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // No drag took place: the release belongs to the control that was clicked.
        if (!drag_.up())
            return false;
        // Reads and clears the flag in one step. A drag that was handed over reports no end, just
        // as it reported no moves.
        const bool handedOver = std::exchange(handedOver_, false);
        if (onDragged && !handedOver)
            onDragged(true);
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumaret
