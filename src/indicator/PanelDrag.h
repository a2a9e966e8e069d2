#pragma once

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QMouseEvent;
class QQuickWindow;
class QWindow;

namespace lumaret {

class WindowSystem;

// The mouse press a panel follows to drag its window. Plain value; points are in Qt's screen
// space (a drag is a translation, so the space does not change the motion).
struct PanelDrag {
    struct Press {
        QPointF mouse;  // where the button went down
        QPointF origin; // the window's position then
    };
    std::optional<Press> press;
    bool dragging = false;

    // A press only becomes a drag once the mouse moved this far from where it went down.
    static constexpr double threshold = 3.0;

    bool idle() const { return !press && !dragging; }
    // The button went down at `mouse` (screen space); without a window there is nothing to drag.
    void down(QPointF mouse, const QWindow* window);
    void down(const QMouseEvent& event, const QWindow* window);
    // The held mouse is at `mouse`: the window's new position while dragging, else nothing (the
    // move belongs to the content).
    std::optional<QPointF> moved(QPointF mouse);
    // The button went up: back to idle; true when it ended a drag.
    bool up();
};

// Drags a window by the mouse with a PanelDrag: installed as the window's event filter. A press
// goes to the content as usual; once it moves 3 pt it drags the window and the content's press
// is cancelled; the release of a drag never reaches the content. Where the window system does not
// let the program place its windows (native Wayland), the drag goes to the compositor instead.
class PanelDragFilter final : public QObject {
public:
    // With `backgroundOnly`, only a press that no control of the content took moves the window.
    PanelDragFilter(QQuickWindow& window, bool backgroundOnly, WindowSystem& windows);
    ~PanelDragFilter() override;

    // Told false after each step that moved the window, true when the drag ends. A drag the
    // compositor carries is not told: where it leaves the window is the compositor's to know.
    std::function<void(bool ended)> onDragged;

    const PanelDrag& drag() const { return drag_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow& window_;
    bool backgroundOnly_;
    WindowSystem& windows_;
    PanelDrag drag_;
    bool handedOver_ = false;
};

} // namespace lumaret
