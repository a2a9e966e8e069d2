/*
 * Combines an item's visibility, its window's state and the window system's word on covering into
 * one flag. `follow()` binds to whichever window the item is in, and `update()` works the flag out
 * from scratch and signals only a real change, so every source of change can simply call it.
 */
#include "indicator/InSight.h"

namespace lumaret {

InSight::InSight(QObject* parent)
    : QObject(parent)
{
}

InSight::~InSight() = default;

void InSight::setItem(QQuickItem* item)
{
    if (item == item_)
        return;
    // Dropped by handle, so the former item no longer drives the flag.
    disconnect(itemVisible_);
    disconnect(itemWindow_);
    item_ = item;
    if (item) {
        itemVisible_ = connect(item, &QQuickItem::visibleChanged, this, &InSight::update);
        itemWindow_ = connect(item, &QQuickItem::windowChanged, this, &InSight::follow);
    }
    follow();
    emit itemChanged();
}

void InSight::follow()
{
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    if (window != window_) {
        disconnect(windowVisibility_);
        // The watch and its last report belong to the former window and say nothing about the new
        // one.
        watch_.reset();
        covered_ = false;
        window_ = window;
        if (window)
            windowVisibility_ = connect(window, &QWindow::visibilityChanged, this, &InSight::update);
    }
    update();
}

void InSight::update()
{
    const bool open = window_ && window_->visibility() != QWindow::Hidden && window_->visibility() != QWindow::Minimized;
    // Watched only while the window shows: it exists natively then, and covering a hidden one
    // changes nothing.
    if (open && !watch_) {
        watch_ = WindowSystem::shared().watchCovered(*window_, [this](bool covered) {
            covered_ = covered;
            update();
        });
    } else if (!open && watch_) {
        watch_.reset();
        // A report from before the window was hidden must not count once it shows again.
        covered_ = false;
    }
    const bool seen = item_ && item_->isVisible() && open && !covered_;
    if (seen == seen_)
        return;
    seen_ = seen;
    emit seenChanged();
}

} // namespace lumaret
