#pragma once

#include "shell/MainWindowPage.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace lumaret {

class Defaults;

// What an update restart keeps across the relaunch, what the update timing samples before it, and
// how a copy that cannot replace itself is told.
struct UpdateRestart {
    // What is going on, sampled before an idle restart.
    struct Situation {
        bool coaching = false;
        bool onMicrophone = false;
        bool meetingSoon = false;
        bool onboardingDone = false;
        bool startOpen = false;
        bool displayHeldAwake = false;
        bool panelOpen = false;
        bool windowOpen = false;
        double idle = 0; // seconds since the last user input
    };

    // Where a sample of the situation comes from. The launch fills the hooks of the coaching
    // controller, the start surfaces, the onboarding window and the panel; the others read the
    // system unless replaced.
    struct SituationSources {
        std::function<std::optional<double>()> idleSeconds = [] { return std::nullopt; };
        std::function<bool()> coaching = [] { return false; };
        std::function<bool()> onMicrophone = onMicrophoneNow;
        std::function<bool()> meetingSoon = meetingNow;
        std::function<bool()> onboardingVisible = [] { return false; };
        std::function<bool()> startOpen = [] { return false; };
        std::function<bool()> displayHeldAwake = [] { return false; };
        std::function<bool()> panelOpen = [] { return false; };
        std::function<bool()> windowOpen = UpdateRestart::windowOpen;
    };
    // Input within the last 90 s (or input time unknown) gives none.
    static std::optional<Situation> sample(const SituationSources& sources);
    static constexpr double kSampleAfterIdle = 90;
    // A meeting app or browser holds the microphone.
    static bool onMicrophoneNow();
    // The calendar has a meeting now.
    static bool meetingNow();

    // Why this copy cannot replace itself.
    enum class CannotUpdate { diskImage, translocated };
    static QString caseName(CannotUpdate reason);

    // The state a restart brings back at the next launch.
    struct Record {
        bool windowOpen = false;
        std::optional<QString> front; // the app that was in front
        MainWindowPage page;
        bool operator==(const Record&) const = default;
    };

    static inline const QString kRestartKey = QStringLiteral("updateRestart");
    static inline const QString kWindowOpenKey = QStringLiteral("updateRestartWindowOpen");
    static inline const QString kFrontKey = QStringLiteral("updateRestartFront");
    static inline const QString kPageKey = QStringLiteral("updateRestartPage");
    static inline const QString kLastLaunchedVersionKey = QStringLiteral("lastLaunchedVersion");
    // Within this many seconds of the restart the launch restores the record.
    static constexpr double kRestoreWithin = 120;

    // A new build: remember it and forget when the updater last checked, so that it checks soon.
    static void checkFeedIfNewVersion(const QString& buildNumber, Defaults& defaults);
    // Writes the record just before an install restart.
    static void save(const Record& record, const QDateTime& now, Defaults& defaults);
    // The record of a restart less than 120 s before `now`, else none; "updateRestart" is removed
    // either way.
    static std::optional<Record> takeRestart(Defaults& defaults, const QDateTime& now);

    // A window of the program that counts as open: a normal window (not a panel, a tool window or
    // one kept above others) that is visible or minimised. Linux has no hidden application.
    static bool countsAsOpen(const QWindow& window);
    // Whether any of the program's windows counts as open.
    static bool windowOpen();

    // Why the copy at `programPath` cannot update itself in place, or none. `readOnly` answers
    // whether a path lies on a read-only mount (none when it cannot be asked).
    static std::optional<CannotUpdate> cannotUpdate(const QString& programPath,
                                                    const std::function<std::optional<bool>(const QString&)>& readOnly);
    // The informative text of the alert for each case.
    static QString cannotUpdateText(CannotUpdate reason);
    static inline const QString kCannotUpdateMessage = QStringLiteral("Norvane can\u2019t update from here");
};

} // namespace lumaret
