#pragma once

#include "platform/WindowSystem.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace lumaret {

// The window system through Qt's own X11 connection: floating windows that refuse the focus
// bypass the window manager (override-redirect), so that they stay above full-screen windows too;
// all carry the EWMH states of what they are (_NET_WM_STATE_ABOVE, _NET_WM_STATE_STICKY,
// _NET_WM_DESKTOP on all desktops); the root's _NET_ACTIVE_WINDOW, and _NET_ACTIVE_WINDOW requests
// to hand focus back. On any other Qt platform (native Wayland) only what Qt itself offers
// remains: the window flags, no front window, no hand-back. Whether a window is covered comes
// from the X server's visibility events, and the stacking order of the screen's windows from the
// root's structure events, each on a connection of its own.
class X11WindowSystem final : public WindowSystem {
public:
    QList<ScreenInfo> screens() const override;
    void makeFloating(QWindow& window) override;
    void takeKeyboard(QWindow& window) override;
    void returnKeyboard(QWindow& window) override;
    void handBack(QWindow& window) override;
    std::optional<WindowId> frontWindow() const override;
    bool isOwnWindow(WindowId id) const override;
    void activate(WindowId id) override;
    std::optional<qint64> processOf(WindowId id) const override;
    bool hasCompositor() const override;
    bool placesWindows() const override;
    std::optional<QPoint> pointer() const override;
    void setInputArea(QWindow& window, const QRect& area) override;
    void setShape(QWindow& window, const QRegion& shape) override;
    void setBackground(QWindow& window, const QColor& colour) override;
    void keepAboveFloating(QWindow& window) override;
    std::unique_ptr<Watch> watchCovered(QWindow& window, std::function<void(bool covered)> changed) override;

private:
    class Covers;
    class Stacking;
    // The watch of the stacking order, one for the program, made with the first window it
    // concerns; null off X11.
    static Stacking* stacking();
    // Qt's connection, or nullptr when the program does not run on X11.
    static xcb_connection_t* connection();
    static std::uint32_t root(xcb_connection_t* c);
    std::uint32_t atom(xcb_connection_t* c, const QByteArray& name) const;
    void addStates(xcb_connection_t* c, QWindow& window);

    mutable QHash<QByteArray, std::uint32_t> atoms_;
    // Opened with the first watch and closed with the last.
    std::weak_ptr<Covers> covers_;
};

} // namespace lumaret
