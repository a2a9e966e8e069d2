#pragma once

// The quick-start panel's owner: it opens the panel for a call (or none), starts a call without
// the panel when nothing needs asking and falls back to the panel otherwise, and says whether a
// start is under way. Every opening builds a fresh StartSessionModel; a started session closes
// the panel and goes on through onStarted.
//
// Placement is worked out in the bottom-left, y-up space of ScreenSpace and converted once.
// Main thread only.

#include "calendar/CustomerCall.h"
#include "platform/OutsideClicks.h"
#include "platform/Scheduler.h"
#include "platform/WindowSystem.h"
#include "shell/StartSessionModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace lumaret {

class CardShape;
class PanelDragFilter;
class QuickStartPanel;

class QuickStartController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kAnchorMargin = 8;  // from the sides of the screen's visible area
    static constexpr double kAnchorGap = 6;     // below the status-bar item
    static constexpr double kCornerRight = 14;  // without an anchor: from the right edge
    static constexpr double kCornerTop = 10;    // and from the top edge
    static constexpr double kSourceRefresh = 2; // seconds between source refreshes while open
    // Room around the card for the shadow the panel draws; the card is what is placed.
    static constexpr int kShadow = 10;

    explicit QuickStartController(StartSessionModel::Started onStarted, WindowSystem& windows = WindowSystem::shared(),
                                  OutsideClicks& clicks = OutsideClicks::shared());
    ~QuickStartController() override;

    // Receives every started session.
    StartSessionModel::Started onStarted;
    // The status-bar item the panel hangs under, in Qt's screen space; none or an empty rectangle
    // (what StatusNotifier hosts report), or no function, means no anchor. Set by the status-bar
    // menu.
    std::function<std::optional<QRect>()> anchor;

    // A window the panel keeps clear of, in Qt's screen space: the call prompt, which floats
    // above every window at the same corner and would cover the panel the keys are in. Set by the
    // application at launch; unset, or without an answer, nothing is kept clear of.
    static std::function<std::optional<QRect>()> keepClearOf;

    // A start without the panel is under way, or the open panel's model is busy.
    bool isStarting() const;
    // The panel is open.
    bool holdsPanel() const { return panel_ != nullptr; }
    // Opens the panel (closing any open one first) for `call`, or for the meeting happening now
    // when none is given. `autoStart` is accepted for the callers' sake: the panel never starts a
    // call by itself. With `activate` the panel takes the keyboard, on its who field unless
    // opened `byPointer` for a call (then the meeting's names show, no field focused); without,
    // it only shows.
    void show(const std::optional<CustomerCall>& call, bool autoStart, bool activate, bool byPointer = false);
    // Starts `call` without the panel when the model allows it, else opens the panel for it.
    void startQuietly(const CustomerCall& call, bool byPointer = false);
    // Moves the open panel clear of the window keepClearOf names, where it shows over the panel
    // (a call prompt that came after it); the keys stay where they are.
    void keepClear() { fit(true); }
    // Closes the panel and drops everything that belongs to it; harmless when closed.
    void close();

    // ---- for tests and the status-bar menu ----
    QuickStartPanel* panel() const { return panel_; }
    StartSessionModel* model() const { return model_; }
    StartSessionModel* quietModel() const { return quiet_; }
    QQuickItem* view() const { return view_; }
    // The card's rectangle on screen, in Qt's space (the window less its shadow margin).
    QRect cardGeometry() const;

    // Where a card of `size` goes: its bottom-left corner in y-up space. Under `anchor` (y-up)
    // within `area`, else at the top-right corner of `area`.
    static QPointF origin(QSizeF size, const std::optional<QRectF>& anchor, const QRectF& area);
    // Where a card of `size` placed at `origin` goes instead so that it lies clear of `other`,
    // all in y-up space within `area`: under it, else above it, else to its left; where none of
    // these fits, or it lay clear already, at `origin`.
    static QPointF clearOf(QPointF origin, QSizeF size, const QRectF& other, const QRectF& area);
    // The area the card is kept in (y-up): the visible frame of the anchor's screen, else of the
    // main screen, else an empty rectangle at the origin.
    static QRectF referenceArea(const std::optional<QRectF>& anchor, const QList<ScreenInfo>& screens);

private:
    void fit(bool keepTopLeft);
    QSizeF cardSize() const;
    // Room kept below the card while the source menu is open.
    int belowCard() const;
    std::optional<QRectF> anchorYUp(const QList<ScreenInfo>& screens) const;
    void dropQuiet();
    QCoro::Task<> runQuiet(QPointer<StartSessionModel> model, CustomerCall call);

    WindowSystem& windows_;
    OutsideClicks& clicks_;
    Scheduler& scheduler_;
    // Only where the program has no engine of its own (the view tests).
    std::unique_ptr<QQmlEngine> ownEngine_;

    // The open panel; both are deleted on the next turn after closing, since a close may come
    // from inside their own event handlers.
    QPointer<QuickStartPanel> panel_;
    // The program's window that had the keyboard when the panel took it: it gets it back.
    QPointer<QWindow> before_;
    QPointer<StartSessionModel> model_;
    QPointer<StartSessionModel> quiet_;
    QQuickItem* view_ = nullptr;
    TimerId sourcesTimer_ = 0;
    std::unique_ptr<QObject> sizeWatch_;
    std::unique_ptr<OutsideClicks::Watch> outsideClicks_;
    std::unique_ptr<PanelDragFilter> drag_;
    std::unique_ptr<CardShape> shape_;
};

} // namespace lumaret
