// A record stream's audio placed by the sound server's count of it, however the reads come: what
// waited in the server goes on only while it is recent enough for a live call, the rest is
// dropped with one report that says whose stall it was.
#include "platform/audio/AudioSystem.h"
#include "platform/audio/LiveAudioWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using namespace lumaret;

namespace {

// 24 kHz mono 16-bit, in 20 ms pieces whose samples number the piece.
constexpr double kBytesPerSecond = 48000;
constexpr size_t kPiece = 960;
constexpr double kPieceSeconds = 0.02;

struct Passed {
    int id;
    double at;         // when it went on
    double recordedAt; // when the window says it was recorded
};

// The sound server's stream: piece n was recorded at `recordedOf(n)` (the pieces it kept, in
// order; a gap between two is audio it never handed over). The server answers each question for
// its count at once, by the reads' clock.
struct Stream {
    std::function<double(int)> recordedOf;
    LiveAudioWindow window;
    std::vector<Passed> delivered;
    std::vector<AudioDropped> drops;
    int next = 0; // the next piece to read
    std::vector<double> readAt; // by piece
    bool asked = false;
    double now = 0;

    Stream(std::function<double(int)> recorded, double serverKeeps = 0)
        : recordedOf(std::move(recorded))
        , window(kBytesPerSecond, 2, kKeptAudioSeconds, serverKeeps * kBytesPerSecond)
    {
        window.onDropped = [this](const AudioDropped& d) { drops.push_back(d); };
        window.wantsCount = [this] {
            asked = true;
            return true;
        };
    }
    LiveAudioWindow::Deliver deliver()
    {
        return [this](const char* data, size_t length, double when) {
            // A piece cut short (its oldest frames dropped), or passed on in two, counts as passed once.
            std::optional<qint16> last;
            if (!delivered.empty())
                last = qint16(delivered.back().id);
            for (size_t offset = 0; offset < length; offset += 2) {
                qint16 id;
                std::memcpy(&id, data + offset, 2);
                if (id != last)
                    delivered.push_back({id, now, when + double(offset) / kBytesPerSecond});
                last = id;
            }
        };
    }
    void answer()
    {
        if (!asked)
            return;
        asked = false;
        // The pieces it has by now, the last of which was recorded now: where it recorded nothing
        // for the stream or refused it, it says now of the last it kept.
        int recorded = 0;
        while (recordedOf(recorded) + kPieceSeconds <= now + 1e-9)
            ++recorded;
        const double last = recorded > 0 ? recordedOf(recorded - 1) + kPieceSeconds : now;
        window.counted(int64_t(recorded) * int64_t(kPiece), std::max(last, std::min(now, recordedOf(recorded))), now, deliver());
    }
    // The next piece read at `now`, with `following` bytes read after it at the same moment.
    void take(size_t following = 0)
    {
        const std::vector<qint16> piece(kPiece / 2, qint16(next));
        ++next;
        readAt.push_back(now);
        window.read(reinterpret_cast<const char*>(piece.data()), kPiece, now, deliver(), following);
    }
    // The next `pieces` pieces read at `at`, in one callback.
    void read(double at, int pieces = 1)
    {
        now = at;
        for (int i = 0; i < pieces; ++i)
            take(size_t(pieces - 1 - i) * kPiece);
        answer();
        window.turn(at, deliver());
        answer();
    }
    // The reading thread's turn, reading nothing.
    void turn(double at)
    {
        now = at;
        window.turn(at, deliver());
        answer();
    }
    // Reads each piece as soon as it was recorded until `until`.
    void live(double until)
    {
        while (recordedOf(next) + kPieceSeconds <= until)
            read(recordedOf(next) + kPieceSeconds);
    }
    // What waits read at once at `at`, in callbacks of `each` pieces `spacing` apart, then live
    // until `until`.
    void catchUp(double at, double until, int each = 50, double spacing = 1e-4)
    {
        while (recordedOf(next) + kPieceSeconds <= at) {
            int pieces = 0;
            while (pieces < each && recordedOf(next + pieces) + kPieceSeconds <= at)
                ++pieces;
            read(at, pieces);
            at += spacing;
        }
        live(until);
    }
    int passedOf(int first, int end) const
    {
        return int(std::count_if(delivered.begin(), delivered.end(), [&](const Passed& p) { return p.id >= first && p.id < end; }));
    }
    // Every piece that went on: once, in order, stamped with when it was recorded, and never
    // older than the window when it went.
    void expectInPlace() const
    {
        std::optional<int> last;
        for (const Passed& p : delivered) {
            // A piece cut short (the first after what was dropped) starts later, by whole frames.
            const bool cut = !last || *last != p.id - 1;
            ASSERT_NEAR(p.recordedAt, recordedOf(p.id) + (cut ? kPieceSeconds / 2 : 0), (cut ? kPieceSeconds / 2 : 0) + 1e-6) << "piece " << p.id;
            ASSERT_LE(p.at - p.recordedAt, kKeptAudioSeconds + kPieceSeconds) << "piece " << p.id;
            if (last) {
                ASSERT_GT(p.id, *last);
            }
            last = p.id;
        }
    }
};

// The program stalls 8 s, 15 s, a minute, while the server records and keeps it all. Only audio
// recorded within the window before it goes on passes, the newest of it, each piece in its place,
// and the stall is said once, as the program's: its reading thread stood still.
TEST(LiveAudioWindow, AfterAStallOnlyAudioRecordedWithinTheWindowGoesOn)
{
    for (const double stall : {8.0, 15.0, 60.0}) {
        SCOPED_TRACE(stall);
        Stream s([](int n) { return 100 + n * kPieceSeconds; });
        s.live(102);
        const int firstHeld = s.next;
        const double woke = 102 + stall;
        s.catchUp(woke, woke + 2);
        s.expectInPlace();
        const double passes = std::min(stall, kKeptAudioSeconds);
        EXPECT_NEAR(s.passedOf(firstHeld, firstHeld + int(stall / kPieceSeconds)) * kPieceSeconds, passes, 0.03);
        EXPECT_EQ(s.passedOf(firstHeld + int(stall / kPieceSeconds), s.next), s.next - firstHeld - int(stall / kPieceSeconds));
        if (stall > kKeptAudioSeconds) {
            ASSERT_EQ(s.drops.size(), 1u) << "said once";
            EXPECT_NEAR(s.drops[0].tooOld, stall - kKeptAudioSeconds, 0.03);
            EXPECT_EQ(s.drops[0].missing, 0);
            EXPECT_TRUE(s.drops[0].programStalled);
        } else {
            EXPECT_TRUE(s.drops.empty());
        }
        EXPECT_EQ(s.window.heldBytes(), 0u) << "the held reads' memory goes";
    }
}

// A slow machine reads a 30-s stall's backlog for a while slower than it was recorded, so the
// window's edge overtakes it more than once: all it cuts is the stall's cost, said in one line.
TEST(LiveAudioWindow, ABacklogReadInFitsIsSaidOnce)
{
    Stream s([](int n) { return 100 + n * kPieceSeconds; });
    s.live(102);
    double at = 132;
    // What is older than the window comes in one burst.
    while (s.recordedOf(s.next) < at - kKeptAudioSeconds) {
        s.read(at, 50);
        at += 1e-4;
    }
    for (int i = 0; s.recordedOf(s.next) + kPieceSeconds <= at; ++i) {
        int pieces = 0;
        while (pieces < 5 && s.recordedOf(s.next + pieces) + kPieceSeconds <= at)
            ++pieces;
        s.read(at, pieces);
        // Then a while slower than it was recorded; then all at once.
        at += i >= 20 ? 0.01 : 0.15;
    }
    s.live(at + 2);
    ASSERT_EQ(s.drops.size(), 1u) << "said once";
    EXPECT_GT(s.drops[0].tooOld, 30 - kKeptAudioSeconds) << "with what the fits cost";
    EXPECT_TRUE(s.drops[0].programStalled);
}

// A busy machine reads late, in bursts and in dribs, through stalls of the program of 0.3 to
// 20 s: when the reads come changes no piece's place. (Placed by how it was read, a backlog read
// slowly, or a wake's burst that brings live audio too, went on seconds from its time.)
TEST(LiveAudioWindow, ReadsThatComeLateOrBunchedChangeNoPiecesPlace)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Stream s([](int n) { return 50 + n * kPieceSeconds; });
        s.live(52);
        double at = 52;
        for (const double stall : {0.3, 1.0, 5.0, 11.0, 20.0}) {
            at += stall;
            // After the wake the reads come 0-0.4 s late, a few pieces or many at once, for 3 s,
            // then as recorded for 2 s.
            const double until = at + 3;
            while (at < until) {
                at += std::uniform_real_distribution<double>(0.001, 0.4)(random);
                int ready = 0;
                while (s.recordedOf(s.next + ready) + kPieceSeconds <= at)
                    ++ready;
                const int most = std::uniform_int_distribution<int>(1, 400)(random);
                int pieces = std::min(ready, most);
                while (pieces > 0) {
                    const int now = std::min(pieces, std::uniform_int_distribution<int>(1, 8)(random));
                    s.read(at, now);
                    pieces -= now;
                    at += 0.0005;
                }
            }
            s.live(at + 2);
            at += 2;
        }
        s.expectInPlace();
        // All that was recorded well within the window before it was read went on.
        for (int n = 0; n < s.next; ++n)
            if (s.readAt[size_t(n)] - s.recordedOf(n) < kKeptAudioSeconds - 0.5) {
                ASSERT_EQ(s.passedOf(n, n + 1), 1) << "piece " << n;
            }
    }
}

// A stream opened on a busy machine: its first read comes half a second late, and the server hands
// what it kept since the stream opened over a piece at a time, each with nothing after it yet.
// Placed as they come, each piece would seem just recorded, and the sink would drop those after the
// first as sent already. The server answers a question for its count after what it handed over
// before it. Every piece goes on, in its place.
TEST(LiveAudioWindow, AStreamsFirstReadsThatComeLateOneByOneGoOnInTheirPlace)
{
    Stream s([](int n) { return 100 + n * kPieceSeconds; });
    s.now = 100.5;
    while (s.recordedOf(s.next) + kPieceSeconds <= s.now + 1e-9)
        s.take();
    s.answer();
    s.live(102);
    s.expectInPlace();
    EXPECT_EQ(s.passedOf(0, s.next), s.next);
}

// Gaps in the server's count: a source that was suspended 3 s (the server recorded nothing, and
// had nothing waiting), and a program that stood still 30 s while the server kept 10 s and
// refused the rest. What follows each gap goes on in its place; the kept audio, older than the
// window, does not; what never came is said.
TEST(LiveAudioWindow, AGapInTheServersCountIsPlacedWhereItLies)
{
    {
        SCOPED_TRACE("a suspended source");
        Stream s([](int n) { return n < 100 ? 10 + n * kPieceSeconds : 13 + n * kPieceSeconds; });
        s.live(20);
        s.expectInPlace();
        EXPECT_EQ(s.passedOf(0, s.next), s.next);
        ASSERT_EQ(s.drops.size(), 1u);
        EXPECT_NEAR(s.drops[0].missing, 3, 0.03);
        EXPECT_EQ(s.drops[0].tooOld, 0);
    }
    {
        SCOPED_TRACE("a stall longer than the server keeps");
        // 2 s read live, 10 s kept, 20 s refused, then live from the wake on.
        Stream s([](int n) { return n < 600 ? 10 + n * kPieceSeconds : 30 + n * kPieceSeconds; }, kKeptAudioSeconds);
        s.live(12);
        s.catchUp(42.01, 46, 7, 0.002);
        s.expectInPlace();
        EXPECT_EQ(s.passedOf(100, 600), 0) << "the kept audio is older than the window";
        EXPECT_EQ(s.passedOf(600, s.next), s.next - 600);
        ASSERT_EQ(s.drops.size(), 1u);
        EXPECT_NEAR(s.drops[0].missing, 20, 0.03);
        EXPECT_NEAR(s.drops[0].tooOld, 10, 0.03);
        EXPECT_TRUE(s.drops[0].programStalled);
    }
}

// The sound server stands still 30 s while the program runs on (its reading thread has its turns
// and reads nothing), then hands over what it recorded late, at once. What was dropped is said as
// the server's stall, and as much as was dropped: no more than the server handed over.
TEST(LiveAudioWindow, ASoundServerStallIsToldFromAProgramStall)
{
    for (const bool programStalled : {false, true}) {
        SCOPED_TRACE(programStalled ? "the program stood still" : "the sound server stood still");
        Stream s([](int n) { return 10 + n * kPieceSeconds; });
        s.live(12);
        if (!programStalled)
            for (double at = 12.1; at < 42; at += 0.1)
                s.turn(at);
        s.catchUp(42, 45);
        s.expectInPlace();
        ASSERT_EQ(s.drops.size(), 1u);
        EXPECT_NEAR(s.drops[0].tooOld, 30 - kKeptAudioSeconds, 0.03);
        EXPECT_EQ(s.drops[0].missing, 0);
        EXPECT_EQ(s.drops[0].programStalled, programStalled);
    }
}

} // namespace
