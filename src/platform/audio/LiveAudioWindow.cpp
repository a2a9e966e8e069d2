#include "platform/audio/LiveAudioWindow.h"

#include <algorithm>
#include <cmath>

namespace lumaret {

LiveAudioWindow::LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window)
    : bytesPerSecond_(bytesPerSecond)
    , frameBytes_(std::max<size_t>(1, frameBytes))
    , window_(window)
{
}

void LiveAudioWindow::read(const char* data, size_t length, double at, const Deliver& deliver, size_t following)
{
    const double seconds = double(length) / bytesPerSecond_;
    recent_.emplace_back(at, seconds);
    recentSeconds_ += seconds;
    while (!recent_.empty() && recent_.front().first <= at - kPaceSpan) {
        recentSeconds_ -= recent_.front().second;
        recent_.pop_front();
    }
    const bool gap = lastAt_ && at - *lastAt_ > kGap;
    lastAt_ = at;
    const bool keepsPace = recentSeconds_ <= kPaceSpan * 1.5;
    if (gap || !keepsPace)
        paceSince_.reset();
    if (keepsPace && !paceSince_)
        paceSince_ = at;

    // Counted on from what was read before; audio is never recorded after it is read, nor after
    // what was read with it after it. Stamped as just recorded, the first piece of a stream's
    // first read (what arrived while it opened) would read as later than it is, and the sink,
    // counting on from there, would drop frames of the reads after it as sent already.
    const double recordedBy = at - double(following) / bytesPerSecond_;
    double start = recordedUntil_ ? std::min(*recordedUntil_, recordedBy - seconds) : recordedBy - seconds;
    recordedUntil_ = start + seconds;

    if (gap && !holdSince_)
        holdSince_ = at;
    if (holdSince_) {
        held_.push_back({QByteArray(data, qsizetype(length)), start});
        heldBytes_ += length;
        if (!keepsPace)
            release(at, true, deliver);
        else if (at - *holdSince_ >= kSettle)
            release(at, false, deliver);
        return;
    }

    if (paceSince_ && at - *paceSince_ >= kSettle) {
        // Live: what was just read was just recorded. After a stall whose newer audio the server
        // refused, the count was behind by what it refused.
        const double lost = std::max(0.0, at - *recordedUntil_);
        start = at - seconds;
        recordedUntil_ = at;
        if (droppedBytes_ > 0) {
            const double dropped = double(droppedBytes_) / bytesPerSecond_ + lost;
            droppedBytes_ = 0;
            if (onDropped)
                onDropped(dropped);
        }
    }
    pass(data, length, start, at, deliver);
}

void LiveAudioWindow::pass(const char* data, size_t length, double recordedAt, double at, const Deliver& deliver)
{
    const double cutoff = at - window_;
    size_t cut = 0;
    if (recordedAt < cutoff) {
        // The oldest goes, in whole frames.
        const double tooOld = std::ceil((cutoff - recordedAt) * bytesPerSecond_ / double(frameBytes_) - 1e-9);
        cut = std::min(length, size_t(std::max(0.0, tooOld)) * frameBytes_);
    }
    droppedBytes_ += cut;
    if (cut < length)
        deliver(data + cut, length - cut, recordedAt + double(cut) / bytesPerSecond_);
}

void LiveAudioWindow::release(double at, bool backlog, const Deliver& deliver)
{
    // Moved out first: the memory the held reads took goes with them.
    std::deque<Held> held;
    held.swap(held_);
    const double heldSeconds = double(heldBytes_) / bytesPerSecond_;
    heldBytes_ = 0;
    holdSince_.reset();
    // A backlog keeps the times counted on; audio that kept pace from the start is as recent as
    // its reads.
    double live = at - heldSeconds;
    if (!backlog)
        recordedUntil_ = at;
    for (const Held& piece : held) {
        pass(piece.data.constData(), size_t(piece.data.size()), backlog ? piece.recordedAt : live, at, deliver);
        live += double(piece.data.size()) / bytesPerSecond_;
    }
}

} // namespace lumaret
