#pragma once

#include "platform/audio/AudioSystem.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace lumaret {

// Keeps a record stream live: gives each read the time its audio was recorded, and drops what
// was recorded more than `window` seconds before it goes on.
//
// A record stream's audio is a count of samples: the server records them one after the other,
// so byte n of the stream was recorded n bytes' time after byte 0, however late the reads come
// and however they bunch. When the reads come does not tell when the audio was recorded (a busy
// machine reads late and in bursts); it only bounds it, as audio is never read before it is
// recorded: the stream's start is placed by the promptest read.
//
// The count has a gap only where the server recorded nothing for the stream (a suspended source,
// a device that overran while the server stood still) or refused to keep more (the program stood
// still longer than the server keeps for it). Neither shows in the audio: the server's own count
// tells, by when it had recorded how much (counted()). A gap of the server's lies at the end of
// what it kept: where the reads paused (nothing was waiting), or a full server buffer after it
// (the server kept its oldest). Reads after a pause are held until the server's count, asked for
// after the pause, tells whether the count skipped; and so are the stream's first.
class LiveAudioWindow {
public:
    // Reads further apart than this leave a pause: the program or the server stood still, or the
    // source went quiet.
    static constexpr double kPause = 0.2;
    // The server's count behind its clock by more than this is audio it never handed over; less
    // is how closely its reports tell the time. A server starved on a busy machine renders late
    // and its count lags its clock for a while (0.2 s seen beside eight busy loops), which is no
    // gap: the audio it renders late follows on.
    static constexpr double kMissing = 0.5;
    // How long reads after a pause wait for the server's count at most: less than a capture
    // waits before it takes its side for quiet.
    static constexpr double kAwaitCount = 0.3;
    // The server's count is asked this often while reads flow.
    static constexpr double kAskEvery = 1.0;
    // The reading thread that had no turn for this long stood still (the program was stopped or
    // starved); else a stall was the server's.
    static constexpr double kStoodStill = 1.0;
    // Audio cut as too old is said once it adds up to this much.
    static constexpr double kSmallestSaid = 0.05;

    // `bytesPerSecond` and `frameBytes` of the stream's format; `serverKeeps`: the most bytes
    // the server keeps for the stream while it is not read (0: unknown).
    LiveAudioWindow(double bytesPerSecond, size_t frameBytes, double window, double serverKeeps = 0);

    // One read of the stream at monotonic `at` seconds (the clock of Clock::uptime). `deliver`
    // gets what goes on now, oldest first, each piece with the time its first frame was recorded
    // on the same clock. `following`: the bytes read at the same moment after this piece (the
    // server hands what waited in several pieces), which were recorded after it.
    using Deliver = std::function<void(const char* data, size_t length, double recordedAt)>;
    void read(const char* data, size_t length, double at, const Deliver& deliver, size_t following = 0);

    // The server's count: by the time `recordedAt` it had recorded `written` bytes of the stream
    // (the end of the last of them was recorded then); `written` < 0: the server could not tell.
    // Counted before it recorded anything (0), it places nothing.
    // Read at `at`; held reads go on.
    void counted(int64_t written, double recordedAt, double at, const Deliver& deliver);

    // The reading thread's turn at `at`, whether or not it read anything: a thread that misses
    // its turns stood still. Also lets held reads go on once they waited long enough.
    void turn(double at, const Deliver& deliver);

    // Wants the server's count: when reads resume after a pause, and now and then. The owner
    // asks the server, which answers in order, and calls counted() with each answer; false when
    // it could not ask.
    std::function<bool()> wantsCount;

    // Audio lost to a stall, once the stream goes on again; once per stall.
    std::function<void(const AudioDropped& dropped)> onDropped;

    size_t heldBytes() const { return heldBytes_; }

private:
    struct Held {
        QByteArray data;
        int64_t position; // of its first byte in the stream
    };
    // Record time of byte `position`.
    double recordedAt(int64_t position) const;
    // The first byte of the mapping that holds byte `position`, and that mapping's start time.
    std::pair<int64_t, double>& mappingOf(int64_t position);
    void pass(const char* data, size_t length, int64_t position, double at, const Deliver& deliver);
    void release(double at, const Deliver& deliver);
    void report(double at);
    void noteTurn(double at);
    // Takes the server's count: by it, byte 0 was recorded at `start`.
    void place(int64_t written, double start);
    bool ask();

    const double bytesPerSecond_;
    const size_t frameBytes_;
    const double window_;
    const double serverKeeps_;
    int64_t read_ = 0; // bytes read so far
    // From which byte on which mapping holds: (first byte, record time of byte 0 by it). A gap
    // of the server's starts a new mapping.
    std::deque<std::pair<int64_t, double>> mappings_;
    std::optional<double> lastAt_; // the last read
    std::optional<double> lastTurn_;
    std::optional<double> stoodStillAt_; // the thread's last turn after it stood still
    // The server's count when it was last asked: where byte 0 was recorded by its clock.
    std::optional<double> serverStart_;
    // Since reads paused and resumed (or the stream's first read): the bytes read before, and
    // when the reads resumed.
    std::optional<int64_t> pausedAt_;
    double resumedAt_ = 0;
    std::optional<int64_t> awaited_; // the question whose answer lets held reads go on
    int64_t asked_ = 0;
    int64_t answered_ = 0;
    std::optional<double> askedAt_;
    std::deque<Held> held_;
    size_t heldBytes_ = 0;
    size_t droppedBytes_ = 0;
    double missing_ = 0;
};

} // namespace lumaret
