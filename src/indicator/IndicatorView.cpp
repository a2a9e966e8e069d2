/*
 * Turns the current state of one model into the card's texts, colours and row choices. The
 * functions keep no state and build on each other: live() gates the coaching row and the audio
 * line, line() ranks the audio problem, the notice and the nudge, and told() reads coaching() and
 * line() so that speech follows what is drawn. Precedence lies in the order of the early returns,
 * so moving a test changes what the card shows. told() takes a snapshot, and news() compares two
 * of them without needing the model.
 */
#include "indicator/IndicatorView.h"

#include "indicator/Palette.h"

#include <QStringList>

namespace lumaret::IndicatorView {

namespace {
// Coaching and audio trouble count only while the call runs: a pause or a stop in progress
// switches both off though the link is still online.
bool live(const IndicatorModel& model)
{
    return model.connection() == Connection::online && !model.paused() && !model.stopping();
}

bool feedbackInDetails(const IndicatorModel& model)
{
    const auto card = model.shownFeedback();
    return card && card->phase == CoachFeedback::Phase::details;
}
} // namespace

// While online the first match wins: stopping hides a pause, a pause hides a nudge, a nudge hides
// being on track, and that hides who is talking. A paused call with a nudge thus has an idle dial.
Norvane::State norvaneState(const IndicatorModel& model)
{
    using State = Norvane::State;
    switch (model.connection()) {
    case Connection::idle:
        // Off a call, an analyzing notice alone moves the dial; the other notices leave it idle.
        return model.notice() && model.notice()->kind() == Notice::Kind::analyzing ? State::analyzing : State::idle;
    case Connection::online:
        if (model.stopping())
            return State::analyzing;
        if (model.paused())
            return State::idle;
        if (model.shownNudge())
            return State::changeApproach;
        if (model.onTrackSince())
            return State::onTrack;
        if (!model.talking().empty())
            return State::hearing;
        return State::listening;
    // Both leave the switch for the searching state below, so a lost link looks like one being
    // made.
    case Connection::connecting:
    case Connection::offline:
        break;
    }
    return State::searching;
}

QString statusText(const IndicatorModel& model)
{
    switch (model.connection()) {
    case Connection::idle:
        return QStringLiteral("Not in a call");
    case Connection::connecting:
        return QStringLiteral("Connecting\u2026");
    case Connection::offline:
        return QStringLiteral("Reconnecting\u2026");
    case Connection::online:
        break;
    }
    // Only an online call gets here. Stopping is tested before paused, so a call stopped during a
    // pause reads as being analyzed.
    if (model.stopping())
        return QStringLiteral("Analyzing the call\u2026");
    if (model.paused())
        return QStringLiteral("Paused");
    if (!model.purposeKnown())
        return QStringLiteral("Understanding the purpose of the call\u2026");
    return QStringLiteral("Listening");
}

QColor statusColor(const IndicatorModel& model)
{
    return model.stopping() ? Palette::ink() : Palette::steel();
}

// A visible suggestion takes the row from up-next; the two are never shown together.
Coaching coaching(const IndicatorModel& model)
{
    if (!live(model))
        return Coaching::none;
    if (model.visibleSuggestion())
        return Coaching::question;
    if (model.upNext())
        return Coaching::upNext;
    return Coaching::none;
}

// One problem at most is returned, the widest first: nothing heard at all, then the other side,
// then the user's own microphone. If both channels fail, only the customer's is named.
std::optional<AudioProblem> audioProblem(const IndicatorModel& model)
{
    if (model.notHearing())
        return AudioProblem{QStringLiteral("Not hearing the call \u00B7 reconnecting\u2026"), std::nullopt, {}, {}};
    const auto& problems = model.captureProblems();
    // An app on offer is enough for this line, even with no capture problem on the customer's
    // channel.
    if (problems.contains(AudioChannel::customer) || model.audioOffer()) {
        AudioProblem problem{QStringLiteral("Can't hear the call"), model.audioOffer(), {}, {}};
        // With a short name of "Player" the link reads "Listen to Player ›". Without an offer both
        // link texts stay empty.
        if (const auto& app = model.audioOffer()) {
            const QString name = app->shortName();
            problem.linkText = QStringLiteral("Listen to ") + name + QStringLiteral(" \u203A");
            problem.linkHelp = QStringLiteral("Nothing heard yet; ") + name
                + QStringLiteral(" is playing sound. Listen to it for the other side.");
        }
        return problem;
    }
    if (problems.contains(AudioChannel::you))
        return AudioProblem{QStringLiteral("Can't hear your mic"), std::nullopt, {}, {}};
    return std::nullopt;
}

// The audio tests come first and need a live call, so a paused call skips them and can still show
// its nudge.
Line line(const IndicatorModel& model)
{
    if (live(model)) {
        if (audioProblem(model))
            return Line::audioProblem;
        if (model.unavailable())
            return Line::questionsOnly;
    }
    // A notice needs an idle connection and live() an online one, so this never competes with the
    // two lines above.
    if (idleNotice(model))
        return Line::notice;
    if (model.shownNudge())
        return Line::nudge;
    return Line::status;
}

// A notice from the model wins over being signed out, since each of its kinds returns from the
// switch. Only the field that belongs to the kind is filled, and the others stay empty.
std::optional<IdleNotice> idleNotice(const IndicatorModel& model)
{
    if (model.connection() != Connection::idle)
        return std::nullopt;
    using Kind = IdleNotice::Kind;
    if (const auto& notice = model.notice()) {
        switch (notice->kind()) {
        case Notice::Kind::callSaved:
            return IdleNotice{Kind::callSaved, std::nullopt, notice->boardURL(), std::nullopt};
        case Notice::Kind::noNote:
            return IdleNotice{Kind::noNote, notice->noNoteReason(), std::nullopt, std::nullopt};
        case Notice::Kind::updateRequired:
            return IdleNotice{Kind::updateRequired, std::nullopt, std::nullopt, notice->minVersion()};
        case Notice::Kind::analyzing:
            return IdleNotice{Kind::analyzing, std::nullopt, std::nullopt, std::nullopt};
        }
    }
    if (model.signedOut())
        return IdleNotice{Kind::signedOut, std::nullopt, std::nullopt, std::nullopt};
    return std::nullopt;
}

bool showsResumeError(const IndicatorModel& model)
{
    return model.resumeError().has_value() && idleNotice(model).has_value();
}

// Works from plain values rather than the model, so each combination can be asked for directly.
// Pieces that a kind doesn't set keep their defaults, which means not shown.
NoticeElements noticeElements(const IdleNotice& notice, bool canResume, bool resuming, bool inDetails)
{
    using Kind = IdleNotice::Kind;
    NoticeElements e;
    // The label is set only along with the link, so resumeText is empty whenever resume is false.
    auto withResume = [&] {
        e.resume = canResume;
        if (canResume)
            e.resumeText = resuming ? QStringLiteral("Resuming\u2026") : QStringLiteral("Resume");
    };
    switch (notice.kind) {
    case Kind::noNote:
        // A missing reason is read as a plain failure and gives "No notes".
        switch (notice.reason.value_or(NoNote::failed)) {
        case NoNote::tooShort:
            e.text = QStringLiteral("Too short for notes");
            break;
        case NoNote::notTranscribed:
            e.text = QStringLiteral("Not transcribed");
            break;
        case NoNote::failed:
            e.text = QStringLiteral("No notes");
            break;
        }
        withResume();
        // The row drops its dismiss control while the feedback card shows its details.
        e.dismiss = !inDetails;
        break;
    case Kind::callSaved:
        e.text = QStringLiteral("Call saved");
        e.open = notice.boardURL.has_value();
        withResume();
        e.dismiss = !inDetails;
        break;
    case Kind::updateRequired:
        // The text stays empty here: the row is the update link alone.
        e.update = true;
        // There is no download page: the link says where updates come from.
        e.updateHelp = QStringLiteral("The coach needs Norvane ") + notice.minVersion.value_or(QStringLiteral("a newer version"))
            + QStringLiteral(" or later. Shows how to update it.");
        break;
    // There is no dismiss control while the analysis runs, but the call can still be resumed.
    case Kind::analyzing:
        e.text = QStringLiteral("Analyzing the call\u2026");
        e.textInInk = true;
        withResume();
        break;
    case Kind::signedOut:
        e.text = QStringLiteral("Signed out");
        e.signIn = true;
        break;
    }
    return e;
}

NoticeElements noticeElements(const IdleNotice& notice, const IndicatorModel& model)
{
    return noticeElements(notice, model.canResume(), model.resuming(), feedbackInDetails(model));
}

// An open edit keeps the details up after the pointer leaves, so a field doesn't vanish under the
// user's typing.
bool showsHoverDetails(const IndicatorModel& model)
{
    return (model.isHovering() || model.editing().has_value()) && !model.stopping()
        && (model.connection() == Connection::online || model.showsSavedCallList()) && !feedbackInDetails(model);
}

// Given an unpinned a, a pinned b not yet asked and a pinned c already asked, the result is a and
// c.
std::vector<HistoryItem> otherQuestions(const IndicatorModel& model)
{
    std::vector<HistoryItem> items;
    for (const HistoryItem& item : model.history())
        if (!item.pinned || item.status == QLatin1String("asked"))
            items.push_back(item);
    return items;
}

// Neither a pause nor a stop in progress is tested, so the controls stay through a pause and
// Resume can be reached.
bool showsLiveControls(const IndicatorModel& model)
{
    return model.connection() == Connection::online && bool(model.onStop);
}

double cardOpacity(const IndicatorModel& model)
{
    return model.paused() && !model.isHovering() ? 0.5 : 1.0;
}

// A nudge that is set but hidden behind an audio problem is left out, so it counts as news once it
// is drawn.
Told told(const IndicatorModel& model)
{
    Told t;
    const Coaching row = coaching(model);
    if (row == Coaching::question) {
        // Set, because coaching() answers question only when there is a visible suggestion.
        const auto shown = model.visibleSuggestion();
        t.questionId = shown->id;
        t.question = shown->text;
    }
    // The nudge shows over a coaching row, or as the line beside the dial, which while paused it
    // holds in place of "Paused": what is drawn is told.
    if (row != Coaching::none || line(model) == Line::nudge)
        t.nudge = model.shownNudge();
    // Left empty off a live call, which news() needs to tell "not paused" from "no call".
    if (model.connection() == Connection::online && !model.stopping())
        t.paused = model.paused();
    return t;
}

// Going from paused with no question to running with the question "Who decides?" gives
// "Listening", a line break, then "Who decides?". Something that disappears adds no line.
QString news(const Told& before, const Told& now)
{
    QStringList lines;
    // A pause or resume on a call that was live before too: a call starting, ending or being
    // analyzed is no pause.
    if (before.paused && now.paused && *before.paused != *now.paused)
        lines << (*now.paused ? QStringLiteral("Paused") : QStringLiteral("Listening"));
    if (now.nudge && now.nudge != before.nudge)
        lines << *now.nudge;
    // The text is compared as well as the id, so a question reworded under the same id is told
    // again.
    if (now.questionId && (now.questionId != before.questionId || now.question != before.question))
        lines << now.question;
    return lines.join(QLatin1Char('\n'));
}

} // namespace lumaret::IndicatorView
