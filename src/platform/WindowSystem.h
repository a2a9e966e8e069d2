#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace lumaret {

// A native window of any program, as the window system names it (an X11 window id).
using WindowId = quint64;

// One screen, in Qt's top-left, y-down space.
struct ScreenInfo {
    QRect geometry;
    QRect available; // the geometry less panels and docks
    bool primary = false;
    bool operator==(const ScreenInfo&) const = default;
};

// What floating panels need of the window system beyond Qt's window flags: the screens, keeping a
// window above others on every desktop without taking focus, lending it the keyboard and giving
// focus back to the window that had it. Main thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every screen, in the system's list order.
    virtual QList<ScreenInfo> screens() const = 0;
    // Keeps `window` above other windows, full-screen ones included where the system allows, on
    // every desktop, and lets it show without being activated. Call before every show: the window manager drops these states when it hides.
    virtual void makeFloating(QWindow& window) = 0;
    // The window accepts focus again, comes to the front and asks to be activated.
    virtual void takeKeyboard(QWindow& window) = 0;
    // The window refuses focus again.
    virtual void returnKeyboard(QWindow& window) = 0;
    // `window`, one of the program's own, gets the keyboard back after a window the program
    // showed over it (an alert, the quick-start panel) hid. A window manager may hand it to any
    // window; where none runs it would stay on the screen's root window.
    virtual void handBack(QWindow& window) = 0;
    // The window that is active now (this program's or another's), if the system says.
    virtual std::optional<WindowId> frontWindow() const = 0;
    // `id` is one of this program's windows.
    virtual bool isOwnWindow(WindowId id) const = 0;
    // Asks the window manager to activate another program's window.
    virtual void activate(WindowId id) = 0;
    // The process that owns a window, when the window says.
    virtual std::optional<qint64> processOf(WindowId) const { return std::nullopt; }
    // Window opacity shows on screen (a compositor runs); otherwise fades are pointless.
    virtual bool hasCompositor() const = 0;
    // The program may move its own windows (X11). Under native Wayland only the compositor
    // moves them: a drag hands the window over with startSystemMove().
    virtual bool placesWindows() const { return true; }
    // Lets the compositor move the window with the mouse button held now, for the rest of a drag.
    virtual void startSystemMove(QWindow& window);
    // Where the pointer is, in Qt's screen space, when the system says (X11; Wayland hides it).
    virtual std::optional<QPoint> pointer() const = 0;
    // The window takes the pointer only inside `area` (window coordinates): clicks elsewhere,
    // on its transparent margin, reach the windows below. An empty area gives it all back.
    virtual void setInputArea(QWindow& window, const QRect& area) = 0;
    // The window shows, and takes the pointer, only inside `shape`, in the window's device
    // pixels; an empty shape gives it all of its rectangle back. Without a compositor a window's
    // transparent pixels show black: a rounded card takes its own shape instead.
    virtual void setShape(QWindow& window, const QRegion& shape) = 0;
    // The colour the window system fills the window's pixels with before the program draws them
    // (those a growing window or shape takes in, and those of a window being mapped); an invalid
    // colour leaves there what the screen showed before. Without a compositor, what the screen
    // showed there is most often black.
    virtual void setBackground(QWindow&, const QColor&) { }
    // `window` is one the user opened (the quick-start panel, a call prompt, an alert): while it
    // shows, the program's floating windows that bypass the window manager (the indicator
    // panel) are stacked right under it, so none covers it, with or without a window manager;
    // once it hides they go back on top. Call before it first shows.
    virtual void keepAboveFloating(QWindow& window) = 0;

    // Ends what it watches when destroyed.
    class Watch {
    public:
        virtual ~Watch() = default;
    };
    // Calls `changed(true)` when other windows come to cover all of `window`, which must exist
    // natively, and `changed(false)` when part of it shows again, until the watch ends. Where the
    // system cannot tell (a compositor draws every window off-screen, native Wayland) it never
    // calls: the window counts as showing.
    virtual std::unique_ptr<Watch> watchCovered(QWindow& window, std::function<void(bool covered)> changed);

    static WindowSystem& shared();
    static WindowSystem* setShared(WindowSystem* windows);
};

// For tests: scripted screens, pointer, front window and compositor; records every call in order,
// as "floating", "aboveFloating", "takeKeyboard", "returnKeyboard", "handBack <title>",
// "activate <id>", "systemMove"
// and "inputArea x,y wxh" (an empty area as "inputArea all"); each window's shape, while it has
// one, is kept in `shapes`, and its background in `backgrounds`. Keyboard changes set and clear Qt's
// focus flag as the real one does. setCovered() tells a window's watchers it is covered or not.
class FakeWindowSystem final : public WindowSystem {
public:
    QList<ScreenInfo> screens() const override { return screenList; }
    void makeFloating(QWindow& window) override;
    void takeKeyboard(QWindow& window) override;
    void returnKeyboard(QWindow& window) override;
    void handBack(QWindow& window) override;
    std::optional<WindowId> frontWindow() const override { return front; }
    bool isOwnWindow(WindowId id) const override { return ownWindows.contains(id); }
    void activate(WindowId id) override;
    std::optional<qint64> processOf(WindowId id) const override
    {
        const auto it = processes.constFind(id);
        return it == processes.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }
    bool hasCompositor() const override { return compositor; }
    bool placesWindows() const override { return places; }
    void startSystemMove(QWindow& window) override;
    std::optional<QPoint> pointer() const override { return pointerAt; }
    void setInputArea(QWindow& window, const QRect& area) override;
    void setShape(QWindow& window, const QRegion& shape) override;
    void setBackground(QWindow& window, const QColor& colour) override;
    void keepAboveFloating(QWindow& window) override;
    std::unique_ptr<Watch> watchCovered(QWindow& window, std::function<void(bool covered)> changed) override;
    void setCovered(const QWindow& window, bool covered);
    // The windows watched now, one entry a watch.
    QList<const QWindow*> coverWatched() const;

    QList<ScreenInfo> screenList;
    std::optional<QPoint> pointerAt;
    std::optional<WindowId> front;
    QSet<WindowId> ownWindows;
    QHash<WindowId, qint64> processes;
    bool compositor = false;
    bool places = true;
    QStringList calls;
    QHash<const QWindow*, QRegion> shapes;
    // Each window's background, while it has one.
    QHash<const QWindow*, QColor> backgrounds;
    // Told of every shape set, once it is kept in `shapes`.
    std::function<void(const QWindow& window, const QRegion& shape)> shapeSet;

private:
    struct CoverWatcher {
        const QWindow* window;
        std::function<void(bool)> changed;
    };
    // Shared with the watches, which may outlive this.
    std::shared_ptr<QList<std::shared_ptr<CoverWatcher>>> coverWatchers_ =
        std::make_shared<QList<std::shared_ptr<CoverWatcher>>>();
};

// Sets and clears the flag through which a window refuses focus; shared by the implementations.
void setRefusesFocus(QWindow& window, bool refuses);

} // namespace lumaret
