#pragma once

#include "shell/MainWindowPage.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lumaret {

// The main window's sizing rules, in the bottom-left, y-up space of the screens.
namespace WindowRoom {

inline constexpr QSizeF kInitialSize{780, 520};
inline constexpr QSizeF kMinimumSize{640, 420};
inline constexpr QSizeF kPracticeMinimum{1060, 660};
inline constexpr QSizeF kTourRoom{1100, 720};

// The frame grown to at least `size` within the visible frame: the left edge stays unless the
// window would stick out to the right, the top edge stays and the window grows downwards, never
// past the visible frame. None when the frame is already large enough (only growth happens).
std::optional<QRectF> grown(const QRectF& frame, const QRectF& visible, QSizeF size);

// The minimum size of a page, each dimension capped by the visible frame.
QSizeF minimumFor(const MainWindowPage& page, const QRectF& visible);

} // namespace WindowRoom
} // namespace lumaret
