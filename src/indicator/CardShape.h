#pragma once

#include "platform/WindowSystem.h"

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QRegion>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace lumaret {

// Keeps a window that draws a rounded card on a transparent background in the card's shape
// where no compositor runs: there the transparent pixels would show black round the card. The
// shape is the card's pixels as drawn, to the pixel.
// Popups open in the window (a menu) join the shape while they show. Where a compositor runs
// the window keeps all of its rectangle, for the card's shadow. Main thread only.
class CardShape final : public QObject {
public:
    // `card` is the card's rectangle in window coordinates; `drawn` the item that draws it, whose
    // `radius` and `border` (a Rectangle's, or the same names on the card's root) shape its corners.
    CardShape(QQuickWindow& window, WindowSystem& windows, std::function<QRectF()> card, std::function<QQuickItem*()> drawn);

    // Takes whether a compositor runs now (asked at every showing: one may have started or
    // ended since) and shapes the window accordingly.
    void settle(bool compositor);
    // Takes in what the last frame drew of the card and the popups; sets the shape only when it
    // changed.
    void refresh();

    // What the window shows where no compositor runs, in its device pixels: the card, and the
    // popups that show.
    QRegion shape() const;

    // The device pixels that Qt Quick's software renderer paints wholly opaque for a Rectangle
    // of `card` (window points) with corners of `radius` and a border `border` wide (0 for none),
    // at `ratio` device pixels a point. Its antialiased corner pixels are left out: without a
    // compositor they would show darkened.
    static QRegion cardRegion(const QRectF& card, double radius, double border, double ratio);

private:
    // Once the items are laid out for a frame: gives up what the frame will not draw.
    void frameBegins();
    // The window's background becomes the card's colour, which fills what the shape takes in
    // until the program draws there.
    void fill();
    void set(const QRegion& region);

    QQuickWindow& window_;
    WindowSystem& windows_;
    std::function<QRectF()> card_;
    std::function<QQuickItem*()> drawn_;
    bool shaped_ = false;
    QColor background_;
    QRegion last_;
    // What the frame drawn last (or being drawn) shows.
    QRegion framed_;
    // The card's region, kept for the card, corners and scale it was worked out for.
    mutable QRectF regionCard_;
    mutable double regionRadius_ = -1;
    mutable double regionBorder_ = -1;
    mutable double regionRatio_ = 0;
    mutable QRegion region_;
};

} // namespace lumaret
