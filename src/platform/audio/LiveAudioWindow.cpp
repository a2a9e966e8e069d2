#include "platform/audio/LiveAudioWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    burst_.emplace_back(at, seconds);
    burstSeconds_ += seconds;
    while (!burst_.empty() && burst_.front().first <= at - kBurstSpan) {
        burstSeconds_ -= burst_.front().second;
        burst_.pop_front();
    }
    const bool gap = lastAt_ && at - *lastAt_ > kGap;
    lastAt_ = at;
    const bool keepsPace = recentSeconds_ <= kPaceSpan * 1.5;
    if (gap || !keepsPace) {
        paceSince_.reset();
        lags_.clear();
    }
    if (keepsPace && !paceSince_)
        paceSince_ = at;

    // Counted on from what was read before; audio is never recorded after it is read, nor after
    // what was read with it after it. Stamped as just recorded, the first piece of a stream's
    // first read (what arrived while it opened) would read as later than it is, and the sink,
    // counting on from there, would drop frames of the reads after it as sent already.
    const double recordedBy = at - double(following) / bytesPerSecond_;
    double start = recordedUntil_ ? std::min(*recordedUntil_, recordedBy - seconds) : recordedBy - seconds;
    recordedUntil_ = start + seconds;

    lagTrend_.emplace_back(at, at - *recordedUntil_);
    while (lagTrend_.front().first <= at - 2 * kSettle)
        lagTrend_.pop_front();

    if (holdSince_ || gap) {
        held_.push_back({QByteArray(data, qsizetype(length)), start, at});
        heldBytes_ += length;
        const double heldSeconds = double(heldBytes_) / bytesPerSecond_;
        if (gap) {
            // What was held before a gap was recorded before it, if it is live.
            if (!holdSince_)
                holdBegan_ = at;
            holdSince_ = at;
            firstHeld_ = heldSeconds;
        }
        // Faster than the audio can have been recorded: within the last moment, or, before any
        // backlog, since the hold began (what a busy machine reads slowly).
        if (burstSeconds_ > kBurstSpan + kBlock || (!backlogAt_ && heldSeconds > at - *holdSince_ + firstHeld_ + kBlock / 2)) {
            backlogAt_ = at;
            passBacklog(at, deliver);
            return;
        }
        if (paceSince_ && at - *paceSince_ >= kSettle && at - std::max(*holdSince_, backlogAt_.value_or(0)) >= kSettle) {
            if (lagSteady(at)) {
                release(at, deliver);
            } else {
                // Still a backlog, read slower than a burst (a starved thread).
                backlogAt_ = at;
                passBacklog(at, deliver);
            }
        }
        return;
    }

    if (lags_.empty())
        lagsSince_ = at;
    lags_.emplace_back(at, at - *recordedUntil_);
    while (lags_.front().first <= at - kSettle)
        lags_.pop_front();
    if (paceSince_ && at - *paceSince_ >= kSettle) {
        // Live. Each piece keeps the time counted on from what went before, also when a callback
        // reads a moment's backlog as several pieces at once: stamped as just recorded, they would
        // all stand for the same span. A count that stayed behind the reads all the while they kept
        // pace is audio the server never handed over: what follows was recorded that much later.
        double lost = std::numeric_limits<double>::max();
        for (const auto& [when, lag] : lags_)
            lost = std::min(lost, lag);
        // Told only by reads over a while: the first after a pause may come late.
        if (lost <= kBehind || at - lagsSince_ < kSettle || !lagSteady(at))
            lost = 0;
        start += lost;
        *recordedUntil_ += lost;
        for (auto& entry : lags_)
            entry.second -= lost;
        for (auto& entry : lagTrend_)
            entry.second -= lost;
        reportDropped(lost);
    }
    pass(data, length, start, at, deliver);
}

bool LiveAudioWindow::lagSteady(double at) const
{
    std::optional<double> before;
    std::optional<double> last;
    for (const auto& [when, lag] : lagTrend_) {
        std::optional<double>& least = when > at - kSettle ? last : before;
        least = std::min(least.value_or(lag), lag);
    }
    return !before || !last || *before - *last <= kBlock;
}

void LiveAudioWindow::reportDropped(double lost)
{
    if (droppedBytes_ == 0)
        return;
    const double dropped = double(droppedBytes_) / bytesPerSecond_ + lost;
    droppedBytes_ = 0;
    if (onDropped)
        onDropped(dropped);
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

void LiveAudioWindow::passBacklog(double at, const Deliver& deliver)
{
    std::deque<Held> held;
    held.swap(held_);
    heldBytes_ = 0;
    // Whether what follows keeps pace is told by the reads after it alone: counted with the
    // backlog's, it would be held until they are out of the span, as long as a quiet source is.
    recent_.clear();
    recentSeconds_ = 0;
    paceSince_.reset();
    // What was read last, as much as can have been recorded since the hold began, may be live
    // audio that followed a span the server refused, if its count lags the reads by more than a
    // late read's: it waits for the release, which tells. Counted on from the backlog, it would go
    // on that span early. (Half a sample more, so that rounding leaves out no piece that fits.)
    const double mayBeLive = std::clamp(at - holdBegan_.value_or(at), 0.0, kMayBeLive) * bytesPerSecond_ + double(frameBytes_) / 2;
    size_t firstKept = held.size();
    for (double bytes = 0; firstKept > 0; --firstKept) {
        const Held& piece = held[firstKept - 1];
        const double length = double(piece.data.size());
        if (bytes + length > mayBeLive || piece.at - piece.recordedAt - length / bytesPerSecond_ <= kBehind)
            break;
        bytes += length;
    }
    for (size_t i = 0; i < held.size(); ++i) {
        const Held& piece = held[i];
        if (i < firstKept) {
            pass(piece.data.constData(), size_t(piece.data.size()), piece.recordedAt, at, deliver);
        } else {
            held_.push_back(piece);
            heldBytes_ += size_t(piece.data.size());
        }
    }
}

void LiveAudioWindow::release(double at, const Deliver& deliver)
{
    // Moved out first: the memory the held reads took goes with them.
    std::deque<Held> held;
    held.swap(held_);
    heldBytes_ = 0;
    holdSince_.reset();
    holdBegan_.reset();
    backlogAt_.reset();
    lags_.clear();
    // As recent as its reads: a count that stayed behind the reads of the last while they kept
    // pace is audio the server never handed over, and what was held follows it. Within a late
    // read's lag of the reads, the count stands: a span is never stood for twice.
    double lost = std::numeric_limits<double>::max();
    for (const Held& piece : held)
        if (piece.at > at - kSettle)
            lost = std::min(lost, piece.at - piece.recordedAt - double(piece.data.size()) / bytesPerSecond_);
    if (lost <= kBehind || lost == std::numeric_limits<double>::max())
        lost = 0;
    for (const Held& piece : held)
        pass(piece.data.constData(), size_t(piece.data.size()), piece.recordedAt + lost, at, deliver);
    *recordedUntil_ += lost;
    for (auto& entry : lagTrend_)
        entry.second -= lost;
    reportDropped(lost);
}

} // namespace lumaret
