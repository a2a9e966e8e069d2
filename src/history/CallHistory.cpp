/*
 * Holds the list of past calls, with short summaries, follow-up questions and unsent note edits
 * kept in Defaults between launches. The constructor restores the stored state, and refresh then
 * fetches the list, publishes it, drops what no longer fits the new rows, sends queued edits and
 * ends in a summary pass. Meetings are matched to calls by company or guest name, and prepare
 * reads the matched calls ahead of need. The summary pass and that reading both load calls through
 * record and share failed_, so a failure in one holds back the other. Coroutines here test a
 * QPointer after waiting, because the object may be gone when they resume.
 */
#include "history/CallHistory.h"

#include "calendar/CallClassifier.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OutsideText.h"
#include "foundation/StoredEntries.h"
#include "foundation/TextLength.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace lumaret {

namespace {

// How a stored text longer than a line (kept so by an earlier version) is read.
enum class LongText {
    cut, // a line a view shows, never sent anywhere: cut
    dropped, // may be the user's own words, handed on: whole or not at all
};

// A stored map of texts; anything of another shape reads as empty. Each text is a line of the
// views (a headline, a question): one kept longer by an earlier version is cut or dropped, and
// `changed` set.
std::map<QString, QString> storedTexts(const QString& key, LongText rule, bool& changed)
{
    std::map<QString, QString> texts;
    const std::optional<QVariantMap> stored = Defaults::shared().map(key);
    if (!stored)
        return texts;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // One value that is not a string discards the whole map, including texts already read.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        const QString text = it.value().toString();
        // A text of exactly kLine characters still passes; the drop starts one above it.
        if (text.size() > TextBound::kLine && rule == LongText::dropped) {
            changed = true;
            continue;
        }
        const QString kept = OutsideText::bounded(text, TextBound::kLine, QStringLiteral("stored ") + key);
        // Bounding shows up as a different length, which tells the caller to write the shortened
        // map back.
        changed = changed || kept.size() != text.size();
        texts.emplace(it.key(), kept);
    }
    return texts;
}

QVariantMap variantMap(const std::map<QString, QString>& texts)
{
    QVariantMap map;
    for (const auto& [key, text] : texts)
        map.insert(key, text);
    return map;
}

} // namespace

CallHistory& CallHistory::shared()
{
    static CallHistory* history = new CallHistory(CallClassifier::shared()); // lives as long as the program
    return *history;
}

CallHistory::CallHistory(CallClassifier& classifier, QObject* parent)
    : QObject(parent)
    , classifier_(classifier)
{
    Defaults& defaults = Defaults::shared();

    if (const std::optional<QVariantList> asked = defaults.list(kTypeAskedKey)) {
        for (const QVariant& id : *asked) {
            // A single id of the wrong type empties the set, so a damaged list counts as if
            // nothing had been asked.
            if (id.typeId() != QMetaType::QString) {
                typeAsked_.clear();
                break;
            }
            typeAsked_.insert(id.toString());
        }
    }

    bool askNextCut = false;
    askNext_ = storedTexts(kAskNextKey, LongText::dropped, askNextCut);
    if (askNextCut)
        saveAskNext(); // once: later launches read the cut texts

    if (const std::optional<QByteArray> stored = defaults.data(kNoteEditsKey)) {
        try {
            edits_ = StoredEntries::read<NoteEdit>(*stored, QStringLiteral("queued note edits")).value;
        } catch (const DecodeError&) {
            // Queued edits that cannot be decoded are given up, and construction goes on with an
            // empty queue.
            edits_.clear();
        }
    }
    editsAccount_ = defaults.string(kNoteEditsAccountKey);

    // Older summary formats.
    for (const char* old : {"callSummaries", "callSummaries2", "callSummaries3", "callSummaries4", "callSummaries5"})
        defaults.remove(QString::fromLatin1(old));

    bool summariesCut = false;
    // The first two characters give the kind: "h|2 insights" becomes a headline reading "2
    // insights", while "x|" marks a call without a note. An entry with neither prefix is skipped.
    for (const auto& [id, text] : storedTexts(kSummariesKey, LongText::cut, summariesCut)) {
        if (text.startsWith(QLatin1String("h|")))
            summaries_.emplace(id, Summary::headline(text.mid(2)));
        else if (text.startsWith(QLatin1String("x|")))
            summaries_.emplace(id, Summary::noNote(text.mid(2)));
    }
    // Saving has to wait until the loop has filled summaries_, since saveSummaries writes that map
    // over the stored one.
    if (summariesCut)
        saveSummaries();
}

CallHistory::~CallHistory() = default;

void CallHistory::launch(QCoro::Task<> task, const char* what)
{
    runLogged(std::move(task), QStringLiteral("call history: ") + QString::fromLatin1(what));
}

void CallHistory::changed()
{
    if (!onChange)
        return;
    const auto callback = onChange; // the callback may replace itself
    callback();
}

// ---- published state ----

void CallHistory::setRecent(std::vector<CallList::Call> recent)
{
    // An unchanged list emits nothing, so views are not rebuilt by a refresh that brought no news.
    // refresh relies on this when only olderLeftOut_ differs.
    if (recent_ == recent)
        return;
    recent_ = std::move(recent);
    Q_EMIT recentChanged();
}

void CallHistory::setLoaded(bool loaded, bool failed)
{
    // Both flags share one signal. They are independent: loaded with failed means an earlier list
    // is still shown but the latest attempt did not succeed.
    if (loaded_ == loaded && loadFailed_ == failed)
        return;
    loaded_ = loaded;
    loadFailed_ = failed;
    Q_EMIT loadedChanged();
}

void CallHistory::setSummary(const QString& callId, std::optional<Summary> summary)
{
    // Without a value the entry is erased, and erasing an absent one neither signals nor saves.
    if (summary) {
        summaries_[callId] = *summary;
        // Going over the limit clears the map down to the entry just added instead of evicting one
        // by one. Dropped calls can be picked again by a later summary pass.
        if (int(summaries_.size()) > kStoreLimit)
            summaries_ = Summaries{{callId, *summary}};
    } else if (summaries_.erase(callId) == 0) {
        return;
    }
    Q_EMIT summariesChanged();
    saveSummaries();
}

void CallHistory::saveSummaries()
{
    QVariantMap stored;
    // The prefixes must match those the constructor looks for, or stored summaries are lost at the
    // next launch.
    for (const auto& [id, summary] : summaries_)
        stored.insert(id, (summary.kind == Summary::Kind::headline ? QStringLiteral("h|") : QStringLiteral("x|")) + summary.text);
    Defaults::shared().set(kSummariesKey, stored);
}

void CallHistory::saveAskNext()
{
    Defaults::shared().set(kAskNextKey, variantMap(askNext_));
}

void CallHistory::saveTypeAsked()
{
    QVariantList ids;
    for (const QString& id : typeAsked_)
        ids.append(id);
    Defaults::shared().set(kTypeAskedKey, ids);
}

// ---- refresh ----

QCoro::Task<> CallHistory::refresh()
{
    // refreshing_ stays set through the summary pass at the end, so a call made during that pass
    // returns at once as well.
    if (!fetches || refreshing_)
        co_return;
    // Signed out, nothing of the account may remain: the list, the load state and the kept texts
    // are cleared, and the next failure is logged afresh.
    if (AuthSession::shared().state() != AuthSession::State::signedIn) {
        olderLeftOut_ = false;
        setRecent({});
        setLoaded(false);
        saidFailure_.reset();
        forgetAll();
        co_return;
    }

    // The user cancelled the keyring's unlock: the sign-in stands, but no token can be read until
    // the user acts, and every return of the focus refreshes. Said once, as what it is.
    const auto keyringLocked = [this] {
        if (!AuthSession::shared().unlockCancelled())
            return false;
        if (!std::exchange(saidLocked_, true))
            Log::write(QStringLiteral("call list not loaded: the keyring is locked"));
        // loaded_ is passed through unchanged, so a list fetched earlier stays on show and is only
        // marked as failed.
        setLoaded(loaded_, true);
        return true;
    };
    if (keyringLocked())
        co_return;
    saidLocked_ = false;

    // Set before the first wait, since another refresh can be called while this one is suspended.
    refreshing_ = true;
    const QPointer<CallHistory> self(this);
    std::optional<NorvaneClient::AllCalls> calls;
    try {
        calls = co_await NorvaneClient::backend().allCalls();
    } catch (...) {
        // The list stays as it was, marked as not loaded.
        const QString failure = failureText(std::current_exception());
        // After the wait, self comes first because keyringLocked uses this. The keyring is asked
        // again since its unlock may have been cancelled during the request, which is then
        // reported as a lock and not as a failed load.
        if (!self)
            Log::write(QStringLiteral("call list not loaded: ") + Log::outside(failure));
        else if (!keyringLocked()) {
            // The same failure text in a row is logged once; a different text, or a success in
            // between, makes it log again.
            if (std::exchange(saidFailure_, failure) != failure)
                Log::write(QStringLiteral("call list not loaded: ") + Log::outside(failure));
            setLoaded(loaded_, true);
        }
    }
    if (!self)
        co_return;
    if (!calls) {
        refreshing_ = false;
        co_return;
    }

    std::vector<CallList::Call> listed;
    for (CallList::Call& call : calls->calls) {
        // Ids in deleted_ stay hidden even when the fetched list still contains them.
        if (call.state == QLatin1String("deleted") || deleted_.contains(call.callId))
            continue;
        listed.push_back(std::move(call));
    }
    if (olderLeftOut_ != calls->olderLeftOut) {
        olderLeftOut_ = calls->olderLeftOut;
        // When the rows differ as well, setRecent emits the signal below; emitting here too would
        // announce one refresh twice.
        if (recent_ == listed)
            Q_EMIT recentChanged();
    }
    setRecent(std::move(listed));
    setLoaded(true);
    saidFailure_.reset();
    // Walks a copy, because dropIfStale can emit summariesChanged and a handler may reach recent_
    // during the loop.
    for (const CallList::Call& row : std::vector<CallList::Call>(recent_))
        dropIfStale(row);
    changed();

    if (adoptEditsOf(AuthSession::shared().accountLabel())) {
        // The ids are collected first so that the loop does not depend on edits_ staying unchanged
        // while send runs.
        std::vector<QString> queued;
        for (const auto& [id, edit] : edits_)
            queued.push_back(id);
        for (const QString& id : queued)
            send(id);
    }

    // The list is already published here, so a failing pass is only logged and refreshing_ is
    // still cleared below.
    try {
        co_await summarize();
    } catch (const std::exception& error) {
        Log::write(QStringLiteral("call history: summaries failed: ") + Log::outside(QString::fromUtf8(error.what())));
    }
    if (self)
        refreshing_ = false;
}

void CallHistory::forgetAll()
{
    if (summaries_.empty() && askNext_.empty() && records_.empty() && edits_.empty() && typeAsked_.isEmpty())
        return;
    // Unsent edits wait for their account to sign in again.
    parkEdits();
    // Clearing starts only after parkEdits, which needs edits_ and editsAccount_ still filled.
    records_.clear();
    askNext_.clear();
    if (!summaries_.empty()) {
        summaries_.clear();
        Q_EMIT summariesChanged();
    }
    edits_.clear();
    editsAccount_.reset();
    typeAsked_.clear();
    Defaults& defaults = Defaults::shared();
    defaults.remove(kAskNextKey);
    defaults.remove(kSummariesKey);
    defaults.remove(kNoteEditsKey);
    defaults.remove(kNoteEditsAccountKey);
    defaults.remove(kTypeAskedKey);
}

// Decides whether a loaded record still fits its list row. A record without a state, or with
// another one than the row, gives nothing; otherwise a copy is returned with the row's
// typeQuestion, as the list is the fresher source for it.
std::optional<CallDetail> CallHistory::kept(const CallDetail& record, const CallList::Call& row)
{
    if (!record.call.state || *record.call.state != row.state)
        return std::nullopt;
    CallDetail out = record;
    out.call.typeQuestion = row.typeQuestion;
    return out;
}

void CallHistory::dropIfStale(const CallList::Call& row)
{
    if (auto it = records_.find(row.callId); it != records_.end()) {
        if (std::optional<CallDetail> still = kept(it->second, row))
            it->second = std::move(*still);
        else
            records_.erase(it);
    }
    // A summary goes when its kind contradicts the row: "no note" on a call now complete, or a
    // headline on one now failed. Other states leave it alone. setSummary erases the entry, so the
    // iterator must not be used afterwards.
    if (auto it = summaries_.find(row.callId); it != summaries_.end()) {
        const bool noNote = it->second.kind == Summary::Kind::noNote;
        if ((noNote && row.state == QLatin1String("complete")) || (!noNote && row.state == QLatin1String("failed")))
            setSummary(row.callId, std::nullopt);
    }
}

// ---- summaries of one call ----

CallHistory::Summary CallHistory::summary(const CallDetail& detail)
{
    // A failed call gives its reason. Otherwise the first insight that has a headline wins, and
    // without one the insights of kind "finding" are counted: two findings and one insight of
    // another kind read "2 insights".
    if (detail.call.state == QStringLiteral("failed"))
        return Summary::noNote(detail.noNoteReason());
    int findings = 0;
    if (detail.insights) {
        for (const CallDetail::Insight& insight : *detail.insights) {
            if (insight.headline)
                return Summary::headline(insight.headline->trimmed());
        }
        for (const CallDetail::Insight& insight : *detail.insights)
            findings += insight.kind == QLatin1String("finding") ? 1 : 0;
    }
    // An empty headline is still a summary: once stored under the call's id, it keeps summarize
    // from choosing that call again.
    if (findings == 0)
        return Summary::headline(QString());
    if (findings == 1)
        return Summary::headline(QStringLiteral("1 insight"));
    return Summary::headline(QStringLiteral("%1 insights").arg(findings));
}

// ---- meetings' last calls ----

QString CallHistory::squash(const std::optional<QString>& text)
{
    // Reduces a name to lower-case letters and digits for comparison, so "Acme, Inc." becomes
    // "acmeinc". Going through UTF-32 keeps letters outside the basic plane whole, which a walk
    // over QChar would split into surrogates. A missing text gives an empty one.
    QString out;
    if (!text)
        return out;
    for (const char32_t c : text->toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

namespace {

// One of the texts begins with the other.
bool prefixRelated(const QString& a, const QString& b)
{
    // An empty text is a prefix of everything, so callers must rule it out first, as lastCall
    // does.
    return a.startsWith(b) || b.startsWith(a);
}

} // namespace

// Returns the first complete call in list order that matches by company or, failing that, by an
// outside guest's name. Both tests run on one call before the next is looked at, so an earlier
// name match beats a later company match.
std::optional<CallList::Call> CallHistory::lastCall(const CustomerCall& meeting) const
{
    const QString company = squash(meeting.company);
    QSet<QString> names;
    for (const CustomerCall::Guest& guest : meeting.guests) {
        if (!guest.outside)
            continue;
        const QString name = squash(guest.name);
        if (!name.isEmpty())
            names.insert(name);
    }

    for (const CallList::Call& call : recent_) {
        if (call.state != QLatin1String("complete"))
            continue;
        const QString theirs = squash(call.company);
        if (!company.isEmpty() && !theirs.isEmpty()) {
            if (company == theirs)
                return call;
            // "acme" and "acmeinc" match, the shorter having four characters. Below three a prefix
            // says too little, so "ab" and "abc" do not match here and the call goes on to the
            // name test.
            const qsizetype shorter = std::min(graphemeCount(company), graphemeCount(theirs));
            if (shorter >= 3 && prefixRelated(company, theirs))
                return call;
        }
        const QString participant = squash(call.participant);
        if (graphemeCount(participant) < 3)
            continue;
        for (const QString& name : names) {
            if (prefixRelated(name, participant))
                return call;
        }
    }
    return std::nullopt;
}

std::optional<PastCallsHook::LastCallNotes> CallHistory::lastCallNotes(const CustomerCall& meeting) const
{
    const std::optional<CallList::Call> call = lastCall(meeting);
    if (!call)
        return std::nullopt;
    LastCallNotes out{*call, std::nullopt};
    // Only a record already in memory supplies notes, with any unsent edit applied; nothing is
    // fetched here, so notes may be absent although the call was found.
    if (auto it = records_.find(call->callId); it != records_.end())
        out.notes = withEdit(call->callId, it->second);
    return out;
}

std::optional<QString> CallHistory::askNextQuestion(const QString& callId) const
{
    const auto it = askNext_.find(callId);
    // An empty entry yields no question, yet prepare still finds the id in askNext_ and does not
    // read the call again.
    if (it == askNext_.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second;
}

void CallHistory::prepare(const std::vector<CustomerCall>& meetings)
{
    const QDateTime cutoff = Clock::shared().now().addMSecs(qint64(-kRetryAfterFailure * 1000));
    QSet<QString> ids;
    for (const CustomerCall& meeting : meetings) {
        const std::optional<CallList::Call> call = lastCall(meeting);
        if (!call)
            continue;
        const QString& id = call->callId;
        if (askNext_.contains(id) || fetching_.contains(id))
            continue;
        // A call whose last failure is not older than kRetryAfterFailure seconds is passed over,
        // so repeated calls do not keep asking for it.
        if (auto failed = failed_.find(id); failed != failed_.end() && !(failed->second < cutoff))
            continue;
        ids.insert(id);
    }
    if (!fetches || ids.isEmpty())
        return;
    // Marked before the task starts, so a further prepare during the fetch does not request the
    // same ids.
    fetching_.unite(ids);
    launch(fetchAskNext(ids), "reading the last calls of meetings");
}

// Takes the ids by value, because the coroutine outlives the statement that launched it.
QCoro::Task<> CallHistory::fetchAskNext(QSet<QString> ids)
{
    const QPointer<CallHistory> self(this);
    bool learnt = false;
    for (const QString& id : ids) {
        const std::optional<CallDetail> detail = co_await record(id);
        if (!self)
            co_return;
        // Success means that askNext_ holds the id once record has finished; a detail that leaves
        // no entry there counts as a failure and waits out the retry time.
        if (detail && askNext_.contains(id))
            learnt = true;
        else
            failed_[id] = Clock::shared().now();
    }
    // The whole batch is released together, after its last call, and listeners are told once
    // instead of per call.
    fetching_.subtract(ids);
    if (learnt)
        changed();
}

// ---- summary passes ----

void CallHistory::wantSummary(const CallList::Call& call)
{
    if (call.state != QLatin1String("complete"))
        return;
    if (summaries_.contains(call.callId) || wantedIds_.contains(call.callId))
        return;
    // If a pass is already running, the summarize launched below returns at once, but the running
    // pass reads wantedIds_ anew each round and can still pick this call up.
    wanted_.push_back(call.callId);
    wantedIds_.insert(call.callId);
    launch(summarize(), "summarizing past calls");
}

QCoro::Task<> CallHistory::summarize()
{
    if (summarizing_)
        co_return;
    summarizing_ = true;
    const QPointer<CallHistory> self(this);
    const QDateTime cutoff = Clock::shared().now().addMSecs(qint64(-kRetryAfterFailure * 1000));
    QSet<QString> first;
    for (size_t i = 0; i < recent_.size() && i < size_t(kNewestSummarized); ++i)
        first.insert(recent_[i].callId);
    // Ids tried in this pass. Without them, a call that loads but gets no summary would be chosen
    // again forever.
    QSet<QString> tried;

    for (;;) {
        std::optional<QString> candidate;
        // The scan restarts from the top after each load, since recent_ and wantedIds_ may have
        // changed during the wait. For the same reason the candidate is a copied id, not a
        // reference into the list.
        for (const CallList::Call& call : recent_) {
            const QString& id = call.callId;
            if (!first.contains(id) && !wantedIds_.contains(id))
                continue;
            if (call.state != QLatin1String("complete") || summaries_.contains(id) || tried.contains(id))
                continue;
            if (auto failed = failed_.find(id); failed != failed_.end() && !(failed->second < cutoff))
                continue;
            candidate = id;
            break;
        }
        if (!candidate)
            break;
        tried.insert(*candidate);
        const std::optional<CallDetail> detail = co_await record(*candidate);
        if (!self)
            co_return;
        if (!detail)
            failed_[*candidate] = Clock::shared().now();
    }

    // Calls that now have a summary leave the queue; those that failed stay wanted for a later
    // pass. The set is rebuilt from the vector so that the two agree.
    std::erase_if(wanted_, [this](const QString& id) { return summaries_.contains(id); });
    wantedIds_ = QSet<QString>(wanted_.begin(), wanted_.end());
    summarizing_ = false;
}

} // namespace lumaret
