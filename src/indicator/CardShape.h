#pragma once

#include "platform/WindowSystem.h"

#include <QObject>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QQuickWindow;

namespace lumaret {

// Keeps a window that draws a rounded card on a transparent background in the card's shape
// where no compositor runs: there the transparent pixels would show black round the card.
// Popups open in the window (a menu) join the shape while they show. Where a compositor runs
// the window keeps all of its rectangle, for the card's shadow. Main thread only.
class CardShape final : public QObject {
public:
    // `card` is the card's rectangle in window coordinates, `radius` its corners'.
    CardShape(QQuickWindow& window, WindowSystem& windows, std::function<QRectF()> card, std::function<double()> radius);

    // Takes whether a compositor runs now (asked at every showing: one may have started or
    // ended since) and shapes the window accordingly.
    void settle(bool compositor);
    // Follows the card and the popups; sets the shape only when it changed.
    void refresh();

    // What the window shows where no compositor runs: the card, and the popups that show.
    QPainterPath shape() const;

private:
    QQuickWindow& window_;
    WindowSystem& windows_;
    std::function<QRectF()> card_;
    std::function<double()> radius_;
    bool shaped_ = false;
    QPainterPath last_;
};

} // namespace lumaret
