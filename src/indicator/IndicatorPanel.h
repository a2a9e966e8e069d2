#pragma once

// The floating indicator: a frameless window above every other, on every desktop, that never
// takes focus unless an inline field of the card asks for the keyboard. It hosts the card
// (`IndicatorView`), keeps its size equal to the card's, anchors it at a corner of the screen it
// is on, snaps it home, remembers the corner and reports hovering with a leave delay.
//
// Geometry is worked out in the bottom-left, y-up space of ScreenSpace and converted once at the
// window.

#include "indicator/CardShape.h"
#include "indicator/PanelDrag.h"
#include "platform/Scheduler.h"
#include "platform/WindowSystem.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace lumaret {

class IndicatorModel;

// The corner the panel is anchored at, in y-up space: x is the anchored edge (the right edge
// when `right`, else the left), y the top edge.
struct PanelCorner {
    bool right = true;
    QPointF point;
    bool operator==(const PanelCorner&) const = default;

    // "right {x, y}" or "left {x, y}"; anything else reads as nothing.
    static std::optional<PanelCorner> fromSaved(const QString& text);
    QString saved() const;
};

class IndicatorPanelController final : public QObject {
    Q_OBJECT
public:
    static constexpr double margin = 12;         // from the screen's available frame
    static constexpr double snapDistance = 48;   // to the home corner, on both axes
    static constexpr double screenTolerance = 4; // a point this close to a screen belongs to it
    static constexpr double settleDelay = 0.35;  // hover leave, shadow refresh, second re-fit
    static constexpr double legacyOffset = 400;  // the old default: this far from the right edge
    static constexpr double legacyMatch = 2;
    // Room around the card for its shadow, where a compositor shows the window's transparent
    // margin; without one the window is the card alone.
    static constexpr int shadowRoom = 16;

    // The card the panel hosts; tests may host another root with a `model` property.
    static QByteArray defaultRoot();

    // When the card's view is made: at once, or when the panel first shows (a launch that opens
    // another window does not pay for it).
    enum class Build { now, onFirstShow };

    // Builds the panel around `model`, positions it, and leaves it hidden.
    explicit IndicatorPanelController(IndicatorModel& model, WindowSystem& windows = WindowSystem::shared(),
                                      const QByteArray& rootQml = defaultRoot(), Build build = Build::now);
    ~IndicatorPanelController() override;

    // The panel window; hide it with hide(), test isVisible() to toggle.
    QQuickWindow& panel() const { return *panel_; }
    // The card's view; null until built.
    QQuickItem* root() const { return root_; }
    // The card's rectangle on screen, in Qt's space: the window less the room for its shadow.
    QRect cardGeometry() const;
    // The shadow drawn around the card, shown only while there is room for it.
    QQuickItem* shadow() const { return shadow_; }
    const PanelCorner& corner() const { return corner_; }

    // Fits to the content, then shows the panel in front without activating the program.
    void show();
    // Sizes the panel to the card and anchors it at the corner, inside the screen's margins.
    void fitToContent();
    // Places the corner from the user defaults (or the top-right default) and fits.
    void restorePosition();
    // The available frame (y-up) of the first listed screen whose frame, grown by 4 pt, holds `point`.
    std::optional<QRectF> visibleFrame(QPointF point) const;
    // The available area, in Qt's space, of the screen the panel's corner is on.
    std::optional<QRect> screenArea() const;

signals:
    // The panel settled after a run of resizes: its drawn shadow is final.
    void shadowSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void hoverChanged(bool hovering);
    void modelChanged();
    void dragged(bool ended);
    void settleShadow();
    // Makes room for the shadow when a compositor runs, and none when none does; the card stays.
    void settleRoom();
    // Pointer input only on the card, not on the shadow's margin.
    void takeInputOnCard();
    void editingChanged(bool editing);
    void save();
    QRectF frameYUp() const;
    // The y-up frame of the screen the panel is mostly on.
    std::optional<QRectF> panelScreenFrame() const;
    QPointF home(const QRectF& visible, bool right) const;
    void cancel(TimerId& id);

    IndicatorModel& model_;
    WindowSystem& windows_;
    PanelCorner corner_;
    QByteArray rootQml_;
    bool built_ = false;
    // Only where the program has no engine of its own (the view tests).
    std::unique_ptr<QQmlEngine> ownEngine_;
    std::unique_ptr<QQuickWindow> panel_;
    QQuickItem* root_ = nullptr;
    QQuickItem* shadow_ = nullptr;
    int room_ = 0;
    bool inputOnCard_ = false;
    std::unique_ptr<PanelDragFilter> drag_;
    std::unique_ptr<CardShape> shape_;
    Scheduler* scheduler_ = nullptr;
    TimerId hoverOut_ = 0;
    TimerId shadowTimer_ = 0;
    std::optional<WindowId> appBeforeTyping_;
};

} // namespace lumaret
