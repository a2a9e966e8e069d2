#pragma once

#include <QByteArray>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace lumaret {

// Keeps a record stream live: gives each read the time its audio was recorded, and drops what
// was recorded more than `window` seconds before it is read. The stream's audio follows on
// without a break, so each read is counted on from what was read before it.
//
// Audio that arrives faster than it can have been recorded is a backlog: the program stalled
// (stopped, or starved on a busy machine) while the sound server kept recording. A backlog
// follows on from what was read before it, so its record times count on from there. A full
// server buffer keeps its oldest audio and refuses the newer, so a long stall also leaves a gap
// the count cannot see: counted on, what follows the gap reads older than it is, and is dropped
// too until the stream keeps pace again, when what arrives is what was just recorded.
//
// Audio that resumes after nothing arrived for a while (a quiet app, a suspended device) is
// live, not a backlog: it keeps pace from the start. After such a gap the reads are held until
// they have kept pace for a while, and then go on as recent as their reads. Reads that bring
// audio faster than it can have been recorded are a backlog: what is held goes on with them,
// counted on. What the reads bring after a backlog is live once it keeps pace, told by the reads
// after the backlog alone: the audio the server refused lies between, and the count is not carried
// over it. A starved program may read a backlog slower than a burst yet faster than it was
// recorded: the count's lag behind the reads falls all along, and the audio is counted on until
// that lag holds steady. Where the backlog gives way to live audio the reads cannot tell: what a
// backlog's reads brought last, as much as can have been recorded since the hold began (within a
// moment), waits with what follows if its count lags the reads, and goes on after the span the
// server refused if there was one. A pause of
// the reading thread amid a backlog is a gap of its own, not a sign that the audio is live.
class LiveAudioWindow {
public:
    // Audio keeps pace when the reads of the last this many seconds brought at most half as much
    // again: a backlog's reads bring many times more, also across a pause of the server's.
    static constexpr double kPaceSpan = 0.25;
    // Reads further apart than this leave a gap: a stall or a quiet source, held until told apart.
    static constexpr double kGap = 0.2;
    // How long audio must keep pace before it counts as live again.
    static constexpr double kSettle = 0.25;
    // Reads that brought more than a server's block beyond the time they span, within this span,
    // came faster than the audio can have been recorded.
    static constexpr double kBurstSpan = 0.05;
    static constexpr double kBlock = 0.02;
    // At most this much of what a backlog's reads brought last waits to be told live or not: what a
    // slow machine reads of the live audio within a wake's burst. Held longer, a capture would take
    // its side for quiet meanwhile.
    static constexpr double kMayBeLive = 0.3;
    // How far behind the reads a live stream's count may stay for kSettle before the audio between
    // counts as never handed over: more than a read comes late.
    static constexpr double kBehind = 0.1;

    // `bytesPerSecond` and `frameBytes` of the stream's format.
    LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window);

    // One read of the stream at monotonic `at` seconds (the clock of Clock::uptime). `deliver`
    // gets what goes on now, oldest first, in the pieces as read, each with the time its first
    // frame was recorded on the same clock. `following`: the bytes read at the same moment after
    // this piece (the server hands what waited in several pieces), which were recorded after it.
    using Deliver = std::function<void(const char* data, size_t length, double recordedAt)>;
    void read(const char* data, size_t length, double at, const Deliver& deliver, size_t following = 0);

    // Seconds of audio lost to a stall (dropped here as too old, or never handed over by the
    // server), once the stream is live again; once per stall.
    std::function<void(double seconds)> onDropped;

    size_t heldBytes() const { return heldBytes_; }

private:
    struct Held {
        QByteArray data;
        double recordedAt; // counted on from what was read before
        double at; // when it was read
    };
    void pass(const char* data, size_t length, double recordedAt, double at, const Deliver& deliver);
    // Passes on, counted on, all that is held.
    void passBacklog(double at, const Deliver& deliver);
    // Passes on what is held as audio as recent as its reads, after what went before.
    void release(double at, const Deliver& deliver);
    void reportDropped(double lost);
    // The count's lag behind the reads held steady from the while before to the last: a backlog
    // read slower than a burst still brings audio faster than it was recorded, so its lag falls;
    // only a steady lag is audio never handed over.
    bool lagSteady(double at) const;

    const double bytesPerSecond_;
    const size_t frameBytes_;
    const double window_;
    std::optional<double> recordedUntil_; // when the end of what was read last was recorded
    std::optional<double> lastAt_;
    std::deque<std::pair<double, double>> recent_; // (at, seconds) of the reads within kPaceSpan
    std::deque<std::pair<double, double>> burst_; // (at, seconds) of the reads within kBurstSpan
    double burstSeconds_ = 0;
    std::deque<std::pair<double, double>> lags_; // (at, seconds the count is behind it) of the paced reads within kSettle
    double lagsSince_ = 0; // lags_ holds every paced read since
    std::deque<std::pair<double, double>> lagTrend_; // (at, seconds the count is behind it) of the reads within 2 kSettle
    double recentSeconds_ = 0;
    std::optional<double> paceSince_; // reads have kept pace since
    std::optional<double> holdSince_; // reads after a gap are held since
    std::optional<double> holdBegan_; // the first gap of the hold: what was recorded since may be live
    double firstHeld_ = 0; // seconds held when the hold began: recorded before it, if live
    std::optional<double> backlogAt_; // when the hold last passed on a backlog
    std::deque<Held> held_;
    size_t heldBytes_ = 0;
    size_t droppedBytes_ = 0;
};

} // namespace lumaret
