#pragma once

#include <sys/types.h>

namespace lumaret::testing {

// Ties every process a test starts (private buses and what they start, keyrings, calendar and
// sound servers, X servers, the built program) to the test program, however it ends: passed,
// failed, crashed, killed, or stopped by ctest's time limit. Called first in main, it splits the
// program in three: this call returns in the test process, while the process that made it stays
// behind as its supervisor, with a keeper between them. Whatever is below the test process and
// still runs when it has ended (also services that forked into the background: they are adopted
// by the keeper) is ended, and the program then ends as the test process did. When the
// supervisor itself is killed, the keeper ends the test process and all below it. Under a
// debugger nothing is split.
void superviseTestProcess();

// Ends `root` and every process below it, as a test's teardown ends a service it started (with
// what the service started in turn): each is asked to end (a stopped one is woken to hear it),
// and what still runs after `graceMilliseconds` is killed. Returns once all have ended.
void endProcessTree(pid_t root, int graceMilliseconds = 3000);

} // namespace lumaret::testing
