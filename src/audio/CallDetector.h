#pragma once

#include "platform/Scheduler.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace lumaret {

// Notices calls from audio alone: a meeting app or browser that holds the microphone and plays
// sound for 5 s without a break is in a call. Each call is offered once, followed while it
// lasts, ended once the app has been seen off the microphone for 3 s and, once ended, forgotten
// 60 s after its last use. A check that learnt nothing (the sound server did not answer) is no
// check, and time in which no check ran is not time an app was seen off the microphone; a sound
// server that is gone holds no app's streams. The offered calls survive a relaunch for 60 s.
// Main thread only.
class CallDetector {
public:
    static constexpr double pollInterval = 2.0;
    static constexpr double offerAfter = 5.0;
    static constexpr double endAfter = 3.0;
    static constexpr double forgetAfter = 60.0;
    static constexpr double saveEvery = 20.0;
    static constexpr double restoreWindow = 60.0;

    // Restores the calls offered shortly before (see "callDetectorOffered").
    CallDetector();
    ~CallDetector();
    CallDetector(const CallDetector&) = delete;
    CallDetector& operator=(const CallDetector&) = delete;

    // Set by the owner before start(); unset callbacks are skipped.
    std::function<void(const QString& bundleID)> onCallStarted;
    std::function<void(const QString& bundleID)> onCallEnded;
    std::function<void()> onLiveChange;

    // The calls running now, each with its start time.
    const std::map<QString, QDateTime>& live() const { return live_; }

    // Reports a non-empty `live` at once, then checks the audio every 2 s. Once only.
    void start();

    // One check of the audio facts at `now`. It stands for the time since the check before, up
    // to one poll interval; the first for all the time since each app's last use.
    void check(const QSet<QString>& inCall, const QSet<QString>& onMicrophone, const QDateTime& now);

private:
    void restore();
    void save(const QDateTime& now);

    std::map<QString, QDateTime> live_;
    std::map<QString, QDateTime> since_;
    std::map<QString, QDateTime> lastUse_;
    QSet<QString> onMicrophone_;
    QSet<QString> offered_;
    std::map<QString, QDateTime> callStart_;
    QSet<QString> ended_;
    std::optional<TimerId> timer_;
    Scheduler* scheduler_ = nullptr; // the one the timer runs on
    QDateTime saved_; // invalid: never saved, the distant past
    QDateTime lastCheck_; // invalid before the first check
    // For each app off the microphone since its last use: for how long checks have seen it off.
    std::map<QString, double> offFor_;
};

} // namespace lumaret
