/*
 * Asks the coach service for goals for upcoming meetings that have none and keeps them in the user
 * defaults. write picks the meetings and starts one request, ask waits for it, and answered stores
 * each goal with its note and its inputs. The inputs are a text of what the goal was written from,
 * and write passes over a meeting as long as that text is unchanged. asking_ holds back further
 * requests while one is out, and nextTry_ does so after a failure or an incomplete answer.
 */
#include "meetings/MeetingGoalWriter.h"

#include "calendar/CallClassifier.h"
#include "calendar/MeetingContextsHook.h"
#include "calendar/MeetingGoals.h"
#include "calendar/PersonRole.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OutsideText.h"
#include "foundation/TextLength.h"
#include "meetings/Background.h"
#include "meetings/PastCallsHook.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace lumaret {

namespace {


// The stored value: a map of maps of texts, and whether any was cut; any other shape counts as
// nothing stored.
json::Decoded<MeetingGoalWriter::Written> readWritten(const Defaults& defaults)
{
    json::Decoded<MeetingGoalWriter::Written> read;
    MeetingGoalWriter::Written& written = read.value;
    const auto stored = defaults.map(MeetingGoalWriter::kStoreKey);
    if (!stored)
        return read;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // One value of the wrong type discards everything read so far, not just its own entry.
        if (it.value().typeId() != QMetaType::QVariantMap)
            return {};
        std::map<QString, QString> entry;
        const QVariantMap fields = it.value().toMap();
        for (auto f = fields.cbegin(); f != fields.cend(); ++f) {
            if (f.value().typeId() != QMetaType::QString)
                return {};
            // The goal and its note are lines of the meeting page; the rest is what they were written from.
            const bool line = f.key() == QLatin1String("goal") || f.key() == QLatin1String("note");
            const QString text = f.value().toString();
            entry[f.key()] = OutsideText::bounded(text, line ? TextBound::kLine : TextBound::kNotes,
                                                  line ? QStringLiteral("stored meeting goal") : QStringLiteral("stored goal inputs"));
            // A changed length counts as one cut, which makes the constructor write the shortened
            // texts back.
            read.cuts.texts += entry[f.key()].size() != text.size();
        }
        written[it.key()] = std::move(entry);
    }
    return read;
}

} // namespace

MeetingGoalWriter& MeetingGoalWriter::shared()
{
    static auto* writer = new MeetingGoalWriter(Defaults::shared());
    return *writer;
}

MeetingGoalWriter::MeetingGoalWriter(Defaults& defaults, const CallClassifier* classifier, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , classifier_(classifier)
    , nextTry_(background::kDistantPast)
{
    auto read = readWritten(defaults);
    written_ = std::move(read.value);
    // Texts kept past their bound by an earlier version are stored cut, once.
    if (read.cuts.any())
        save();
}

MeetingGoalWriter::~MeetingGoalWriter() = default;

QString MeetingGoalWriter::role(const CustomerCall::Guest& guest, bool customerCall) const
{
    // A classifier passed to the constructor takes precedence; otherwise the shared one is looked
    // up at each call.
    const CallClassifier& classifier = classifier_ ? *classifier_ : CallClassifier::shared();
    return rawValue(classifier.role(guest, customerCall));
}

std::optional<std::pair<QString, MeetingGoalsRequest::LastCall>> MeetingGoalWriter::lastCall(const CustomerCall& meeting) const
{
    const PastCallsHook& calls = PastCallsHook::shared();
    const auto last = calls.lastCallNotes(meeting);
    if (!last || !last->notes)
        return std::nullopt;
    const CallDetail::Call& detail = last->notes->call;
    const std::optional<CallDetail::Note>& note = detail.note;
    MeetingGoalsRequest::LastCall said;
    // Ten characters are the length of a YYYY-MM-DD date, so a time of day after it is cut off.
    said.when = graphemePrefix(last->call.startedAt.value_or(QString()), 10);
    said.goal = detail.goal.value_or(QString());
    said.strongestEvidence = note ? note->strongestEvidence.value_or(QString()) : QString();
    said.missedThread = note ? note->biggestMissedThread.value_or(QString()) : QString();
    // The question from the calls hook comes first; the one in the note is used only when the hook
    // has none.
    if (const auto question = calls.askNextQuestion(last->call.callId))
        said.askNext = *question;
    else
        said.askNext = note ? note->nextCallQuestion.value_or(QString()) : QString();
    return std::make_pair(last->call.callId, said);
}

MeetingGoalsRequest::Meeting MeetingGoalWriter::meeting(const CustomerCall& call) const
{
    MeetingGoalsRequest::Meeting meeting;
    meeting.id = call.key;
    meeting.title = call.title;
    meeting.notes = graphemePrefix(call.notes.value_or(QString()), kNotesLimit);
    meeting.customerCall = call.isCustomer;
    meeting.repeats = call.repeats;
    // Only guests from outside carry the company of the call; for the others it is sent empty.
    for (const CustomerCall::Guest& guest : call.guests)
        meeting.people.push_back({guest.name, role(guest, call.isCustomer),
                                  guest.outside ? call.company.value_or(QString()) : QString()});
    if (const auto last = lastCall(call))
        meeting.lastCall = last->second;
    return meeting;
}

// Builds the text that decides whether a goal is asked for again. A customer call titled Demo
// without notes or a last call begins as "Demo||c", and the guests follow. The role is part of
// each guest, so a new classification also leads to a new request.
QString MeetingGoalWriter::inputs(const CustomerCall& call) const
{
    QStringList parts{call.title, graphemePrefix(call.notes.value_or(QString()), kNotesLimit),
                      call.isCustomer ? QStringLiteral("c") : QStringLiteral("i")};
    if (const auto last = lastCall(call))
        parts << last->first << last->second.goal << last->second.strongestEvidence << last->second.missedThread
              << last->second.askNext;
    QStringList guests;
    for (const CustomerCall::Guest& guest : call.guests)
        guests << guest.email + QLatin1Char('=') + guest.name + QLatin1Char('=') + role(guest, call.isCustomer);
    // Sorted so that the same guests in another order give the same text and no new request.
    guests.sort();
    parts << guests;
    return parts.join(QLatin1Char('|'));
}

QString MeetingGoalWriter::note(const CustomerCall& meeting) const
{
    const auto last = PastCallsHook::shared().lastCallNotes(meeting);
    if (!last)
        return QStringLiteral("Written by Norvane from the invite.");
    // The name falls back from the participant to the company and then to "them"; a participant of
    // nothing but blanks counts as empty.
    QString name = trimmedHorizontally(last->call.participant.value_or(QString()));
    if (name.isEmpty())
        name = last->call.company.value_or(QStringLiteral("them"));
    return QStringLiteral("Written by Norvane from the invite and your last call with ") + name + QLatin1Char('.');
}

void MeetingGoalWriter::write(const std::vector<CustomerCall>& upcoming)
{
    const QDateTime now = Clock::shared().now();
    if (asking_ || now < nextTry_ || AuthSession::shared().state() != AuthSession::State::signedIn)
        return;

    const QDateTime horizon = now.addSecs(kAhead);
    PastCallsHook& calls = PastCallsHook::shared();
    // These pointers lead into upcoming and are used only until this function returns; what the
    // task needs later is copied into request and asked.
    std::vector<const CustomerCall*> ready;
    std::vector<CustomerCall> pending;
    for (const CustomerCall& call : upcoming) {
        if (call.participant.isEmpty() && call.app)
            continue;
        if (call.guests.empty() || !(call.start < horizon))
            continue;
        // A goal from either of these sources makes a written one unnecessary, so the meeting is
        // not sent.
        if (MeetingGoals::goal(call.key) || MeetingContextsHook::shared().goal(call.key))
            continue;
        const auto entry = written_.find(call.key);
        if (entry != written_.end()) {
            const auto stored = entry->second.find(QStringLiteral("inputs"));
            // An entry stored without inputs never matches, so its meeting is asked about again.
            if (stored != entry->second.end() && stored->second == inputs(call))
                continue;
        }
        const auto last = calls.lastCall(call);
        // Without an earlier call there is nothing to wait for. When the details of the last call
        // are not held yet, the meeting goes to prepare and sits out this round, so that its goal
        // is not written without them.
        if (!last || calls.holdsDetails(last->callId))
            ready.push_back(&call);
        else
            pending.push_back(call);
    }
    if (!pending.empty())
        calls.prepare(pending);
    if (ready.empty())
        return;
    // Meetings beyond the limit are not marked in any way, so a later write finds them still
    // without a goal and takes them up.
    if (int(ready.size()) > kPerRequest)
        ready.resize(kPerRequest);

    MeetingGoalsRequest request;
    request.objective = AppSettings::standingObjective().value_or(QString());
    std::map<QString, Asked> asked;
    for (const CustomerCall* call : ready) {
        request.meetings.push_back(meeting(*call));
        // Inputs and note are fixed as they are at sending. If the meeting changes while the
        // request is out, the stored inputs no longer match and a later write asks again.
        asked[call->key] = Asked{inputs(*call), note(*call)};
    }
    asking_ = true;
    background::start(ask(std::move(request), std::move(asked)), QStringLiteral("meeting goals"));
}

// Takes its arguments by value, since they have to live in the coroutine while the request is out.
QCoro::Task<> MeetingGoalWriter::ask(MeetingGoalsRequest request, std::map<QString, Asked> asked)
{
    QPointer<MeetingGoalWriter> self(this);
    std::optional<MeetingGoalsResponse> answer;
    QString error;
    try {
        answer = co_await NorvaneClient::coachService().meetingGoals(request);
    } catch (...) {
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared before the answer is handled, so a write called from onChange is not turned away as
    // if a request were still out.
    asking_ = false;
    if (!answer) {
        nextTry_ = Clock::shared().now().addSecs(kRetry);
        Log::write(QStringLiteral("meeting goals failed: ") + Log::outside(error));
        co_return;
    }
    answered(*answer, request, asked);
}

void MeetingGoalWriter::answered(const MeetingGoalsResponse& answer, const MeetingGoalsRequest& request,
                                 const std::map<QString, Asked>& asked)
{
    int kept = 0;
    QSet<QString> named;
    for (const MeetingGoalsResponse::Goal& goal : answer.goals) {
        const auto it = asked.find(goal.id);
        // Goals for ids that were not asked about are ignored, so the service cannot add meetings
        // to the store.
        if (it == asked.end())
            continue;
        // kept counts goals and named counts different ids: an id that comes twice adds 2 to kept
        // and 1 to named, and its later goal wins.
        ++kept;
        named.insert(goal.id);
        written_[goal.id] = {{QStringLiteral("goal"), goal.goal},
                             {QStringLiteral("note"), it->second.note},
                             {QStringLiteral("inputs"), it->second.inputs}};
    }
    if (int(written_.size()) > kLimit) {
        // Restarting keeps the store bounded; the meetings just asked about stay.
        for (auto it = written_.begin(); it != written_.end();)
            it = asked.count(it->first) ? std::next(it) : written_.erase(it);
    }
    save();
    Log::write(QStringLiteral("meeting goals: %1 of %2 written").arg(kept).arg(request.meetings.size()));
    // Different ids are compared, so a repeated one cannot hide a missing one: 5 meetings asked
    // and 4 named hold back the next request for kRetry seconds.
    if (named.size() < qsizetype(request.meetings.size()))
        nextTry_ = Clock::shared().now().addSecs(kRetry);
    if (kept > 0 && onChange)
        onChange();
}

void MeetingGoalWriter::save()
{
    // Writes the shape readWritten accepts, maps of maps of texts; a field of another type would
    // make the next start discard the whole store.
    QVariantMap stored;
    for (const auto& [key, entry] : written_) {
        QVariantMap fields;
        for (const auto& [name, text] : entry)
            fields.insert(name, text);
        stored.insert(key, fields);
    }
    defaults_.set(kStoreKey, stored);
}

std::optional<GoalWriterHook::Written> MeetingGoalWriter::goal(const CustomerCall& meeting) const
{
    const auto entry = written_.find(meeting.key);
    if (entry == written_.end())
        return std::nullopt;
    const auto goal = entry->second.find(QStringLiteral("goal"));
    // An empty goal is shown as none, yet its stored inputs still keep write from asking again
    // until they change.
    if (goal == entry->second.end() || goal->second.isEmpty())
        return std::nullopt;
    const auto note = entry->second.find(QStringLiteral("note"));
    return GoalWriterHook::Written{goal->second, note == entry->second.end() ? kDefaultNote : note->second};
}

} // namespace lumaret
