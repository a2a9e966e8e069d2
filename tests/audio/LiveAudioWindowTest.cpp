// A record stream after a stall: what waited in the sound server goes on only as far as a live
// call can use it, the newest of it, and the rest is dropped with one report.
#include "platform/audio/AudioSystem.h"
#include "platform/audio/LiveAudioWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace lumaret;

namespace {

// 24 kHz mono 16-bit, read in 20 ms pieces whose first sample numbers the piece.
constexpr double kBytesPerSecond = 48000;
constexpr size_t kPiece = 960;

struct Stream {
    LiveAudioWindow window{kBytesPerSecond, 2, kKeptAudioSeconds};
    std::vector<qint16> delivered; // the first sample of each piece passed on
    size_t bytes = 0;
    std::vector<double> drops;
    int next = 0;

    Stream()
    {
        window.onDropped = [this](double seconds) { drops.push_back(seconds); };
    }
    // One piece read at `at`.
    void read(double at)
    {
        std::vector<qint16> piece(kPiece / 2, 0);
        piece[0] = qint16(next++);
        window.read(reinterpret_cast<const char*>(piece.data()), kPiece, at, [this](const char* data, size_t length) {
            bytes += length;
            for (size_t offset = 0; offset < length; offset += kPiece) {
                qint16 first;
                std::memcpy(&first, data + offset, 2);
                delivered.push_back(first);
            }
        });
    }
    // `seconds` of audio read as it is recorded, from `from`.
    double live(double from, double seconds)
    {
        const int pieces = int(seconds / 0.02);
        for (int i = 1; i <= pieces; ++i)
            read(from + i * 0.02);
        return from + pieces * 0.02;
    }
    // `seconds` of audio read at once at `at`: what the server held while the program stalled.
    void burst(double at, double seconds)
    {
        const int pieces = int(seconds / 0.02 + 0.5);
        for (int i = 0; i < pieces; ++i)
            read(at + i * 1e-6);
    }
    double seconds() const { return double(bytes) / kBytesPerSecond; }
};

TEST(LiveAudioWindow, AfterAStallNoMoreThanTheKeptWindowGoesOnAndTheNewestOfIt)
{
    const struct {
        const char* name;
        double held;  // seconds the server handed over at once after a minute's stall
        double pause; // seconds the server paused halfway through (refilling the socket)
    } cases[] = {
        {"a stall the server held whole", 8, 0},
        {"87 s held by a server left to its default", 87, 0},
        {"13 s held by the server and the socket", 13, 0},
        {"13 s with a pause of the server's amid them", 13, 0.03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        const double t = s.live(100, 2);
        const int firstHeld = s.next;
        s.burst(t + 60, c.held / 2);
        s.burst(t + 60 + c.pause, c.held / 2);
        const int afterHeld = s.next;
        s.live(t + 60 + c.pause, 1); // live again: each piece waits for its audio
        const auto passedPieces = std::count_if(s.delivered.begin(), s.delivered.end(),
                                                [&](qint16 id) { return id >= firstHeld && id < afterHeld; });
        const double passed = double(passedPieces) * 0.02;
        EXPECT_LE(passed, kKeptAudioSeconds + 1e-9);
        EXPECT_GE(passed, std::min(c.held, kKeptAudioSeconds - 0.3));
        if (c.held > kKeptAudioSeconds) {
            ASSERT_EQ(s.drops.size(), 1u) << "said once";
            EXPECT_NEAR(s.drops[0], c.held - passed, 0.021);
        } else {
            EXPECT_TRUE(s.drops.empty());
        }
        // In order, the newest of the backlog kept and the oldest dropped, nothing live lost.
        EXPECT_TRUE(std::is_sorted(s.delivered.begin(), s.delivered.end()));
        EXPECT_NE(std::find(s.delivered.begin(), s.delivered.end(), qint16(afterHeld - 1)), s.delivered.end());
        const auto oneSecondIn = std::find(s.delivered.begin(), s.delivered.end(), qint16(firstHeld + 50));
        EXPECT_EQ(oneSecondIn != s.delivered.end(), c.held <= kKeptAudioSeconds);
        EXPECT_EQ(std::count_if(s.delivered.begin(), s.delivered.end(), [&](qint16 id) { return id >= afterHeld; }),
                  s.next - afterHeld);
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
    s.burst(t + 0.4, 0.4);
    s.live(t + 0.4, 1);
    EXPECT_EQ(int(s.delivered.size()), s.next);
    EXPECT_TRUE(s.drops.empty());
}

} // namespace
