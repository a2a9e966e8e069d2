/*
 * Turns a past call's detail record and its row of the past-calls list into the values one page
 * shows. The constructor does this once: it merges the heading fields with the record first,
 * settles the state text through stateOf, and from that text picks what the body shows and which
 * actions are kept. For a complete call with a record, notes() sorts the insights into sections;
 * transcriptOf() merges the turns whatever the state. forViews() then copies the finished fields
 * into a map, with null for absent values. The time line also depends on the current day, the
 * local time zone and the default locale.
 */
#include "history/CallPage.h"

#include "foundation/BackendError.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace lumaret {

namespace {

const QString kComplete = QStringLiteral("complete");
const QString kFailed = QStringLiteral("failed");
const QString kActive = QStringLiteral("active");
const QString kInterrupted = QStringLiteral("interrupted");
const QString kFinalising = QStringLiteral("finalising");

// Trimmed of white space and line breaks; none when absent or blank.
std::optional<QString> present(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// QChar::isSpace counts these characters as white space too, so trimmedSpaces needs this list to
// tell them apart and leave them in place.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Trimmed of white space at both ends, line breaks kept.
QString trimmedSpaces(const QString& text)
{
    const auto blank = [](QChar c) { return c.isSpace() && !isLineBreak(c); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The record's field when it has one, else the row's.
template <class T>
std::optional<T> either(const std::optional<T>& fromRecord, const std::optional<T>& fromRow)
{
    // Only presence counts: an empty string in the record still wins over a filled one in the row.
    return fromRecord ? fromRecord : fromRow;
}

// A QVariant holding nullptr reaches QML as null, whereas a default QVariant would arrive as
// undefined. The overloads below keep to the same rule, so a view can test every absent value in
// one way.
QVariant nullable(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

QVariant nullable(const std::optional<qint64>& number)
{
    return number ? QVariant(qlonglong(*number)) : QVariant::fromValue(nullptr);
}

QVariant nullable(const std::optional<double>& number)
{
    return number ? QVariant(*number) : QVariant::fromValue(nullptr);
}

QVariant nullable(const std::optional<bool>& flag)
{
    return flag ? QVariant(*flag) : QVariant::fromValue(nullptr);
}

QString stateName(CallPage::State::Kind kind)
{
    switch (kind) {
    case CallPage::State::Kind::ready:
        return QStringLiteral("ready");
    case CallPage::State::Kind::none:
        return QStringLiteral("none");
    case CallPage::State::Kind::loading:
        return QStringLiteral("loading");
    case CallPage::State::Kind::analyzing:
        return QStringLiteral("analyzing");
    }
    return QString();
}

// The minutes of failed transcription, rounded half away from zero; none when the backend's
// numbers give no sane count.
std::optional<qint64> untranscribedMinutes(double seconds)
{
    // For example 89 s gives 1.48 and so 1 minute, while 90 s gives 1.5 and so 2.
    const double minutes = std::round(seconds / 60.0);
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined. The largest qint64 has no exact double and rounds up to 2^63, which no longer
    // fits, hence >= and not >. NaN and infinity are caught by isfinite.
    if (!std::isfinite(minutes) || minutes < 0 || minutes >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(minutes);
}

} // namespace

// insightsLeftOut is not looked at either, so notes with nothing kept count as empty even when
// some insights were left out.
bool CallPage::Notes::isEmpty() const
{
    return !summary && !strongest && !missed && !askNext && !coachReview && findings.empty() && feedback.empty()
        && chapters.empty() && nextSteps.empty();
}

// The row is asked only when the record is absent or carries no state, so a stale row cannot
// override the record. The result "" matches none of the known states, and the constructor treats
// it like any other unknown one.
QString CallPage::stateOf(const std::optional<CallDetail>& record, const std::optional<CallList::Call>& listed)
{
    if (record && record->call.state)
        return *record->call.state;
    if (listed)
        return listed->state;
    return QString();
}

// Only the five actions that do not depend on the call's state are moved here. The other three
// stay in `actions` until the body knows the state, and those it does not move leave their fields
// empty.
CallPage::CallPage(const std::optional<CallDetail>& record, const std::optional<CallList::Call>& listed, bool loaded,
                   Actions actions)
    : onBack(std::move(actions.onBack))
    , onOpen(std::move(actions.onOpen))
    , onEdit(std::move(actions.onEdit))
    , onShare(std::move(actions.onShare))
    , onAnswerType(std::move(actions.onAnswerType))
{
    const CallDetail::Call* call = record ? &record->call : nullptr;
    // Takes the same field from both sources through member pointers, so the choice falls field by
    // field: the title may come from the record and the company from the row.
    const auto pick = [&](std::optional<QString> CallDetail::Call::*recordField,
                          std::optional<QString> CallList::Call::*rowField) {
        return either(call ? call->*recordField : std::nullopt, listed ? (*listed).*rowField : std::nullopt);
    };
    const CallName name(pick(&CallDetail::Call::title, &CallList::Call::title),
                        pick(&CallDetail::Call::participant, &CallList::Call::participant),
                        pick(&CallDetail::Call::company, &CallList::Call::company));
    title = name.title;
    people = name.people;
    when = whenOf(date(pick(&CallDetail::Call::startedAt, &CallList::Call::startedAt)),
                  date(pick(&CallDetail::Call::endedAt, &CallList::Call::endedAt)),
                  either(call ? call->pausedS : std::nullopt, listed ? listed->pausedS : std::nullopt));

    // The goal and the fields of the note have no fallback in the row, so they stay none until a
    // record is there.
    const std::optional<CallDetail::Note> note = call ? call->note : std::nullopt;
    goal = call ? call->goal : std::nullopt;
    goalFromCall = note ? note->goalFromCall : std::nullopt;
    callType = note ? note->callType : std::nullopt;

    const QString s = stateOf(record, listed);
    const bool complete = s == kComplete;
    const bool failed = s == kFailed;
    if (complete) {
        // Without a record, `loaded` tells a fetch that has ended with nothing from one still
        // under way. Only the first may say that the notes could not be loaded.
        state = record ? State::ready(notes(*record)) : loaded ? State::none(kCouldNotLoad) : State::loading();
    } else if (failed) {
        // An absent note error becomes "", which reason() answers with its general sentence.
        const QString noteError = call ? call->noteError.value_or(QString()) : QString();
        std::optional<qint64> minutes;
        // When the note error itself says "not transcribed", reason() words the message, as it can
        // quote the cause. The minutes serve only the case where the record gives that reason and
        // the error text does not.
        if (record && record->noNoteReason() == QLatin1String("not transcribed")
            && !noteError.contains(QLatin1String("not transcribed")))
            minutes = untranscribedMinutes(record->untranscribedSeconds());
        // With 754 untranscribed seconds, 12.57 rounds to 13 and the text says "13 min of it".
        // When untranscribedMinutes rejects the number, the text falls back to reason().
        state = minutes ? State::none(QStringLiteral("No notes: the call wasn’t transcribed (transcription failed for %1 "
                                                     "min of it).")
                                          .arg(*minutes))
                        : State::none(reason(noteError));
    } else if (s == kActive || s == kInterrupted) {
        state = State::none(kNoNotes);
    } else {
        // Covers finalising, an empty state and states not known here. A record or a finished
        // fetch is enough to say the call is being analyzed; before that the page is still
        // loading.
        state = record || loaded ? State::analyzing() : State::loading();
    }

    if (complete) {
        if (const auto board = pick(&CallDetail::Call::boardUrl, &CallList::Call::boardUrl)) {
            // Strict mode refuses a malformed address where the default tolerant mode would try to
            // repair it. A refused address leaves boardURL none, so views get null.
            const QUrl url(*board, QUrl::StrictMode);
            if (url.isValid() && !board->isEmpty())
                boardURL = url;
        }
        onShareLink = std::move(actions.onShareLink);
    }
    // This list and the next differ on purpose of state: an active call can be deleted but not
    // resumed, and a finalising one resumed but not deleted. An unknown state offers neither.
    if (complete || failed || s == kActive || s == kInterrupted)
        onDelete = std::move(actions.onDelete);
    if (complete || failed || s == kFinalising || s == kInterrupted)
        onResume = std::move(actions.onResume);
    notesEdited = complete && call && call->versions && call->versions->noteEditedAt;
    // A row alone is not enough, even when it says the call is complete, because the notes come
    // from the record.
    editable = record && (complete || failed);
    if (record) {
        transcript = transcriptOf(*record);
        turnsLeftOut = record->turnsLeftOut;
    }
    shared = TeamShare::shared(record, listed);
    askType = TypeAsk::before(record, listed);
}

std::optional<QDateTime> CallPage::date(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // An internet date-time: a date, "T", the time to the second, optional fractions and a zone.
    static const QRegularExpression withFraction(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}\\.\\d+([Zz]|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression plain(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}([Zz]|[+-]\\d{2}:\\d{2})$"));
    QString t = text->toUpper(); // "t" and "z" are allowed; the rest is digits and signs
    // With "2024-05-01T10:00:00.123456Z" the dot is at 19 and the scan stops at 26, so there are 6
    // digits. Removing 3 characters from position 23 leaves ".123Z", with the zone untouched.
    if (withFraction.match(t).hasMatch()) {
        // Qt reads at most milliseconds: further digits are cut, not rounded.
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        qsizetype digits = dot + 1;
        while (digits < t.size() && t.at(digits).isDigit())
            ++digits;
        if (digits - dot - 1 > 3)
            t.remove(dot + 4, digits - dot - 4);
    } else if (!plain.match(t).hasMatch()) {
        return std::nullopt;
    }
    // The patterns check only the shape, so a month of 13 gets this far and is turned away by
    // isValid.
    const QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString CallPage::whenOf(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                         std::optional<double> pausedS)
{
    if (!start || !start->isValid())
        return QString();
    const QLocale locale;
    const QString dayPattern = QStringLiteral("ddd d MMM");
    const QString timePattern = QStringLiteral("HH:mm");
    // Everything below works in local time. Comparing days in UTC could call a late evening call
    // "Today" on the wrong date.
    const QDateTime from = start->toLocalTime();
    const QString day = from.date() == Clock::shared().now().toLocalTime().date() ? QStringLiteral("Today")
                                                                                  : locale.toString(from, dayPattern);
    QString line = day + QStringLiteral(" · ") + locale.toString(from, timePattern);
    // An end that is missing or invalid, or a span callMinutes gives no count for, leaves the line
    // at the day and start time alone. The end is never shown without a duration.
    const std::optional<qint64> minutes = end && end->isValid() ? callMinutes(start, end, pausedS) : std::nullopt;
    if (!minutes)
        return line;
    const QDateTime to = end->toLocalTime();
    line += QStringLiteral(" – ");
    // The end's day is named only when it differs from the start's. For a call from 23:50 to 00:20
    // the second time therefore carries its own day, such as "Wed 6 May 00:20" in an English
    // locale.
    if (to.date() != from.date())
        line += locale.toString(to, dayPattern) + QLatin1Char(' ');
    line += locale.toString(to, timePattern) + QStringLiteral(" · ") + QString::number(*minutes) + QStringLiteral(" min");
    return line;
}

// The tests run in order and the first match decides, so an error naming a transcription failure
// wins even when it also contains "too little". Matching is case-sensitive.
QString CallPage::reason(const QString& noteError)
{
    static const QString notTranscribed = QStringLiteral("not transcribed: ");
    // Keeps what follows the marker and drops anything before it: "not transcribed: timeout" ends
    // up as "(timeout)." in the sentence. Without the colon and space the marker does not match,
    // and the later tests decide.
    if (const qsizetype at = noteError.indexOf(notTranscribed); at >= 0)
        return QStringLiteral("No notes: the call wasn’t transcribed (") + noteError.mid(at + notTranscribed.size())
            + QStringLiteral(").");
    if (noteError.contains(QLatin1String("too little")))
        return QStringLiteral("No notes: too little was said for notes.");
    if (noteError.contains(QLatin1String("no customer speech")))
        return QStringLiteral("No notes: nothing the customer said was recorded.");
    return QStringLiteral("No notes could be written for this call.");
}

QString CallPage::meaning(const QString& interpretation)
{
    static const QRegularExpression prefix(QStringLiteral("^\\s*my reading:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = prefix.match(interpretation);
    // Text without the prefix comes back unchanged, its first letter included. "my reading: they
    // want a trial" becomes "They want a trial".
    if (!m.hasMatch())
        return interpretation;
    const QString rest = interpretation.mid(m.capturedLength());
    if (rest.isEmpty())
        return rest;
    // The first code point, which may be a surrogate pair.
    const char32_t first = rest.at(0).isHighSurrogate() && rest.size() > 1
        ? QChar::surrogateToUcs4(rest.at(0), rest.at(1))
        : char32_t(rest.at(0).unicode());
    // The number of UTF-16 units the first character takes up in `rest`. Dropping just one unit of
    // a surrogate pair would leave half a character behind the upper-cased letter.
    const qsizetype width = QChar::requiresSurrogates(first) ? 2 : 1;
    const char32_t upper = QChar::toUpper(first);
    return QString::fromUcs4(&upper, 1) + rest.mid(width);
}

CallPage::Notes CallPage::notes(const CallDetail& record)
{
    // Static, so the reference below has an empty list to bind to when the record has no insights,
    // and the loops need no null check.
    static const std::vector<CallDetail::Insight> noInsights;
    const std::vector<CallDetail::Insight>& insights = record.insights ? *record.insights : noInsights;
    const std::optional<CallDetail::Note>& note = record.call.note;

    // Turn id -> start seconds; of two turns with one id the later wins.
    std::map<QString, double> starts;
    if (record.turns)
        for (const CallDetail::Turn& turn : *record.turns)
            if (turn.id && turn.startS)
                starts[*turn.id] = *turn.startS;
    // Only the first turn id counts. If that turn is unknown or has no start, the result is none,
    // even when a later id could be resolved.
    const auto moment = [&](const CallDetail::Insight& insight) -> std::optional<double> {
        if (insight.turnIds.empty())
            return std::nullopt;
        const auto it = starts.find(insight.turnIds.front());
        return it == starts.end() ? std::nullopt : std::optional<double>(it->second);
    };
    // The first insight of a kind decides alone.
    const auto textOf = [&](const QString& kind) -> std::optional<QString> {
        for (const CallDetail::Insight& insight : insights)
            if (insight.kind == kind)
                return present(insight.interpretation);
        return std::nullopt;
    };
    const auto noteField = [&](std::optional<QString> CallDetail::Note::*field) {
        return note ? present((*note).*field) : std::nullopt;
    };

    Notes out;
    out.summary = noteField(&CallDetail::Note::summary);
    // The note's own text wins and the insight only fills a gap. Both sides have gone through
    // present(), so a blank note field counts as a gap.
    out.strongest = either(noteField(&CallDetail::Note::strongestEvidence), textOf(QStringLiteral("strongest_evidence")));
    out.missed = either(noteField(&CallDetail::Note::biggestMissedThread), textOf(QStringLiteral("missed_thread")));

    const QString followUp = QStringLiteral("follow_up_question");
    const CallDetail::Insight* firstFollowUp = nullptr;
    for (const CallDetail::Insight& insight : insights)
        if (insight.kind == followUp) {
            firstFollowUp = &insight;
            break;
        }
    // The question and its reason are found separately. The text comes from the note or, failing
    // that, from the first follow-up insight; if that one is blank, later follow-ups are not tried
    // and askNext stays none.
    std::optional<QString> question = noteField(&CallDetail::Note::nextCallQuestion);
    if (!question && firstFollowUp)
        question = present(firstFollowUp->question);
    if (question) {
        // The reason comes from the follow-up insight that asks this very question, compared after
        // trimming. If none does, the first follow-up's reason is used; with no follow-up at all
        // `why` is "".
        const CallDetail::Insight* why = firstFollowUp;
        for (const CallDetail::Insight& insight : insights)
            if (insight.kind == followUp && present(insight.question) == question) {
                why = &insight;
                break;
            }
        out.askNext = AskNext{*question, why ? present(why->interpretation).value_or(QString()) : QString()};
    }

    // Counts only the findings that are kept: a key insight without a quote is skipped before it
    // can set this.
    bool anyKey = false;
    for (const CallDetail::Insight& insight : insights) {
        if (insight.kind != QLatin1String("finding") || !insight.quote || insight.quote->isEmpty())
            continue;
        out.findings.push_back(Finding{insight.id, *insight.quote, meaning(insight.interpretation.value_or(QString())),
                                       insight.minute, insight.key, moment(insight)});
        anyKey = anyKey || insight.key;
    }
    // With no key finding among them, all are marked key, so a view showing only key findings is
    // not left blank. Of three findings with one flagged, only that one stays key; with none
    // flagged, all three become key.
    if (!anyKey)
        for (Finding& finding : out.findings)
            finding.key = true;

    static const QStringList feedbackOrder{QStringLiteral("bug"), QStringLiteral("ask"), QStringLiteral("question")};
    for (const CallDetail::Insight& insight : insights) {
        if (insight.kind != QLatin1String("feedback"))
            continue;
        const std::optional<QString> text = present(insight.interpretation);
        if (!text)
            continue;
        // A missing or unknown type becomes "ask", so every type is found in feedbackOrder.
        // Otherwise indexOf would give -1 in the sort below and put the entry ahead of the bugs.
        const QString type = insight.feedbackType && feedbackOrder.contains(*insight.feedbackType)
            ? *insight.feedbackType
            : QStringLiteral("ask");
        out.feedback.push_back(Feedback{insight.id.value_or(*text), type, *text, insight.minute, moment(insight)});
    }
    // The stable sort keeps the record's order within a type: ask A, bug B, ask C, bug D becomes
    // B, D, A, C.
    std::stable_sort(out.feedback.begin(), out.feedback.end(), [](const Feedback& a, const Feedback& b) {
        return feedbackOrder.indexOf(a.type) < feedbackOrder.indexOf(b.type);
    });

    out.coachReview = noteField(&CallDetail::Note::coachReview);

    for (const CallDetail::Insight& insight : insights) {
        if (insight.kind != QLatin1String("chapter"))
            continue;
        const std::optional<QString> text = present(insight.interpretation);
        if (!text)
            continue;
        // The chapter's own start goes before that of its first turn. A chapter with neither is
        // dropped, since Chapter::at must hold a time.
        const std::optional<double> at = insight.startS ? insight.startS : moment(insight);
        if (!at)
            continue;
        out.chapters.push_back(Chapter{insight.id.value_or(*text), *text, *at});
    }

    // The first word of the participant, up to the first space.
    std::optional<QString> firstName;
    if (record.call.participant) {
        // Skipping empty parts lets leading spaces pass: " Ana Ruiz" gives "Ana". A name of spaces
        // alone gives no words, and firstName stays none.
        const QStringList words = record.call.participant->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty())
            firstName = words.front();
    }
    for (const CallDetail::Insight& insight : insights) {
        if (insight.kind != QLatin1String("next_step"))
            continue;
        const std::optional<QString> text = present(insight.interpretation);
        if (!text)
            continue;
        // The owner is settled in order: the user, the person the insight names, the participant's
        // first name, then "Them".
        QString owner;
        if (insight.owner == QLatin1String("you"))
            owner = QStringLiteral("You");
        else if (const auto who = present(insight.who))
            owner = *who;
        else
            owner = firstName.value_or(QStringLiteral("Them"));
        // A step that does not say whether it was confirmed counts as agreed on the call. One
        // without an id is identified by its text, as feedback and chapters are.
        out.nextSteps.push_back(
            NextStep{insight.id.value_or(*text), owner, *text, insight.confirmed.value_or(true), insight.minute,
                     moment(insight)});
    }

    out.oneSided = note && note->oneSided.value_or(false);
    out.insightsLeftOut = record.insightsLeftOut;
    return out;
}

std::vector<CallPage::Line> CallPage::transcriptOf(const CallDetail& record)
{
    const QString participant = trimmedSpaces(record.call.participant.value_or(QString()));
    // With two or more people in the brief, an unnamed speaker could be any of them, so the
    // participant's name is used only for fewer, or when there is no brief.
    const bool fewPeople = !record.call.brief || record.call.brief->people < 2;
    const QString them = !participant.isEmpty() && fewPeople ? participant : QStringLiteral("Them");

    // A copy, because the record is const and the turns are sorted. Turns without a seq count as
    // 0, and the stable sort keeps turns of equal seq in the record's order.
    std::vector<CallDetail::Turn> turns = record.turns.value_or(std::vector<CallDetail::Turn>{});
    std::stable_sort(turns.begin(), turns.end(), [](const CallDetail::Turn& a, const CallDetail::Turn& b) {
        return a.seq.value_or(0) < b.seq.value_or(0);
    });

    std::vector<Line> lines;
    for (const CallDetail::Turn& turn : turns) {
        // Blank turns are dropped before the speaker is compared, so a silent turn does not split
        // another speaker's run.
        const std::optional<QString> text = present(turn.text);
        if (!text)
            continue;
        QString who;
        if (turn.channel == QLatin1String("you"))
            who = QStringLiteral("You");
        else if (const QString speaker = trimmedSpaces(turn.speaker.value_or(QString())); !speaker.isEmpty())
            who = speaker;
        else
            who = them;
        // Joins the turn to the line before it when the speaker's name is the same; that line
        // keeps the start time of its first turn. Ana at 5 s with "Hello" and Ana at 8 s with
        // "there" become one line at 5 s, "Hello there".
        if (!lines.empty() && lines.back().who == who) {
            lines.back().text += QLatin1Char(' ') + *text;
            continue;
        }
        // The id is the line's index in the result, so it counts up from 0 without gaps. A turn
        // with no start time is placed at 0.
        lines.push_back(Line{int(lines.size()), who, turn.startS.value_or(0), *text});
    }
    return lines;
}

std::optional<bool> CallPage::TeamShare::shared(const std::optional<CallDetail>& record,
                                                const std::optional<CallList::Call>& listed)
{
    // Checked first, so an active call gives none even when its record already has a visibility.
    if (stateOf(record, listed) == kActive)
        return std::nullopt;
    if (!record || !record->call.visibility)
        return std::nullopt;
    // A visibility other than these two gives none, not false, so the page does not claim that the
    // call is unshared.
    if (*record->call.visibility == QLatin1String("only_me"))
        return false;
    if (*record->call.visibility == QLatin1String("org"))
        return true;
    return std::nullopt;
}

QString CallPage::TeamShare::problem(const std::exception& error)
{
    // The backend refuses with this when the call's team is no longer the user's.
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    if (backend && backend->kind() == BackendError::Kind::http && backend->status() == 409
        && backend->message() == QLatin1String("former_team"))
        return kFormerTeam;
    return kTryAgain;
}

std::optional<bool> CallPage::TypeAsk::before(const std::optional<CallDetail>& record,
                                              const std::optional<CallList::Call>& listed)
{
    if (stateOf(record, listed) != kComplete)
        return std::nullopt;
    // Unlike the heading fields, this does not fall back field by field: once there is a record,
    // its question counts alone, and having none there means none is asked, whatever the row says.
    const std::optional<TypeQuestion> question = record ? record->call.typeQuestion
                                                        : listed ? listed->typeQuestion
                                                                 : std::nullopt;
    if (!question || !question->isOpen())
        return std::nullopt;
    // False covers every other value of `before`, so a view must tell it apart from none, which
    // means there is nothing to ask.
    return question->before == QLatin1String("customer");
}

QString CallPage::notShown(qsizetype count, const QString& one, const QString& many)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 more %1 not shown").arg(one);
    // The English locale is fixed to match the English sentence, so 9500 reads "9,500" whatever
    // the user's locale.
    return QStringLiteral("%1 more %2 not shown").arg(QLocale(QLocale::English).toString(count), many);
}

QVariantMap CallPage::forViews() const
{
    QVariantMap notesMap;
    const Notes& n = state.notes;
    // Only a ready state carries notes. For the others the map stays unfilled and "notes" is given
    // as null below, so a view can tell "no notes yet" from ready notes that are empty.
    if (state.kind == State::Kind::ready) {
        QVariantList findingList;
        for (const Finding& f : n.findings)
            findingList.push_back(QVariantMap{{"insightId", nullable(f.insightId)},
                                              {"identity", f.identity()},
                                              {"quote", f.quote},
                                              {"meaning", f.meaning},
                                              {"minute", nullable(f.minute)},
                                              {"key", f.key},
                                              {"at", nullable(f.at)}});
        QVariantList feedbackList;
        for (const Feedback& f : n.feedback)
            feedbackList.push_back(QVariantMap{{"id", f.id},
                                               {"type", f.type},
                                               {"text", f.text},
                                               {"minute", nullable(f.minute)},
                                               {"at", nullable(f.at)}});
        QVariantList chapterList;
        for (const Chapter& c : n.chapters)
            chapterList.push_back(QVariantMap{{"id", c.id}, {"title", c.title}, {"at", c.at}});
        QVariantList stepList;
        for (const NextStep& s : n.nextSteps)
            stepList.push_back(QVariantMap{{"id", s.id},
                                           {"owner", s.owner},
                                           {"text", s.text},
                                           {"confirmed", s.confirmed},
                                           {"minute", nullable(s.minute)},
                                           {"at", nullable(s.at)}});
        notesMap = QVariantMap{
            {"summary", nullable(n.summary)},
            {"strongest", nullable(n.strongest)},
            {"missed", nullable(n.missed)},
            {"askNext", n.askNext ? QVariant(QVariantMap{{"question", n.askNext->question}, {"why", n.askNext->why}})
                                  : QVariant::fromValue(nullptr)},
            {"findings", findingList},
            {"feedback", feedbackList},
            {"coachReview", nullable(n.coachReview)},
            {"chapters", chapterList},
            {"nextSteps", stepList},
            {"oneSided", n.oneSided},
            {"isEmpty", n.isEmpty()},
            {"notShown", notShown(n.insightsLeftOut, QStringLiteral("insight"), QStringLiteral("insights"))},
        };
    }
    // Built outside the ready branch, so a failed or unfinished call still shows the turns its
    // record holds.
    QVariantList lines;
    for (const Line& line : transcript)
        lines.push_back(QVariantMap{{"id", line.id}, {"who", line.who}, {"at", line.at}, {"text", line.text}});

    // The "can..." entries only report whether an action is set. The functions themselves stay in
    // this object, and whoever handles the view's request has to call them here.
    return QVariantMap{
        {"title", title},
        {"people", nullable(people)},
        {"when", when},
        {"goal", nullable(goal)},
        {"goalFromCall", nullable(goalFromCall)},
        {"callType", nullable(callType)},
        {"state", stateName(state.kind)},
        {"reason", state.reason},
        {"notes", state.kind == State::Kind::ready ? QVariant(notesMap) : QVariant::fromValue(nullptr)},
        {"boardURL", boardURL ? QVariant(*boardURL) : QVariant::fromValue(nullptr)},
        {"canShareLink", bool(onShareLink)},
        {"canDelete", bool(onDelete)},
        {"canResume", bool(onResume)},
        {"notesEdited", notesEdited},
        {"editable", editable},
        {"transcript", lines},
        {"transcriptNotShown", notShown(turnsLeftOut, QStringLiteral("turn of the call"), QStringLiteral("turns of the call"))},
        {"shared", nullable(shared)},
        {"canShare", bool(onShare)},
        {"askType", nullable(askType)},
        {"canAnswerType", bool(onAnswerType)},
    };
}

} // namespace lumaret
