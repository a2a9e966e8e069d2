/*
 * Combines the user's edits of a call note, lays them over a call's details, and derives the texts
 * and figures shown for a past call. An edit's absent fields mean "unchanged" throughout: merging
 * keeps the older value and applying leaves the record's own. Both return a new value and leave
 * their inputs as they were. The reason for a missing note rests on the stored error text and, for
 * some errors, on the seconds lost to transcriber gaps.
 */
#include "foundation/CallRecords.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace lumaret {

namespace {

// Trims white space and line breaks at both ends.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

bool TypeQuestion::isOpen() const
{
    // An absent `before` counts as not open, whatever the state.
    return state == QLatin1String("open") && before
        && (*before == QLatin1String("customer") || *before == QLatin1String("other"));
}

NoteEdit NoteEdit::merging(const NoteEdit& newer) const
{
    // The newer edit wins field by field. A present but empty text also replaces the older one.
    NoteEdit out;
    out.goal = newer.goal ? newer.goal : goal;
    out.callType = newer.callType ? newer.callType : callType;
    out.biggestMissedThread = newer.biggestMissedThread ? newer.biggestMissedThread : biggestMissedThread;
    out.strongestEvidence = newer.strongestEvidence ? newer.strongestEvidence : strongestEvidence;
    out.nextCallQuestion = newer.nextCallQuestion ? newer.nextCallQuestion : nextCallQuestion;
    out.summary = newer.summary ? newer.summary : summary;
    // Interpretations merge by insight id: {a: x, b: y} with a newer {b: z} gives {a: x, b: z}.
    std::map<QString, QString> merged = interpretations.value_or(std::map<QString, QString>{});
    if (newer.interpretations)
        for (const auto& [id, text] : *newer.interpretations)
            merged[id] = text;
    // An empty map is left absent, so editedFields() doesn't name interpretations that hold
    // nothing.
    if (!merged.empty())
        out.interpretations = std::move(merged);
    return out;
}

QString NoteEdit::editedFields() const
{
    // Presence alone counts, in this fixed order: an edit of the summary and the goal gives
    // "goal,summary", and no edit gives an empty string.
    QStringList names;
    if (goal)
        names << QStringLiteral("goal");
    if (callType)
        names << QStringLiteral("call_type");
    if (biggestMissedThread)
        names << QStringLiteral("biggest_missed_thread");
    if (strongestEvidence)
        names << QStringLiteral("strongest_evidence");
    if (nextCallQuestion)
        names << QStringLiteral("next_call_question");
    if (summary)
        names << QStringLiteral("summary");
    if (interpretations)
        names << QStringLiteral("interpretations");
    return names.join(QLatin1Char(','));
}

std::vector<QString> NoteEdit::noteLines() const
{
    std::vector<QString> lines;
    // The goal and the interpretations are left out because applying() writes them to the call and
    // the insights, not to the note.
    for (const auto* line : {&callType, &biggestMissedThread, &strongestEvidence, &nextCallQuestion, &summary})
        if (*line)
            lines.push_back(**line);
    return lines;
}

CallDetail CallDetail::applying(const NoteEdit& edit) const
{
    CallDetail out = *this;
    if (edit.goal)
        out.call.goal = edit.goal;

    const auto take = [](std::optional<QString>& field, const std::optional<QString>& value) {
        if (value)
            field = value;
    };
    if (out.call.note) {
        Note& note = *out.call.note;
        take(note.callType, edit.callType);
        take(note.biggestMissedThread, edit.biggestMissedThread);
        take(note.strongestEvidence, edit.strongestEvidence);
        take(note.nextCallQuestion, edit.nextCallQuestion);
        take(note.summary, edit.summary);
    } else if (!edit.noteLines().empty()) {
        Note note;
        note.callType = edit.callType;
        note.biggestMissedThread = edit.biggestMissedThread;
        note.strongestEvidence = edit.strongestEvidence;
        note.nextCallQuestion = edit.nextCallQuestion;
        note.summary = edit.summary;
        out.call.note = std::move(note);
    }

    if (out.insights && edit.interpretations && !edit.interpretations->empty()) {
        for (Insight& insight : *out.insights) {
            // An insight without an id can't be matched to an edit, and edited ids that match no
            // insight are ignored.
            if (!insight.id)
                continue;
            const auto found = edit.interpretations->find(*insight.id);
            if (found != edit.interpretations->end())
                insight.interpretation = found->second;
        }
    }
    return out;
}

std::optional<QString> CallDetail::askNext() const
{
    std::optional<QString> question;
    // A question present in the note, even a blank one, keeps the insights from being consulted;
    // otherwise the first follow-up insight decides.
    if (call.note && call.note->nextCallQuestion) {
        question = call.note->nextCallQuestion;
    } else if (insights) {
        for (const Insight& insight : *insights) {
            if (insight.kind == QLatin1String("follow_up_question")) {
                question = insight.question;
                break;
            }
        }
    }
    if (!question)
        return std::nullopt;
    const QString text = trimmed(*question);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

double CallDetail::untranscribedSeconds() const
{
    double total = 0;
    if (!events)
        return total;
    for (const Event& event : *events) {
        if (event.kind != QStringLiteral("gap") || event.reason != QStringLiteral("transcriber_error")
            || event.channel != QStringLiteral("customer_side"))
            continue;
        // Absent times count as 0: an end of 30 without a start adds 30 seconds, while a start of
        // 30 without an end gives -30 and is skipped.
        const double lost = event.endS.value_or(0) - event.startS.value_or(0);
        if (lost > 0)
            total += lost;
    }
    return total;
}

QString CallDetail::noNoteReason() const
{
    static constexpr double kTranscribedThreshold = 60;
    const QString error = call.noteError.value_or(QString());
    if (error.contains(QLatin1String("not transcribed")))
        return QStringLiteral("not transcribed");
    // Little or no customer speech may be the transcriber's failure: 75 lost seconds give "not
    // transcribed", 20 give "too short". Other errors give an empty string.
    if (error.contains(QLatin1String("too little")) || error.contains(QLatin1String("no customer speech")))
        return untranscribedSeconds() >= kTranscribedThreshold ? QStringLiteral("not transcribed")
                                                               : QStringLiteral("too short");
    return QString();
}

CallName::CallName(const std::optional<QString>& titleText, const std::optional<QString>& participant,
                   const std::optional<QString>& company)
{
    QStringList parts;
    for (const auto* part : {&participant, &company}) {
        if (!*part)
            continue;
        const QString text = trimmed(**part);
        if (!text.isEmpty())
            parts << text;
    }
    const QString who = parts.join(QStringLiteral(", "));
    const QString t = titleText ? trimmed(*titleText) : QString();

    // A title that only repeats the people, ignoring case, is dropped: "anna, acme" for Anna of
    // Acme leaves "Anna, Acme" as title and `people` unset.
    if (!t.isEmpty() && t.compare(who, Qt::CaseInsensitive) != 0) {
        title = t;
        if (!who.isEmpty())
            people = who;
    } else {
        title = who.isEmpty() ? QStringLiteral("Call") : who;
    }
}

std::optional<qint64> callMinutes(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                  std::optional<double> pausedS)
{
    if (!start || !end || !start->isValid() || !end->isValid() || *end <= *start)
        return std::nullopt;
    const double seconds = double(start->msecsTo(*end)) / 1000.0 - pausedS.value_or(0);
    // Whole minutes, rounded down: 30 min 45 s with 60 s paused is 1785 s, or 29.75, giving 29.
    const double minutes = std::trunc(seconds / 60.0);
    // A paused time beyond all reason (or NaN) still gives the one-minute floor.
    if (!(minutes >= 1))
        return 1;
    // Converting a double outside the integer's range is undefined, so huge values are capped
    // before the cast.
    if (minutes >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(minutes);
}

} // namespace lumaret
