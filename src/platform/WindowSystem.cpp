/*
 * Holds the window system code that needs no X11 calls of its own, and the fake that stands in for
 * a real one. shared() prefers the object given to setShared() and otherwise builds an X11 one on
 * first use. The fake logs most requests in `calls` and keeps shapes and backgrounds per window.
 * Its cover watches live in a list shared with the watch objects, which setCovered() walks.
 */
#include "platform/WindowSystem.h"

#include "platform/Shared.h"
#include "platform/X11WindowSystem.h"

#include <QWindow>

namespace lumaret {

WindowSystem& WindowSystem::shared()
{
    if (auto* w = SharedSlot<WindowSystem>::get())
        return *w;
    static X11WindowSystem system;
    return system;
}

WindowSystem* WindowSystem::setShared(WindowSystem* windows)
{
    return SharedSlot<WindowSystem>::set(windows);
}

// Qt's result is dropped, so a caller does not learn whether the platform could start the move.
void WindowSystem::startSystemMove(QWindow& window)
{
    window.startSystemMove();
}

namespace {
class NoWatch final : public WindowSystem::Watch { };
} // namespace

// The callback is discarded, yet a real object comes back, so callers need no null check.
// X11WindowSystem falls back on this when the window has no native handle or no connection can be
// opened.
std::unique_ptr<WindowSystem::Watch> WindowSystem::watchCovered(QWindow&, std::function<void(bool)>)
{
    return std::make_unique<NoWatch>();
}

void setRefusesFocus(QWindow& window, bool refuses)
{
    window.setFlag(Qt::WindowDoesNotAcceptFocus, refuses);
}

void FakeWindowSystem::makeFloating(QWindow&)
{
    calls << QStringLiteral("floating");
}

void FakeWindowSystem::takeKeyboard(QWindow& window)
{
    calls << QStringLiteral("takeKeyboard");
    setRefusesFocus(window, false);
}

void FakeWindowSystem::returnKeyboard(QWindow& window)
{
    calls << QStringLiteral("returnKeyboard");
    setRefusesFocus(window, true);
}

void FakeWindowSystem::handBack(QWindow& window)
{
    calls << QStringLiteral("handBack ") + window.title();
    window.requestActivate();
}

void FakeWindowSystem::startSystemMove(QWindow&)
{
    calls << QStringLiteral("systemMove");
}

void FakeWindowSystem::setInputArea(QWindow&, const QRect& area)
{
    // An area at 10,20 that is 300 wide and 40 high is recorded as "inputArea 10,20 300x40".
    calls << (area.isEmpty() ? QStringLiteral("inputArea all")
                             : QStringLiteral("inputArea %1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
}

void FakeWindowSystem::keepAboveFloating(QWindow&)
{
    calls << QStringLiteral("aboveFloating");
}

void FakeWindowSystem::setShape(QWindow& window, const QRegion& shape)
{
    if (shape.isEmpty())
        shapes.remove(&window);
    else
        shapes.insert(&window, shape);
    // Runs for a cleared shape too, when the window no longer has an entry.
    if (shapeSet)
        shapeSet(window, shape);
}

void FakeWindowSystem::setBackground(QWindow& window, const QColor& colour)
{
    if (colour.isValid())
        backgrounds.insert(&window, colour);
    else
        backgrounds.remove(&window);
}

void FakeWindowSystem::activate(WindowId id)
{
    calls << QStringLiteral("activate %1").arg(id);
}

std::unique_ptr<WindowSystem::Watch> FakeWindowSystem::watchCovered(QWindow& window, std::function<void(bool)> changed)
{
    class FakeWatch final : public Watch {
    public:
        FakeWatch(std::weak_ptr<QList<std::shared_ptr<CoverWatcher>>> list, std::shared_ptr<CoverWatcher> watcher)
            : list_(std::move(list)), watcher_(std::move(watcher))
        {
        }
        ~FakeWatch() override
        {
            // The entry is matched by shared pointer, so ending one of two watches on the same
            // window leaves the other in place.
            if (auto list = list_.lock())
                list->removeOne(watcher_);
        }

    private:
        // Weak, so that a watch that outlives the fake finds no list and its destructor does
        // nothing.
        std::weak_ptr<QList<std::shared_ptr<CoverWatcher>>> list_;
        std::shared_ptr<CoverWatcher> watcher_;
    };
    auto watcher = std::make_shared<CoverWatcher>(CoverWatcher{&window, std::move(changed)});
    coverWatchers_->append(watcher);
    return std::make_unique<FakeWatch>(coverWatchers_, watcher);
}

void FakeWindowSystem::setCovered(const QWindow& window, bool covered)
{
    // A watcher may end watches, its own included: call from a copy.
    const auto watchers = *coverWatchers_;
    // The copy keeps each watcher's callback alive while it runs, and the contains() test skips a
    // watcher that an earlier callback in this loop has ended.
    for (const auto& w : watchers)
        if (w->window == &window && coverWatchers_->contains(w))
            w->changed(covered);
}

QList<const QWindow*> FakeWindowSystem::coverWatched() const
{
    QList<const QWindow*> out;
    for (const auto& w : *coverWatchers_)
        out.append(w->window);
    return out;
}

} // namespace lumaret
