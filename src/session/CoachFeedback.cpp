/*
 * Keeps the rules of one feedback card as a small state machine over plain values. rate() opens
 * the details, toggle() edits the ticked reasons while they are open, and send() closes the card
 * to further edits through these methods. request() and analyticsProperties() only read the state,
 * and both hold back reasons and comment until the phase is sent. Nothing here moves a card to
 * done; its holder writes that phase directly.
 */
#include "session/CoachFeedback.h"

#include <QJsonArray>

#include <algorithm>

namespace lumaret {

namespace {
bool contains(const std::vector<CoachFeedback::Reason>& list, CoachFeedback::Reason reason)
{
    return std::find(list.begin(), list.end(), reason) != list.end();
}
} // namespace

CoachFeedback CoachFeedback::forCall(QString callId)
{
    CoachFeedback card;
    card.callId = std::move(callId);
    return card;
}

// toggle() uses this list both to refuse a reason of the other rating and to fix the order of the
// ticked ones.
std::vector<CoachFeedback::Reason> CoachFeedback::offered(Rating rating)
{
    if (rating == Rating::up)
        return {Reason::goodQuestions, Reason::rightTiming, Reason::usefulNudges, Reason::keptOnGoal};
    return {Reason::offTargetQuestions, Reason::tooLate, Reason::distracting, Reason::misreadCall};
}

std::optional<CoachFeedbackRequest> CoachFeedback::request() const
{
    if (!rating)
        return std::nullopt;
    CoachFeedbackRequest body;
    body.rating = json::enumText(*rating);
    if (phase == Phase::sent) {
        for (Reason reason : reasons)
            body.reasons.push_back(json::enumText(reason));
        // A comment of spaces alone counts as none, so the body then carries no text.
        const QString comment = text.trimmed();
        if (!comment.isEmpty())
            body.text = comment;
    }
    return body;
}

QJsonObject CoachFeedback::analyticsProperties() const
{
    QJsonObject properties;
    properties.insert(QStringLiteral("call_id"), callId);
    // An unrated card reports an empty string, so the key is present either way.
    properties.insert(QStringLiteral("rating"), rating ? json::enumText(*rating) : QString());
    if (phase != Phase::sent)
        return properties;
    QJsonArray raw;
    for (Reason reason : reasons) {
        raw.append(json::enumText(reason));
        // Each reason also gets a flag of its own: goodQuestions and tooLate would give
        // reason_good_questions and reason_too_late, each true.
        properties.insert(QStringLiteral("reason_") + json::enumText(reason), true);
    }
    properties.insert(QStringLiteral("reasons"), raw);
    properties.insert(QStringLiteral("reason_count"), qint64(reasons.size()));
    const QString comment = text.trimmed();
    properties.insert(QStringLiteral("has_text"), !comment.isEmpty());
    if (!comment.isEmpty())
        properties.insert(QStringLiteral("text"), comment);
    return properties;
}

bool CoachFeedback::canSend() const
{
    // A rating alone is not enough: it takes a ticked reason or a comment that is more than
    // blanks.
    return phase == Phase::details && (!reasons.empty() || !text.trimmed().isEmpty());
}

bool CoachFeedback::rate(Rating newRating)
{
    // A card that was sent or closed keeps its rating, so a late tap cannot reopen it.
    if (phase == Phase::sent || phase == Phase::done)
        return false;
    phase = Phase::details;
    // The same thumb again keeps the ticked reasons.
    if (rating == newRating)
        return false;
    rating = newRating;
    reasons.clear(); // the two ratings share no reasons
    return true;
}

void CoachFeedback::toggle(Reason reason)
{
    if (phase != Phase::details || !rating)
        return;
    const std::vector<Reason> choices = offered(*rating);
    if (!contains(choices, reason))
        return;
    if (contains(reasons, reason)) {
        reasons.erase(std::remove(reasons.begin(), reasons.end(), reason), reasons.end());
        return;
    }
    // Rebuilt from the rating's list so the order never depends on the order of the taps.
    std::vector<Reason> ticked;
    // With keptOnGoal ticked, a tap on goodQuestions gives goodQuestions, keptOnGoal.
    for (Reason choice : choices)
        if (choice == reason || contains(reasons, choice))
            ticked.push_back(choice);
    reasons = std::move(ticked);
}

bool CoachFeedback::send()
{
    // A second send fails here, since the phase is no longer details.
    if (!canSend())
        return false;
    phase = Phase::sent;
    return true;
}

bool CoachFeedback::isShown(const std::optional<Notice>& notice) const
{
    if (phase == Phase::done || !notice)
        return false;
    switch (notice->kind()) {
    case Notice::Kind::analyzing:
    case Notice::Kind::callSaved:
        return true;
    case Notice::Kind::noNote:
        // Without a note the card shows only if the note failed or the user had already rated the
        // call.
        return notice->noNoteReason() == NoNote::failed || rating.has_value();
    case Notice::Kind::updateRequired:
        return false;
    }
    return false;
}

} // namespace lumaret
