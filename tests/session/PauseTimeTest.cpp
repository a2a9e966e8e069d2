/*
 * Runs every row of a table on a fresh PauseTime: the row's steps start, end and restart pauses at
 * given times in seconds, and ms is then asked for the paused total at one moment. The total is in
 * whole milliseconds and counts only what lies after the last restart.
 */
#include "session/PauseTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace lumaret;

namespace {

TEST(PauseTime, Milliseconds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(PauseTime&)> steps;
        double at;
        qint64 ms;
    } cases[] = {
        {"nothing paused", [](PauseTime&) {}, 50, 0},
        {"paused 100 to 130, connect at 110: only after since counts",
         [](PauseTime& p) {
             p.startPause(100);
             // The restart cuts the running pause at 110, so 130 - 110 = 20 s remain, not 30.
             p.restart(110);
             p.endPause(130);
         },
         140, 20000},
        {"running pause that began before since counts from since",
         [](PauseTime& p) {
             p.startPause(100);
             p.restart(110);
         },
         112.5, 2500},
        {"ended plus running",
         [](PauseTime& p) {
             p.restart(0);
             p.startPause(1);
             p.endPause(3);
             // The ended pause gives 3 - 1 = 2 s and the running one 10.5 - 10 = 0.5 s, together
             // 2500.
             p.startPause(10);
         },
         10.5, 2500},
        {"a second start while paused keeps the first",
         [](PauseTime& p) {
             p.startPause(1);
             // Taking this later start instead would give 6 - 5 = 1 s, not 5.
             p.startPause(5);
         },
         6, 5000},
        {"an end without a pause changes nothing", [](PauseTime& p) { p.endPause(7); }, 8, 0},
        {"restart forgets what ended before",
         [](PauseTime& p) {
             p.startPause(1);
             p.endPause(4);
             p.restart(5);
         },
         9, 0},
        {"a pause running at a restart counts only from the restart",
         [](PauseTime& p) {
             p.startPause(1);
             p.restart(5);
         },
         6, 1000},
        {"running before its start counts 0", [](PauseTime& p) { p.startPause(10); }, 4, 0},
        {"an end before the start adds nothing",
         [](PauseTime& p) {
             p.startPause(10);
             // The length would be -6 s and is held at 0. The pause is over all the same: still
             // running, it would give 10 s at 20.
             p.endPause(4);
         },
         20, 0},
        {"rounded half away from zero", [](PauseTime& p) { p.startPause(0); }, 0.0125, 13},
        {"below half rounds down", [](PauseTime& p) { p.startPause(0); }, 0.0124, 12},
        {"not a number counts 0", [](PauseTime& p) { p.startPause(0); }, nan, 0},
        {"a pause that began at not a number counts 0", [nan](PauseTime& p) { p.startPause(nan); }, 5, 0},
    };
    for (const auto& c : cases) {
        PauseTime pauses;
        c.steps(pauses);
        EXPECT_EQ(pauses.ms(c.at), c.ms) << c.name;
    }
}

} // namespace
