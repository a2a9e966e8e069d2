#pragma once

// The after-call "how was the coach?" card: its state and rules, what goes to the backend and to
// product analytics, and whether the idle panel shows it beside an after-call notice.

#include "foundation/ServiceRecords.h"
#include "foundation/Wire.h"
#include "session/IndicatorNotice.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

struct CoachFeedback {
    enum class Rating { up, down };
    // In canonical order: a card's ticked reasons always follow it.
    enum class Reason {
        goodQuestions,
        rightTiming,
        usefulNudges,
        keptOnGoal,
        offTargetQuestions,
        tooLate,
        distracting,
        misreadCall,
    };
    enum class Phase { asking, details, sent, done };

    QString callId;
    std::optional<Rating> rating;
    std::vector<Reason> reasons; // canonical order, no duplicates
    QString text; // as typed, untrimmed
    Phase phase = Phase::asking;

    // A new card for the call: no rating, no reasons, no comment, asking.
    static CoachFeedback forCall(QString callId);

    // The four reasons a rating offers, in canonical order.
    static std::vector<Reason> offered(Rating rating);

    // The upload body; none until the card is rated. Reasons and comment travel only once sent,
    // so the upload that follows a rating carries the rating alone.
    std::optional<CoachFeedbackRequest> request() const;
    QJsonObject analyticsProperties() const;
    bool canSend() const;

    // A thumb: moves to details (also for the same thumb); true only when the rating changed.
    bool rate(Rating rating);
    // Ticks or unticks a reason the current rating offers; anything else is ignored.
    void toggle(Reason reason);
    // True when the card moved to sent.
    bool send();
    // Whether an idle panel shows the card beside the notice.
    bool isShown(const std::optional<Notice>& notice) const;

    bool operator==(const CoachFeedback&) const = default;
};

LUMARET_ENUM_TEXTS(CoachFeedback::Rating, {CoachFeedback::Rating::up, "up"}, {CoachFeedback::Rating::down, "down"})
LUMARET_ENUM_TEXTS(CoachFeedback::Reason, {CoachFeedback::Reason::goodQuestions, "good_questions"},
                   {CoachFeedback::Reason::rightTiming, "right_timing"},
                   {CoachFeedback::Reason::usefulNudges, "useful_nudges"},
                   {CoachFeedback::Reason::keptOnGoal, "kept_on_goal"},
                   {CoachFeedback::Reason::offTargetQuestions, "off_target_questions"},
                   {CoachFeedback::Reason::tooLate, "too_late"},
                   {CoachFeedback::Reason::distracting, "distracting"},
                   {CoachFeedback::Reason::misreadCall, "misread_call"})
LUMARET_ENUM_TEXTS(CoachFeedback::Phase, {CoachFeedback::Phase::asking, "asking"},
                   {CoachFeedback::Phase::details, "details"}, {CoachFeedback::Phase::sent, "sent"},
                   {CoachFeedback::Phase::done, "done"})

} // namespace lumaret
