#pragma once

#include <QByteArray>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace lumaret {

// Keeps a record stream live. Audio that arrives faster than it can have been recorded is a
// backlog: the program stalled (stopped, or starved on a busy machine) while the sound server
// kept recording. A backlog is held until it has been read out (audio arrives at the pace it is
// recorded again), and only its newest audio goes on, so that no more than `window` seconds of
// it reach the program in all; the rest is dropped.
class LiveAudioWindow {
public:
    // Backlog that passes before the rest of it is held: a program a little late passes whole.
    static constexpr double kHoldAfter = 0.5;
    // Audio keeps pace when the reads of the last this many seconds brought at most half as much
    // again: a backlog's reads bring many times more, also across a pause of the server's.
    static constexpr double kPaceSpan = 0.25;

    // `bytesPerSecond` and `frameBytes` of the stream's format.
    LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window);

    // One read of the stream at monotonic `at` seconds. `deliver` gets what goes on now, oldest
    // first, in the pieces as read.
    void read(const char* data, size_t length, double at, const std::function<void(const char*, size_t)>& deliver);

    // Seconds of a backlog dropped, when it has been read out; once per backlog.
    std::function<void(double seconds)> onDropped;

    size_t heldBytes() const { return heldBytes_; }

private:
    void hold(const char* data, size_t length);
    void release(const std::function<void(const char*, size_t)>& deliver);

    const double bytesPerSecond_;
    const size_t frameBytes_;
    const size_t holdLimit_; // bytes: the window less what passes before holding
    double backlog_ = 0; // seconds read beyond the time that passed since the stream last ran dry
    std::optional<double> lastAt_;
    std::deque<std::pair<double, double>> recent_; // (at, seconds) of the reads within kPaceSpan
    double recentSeconds_ = 0;
    bool holding_ = false;
    std::deque<QByteArray> held_;
    size_t heldBytes_ = 0;
    size_t droppedBytes_ = 0;
};

} // namespace lumaret
