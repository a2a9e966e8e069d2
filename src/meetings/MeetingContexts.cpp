/*
 * Keeps the backend's pre-call notes per meeting in a map that is mirrored in the user defaults.
 * Answers enter through update, and withoutNotes drops keys the backend has nothing for; both
 * save, signal the views and report a changed goal through onChange. fetchDue starts the timed
 * fetches, opened fetches for the page on show and may lead to a refresh, and a started refresh
 * polls with more fetches while the notes are being written. After a not-found answer nextTry_
 * holds back the fetches of all these paths. The coroutines check a QPointer after a wait before
 * they touch members again.
 */
#include "meetings/MeetingContexts.h"

#include "calendar/MeetingNotes.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "meetings/Background.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {


bool signedIn()
{
    return AuthSession::shared().state() == AuthSession::State::signedIn;
}

// A key without an entry yields an empty text, which equals none of the states tested below, so
// callers need no lookup of their own.
QString stateOf(const std::map<QString, MeetingContextEntry>& entries, const QString& key)
{
    const auto it = entries.find(key);
    return it == entries.end() ? QString() : it->second.context.state;
}

} // namespace

MeetingContexts& MeetingContexts::shared()
{
    // The object is never deleted, so its destructor does not run among the other statics at exit.
    static auto* store = new MeetingContexts(Defaults::shared());
    return *store;
}

// With all three times in the distant past, the first fetchDue of a signed-in user is due for the
// whole day at once.
MeetingContexts::MeetingContexts(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , lastDay_(background::kDistantPast)
    , lastSoon_(background::kDistantPast)
    , nextTry_(background::kDistantPast)
{
    if (const auto data = defaults_.data(kStoreKey)) {
        try {
            auto read = Plain::read<std::map<QString, Entry>>(*data);
            entries_ = std::move(read.value);
            // Texts kept past their bound by an earlier version are stored cut, so later launches
            // read them fast.
            if (read.cuts.any())
                save();
        } catch (const DecodeError&) {
            entries_.clear(); // overwritten by the next save
        }
    }
}

MeetingContexts::~MeetingContexts() = default;

// ---- choosing and fetching ----

MeetingContexts::Due MeetingContexts::due(const std::vector<CustomerCall>& meetings, const QDateTime& now,
                                          const QDateTime& lastDay, const QDateTime& lastSoon)
{
    // The choice touches no state: the times come in as arguments, and fetchDue records the flags
    // that go back.
    std::vector<const CustomerCall*> candidates;
    for (const CustomerCall& meeting : meetings) {
        // A call noticed from a meeting app with nobody named has no notes to ask for.
        if (meeting.participant.isEmpty() && meeting.app)
            continue;
        // The limit counts UTF-8 bytes, not characters: a key of 600 two-byte letters has 1200
        // bytes and is left out.
        if (meeting.key.toUtf8().size() > kMaxKeyBytes)
            continue;
        // A meeting under way still counts; one that ends exactly now does not.
        if (!(meeting.end > now))
            continue;
        candidates.push_back(&meeting);
    }
    Due due;
    qint64 ahead = 0;
    // A day round includes the soon one and restarts both clocks. After a day round at 0 s, calls
    // at 120 s and 240 s are soon rounds, and at 300 s the day is due again.
    if (lastDay.msecsTo(now) >= kDayEvery * 1000) {
        due.day = due.soon = true;
        ahead = kDayAhead;
    } else if (lastSoon.msecsTo(now) >= kSoonEvery * 1000) {
        due.soon = true;
        ahead = kSoonAhead;
    } else {
        return due;
    }
    const QDateTime horizon = now.addSecs(ahead);
    // The horizon itself is outside: in a soon round, a meeting that starts exactly 1200 seconds
    // from now is left for later.
    for (const CustomerCall* meeting : candidates)
        if (meeting->start < horizon)
            due.keys.push_back(meeting->key);
    return due;
}

void MeetingContexts::fetchDue(const std::vector<CustomerCall>& upcoming, const QDateTime& at)
{
    // Returning here leaves both clocks alone, so the round stays due for the first call after
    // sign-in or after the pause.
    if (!signedIn() || at < nextTry_)
        return;
    Due chosen = due(upcoming, at, lastDay_, lastSoon_);
    // The clocks move before the request is sent and even when no key was chosen, so a failed or
    // empty round also waits out its interval.
    if (chosen.day)
        lastDay_ = at;
    if (chosen.soon)
        lastSoon_ = at;
    if (!chosen.keys.empty())
        background::start(fetch(std::move(chosen.keys)), QStringLiteral("meeting notes fetch"));
}

// Sends the batches one after another and stops at the first failure; what earlier batches brought
// stays applied. 120 keys go out as 50, 50 and 20.
QCoro::Task<> MeetingContexts::fetch(std::vector<QString> keys)
{
    QPointer<MeetingContexts> self(this);
    if (!signedIn() || keys.empty())
        co_return;
    // During the pause nothing is sent, but the entries of the keys are dropped just as after a
    // not-found answer.
    if (Clock::shared().now() < nextTry_) {
        withoutNotes(keys);
        co_return;
    }
    // The account is noted before the first request, so that each answer can be held against the
    // account signed in when it arrives.
    const std::optional<QString> label = AuthSession::shared().accountLabel();
    for (size_t first = 0; first < keys.size(); first += kBatch) {
        const std::vector<QString> batch(keys.begin() + qsizetype(first),
                                         keys.begin() + qsizetype(std::min(keys.size(), first + kBatch)));
        std::vector<MeetingContext> answer;
        // The exception is kept until after the check of self, because handling it touches members
        // of a store that may be gone.
        std::exception_ptr failure;
        try {
            answer = co_await NorvaneClient::backend().meetingContexts(batch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            bool notFound = false;
            try {
                std::rethrow_exception(failure);
            } catch (const BackendError& error) {
                notFound = error.kind() == BackendError::Kind::notFound;
            } catch (...) {
            }
            // Not found stops all fetching for an hour and drops the entries of this batch and the
            // ones after it: if the second batch of 120 keys fails this way, the 51st to the 120th
            // key lose theirs. After other failures the entries stay.
            if (notFound) {
                nextTry_ = Clock::shared().now().addSecs(kNothingYetWait);
                withoutNotes(std::vector<QString>(keys.begin() + qsizetype(first), keys.end()));
                Log::write(QStringLiteral("meeting notes: Veltrana doesn't have them yet"));
            } else {
                Log::write(QStringLiteral("meeting notes failed: ") + Log::outside(describe(failure)));
            }
            co_return;
        }
        // An answer for an account that has gone is not this account's.
        if (!signedIn() || AuthSession::shared().accountLabel() != label)
            co_return;
        update(answer);
    }
}

// ---- applying ----

void MeetingContexts::update(const std::vector<MeetingContext>& contexts)
{
    // The goals are read before the change, so that changed can compare them with those after it.
    std::vector<QString> keys;
    for (const MeetingContext& context : contexts)
        keys.push_back(context.meetingKey);
    const Goals before = goals(keys);
    for (const MeetingContext& context : contexts) {
        // Starting from the stored entry keeps copiedAt, and keeps the saved service text when
        // this answer does not replace it.
        Entry entry = entries_.count(context.meetingKey) ? entries_.at(context.meetingKey) : Entry{};
        // The states none and disabled drop the saved service text. Otherwise only unedited
        // service notes that are not blank replace it, so after an edit by the user the last
        // service text is still there for reset.
        if (context.state == QStringLiteral("none") || context.state == QStringLiteral("disabled")) {
            entry.norvane.reset();
            entry.norvaneAt.reset();
        } else if (context.notesSource == QStringLiteral("norvane") && !context.edited.value_or(false) && context.notes
                   && !context.notes->trimmed().isEmpty()) {
            entry.norvane = context.notes;
            entry.norvaneAt = context.writtenAt;
        }
        entry.context = context;
        entries_[context.meetingKey] = std::move(entry);
    }
    // One save and one signal cover the whole answer. Saving can evict entries, so the goals are
    // compared only afterwards.
    save();
    Q_EMIT entriesChanged();
    changed(before);
}

void MeetingContexts::withoutNotes(const std::vector<QString>& keys)
{
    // Keys without an entry are sorted out first, so a call that would change nothing neither
    // saves nor signals.
    std::vector<QString> present;
    for (const QString& key : keys)
        if (entries_.count(key))
            present.push_back(key);
    if (present.empty())
        return;
    const Goals before = goals(present);
    for (const QString& key : present)
        entries_.erase(key);
    save();
    Q_EMIT entriesChanged();
    changed(before);
}

double MeetingContexts::startOf(const QString& meetingKey)
{
    // A key chosen by the backend may end in "nan" or "inf"; neither may reach the sort.
    const double start = MeetingNotes::start(meetingKey);
    // NaN compares false with every number, which would break the ordering the sort in save
    // depends on.
    return std::isfinite(start) ? start : 0;
}

void MeetingContexts::save()
{
    // Above the limit the earliest starts go first: of 303 entries, 3 are erased. The erasure
    // happens in memory too, not only in the stored value.
    if (int(entries_.size()) > kLimit) {
        std::vector<std::pair<double, QString>> keys;
        keys.reserve(entries_.size());
        for (const auto& [key, entry] : entries_)
            keys.emplace_back(startOf(key), key);
        // Equal starts keep the key order of the map, so the same entries are cut each time.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const size_t excess = entries_.size() - kLimit;
        for (size_t i = 0; i < excess; ++i)
            entries_.erase(keys[i].second);
    }
    defaults_.set(kStoreKey, Plain::encode(entries_));
}

// A key without a goal is recorded as nullopt, so a goal that appears or disappears also counts as
// a change.
MeetingContexts::Goals MeetingContexts::goals(const std::vector<QString>& keys) const
{
    Goals result;
    for (const QString& key : keys)
        result[key] = goal(key);
    return result;
}

// Stops at the first key whose goal differs, so onChange runs at most once however many goals
// changed.
void MeetingContexts::changed(const Goals& before)
{
    for (const auto& [key, was] : before) {
        if (goal(key) != was) {
            if (onChange)
                onChange();
            return;
        }
    }
}

// ---- refreshing ----

void MeetingContexts::poll(const QString& meetingKey)
{
    // One poll task per meeting is enough; a second start while it runs adds nothing.
    if (polling_.contains(meetingKey))
        return;
    polling_.insert(meetingKey);
    background::start(pollTask(meetingKey), QStringLiteral("meeting notes poll"));
}

// Waits before each fetch, so 24 rounds of 5 seconds give the backend at least two minutes to
// finish. The key is taken by value because the task outlives the caller's reference.
QCoro::Task<> MeetingContexts::pollTask(QString meetingKey)
{
    QPointer<MeetingContexts> self(this);
    for (int i = 0; i < kPolls; ++i) {
        co_await background::Delay{kPollEvery};
        if (!self)
            co_return;
        co_await fetch(std::vector<QString>(1, meetingKey));
        if (!self)
            co_return;
        // A not-found answer drops the entry, which leaves an empty state and ends the polling as
        // well.
        if (stateOf(entries_, meetingKey) != QStringLiteral("writing"))
            break;
    }
    polling_.remove(meetingKey);
}

QCoro::Task<> MeetingContexts::opened(CustomerCall meeting)
{
    QPointer<MeetingContexts> self(this);
    co_await fetch(std::vector<QString>(1, meeting.key));
    if (!self)
        co_return;
    const QString state = stateOf(entries_, meeting.key);
    const QDateTime at = Clock::shared().now();
    // The window opens 1500 seconds before the start: for a meeting from 10:00 to 10:30 it runs
    // from 9:35 up to, but not including, 10:30. A meeting without an entry has an empty state and
    // leads to no refresh.
    if ((state == QStringLiteral("none") || state == QStringLiteral("stale")) && at >= meeting.start.addSecs(-kAutoRefreshBefore)
        && at < meeting.end && !asked_.contains(meeting.key)) {
        // Marked before the wait, so opening the page again while the request is out does not ask
        // twice. A failed refresh keeps the mark and is not repeated from here.
        asked_.insert(meeting.key);
        co_await refresh(meeting.key, false);
    }
}

void MeetingContexts::refreshInBackground(const QString& meetingKey, bool replace)
{
    background::start(refreshFor(QPointer<MeetingContexts>(this), meetingKey, replace), QStringLiteral("meeting notes refresh"));
}

// Drops the bool of refresh, since background::start takes a task without a value. Being static,
// it can test the pointer before any member call.
QCoro::Task<> MeetingContexts::refreshFor(QPointer<MeetingContexts> self, QString meetingKey, bool replace)
{
    if (self)
        co_await self->refresh(meetingKey, replace);
}

QCoro::Task<bool> MeetingContexts::refresh(QString meetingKey, bool replace)
{
    QPointer<MeetingContexts> self(this);
    if (!signedIn())
        co_return false;
    std::optional<NorvaneClient::Refresh> result;
    // co_await is not allowed inside a catch block, and the not-found path waits for a fetch, so
    // the exception is kept and examined afterwards.
    std::exception_ptr failure;
    try {
        result = co_await NorvaneClient::backend().refreshMeetingContext(meetingKey, replace);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        bool notFound = false;
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError& error) {
            notFound = error.kind() == BackendError::Kind::notFound;
        } catch (...) {
        }
        if (!notFound) {
            Log::write(QStringLiteral("meeting notes refresh failed: ") + Log::outside(describe(failure)));
            co_return false;
        }
        refused_.insert(meetingKey);
        Q_EMIT refusedChanged();
        Log::write(QStringLiteral("meeting notes refresh: 404"));
        // Fetching again lets the entry follow the backend: if this is not found either, the entry
        // is dropped and fetching pauses.
        co_await fetch(std::vector<QString>(1, meetingKey));
        co_return false;
    }
    // Local marks are saved with the next save; the next context received for the key replaces them.
    const auto entry = entries_.find(meetingKey);
    // The entry is looked up only after the wait, because an iterator taken before it could have
    // been erased in the meantime. It may be missing, so each use is guarded.
    switch (result->kind) {
    case NorvaneClient::Refresh::Kind::started:
        refreshed_[meetingKey] = Clock::shared().now();
        Q_EMIT refreshedChanged();
        if (replace)
            MeetingNotes::forget(meetingKey);
        if (entry != entries_.end()) {
            if (replace)
                entry->second.copiedAt.reset();
            // Set here without waiting for the backend: pollTask goes on only while the state is
            // writing, so a failed first fetch does not end the polling of a known meeting.
            entry->second.context.state = QStringLiteral("writing");
            Q_EMIT entriesChanged();
        }
        poll(meetingKey);
        co_return true;
    case NorvaneClient::Refresh::Kind::refused:
        if (entry != entries_.end()) {
            entry->second.context.state = QStringLiteral("disabled");
            Q_EMIT entriesChanged();
        }
        co_return false;
    case NorvaneClient::Refresh::Kind::wait:
        // The wait is kept as a point in time: 90 seconds answered at 10:00:00 become 10:01:30.
        waitUntil_[meetingKey] = Clock::shared().now().addSecs(result->seconds);
        Q_EMIT waitUntilChanged();
        co_return false;
    }
    co_return false;
}

void MeetingContexts::reset(const QString& meetingKey)
{
    const auto it = entries_.find(meetingKey);
    // Besides refusing a saved text of another written time, this check guarantees that norvane is
    // set, which the dereference below needs.
    if (it == entries_.end() || !it->second.holdsCurrentServiceText())
        return;
    Entry& entry = it->second;
    MeetingNotes::reset(meetingKey, *entry.norvane);
    entry.context.notes = entry.norvane;
    entry.context.notesSource = QStringLiteral("norvane");
    entry.context.edited = false;
    entry.copiedAt.reset();
    save();
    Q_EMIT entriesChanged();
}

void MeetingContexts::copied(const QString& meetingKey)
{
    const auto it = entries_.find(meetingKey);
    if (it == entries_.end() || it->second.context.notesSource != QStringLiteral("norvane"))
        return;
    // The written time stands for the copied version, so a later one with a different time can be
    // told from it.
    it->second.copiedAt = it->second.context.writtenAt;
    save();
    Q_EMIT entriesChanged();
}

void MeetingContexts::expand(const QString& meetingKey, bool open)
{
    // Nothing happens when the state already matches, so expandedChanged is emitted only for a
    // real change.
    if (open == expanded_.contains(meetingKey))
        return;
    if (open)
        expanded_.insert(meetingKey);
    else
        expanded_.remove(meetingKey);
    Q_EMIT expandedChanged();
}

// A goal of nothing but whitespace counts as none. Since changed compares the trimmed texts, a
// difference in outer spaces alone does not reach onChange.
std::optional<QString> MeetingContexts::goal(const QString& meetingKey) const
{
    const auto it = entries_.find(meetingKey);
    if (it == entries_.end() || !it->second.context.goal)
        return std::nullopt;
    const QString goal = it->second.context.goal->trimmed();
    if (goal.isEmpty())
        return std::nullopt;
    return goal;
}

std::optional<NotesSection::Shown> MeetingContexts::notes(const QString& meetingKey) const
{
    const QVariantMap own = MeetingNotes::notes();
    // Testing contains keeps an own note that is empty apart from one that does not exist;
    // NotesSection::shown decides between the two sources.
    const auto mine = own.contains(meetingKey) ? std::optional<QString>(own.value(meetingKey).toString()) : std::nullopt;
    const auto it = entries_.find(meetingKey);
    return NotesSection::shown(mine, it == entries_.end() ? std::nullopt : std::optional<MeetingContext>(it->second.context));
}

void MeetingContexts::forgetAll()
{
    std::vector<QString> keys;
    for (const auto& [key, entry] : entries_)
        keys.push_back(key);
    const Goals before = goals(keys);
    // polling_ is not cleared with the rest: a running poll task removes its own key when it ends.
    entries_.clear();
    refreshed_.clear();
    waitUntil_.clear();
    refused_.clear();
    expanded_.clear();
    asked_.clear();
    defaults_.remove(kStoreKey);
    Q_EMIT entriesChanged();
    Q_EMIT refreshedChanged();
    Q_EMIT waitUntilChanged();
    Q_EMIT refusedChanged();
    Q_EMIT expandedChanged();
    // Runs after everything is cleared, so onChange fires if at least one meeting had a goal.
    changed(before);
}

// Rethrowing is how the type behind the exception_ptr is recovered. An HTTP failure with status
// 503 gives "503"; an exception that is not a BackendError counts as an unexpected answer.
QString MeetingContexts::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        switch (e.kind()) {
        case BackendError::Kind::offline:
            return QStringLiteral("offline");
        case BackendError::Kind::http:
            return QString::number(e.status());
        case BackendError::Kind::signInRequired:
            return QStringLiteral("signed out");
        default:
            return QStringLiteral("unexpected answer");
        }
    } catch (...) {
        return QStringLiteral("unexpected answer");
    }
}

// ---- for views ----

QVariantMap MeetingContexts::entriesForViews() const
{
    QVariantMap map;
    // Each entry passes through its JSON form, so the views get plain nested maps instead of C++
    // types.
    for (const auto& [key, entry] : entries_)
        map.insert(key, Plain::toJson(entry).toObject().toVariantMap());
    return map;
}

QVariantMap MeetingContexts::refreshedForViews() const
{
    QVariantMap map;
    for (const auto& [key, time] : refreshed_)
        map.insert(key, time);
    return map;
}

QVariantMap MeetingContexts::waitUntilForViews() const
{
    QVariantMap map;
    for (const auto& [key, time] : waitUntil_)
        map.insert(key, time);
    return map;
}

QStringList MeetingContexts::refusedForViews() const
{
    // A QSet has no fixed order; sorting gives the views a list that changes only when its keys
    // do.
    QStringList keys = refused_.values();
    keys.sort();
    return keys;
}

QStringList MeetingContexts::expandedForViews() const
{
    QStringList keys = expanded_.values();
    keys.sort();
    return keys;
}

} // namespace lumaret
