#pragma once

#include <QtGlobal>

#include <optional>

namespace lumaret {

// How long coaching has been paused since the socket connected or last lost a link that was
// ready; reported in every hello as "paused_ms". Instants are uptime seconds.
class PauseTime {
public:
    std::optional<double> pausedSince; // the running pause began here
    double since = 0; // counting (re)started here
    double ended = 0; // seconds of pauses that ended since `since`

    // Starts a pause unless one is running.
    void startPause(double at);
    // Ends the running pause, counting only its part after `since`.
    void endPause(double at);
    // Counts afresh from `at`; a running pause stays running.
    void restart(double at);
    // Whole milliseconds paused at `at`, rounded half away from zero.
    qint64 ms(double at) const;
};

} // namespace lumaret
