// The operations of the call history on one past call: its details, note edits and their
// upload, the call-type answer, team sharing, deletion.
#include "history/CallHistory.h"

#include "calendar/CalendarReader.h"
#include "calendar/CallClassifier.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OutsideText.h"
#include "foundation/StoredEntries.h"
#include "history/CallPage.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonObject>

#include <algorithm>

namespace lumaret {

namespace {

// True for the two end states; a missing state or other text counts as unfinished. keep and record
// cache details only after this test, so a call still in progress is read from the backend again
// instead of being served from an early copy.
bool finished(const std::optional<QString>& state)
{
    return state && (*state == QLatin1String("complete") || *state == QLatin1String("failed"));
}

// An error's own description for a log line; it may carry the server's text, so it can never
// start a line of its own.
QString describe(const std::exception& error)
{
    // The cast comes first because the backend client's error has its own text(); other exceptions
    // offer just what(), read here as UTF-8.
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return Log::outside(backend->text());
    return Log::outside(QString::fromUtf8(error.what()));
}

} // namespace

// ---- details ----

CallDetail CallHistory::newer(const CallDetail& fresh, const std::optional<CallDetail>& cached)
{
    if (!cached)
        return fresh;
    // The fresh details win except for two facts that do not go backwards here: a team share and
    // an answered type question. A read that was answered before the share took effect may arrive
    // after it and would otherwise undo it in the cache. With "org" cached and "only_me" fresh,
    // the result is "org".
    CallDetail out = fresh;
    if (cached->call.visibility == QStringLiteral("org"))
        out.call.visibility = QStringLiteral("org");
    const std::optional<TypeQuestion>& before = cached->call.typeQuestion;
    const std::optional<TypeQuestion>& now = fresh.call.typeQuestion;
    const QString answered = QStringLiteral("answered");
    // The cached answer is kept when the fresh question is missing or in another state. When both
    // are answered, the fresh one stands.
    if (before && before->state == answered && (!now || now->state != answered))
        out.call.typeQuestion = before;
    return out;
}

std::optional<CallDetail> CallHistory::cached(const QString& callId) const
{
    const auto it = records_.find(callId);
    return it == records_.end() ? std::nullopt : std::optional<CallDetail>(it->second);
}

// Lays the queued edit over a copy. records_ holds what the backend gave and edits_ what it has
// not yet confirmed; the two are joined when read, never stored together, so erasing a finished
// edit leaves the backend's own details showing.
CallDetail CallHistory::withEdit(const QString& callId, const CallDetail& details) const
{
    const auto it = edits_.find(callId);
    return it == edits_.end() ? details : details.applying(it->second);
}

// Merges the details with the cached ones and caches the result if the call is finished. It does
// not look at deleted_, so a caller must do that first or a deleted call would come back into the
// cache. The result lacks the local edit; callers pass it through withEdit before handing it out.
CallDetail CallHistory::keep(const QString& callId, const CallDetail& details)
{
    CallDetail result = newer(details, cached(callId));
    if (finished(result.call.state))
        records_[callId] = result;
    return result;
}

// Derives the ask-next question and the summary from the given details and stores both. Callers
// pass the details with the queued edit applied, so both follow the user's wording before the
// upload is done.
void CallHistory::remember(const QString& callId, const CallDetail& details)
{
    if (deleted_.contains(callId))
        return;
    // Kept in the settings as the next meeting's goal: the user may have written it, so it is kept
    // whole or, when longer than a line, not at all (the next meeting then goes without it).
    QString question = details.askNext().value_or(QString());
    if (question.size() > TextBound::kLine)
        question.clear();
    // An empty question is stored too, so the call has an entry even when there is nothing to ask.
    askNext_[callId] = question;
    // With 200 entries held, a new call makes 201 and the map restarts with this call alone;
    // replacing the question of a call already in it leaves 200 and nothing is lost.
    if (int(askNext_.size()) > kStoreLimit)
        askNext_ = {{callId, question}};
    saveAskNext();
    setSummary(callId, summary(details));
}

QCoro::Task<std::optional<CallDetail>> CallHistory::record(QString callId)
{
    // A cached call is answered without the backend, so this works while fetches is false too. The
    // edit is applied at the time of reading because it may have changed since the details were
    // cached.
    if (auto it = records_.find(callId); it != records_.end())
        co_return withEdit(callId, it->second);
    if (!fetches || deleted_.contains(callId))
        co_return std::nullopt;

    // The history can be destroyed while the coroutine is suspended; the QPointer then turns null,
    // and no member may be touched after a co_await before it has been checked. callId is taken by
    // value because the caller's string may be gone by then.
    const QPointer<CallHistory> self(this);
    std::optional<CallDetail> fresh;
    try {
        fresh = co_await NorvaneClient::backend().callDetail(callId);
    } catch (...) {
        // Not to be had now; the caller asks again later.
    }
    // self is tested first because deleted_ is a member. The deletion test is repeated since the
    // call may have been deleted during the wait.
    if (!self || !fresh || deleted_.contains(callId))
        co_return std::nullopt;

    // The cache is looked up again rather than assumed empty: another request may have filled it
    // while this one was suspended.
    const CallDetail details = newer(*fresh, cached(callId));
    if (finished(details.call.state)) {
        records_[callId] = details;
        remember(callId, withEdit(callId, details));
    }
    // Details of an unfinished call are returned but not cached, so the next request reads them
    // anew.
    co_return withEdit(callId, details);
}

// ---- note edits ----

void CallHistory::saveEdits()
{
    Defaults& defaults = Defaults::shared();
    try {
        defaults.set(kNoteEditsKey, Plain::encode(edits_));
    } catch (const std::exception&) {
        // When the queue cannot be encoded, the stored one is removed so that an outdated queue is
        // not read back later; edits_ itself is unchanged.
        defaults.remove(kNoteEditsKey);
    }
    // The label is stored only beside a non-empty queue. editsAccount_ keeps its value in memory
    // when the key is removed.
    if (!edits_.empty() && editsAccount_)
        defaults.set(kNoteEditsAccountKey, *editsAccount_);
    else
        defaults.remove(kNoteEditsAccountKey);
}

std::map<QString, std::map<QString, NoteEdit>> CallHistory::parked() const
{
    const std::optional<QByteArray> stored = Defaults::shared().data(kParkedEditsKey);
    if (!stored)
        return {};
    try {
        qsizetype dropped = 0;
        std::map<QString, std::map<QString, NoteEdit>> out;
        // Decoding goes in two levels: first the accounts with their values as raw JSON, then the
        // edits of one account at a time. An account whose value raises DecodeError adds one to
        // the dropped count and the others are still returned; a DecodeError at the outer level
        // gives an empty map.
        for (const auto& [account, edits] : StoredEntries::readable<QJsonValue>(json::parse(*stored), dropped).value) {
            try {
                out.emplace(account, StoredEntries::readable<NoteEdit>(edits, dropped).value);
            } catch (const DecodeError&) {
                ++dropped;
            }
        }
        StoredEntries::logDropped(QStringLiteral("note edits kept for other accounts"), dropped);
        return out;
    } catch (const DecodeError&) {
        return {};
    }
}

void CallHistory::saveParked(const std::map<QString, std::map<QString, NoteEdit>>& parked)
{
    if (parked.empty())
        Defaults::shared().remove(kParkedEditsKey);
    else
        Defaults::shared().set(kParkedEditsKey, Plain::encode(parked));
}

// Moves the queue into the store of its own account, leaving both the queue and its label empty.
// An empty queue returns early and keeps the label.
void CallHistory::parkEdits()
{
    if (edits_.empty())
        return;
    if (editsAccount_) {
        auto all = parked();
        std::map<QString, NoteEdit>& mine = all[*editsAccount_];
        for (const auto& [id, edit] : edits_) {
            auto it = mine.find(id);
            // The receiver of merging is the older edit and the argument the later one, here as in
            // adoptEditsOf and edit. Parked edits are older than queued ones, so the queued edit
            // is the argument.
            mine[id] = it == mine.end() ? edit : it->second.merging(edit);
        }
        // The parked copy is written before the queue is cleared and saved, so an interruption
        // between the two leaves the edits stored twice rather than nowhere.
        saveParked(all);
        Log::write(QStringLiteral("note edits of %1 calls kept for their account").arg(edits_.size()));
    } else {
        Log::write(QStringLiteral("note edits of %1 calls dropped: made before the account was known").arg(edits_.size()));
    }
    // Edits made before the account was known cannot be told apart from another account's.
    edits_.clear();
    editsAccount_.reset();
    saveEdits();
}

bool CallHistory::adoptEditsOf(const std::optional<QString>& label)
{
    // Without a known label, edits that have an owner must wait; an empty queue or one without an
    // owner does not hold sending back.
    if (!label)
        return !editsAccount_ || edits_.empty();
    // Must come before the label changes, or one account's edits would go out under another. With
    // a queue of account A and label B, the queue is stored under A, B's parked edits are taken
    // back, and editsAccount_ becomes B. A queue without an owner is not parked here but takes the
    // given label below.
    if (!edits_.empty() && editsAccount_ && *editsAccount_ != *label)
        parkEdits();
    auto all = parked();
    if (auto it = all.find(*label); it != all.end()) {
        for (const auto& [id, edit] : it->second) {
            auto queued = edits_.find(id);
            edits_[id] = queued == edits_.end() ? edit : edit.merging(queued->second);
        }
        all.erase(it);
        saveParked(all);
    }
    if (editsAccount_ != label) {
        editsAccount_ = label;
        if (!edits_.empty())
            saveEdits();
    } else if (!edits_.empty()) {
        // The owner is the same, but parked edits may just have been merged into the queue, so it
        // is written again.
        saveEdits();
    }
    return true;
}

std::optional<CallDetail> CallHistory::edit(const QString& callId, const NoteEdit& newEdit)
{
    // The account is settled before the new edit goes in, so the edit joins the signed-in
    // account's queue and not one left by another. Without a label the queue and its owner stay as
    // they are.
    if (const std::optional<QString> label = AuthSession::shared().accountLabel())
        adoptEditsOf(label);

    if (int(edits_.size()) >= kStoreLimit) {
        // Only the edits of calls that are gone make room; every other unsent edit stays.
        const auto listed = [this](const QString& id) {
            return std::any_of(recent_.begin(), recent_.end(), [&](const CallList::Call& c) { return c.callId == id; });
        };
        const size_t before = edits_.size();
        std::erase_if(edits_, [&](const auto& entry) {
            const QString& id = entry.first;
            // An unlisted call counts as gone only once the list has loaded; before that recent_
            // may be empty and every queued edit would look orphaned. The call being edited is
            // spared. With 200 edits of which 3 are for deleted calls, 197 remain and a new call
            // makes 198; if none are gone, the queue grows past the limit.
            return id != callId && (deleted_.contains(id) || (loaded_ && !listed(id)));
        });
        if (const size_t gone = before - edits_.size())
            Log::write(QStringLiteral("note edits of %1 deleted or unlisted calls dropped").arg(gone));
    }

    auto queued = edits_.find(callId);
    edits_[callId] = queued == edits_.end() ? newEdit : queued->second.merging(newEdit);
    // Saved before the upload starts, so the edit does not depend on the backend's answer or on
    // the program running until then.
    saveEdits();

    // Without cached details the edit is still queued: the upload needs only the id.
    std::optional<CallDetail> details;
    if (auto it = records_.find(callId); it != records_.end()) {
        details = withEdit(callId, it->second);
        remember(callId, *details);
    }
    changed();
    Analytics::shared().capture(QStringLiteral("norvane_notes_edited"),
                                QJsonObject{{QStringLiteral("call_id"), callId},
                                            {QStringLiteral("fields"), newEdit.editedFields()}});
    // May do nothing, when fetching is off or an upload for this call is under way; the edit then
    // stays queued.
    send(callId);
    return details;
}

void CallHistory::send(const QString& callId)
{
    const auto it = edits_.find(callId);
    // At most one upload per call runs at a time, so two versions of a call's edit cannot overtake
    // each other. An edit made during an upload waits in edits_ until finishUpload sends it.
    if (!fetches || it == edits_.end() || sending_.contains(callId))
        return;
    sending_.insert(callId);
    launch(upload(callId, it->second), "uploading note edits");
}

// Sends one snapshot of the edit. Saved and finally refused edits both end in finishUpload; after
// other failures the sending mark is removed and the edit stays queued for a later send.
QCoro::Task<> CallHistory::upload(QString callId, NoteEdit sent)
{
    const QPointer<CallHistory> self(this);
    std::optional<CallDetail> answer;
    std::optional<BackendError> failure;
    QString otherFailure;
    try {
        answer = co_await NorvaneClient::backend().editNote(callId, sent);
    } catch (const BackendError& error) {
        failure = error;
    } catch (const std::exception& error) {
        otherFailure = describe(error);
    }
    if (!self)
        co_return;

    if (answer) {
        // A call deleted during the upload must not return to the cache, but finishUpload still
        // runs to remove the sending mark.
        if (!deleted_.contains(callId))
            records_[callId] = newer(*answer, cached(callId));
        Log::write(QStringLiteral("note edits saved in Veltrana"));
        finishUpload(callId, sent);
        co_return;
    }

    if (failure) {
        const BackendError::Kind kind = failure->kind();
        // HTTP 422 means the content itself was not accepted, so repeating the same edit would not
        // help; nor would it for a deleted call. finishUpload drops the edit only if it was not
        // changed meanwhile.
        if ((kind == BackendError::Kind::http && failure->status() == 422) || kind == BackendError::Kind::deleted) {
            Log::write(QStringLiteral("note edits refused by Veltrana, dropped"));
            finishUpload(callId, sent);
            co_return;
        }
        if (kind == BackendError::Kind::badResponse) {
            // An answer that is not the call (a proxy's page, say) proves nothing: the call as
            // read again tells whether the edit arrived.
            std::optional<CallDetail> reread;
            try {
                reread = co_await NorvaneClient::backend().callDetail(callId);
            } catch (...) {
            }
            if (!self)
                co_return;
            if (reread && carries(*reread, sent)) {
                if (!deleted_.contains(callId))
                    records_[callId] = newer(*reread, cached(callId));
                Log::write(QStringLiteral("note edits saved in Veltrana"));
                finishUpload(callId, sent);
                co_return;
            }
        }
        otherFailure = describe(*failure);
    }
    sending_.remove(callId);
    Log::write(QStringLiteral("note edits not saved yet: ") + Log::outside(otherFailure));
}

void CallHistory::finishUpload(const QString& callId, const NoteEdit& sent)
{
    // The mark has to go first: send returns at once while it is set, and the merged edit below
    // would never leave.
    sending_.remove(callId);
    const auto it = edits_.find(callId);
    // Equality with the snapshot shows that nothing was added during the upload. If the goal was
    // sent and the user then edited the summary, the queued edit holds both, differs from the
    // snapshot and is sent again whole. If the call was deleted, its edit is gone and send finds
    // nothing.
    if (it != edits_.end() && it->second == sent) {
        edits_.erase(it);
        saveEdits();
        return;
    }
    // Edited again during the upload: the merged edit goes next.
    send(callId);
}

bool CallHistory::carries(const CallDetail& detail, const NoteEdit& edit)
{
    // A field the user did not edit matches whatever is held; an edited one must be equal, and
    // does not match a missing value.
    const auto same = [](const std::optional<QString>& edited, const std::optional<QString>& held) {
        return !edited || edited == held;
    };
    // The goal sits on the call, the other text fields on its note. A missing note counts as an
    // empty one, so it fails just the note fields that were edited.
    const CallDetail::Note note = detail.call.note.value_or(CallDetail::Note{});
    if (!same(edit.goal, detail.call.goal) || !same(edit.callType, note.callType)
        || !same(edit.biggestMissedThread, note.biggestMissedThread)
        || !same(edit.strongestEvidence, note.strongestEvidence)
        || !same(edit.nextCallQuestion, note.nextCallQuestion) || !same(edit.summary, note.summary))
        return false;
    if (!edit.interpretations)
        return true;
    const std::vector<CallDetail::Insight> insights = detail.insights.value_or(std::vector<CallDetail::Insight>{});
    for (const auto& [id, text] : *edit.interpretations) {
        const bool held = std::any_of(insights.begin(), insights.end(), [&](const CallDetail::Insight& insight) {
            return insight.id == id && insight.interpretation == text;
        });
        if (!held)
            return false;
    }
    return true;
}

// ---- the call-type question ----

void CallHistory::setRowQuestion(const QString& callId, const std::optional<TypeQuestion>& question)
{
    for (CallList::Call& row : recent_) {
        if (row.callId != callId)
            continue;
        // The signal is sent only on a real change, so a repeated answer does not make the views
        // rebuild the list.
        if (row.typeQuestion != question) {
            row.typeQuestion = question;
            Q_EMIT recentChanged();
        }
        return;
    }
}

std::optional<CustomerCall> CallHistory::meetingToMark(const std::optional<QString>& meetingKey,
                                                       const std::optional<QString>& before, bool customer,
                                                       const std::vector<CustomerCall>& meetings, const QDateTime& now)
{
    const QString answer = customer ? QStringLiteral("customer") : QStringLiteral("other");
    // Nothing to correct when the earlier type is unknown or the answer confirms it.
    if (!before || *before == answer)
        return std::nullopt;
    if (!meetingKey || !meetingKey->contains(QLatin1Char('|')))
        return std::nullopt;
    // The text before the last bar names the series, so bars inside it survive: "a|b|123" gives
    // "a|b". A key such as "|123" has an empty series and is refused, since it would match
    // unrelated meetings.
    const QString series = meetingKey->left(meetingKey->lastIndexOf(QLatin1Char('|')));
    if (series.isEmpty())
        return std::nullopt;

    const CustomerCall* upcoming = nullptr;
    const CustomerCall* latest = nullptr;
    for (const CustomerCall& meeting : meetings) {
        if (meeting.participant.isEmpty() && meeting.app)
            continue;
        const qsizetype bar = meeting.key.lastIndexOf(QLatin1Char('|'));
        if (bar < 0 || meeting.key.left(bar) != series)
            continue;
        // The earliest meeting starting now or later is preferred, and the latest past one is the
        // fallback. At 10:00, with meetings of the series at 9:00, 11:00 and 15:00, the one at
        // 11:00 is chosen; with only 8:00 and 9:00, the one at 9:00.
        if (meeting.start >= now) {
            if (!upcoming || meeting.start < upcoming->start)
                upcoming = &meeting;
        } else if (!latest || meeting.start > latest->start) {
            latest = &meeting;
        }
    }
    const CustomerCall* chosen = upcoming ? upcoming : latest;
    if (!chosen)
        return std::nullopt;
    // Skipped only when the user has already set this very flag. The same value from another
    // source is still returned, so the user's answer gets recorded.
    if (chosen->customerSource == QLatin1String("user") && chosen->isCustomer == customer)
        return std::nullopt;
    return *chosen;
}

std::optional<CallDetail> CallHistory::applyAnswer(const QString& callId, bool customer,
                                                   const std::optional<TypeQuestion>& question,
                                                   const CallDetail& details)
{
    if (deleted_.contains(callId))
        return std::nullopt;
    // keep runs before the row is updated, so the row shows the merged question and not an older
    // one from the answer.
    const CallDetail kept = keep(callId, details);
    setRowQuestion(callId, kept.call.typeQuestion);

    // The type before the answer comes from the question as it stood before the request, because
    // the backend's details may no longer carry it; their own value is the fallback.
    std::optional<QString> before;
    if (question && question->before)
        before = question->before;
    else if (kept.call.typeQuestion)
        before = kept.call.typeQuestion->before;

    const CalendarReader& calendar = CalendarReader::shared();
    std::vector<CustomerCall> meetings = calendar.upcoming();
    for (CustomerCall& meeting : calendar.ended())
        meetings.push_back(std::move(meeting));
    const std::optional<CustomerCall> meeting
        = meetingToMark(kept.call.meetingKey, before, customer, meetings, Clock::shared().now());
    if (meeting)
        classifier_.set(*meeting, customer);

    Log::write(QStringLiteral("call type answered: ")
               + (customer ? QStringLiteral("a customer call") : QStringLiteral("other"))
               + (meeting ? QStringLiteral(", its meeting marked so") : QString()));
    Analytics::shared().capture(QStringLiteral("norvane_call_type_answered"),
                                QJsonObject{{QStringLiteral("call_id"), callId},
                                            {QStringLiteral("before"), before.value_or(QString())},
                                            {QStringLiteral("answer"), customer ? QStringLiteral("customer")
                                                                                : QStringLiteral("other")},
                                            {QStringLiteral("series_marked"), meeting.has_value()}});
    return withEdit(callId, kept);
}

QCoro::Task<std::optional<CallDetail>> CallHistory::answerType(QString callId, bool customer)
{
    if (!fetches)
        co_return std::nullopt;
    // Taken before the request, since the cache and the rows can change while it is suspended. The
    // cached details come first and the list row serves calls whose details were not read.
    std::optional<TypeQuestion> question;
    if (auto it = records_.find(callId); it != records_.end() && it->second.call.typeQuestion)
        question = it->second.call.typeQuestion;
    else
        for (const CallList::Call& row : recent_)
            if (row.callId == callId) {
                question = row.typeQuestion;
                break;
            }

    const QPointer<CallHistory> self(this);
    std::optional<CallDetail> answered;
    std::optional<BackendError> failure;
    QString otherFailure;
    try {
        answered = co_await NorvaneClient::backend().answerCallType(callId, customer);
    } catch (const BackendError& error) {
        failure = error;
    } catch (const std::exception& error) {
        otherFailure = describe(error);
    }
    if (!self)
        co_return std::nullopt;
    if (answered)
        co_return applyAnswer(callId, customer, question, *answered);

    // HTTP 409 is a conflict with the call's present state: the question is no longer there to
    // answer. The call is read again to show where it stands, and no meeting is marked.
    const bool nothingLeft = failure && failure->kind() == BackendError::Kind::http && failure->status() == 409;
    const bool unreadable = failure && failure->kind() == BackendError::Kind::badResponse;
    if (nothingLeft || unreadable) {
        std::optional<CallDetail> reread;
        try {
            reread = co_await NorvaneClient::backend().callDetail(callId);
        } catch (...) {
        }
        if (!self || !reread)
            co_return std::nullopt;
        // With an unreadable reply the call, once read again, goes through the same steps as a
        // normal answer, including the marking of the meeting.
        if (unreadable)
            co_return applyAnswer(callId, customer, question, *reread);
        // applyAnswer tests for deletion itself; this path calls keep directly and must test here.
        if (deleted_.contains(callId))
            co_return std::nullopt;
        const CallDetail kept = keep(callId, *reread);
        setRowQuestion(callId, kept.call.typeQuestion);
        Log::write(QStringLiteral("call type: nothing left to answer, read again"));
        co_return withEdit(callId, kept);
    }
    Log::write(QStringLiteral("call type answer not saved: ") + Log::outside(failure ? describe(*failure) : otherFailure));
    co_return std::nullopt;
}

void CallHistory::typeShown(const QString& callId, const TypeQuestion& question)
{
    // Counts only an open question whose earlier type is one of the two known values; others
    // neither take a place in typeAsked_ nor send an event.
    if (question.state != QLatin1String("open") || !question.before
        || (*question.before != QLatin1String("customer") && *question.before != QLatin1String("other")))
        return;
    if (typeAsked_.contains(callId))
        return;
    typeAsked_.insert(callId);
    // The 201st id restarts the set with this call alone, which keeps the stored set bounded.
    if (typeAsked_.size() > kStoreLimit)
        typeAsked_ = QSet<QString>{callId};
    saveTypeAsked();
    Analytics::shared().capture(QStringLiteral("norvane_call_type_asked"),
                                QJsonObject{{QStringLiteral("call_id"), callId},
                                            {QStringLiteral("before"), *question.before}});
}

// ---- sharing ----

QCoro::Task<CallHistory::ShareResult> CallHistory::shareWithTeam(QString callId)
{
    if (!fetches)
        co_return ShareResult{std::nullopt, CallPage::TeamShare::kTryAgain};

    const QPointer<CallHistory> self(this);
    std::optional<CallDetail> shared;
    QString problem;
    QString text;
    try {
        shared = co_await NorvaneClient::backend().shareWithTeam(callId);
    } catch (const std::exception& error) {
        // Two texts are made from one error: problem is for the user, text for the log.
        problem = CallPage::TeamShare::problem(error);
        text = describe(error);
    }
    if (!self)
        co_return ShareResult{};
    if (!shared) {
        Log::write(QStringLiteral("call not shared with the team: ") + Log::outside(text));
        co_return ShareResult{std::nullopt, problem};
    }
    // The share succeeded but the call was deleted meanwhile: the result has neither details nor a
    // problem, so the caller must handle both being empty.
    if (deleted_.contains(callId))
        co_return ShareResult{};
    Log::write(QStringLiteral("call shared with the team"));
    Analytics::shared().capture(QStringLiteral("norvane_call_shared"), QJsonObject{{QStringLiteral("call_id"), callId}});
    // Once "org" is cached here, newer keeps it even if a later read still says otherwise.
    co_return ShareResult{withEdit(callId, keep(callId, *shared)), std::nullopt};
}

QCoro::Task<std::optional<CallDetail>> CallHistory::recheckShared(QString callId)
{
    const auto it = records_.find(callId);
    // Only a cached call marked "only_me" costs a request. The iterator is not used after the
    // co_await, because records_ may change during the wait.
    if (!fetches || it == records_.end() || it->second.call.visibility != QStringLiteral("only_me"))
        co_return std::nullopt;
    const QPointer<CallHistory> self(this);
    std::optional<CallDetail> fresh;
    try {
        fresh = co_await NorvaneClient::backend().callDetail(callId);
    } catch (...) {
    }
    if (!self || !fresh || deleted_.contains(callId))
        co_return std::nullopt;
    co_return withEdit(callId, keep(callId, *fresh));
}

// ---- deletion ----

QCoro::Task<> CallHistory::remove(QString callId)
{
    const QPointer<CallHistory> self(this);
    // Not caught on purpose of the contract: a failure reaches the caller before any local state
    // is touched, so the call stays listed until the backend has deleted it.
    co_await NorvaneClient::backend().deleteCall(callId);
    if (!self)
        co_return;

    // This mark makes requests still under way for the call discard their answers when they
    // resume; without it a late answer would put the call back into the stores cleared below.
    deleted_.insert(callId);
    std::vector<CallList::Call> rows = recent_;
    std::erase_if(rows, [&](const CallList::Call& row) { return row.callId == callId; });
    setRecent(std::move(rows));
    records_.erase(callId);
    edits_.erase(callId);
    // The shortened queue is written at once, so an unsent edit of the deleted call is not read
    // back at the next start.
    saveEdits();
    askNext_.erase(callId);
    saveAskNext();
    summaries_.erase(callId);
    Q_EMIT summariesChanged();
    saveSummaries();
    Log::write(QStringLiteral("call deleted from Recent calls"));
    Analytics::shared().capture(QStringLiteral("norvane_call_deleted"), QJsonObject{{QStringLiteral("call_id"), callId}});
    changed();
}

} // namespace lumaret
