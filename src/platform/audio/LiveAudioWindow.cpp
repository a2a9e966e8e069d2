#include "platform/audio/LiveAudioWindow.h"

#include <algorithm>

namespace lumaret {

LiveAudioWindow::LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window)
    : bytesPerSecond_(bytesPerSecond)
    , frameBytes_(std::max<size_t>(1, frameBytes))
    , holdLimit_(size_t(std::max(0.0, window - kHoldAfter) * bytesPerSecond) / frameBytes_ * frameBytes_)
{
}

void LiveAudioWindow::read(const char* data, size_t length, double at,
                           const std::function<void(const char*, size_t)>& deliver)
{
    const double seconds = double(length) / bytesPerSecond_;
    // Audio recorded in real time takes as long to arrive as it lasts; the first read is on time.
    const double waited = lastAt_ ? std::max(0.0, at - *lastAt_) : seconds;
    lastAt_ = at;
    backlog_ = std::max(0.0, backlog_ - waited) + seconds;
    recent_.emplace_back(at, seconds);
    recentSeconds_ += seconds;
    while (!recent_.empty() && recent_.front().first <= at - kPaceSpan) {
        recentSeconds_ -= recent_.front().second;
        recent_.pop_front();
    }
    if (holding_ && recentSeconds_ <= kPaceSpan * 1.5) {
        // Audio keeps pace with the clock again: the backlog is read out, what follows is live.
        release(deliver);
        backlog_ = seconds;
    }
    if (!holding_ && backlog_ > kHoldAfter)
        holding_ = true;
    if (holding_)
        hold(data, length);
    else if (length > 0)
        deliver(data, length);
}

void LiveAudioWindow::hold(const char* data, size_t length)
{
    held_.emplace_back(data, qsizetype(length));
    heldBytes_ += length;
    // The oldest goes first, in whole frames.
    while (heldBytes_ > holdLimit_ && !held_.empty()) {
        QByteArray& oldest = held_.front();
        const size_t excess = heldBytes_ - holdLimit_;
        if (size_t(oldest.size()) <= excess) {
            heldBytes_ -= size_t(oldest.size());
            droppedBytes_ += size_t(oldest.size());
            held_.pop_front();
            continue;
        }
        const size_t cut = std::min(size_t(oldest.size()), (excess + frameBytes_ - 1) / frameBytes_ * frameBytes_);
        oldest.remove(0, qsizetype(cut));
        heldBytes_ -= cut;
        droppedBytes_ += cut;
    }
}

void LiveAudioWindow::release(const std::function<void(const char*, size_t)>& deliver)
{
    // Moved out first: the memory the backlog took goes with it.
    std::deque<QByteArray> held;
    held.swap(held_);
    heldBytes_ = 0;
    holding_ = false;
    for (const QByteArray& piece : held)
        if (!piece.isEmpty())
            deliver(piece.constData(), size_t(piece.size()));
    if (droppedBytes_ > 0 && onDropped)
        onDropped(double(droppedBytes_) / bytesPerSecond_);
    droppedBytes_ = 0;
}

} // namespace lumaret
