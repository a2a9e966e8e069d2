#include "platform/audio/LiveAudioWindow.h"

#include <algorithm>
#include <cmath>

namespace lumaret {

LiveAudioWindow::LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window, double serverKeeps)
    : bytesPerSecond_(bytesPerSecond)
    , frameBytes_(std::max<size_t>(1, frameBytes))
    , window_(window)
    , serverKeeps_(serverKeeps)
{
}

std::pair<int64_t, double>& LiveAudioWindow::mappingOf(int64_t position)
{
    for (auto it = mappings_.rbegin(); it != mappings_.rend(); ++it)
        if (it->first <= position)
            return *it;
    return mappings_.front();
}

double LiveAudioWindow::recordedAt(int64_t position) const
{
    return const_cast<LiveAudioWindow*>(this)->mappingOf(position).second + double(position) / bytesPerSecond_;
}

void LiveAudioWindow::noteTurn(double at)
{
    if (lastTurn_ && at - *lastTurn_ > kStoodStill)
        stoodStillAt_ = at;
    lastTurn_ = std::max(lastTurn_.value_or(at), at);
}

bool LiveAudioWindow::ask()
{
    if (!wantsCount || !wantsCount())
        return false;
    ++asked_;
    return true;
}

void LiveAudioWindow::read(const char* data, size_t length, double at, const Deliver& deliver, size_t following)
{
    const int64_t position = read_;
    read_ += int64_t(length);
    noteTurn(at);
    const bool first = !lastAt_;
    if (first || at - *lastAt_ > kPause) {
        // Whether the count skipped meanwhile is the server's to tell: asked now, its answer covers
        // the pause. The stream's first reads wait for it too, when it can be asked: on a busy
        // machine they come late, and what the server kept since the stream opened comes a piece
        // at a time, each with nothing after it yet, so each would seem just recorded and every
        // piece after the first would step back onto it. The answer comes after all of it: held
        // till then, the pieces are placed by the promptest of them all. Not held without it: a
        // side the sink has been padding would lose what waits longer than an answer takes.
        const bool asked = ask();
        if (asked)
            awaited_ = asked_;
        if (!pausedAt_ && (asked || !first)) {
            pausedAt_ = position;
            resumedAt_ = at;
        }
    }
    lastAt_ = at;
    // Never recorded after it is read, nor after what was read with it after it: the promptest
    // read places the count.
    const double bound = at - double(following) / bytesPerSecond_ - double(read_) / bytesPerSecond_;
    if (mappings_.empty())
        mappings_.emplace_back(0, bound);
    else
        mappingOf(read_ - 1).second = std::min(mappingOf(read_ - 1).second, bound);

    if (pausedAt_) {
        held_.push_back({QByteArray(data, qsizetype(length)), position});
        heldBytes_ += length;
        if (at - resumedAt_ >= kAwaitCount)
            release(at, deliver);
        return;
    }
    pass(data, length, position, at, deliver);
}

void LiveAudioWindow::counted(int64_t written, double recordedAt, double at, const Deliver& deliver)
{
    ++answered_;
    // Before the server recorded anything its count places nothing: the stream's first byte
    // comes when it comes. Nor can a server that could not tell.
    if (written > 0)
        place(written, recordedAt - double(written) / bytesPerSecond_);
    if (pausedAt_ && awaited_ && answered_ >= *awaited_)
        release(at, deliver);
}

void LiveAudioWindow::place(int64_t written, double start)
{
    if (!serverStart_ || mappings_.empty()) {
        serverStart_ = start;
        if (mappings_.empty())
            mappings_.emplace_back(0, start);
        return;
    }
    const double gap = start - *serverStart_;
    if (gap > kMissing) {
        // The server skipped `gap` of the count before `written`: where the reads paused (it had
        // nothing waiting then), or after a full buffer of its own from there on (it keeps its
        // oldest). What went on already keeps its place.
        const int64_t unpassed = pausedAt_.value_or(read_);
        int64_t from = unpassed;
        if (pausedAt_ && serverKeeps_ > 0 && double(written - *pausedAt_) >= serverKeeps_)
            from = *pausedAt_ + int64_t(serverKeeps_);
        from = std::clamp<int64_t>(from, unpassed, std::max(unpassed, written));
        const double shifted = mappingOf(from).second + gap;
        while (!mappings_.empty() && mappings_.back().first >= from)
            mappings_.pop_back();
        mappings_.emplace_back(from, shifted);
        missing_ += gap;
        serverStart_ = start;
    } else if (gap < -kMissing) {
        // The count ran ahead of the server's clock (its clock stepped): counted from here.
        serverStart_ = start;
    }
}

void LiveAudioWindow::turn(double at, const Deliver& deliver)
{
    noteTurn(at);
    if (pausedAt_ && at - resumedAt_ >= kAwaitCount)
        release(at, deliver);
    // The server's count now and then, one question at a time: a gap of its own while reads
    // flow (a device that skipped) is told within a moment.
    if (asked_ == answered_ && (!askedAt_ || at - *askedAt_ >= kAskEvery)) {
        askedAt_ = at;
        ask();
    }
}

void LiveAudioWindow::release(double at, const Deliver& deliver)
{
    // Moved out first: the memory the held reads took goes with them.
    std::deque<Held> held;
    held.swap(held_);
    heldBytes_ = 0;
    pausedAt_.reset();
    awaited_.reset();
    for (const Held& piece : held)
        pass(piece.data.constData(), size_t(piece.data.size()), piece.position, at, deliver);
}

void LiveAudioWindow::pass(const char* data, size_t length, int64_t position, double at, const Deliver& deliver)
{
    const double cutoff = at - window_;
    size_t offset = 0;
    while (offset < length) {
        // Split where a gap of the server's starts another mapping.
        const int64_t first = position + int64_t(offset);
        size_t end = length;
        for (const auto& [from, start] : mappings_)
            if (from > first && from < position + int64_t(length))
                end = std::min(end, size_t(from - position));
        const size_t piece = end - offset;
        const double when = recordedAt(first);
        size_t cut = 0;
        if (when < cutoff) {
            // The oldest goes, in whole frames.
            const double tooOld = std::ceil((cutoff - when) * bytesPerSecond_ / double(frameBytes_) - 1e-9);
            cut = std::min(piece, size_t(std::max(0.0, tooOld)) * frameBytes_);
        }
        droppedBytes_ += cut;
        if (cut < piece) {
            report(at);
            deliver(data + offset + cut, piece - cut, when + double(cut) / bytesPerSecond_);
        }
        offset = end;
    }
}

void LiveAudioWindow::report(double at)
{
    // A slow machine reads a stall's backlog over a while, and the window's edge may overtake it
    // by a few samples more: that waits to be said with the next drop of note, not as a line of
    // its own that says "0.0 s".
    if (double(droppedBytes_) < kSmallestSaid * bytesPerSecond_ && missing_ <= 0)
        return;
    AudioDropped dropped;
    dropped.tooOld = double(droppedBytes_) / bytesPerSecond_;
    dropped.missing = missing_;
    // The reading thread stood still lately: the program did. Else it read on while the server
    // gave nothing.
    dropped.programStalled = stoodStillAt_ && at - *stoodStillAt_ <= window_;
    droppedBytes_ = 0;
    missing_ = 0;
    if (onDropped)
        onDropped(dropped);
}

} // namespace lumaret
