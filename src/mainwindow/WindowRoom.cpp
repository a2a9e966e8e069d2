/*
 * Works out window sizes and frames that fit the visible area, in y-up coordinates, where QRectF's
 * top() is the lower edge.
 */
#include "mainwindow/WindowRoom.h"

#include <algorithm>

namespace lumaret::WindowRoom {

std::optional<QRectF> grown(const QRectF& frame, const QRectF& visible, QSizeF size)
{
    if (frame.width() >= size.width() && frame.height() >= size.height())
        return std::nullopt;
    const double width = std::min(visible.width(), std::max(size.width(), frame.width()));
    const double height = std::min(visible.height(), std::max(size.height(), frame.height()));
    const double left = std::max(visible.left(), std::min(frame.left(), visible.left() + visible.width() - width));
    // y-up: the top edge is the bottom plus the height.
    const double top = frame.top() + frame.height();
    // The upper edge stays and the window grows down, as far as the visible area allows: bottom
    // 300 and height 400, grown to 600, gives bottom 100.
    const double bottom = std::max(visible.top(), top - height);
    return QRectF(left, bottom, width, height);
}

QSizeF minimumFor(const MainWindowPage& page, const QRectF& visible)
{
    const QSizeF wanted = page.kind == MainWindowPage::Kind::practice ? kPracticeMinimum : kMinimumSize;
    return {std::min(wanted.width(), visible.width()), std::min(wanted.height(), visible.height())};
}

} // namespace lumaret::WindowRoom
