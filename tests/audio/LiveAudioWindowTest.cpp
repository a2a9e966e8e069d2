// A record stream after a stall: what waited in the sound server goes on only while it is recent
// enough for a live call, the newest of it, and the rest is dropped with one report.
#include "platform/audio/AudioSystem.h"
#include "platform/audio/LiveAudioWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

using namespace lumaret;

namespace {

// 24 kHz mono 16-bit, read in 20 ms pieces whose samples number the piece.
constexpr double kBytesPerSecond = 48000;
constexpr size_t kPiece = 960;
constexpr double kPieceSeconds = 0.02;

struct Passed {
    int id;
    double at;         // when it was read
    double recordedAt; // when the window says it was recorded
};

struct Stream {
    LiveAudioWindow window{kBytesPerSecond, 2, kKeptAudioSeconds};
    std::vector<Passed> delivered; // each piece passed on
    std::vector<double> recorded;  // when each piece was truly recorded, by its number
    std::vector<double> readAt;    // when each piece was read, by its number
    std::vector<double> drops;
    int next = 0;

    Stream()
    {
        window.onDropped = [this](double seconds) { drops.push_back(seconds); };
    }
    // One piece recorded at `recordedAt`, read at `at`.
    void read(double at, double recordedAt)
    {
        std::vector<qint16> piece(kPiece / 2, qint16(next++));
        recorded.push_back(recordedAt);
        readAt.push_back(at);
        window.read(reinterpret_cast<const char*>(piece.data()), kPiece, at, [&](const char* data, size_t length, double when) {
            // A piece cut short (its oldest frames dropped), or passed on in two, counts as passed once.
            std::optional<qint16> last;
            if (!delivered.empty())
                last = qint16(delivered.back().id);
            for (size_t offset = 0; offset < length; offset += 2) {
                qint16 id;
                std::memcpy(&id, data + offset, 2);
                if (id != last)
                    delivered.push_back({id, at, when + double(offset) / kBytesPerSecond});
                last = id;
            }
        });
    }
    // `seconds` of audio read as it is recorded, from `from`.
    double live(double from, double seconds)
    {
        const int pieces = int(seconds / kPieceSeconds + 0.5);
        for (int i = 1; i <= pieces; ++i)
            read(from + i * kPieceSeconds, from + (i - 1) * kPieceSeconds);
        return from + pieces * kPieceSeconds;
    }
    // `seconds` of audio recorded from `recordedFrom` on, read at once at `at`: what the server
    // held while the program stalled.
    void burst(double at, double recordedFrom, double seconds)
    {
        const int pieces = int(seconds / kPieceSeconds + 0.5);
        for (int i = 0; i < pieces; ++i)
            read(at + i * 1e-6, recordedFrom + i * kPieceSeconds);
    }
    // Pieces read from `from` on until `until`, each `each` after the one before and not before it
    // was recorded: piece n was recorded at `recordedOf(n)`. What a starved program reads.
    template <typename RecordedOf>
    void readOn(double from, double each, double until, RecordedOf recordedOf)
    {
        for (int n = 0; from < until; ++n) {
            const double recordedAt = recordedOf(n);
            from = std::max(from + each, recordedAt + kPieceSeconds);
            read(from, recordedAt);
        }
    }
    int passedOf(int first, int end) const
    {
        return int(std::count_if(delivered.begin(), delivered.end(), [&](const Passed& p) { return p.id >= first && p.id < end; }));
    }
};

// The program stalls a minute, or 15 s, while the server records. What the server held is its
// oldest audio, counted on from what was read before the stall; what it refused once full is
// lost. Only audio recorded within the window before it is read goes on, the newest of what
// was held, and the stall is said once.
TEST(LiveAudioWindow, AfterAStallOnlyAudioRecordedWithinTheWindowGoesOn)
{
    const struct {
        const char* name;
        double stall; // seconds the program read nothing
        double held;  // seconds of the stall's oldest audio the server handed over at once
        double pause; // seconds the server paused halfway through (refilling the socket)
        double passes; // seconds of what it held that are recent enough
    } cases[] = {
        {"a stall the server held whole", 8, 8, 0, 8},
        {"a minute, the server holding its 10 s", 60, kKeptAudioSeconds, 0, 0},
        {"a minute, the server left to its default 87 s", 60, 60, 0, kKeptAudioSeconds},
        {"15 s held whole", 15, 15, 0, kKeptAudioSeconds},
        {"15 s held whole, with a pause of the server's amid them", 15, 15, 0.03, kKeptAudioSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        const double t = s.live(100, 2);
        const int firstHeld = s.next;
        const double woke = t + c.stall;
        s.burst(woke, t, c.held / 2);
        s.burst(woke + c.pause, t + c.held / 2, c.held / 2);
        const int afterHeld = s.next;
        s.live(woke + c.pause, 2); // live again: each piece waits for its audio

        // Never older than the window when read, and stamped with when it was recorded.
        for (const Passed& p : s.delivered) {
            EXPECT_LE(p.at - p.recordedAt, kKeptAudioSeconds + 1e-9) << p.id;
            // Within a piece: one cut short starts later.
            EXPECT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 0.05) << p.id;
        }
        EXPECT_NEAR(s.passedOf(firstHeld, afterHeld) * kPieceSeconds, c.passes, 0.03);
        // The newest of what was held, in order.
        EXPECT_TRUE(std::is_sorted(s.delivered.begin(), s.delivered.end(), [](const Passed& a, const Passed& b) { return a.id < b.id; }));
        if (c.passes > 0) {
            EXPECT_EQ(s.passedOf(afterHeld - 1, afterHeld), 1);
        }
        // Live audio goes on: all of it once the server refused nothing, else from half a
        // second on.
        const int live = s.next - afterHeld;
        EXPECT_GE(s.passedOf(afterHeld, s.next), c.held < c.stall ? live - 30 : live);
        EXPECT_EQ(s.passedOf(s.next - 50, s.next), 50);
        if (c.passes < c.held) {
            ASSERT_EQ(s.drops.size(), 1u) << "said once";
            EXPECT_NEAR(s.drops[0], c.stall - c.passes, 0.6);
        } else {
            EXPECT_TRUE(s.drops.empty());
        }
        EXPECT_EQ(s.window.heldBytes(), 0u) << "the backlog's memory goes";
    }
}

TEST(LiveAudioWindow, AudioThatKeepsPaceOrResumesAfterQuietPassesWhole)
{
    Stream s;
    double t = s.live(5, 3);
    // A source that delivered nothing for a minute (suspended, its app quiet) resumes live.
    t = s.live(t + 60, 3);
    // A program a little late on a busy machine: what it missed arrives at once, and passes.
    s.burst(t + 0.4, t, 0.4);
    s.live(t + 0.4, 1);
    EXPECT_EQ(int(s.delivered.size()), s.next);
    EXPECT_TRUE(s.drops.empty());
    for (const Passed& p : s.delivered)
        EXPECT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 0.03) << p.id;
}

// The program stands still a moment on a busy machine (0.1-0.2 s): the next callback reads what
// the server held meanwhile as several pieces at once. Each piece keeps the time it was recorded,
// so the sink sees no gap and no span twice; so does the stream read on after it. Also just as a
// source resumes after a quiet spell.
TEST(LiveAudioWindow, AMomentsBacklogReadAsSeveralPiecesKeepsEachPiecesRecordTime)
{
    for (const bool resumed : {false, true})
    for (const double hiccup : {0.1, 0.14, 0.18}) {
        SCOPED_TRACE(hiccup);
        SCOPED_TRACE(resumed ? "just after a quiet spell" : "live");
        Stream s;
        double t = s.live(100, 3);
        if (resumed)
            t = s.live(t + 5, 0.28);
        s.burst(t + hiccup, t, hiccup);
        s.live(t + hiccup, 3);
        EXPECT_EQ(int(s.delivered.size()), s.next);
        for (const Passed& p : s.delivered)
            ASSERT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 1e-6) << p.id;
        EXPECT_TRUE(s.drops.empty());
    }
}

// After a stall whose audio the server held whole, what is read on at the pace it is recorded goes
// on once it has kept pace a moment: held as long as after a quiet spell (until the backlog's
// reads are out of the span the pace is judged over, and a moment more), a capture would take its
// side for quiet meanwhile and stand silence in for the audio.
TEST(LiveAudioWindow, AfterABacklogWhatKeepsPaceGoesOnWithinAMoment)
{
    for (const double stall : {0.3, 1.0, 5.0}) {
        SCOPED_TRACE(stall);
        Stream s;
        const double t = s.live(100, 2);
        s.burst(t + stall, t, stall);
        const int live = s.next;
        s.live(t + stall, 2);
        EXPECT_EQ(int(s.delivered.size()), s.next);
        double held = 0;
        for (const Passed& p : s.delivered) {
            ASSERT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 1e-6) << p.id;
            if (p.id >= live)
                held = std::max(held, p.at - s.readAt[size_t(p.id)]);
        }
        EXPECT_LE(held, LiveAudioWindow::kSettle + LiveAudioWindow::kBurstSpan + kPieceSeconds);
    }
}

// A starved program reads what the server held through a stall slower than a burst, though
// faster than it was recorded: its reads seem to keep pace, yet the audio is the stall's, and
// keeps the time it was recorded until the reads have caught up. Taken for live audio, the rest
// of the stall would be stamped as just recorded and go on seconds from its time.
TEST(LiveAudioWindow, ABacklogReadSlowerThanABurstKeepsItsRecordTimes)
{
    for (const double speed : {1.15, 1.3, 1.45}) {
        SCOPED_TRACE(speed);
        Stream s;
        const double t = s.live(100, 2);
        const double woke = t + 2;
        s.readOn(woke - kPieceSeconds / speed, kPieceSeconds / speed, woke + 16, [&](int n) { return t + n * kPieceSeconds; });
        EXPECT_EQ(int(s.delivered.size()), s.next);
        for (const Passed& p : s.delivered)
            ASSERT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 1e-6) << p.id;
    }
}

// The program stalls longer than the server keeps: the server kept the stall's oldest 8 s, refused
// the rest, and takes what is recorded from the wake on. A slow machine reads the kept audio over
// a while, so the wake's burst brings live audio too, recorded meanwhile. Each piece goes on where
// it was recorded, or not at all if older than the window: the live audio of the burst is not
// counted on from the kept audio, seconds before its time.
TEST(LiveAudioWindow, LiveAudioReadInAWakesBurstGoesOnAfterWhatTheServerRefused)
{
    // The kept 8 s read in 0.08 s and in 0.2 s (a sanitized build beside other work takes about 0.15 s).
    for (const double readEach : {0.0002, 0.0005}) {
        SCOPED_TRACE(readEach);
        Stream s;
        const double t = s.live(100, 2);
        const double woke = t + 15;
        // Pieces in the order the server hands them: the kept 8 s, then what it took from the
        // program's first read on.
        s.readOn(woke - readEach, readEach, woke + 4, [&](int n) { return n < 400 ? t + n * kPieceSeconds : woke + (n - 400) * kPieceSeconds; });
        for (const Passed& p : s.delivered)
            ASSERT_NEAR(p.recordedAt, s.recorded[size_t(p.id)], 0.03) << p.id;
        // All that was recorded from the wake on went on.
        EXPECT_EQ(s.passedOf(100 + 400, s.next), s.next - 500);
    }
}

} // namespace
