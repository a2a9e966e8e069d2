/*
 * Compares the meeting records wanted now with those last accepted and sends the backend what
 * changed, or all of them when a full pass is due. sync() first queues deletions for vanished
 * meetings, then builds the wanted records from the calendars and the ledger and starts one run at
 * a time. The run sends deletions before uploads, notes accepted batches as sent, and ends in
 * finish(), which clears the busy flag and repeats a sync asked for meanwhile. A run waits between
 * requests, so it checks the object, account and generation again before it goes on.
 */
#include "meetings/MeetingSync.h"

#include "calendar/MeetingNotes.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/StoredEntries.h"
#include "foundation/NorvaneClient.h"
#include "meetings/Background.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingLedger.h"
#include "meetings/MeetingRecords.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

// A time long before any meeting: what an unreadable end counts as.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// With an unreadable end the record counts as long over: queueCancelled() never takes it for a
// cancelled meeting, and sync() drops it from sent_ once it is no longer wanted.
QDateTime endOf(const MeetingRecord& record)
{
    return MeetingRecords::parseTime(record.endsAt).value_or(distantPast());
}

// The backend turned the request down for good. A time-out (408) or a rate limit (429) is not a
// refusal: what was asked stays queued for the next try.
bool refusal(const BackendError& error)
{
    // So 403 and 422 are refusals, while 408, 429 and 500 are not, nor is a failure of another
    // kind, such as notFound.
    return error.kind() == BackendError::Kind::http && error.status() >= 400 && error.status() <= 499
        && error.status() != 408 && error.status() != 429;
}

// An exception_ptr can only be examined by rethrowing it. Anything but a BackendError counts as a
// passing failure, so the work stays queued.
bool refusal(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& error) {
        return refusal(error);
    } catch (...) {
        return false;
    }
}

bool isStatus(std::exception_ptr failure, int status)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& error) {
        return error.kind() == BackendError::Kind::http && error.status() == status;
    } catch (...) {
        return false;
    }
}

} // namespace

MeetingSync& MeetingSync::shared()
{
    static auto* sync = new MeetingSync(Defaults::shared(), MeetingLedger::shared(), MeetingSources::program());
    return *sync;
}

MeetingSync::MeetingSync(Defaults& defaults, MeetingLedger& ledger, MeetingSources sources, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , ledger_(ledger)
    , sources_(std::move(sources))
    , nextTry_(distantPast())
{
    if (const std::optional<QByteArray> data = defaults_.data(kSentKey)) {
        try {
            auto read = Plain::read<std::map<QString, MeetingRecord>>(*data);
            sent_ = std::move(read.value);
            // Texts kept past their bound by an earlier version are stored cut, once.
            if (read.cuts.any())
                defaults_.set(kSentKey, Plain::encode(sent_));
        } catch (const DecodeError&) {
            sent_.clear(); // everything wanted is uploaded again
        }
    }

    // Read entry by entry: one that cannot be read is dropped, the other deletions stay queued.
    if (const std::optional<QVariantMap> stored = defaults_.map(kDeletesKey)) {
        qsizetype dropped = 0;
        for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantList) {
                ++dropped;
                continue;
            }
            QStringList entries;
            for (const QVariant& entry : it.value().toList()) {
                if (entry.typeId() == QMetaType::QString)
                    entries << entry.toString();
                else
                    ++dropped;
            }
            if (!entries.isEmpty())
                deletes_[it.key()] = entries;
        }
        StoredEntries::logDropped(QStringLiteral("queued meeting deletions"), dropped);
    }

    // Without a readable owner the next signed-in sync sees a change of account, clears sent_ and
    // uploads everything wanted again.
    if (const std::optional<QVariant> owner = defaults_.value(kOwnerKey); owner && owner->typeId() == QMetaType::QString)
        owner_ = owner->toString();

    // Stored as seconds with the milliseconds as a fraction, so 1.5 reads back as 1500 ms. A
    // missing, infinite or NaN value becomes 1970, which makes the next run a full one; llround
    // has no defined result for the last two.
    const std::optional<double> lastFull = defaults_.real(kLastFullKey);
    lastFull_ = QDateTime::fromMSecsSinceEpoch(
        lastFull && std::isfinite(*lastFull) ? qint64(std::llround(*lastFull * 1000.0)) : 0, Qt::UTC);
}

// A timer id means something only to the scheduler that issued it, so the timer is cancelled only
// if that one is still the shared one. Otherwise the callback's QPointer turns a late firing into
// a no-op.
MeetingSync::~MeetingSync()
{
    if (soon_ && soonScheduler_ == &Scheduler::shared())
        soonScheduler_->cancel(soon_);
}

void MeetingSync::save()
{
    try {
        defaults_.set(kSentKey, Plain::encode(sent_));
    } catch (const std::exception&) {
        // Removing the entry beats leaving an older one: after a restart nothing counts as sent,
        // and the wanted records go up again.
        defaults_.remove(kSentKey);
    }
    QVariantMap deletes;
    for (const auto& [account, entries] : deletes_)
        deletes.insert(account, entries);
    defaults_.set(kDeletesKey, deletes);
    if (owner_)
        defaults_.set(kOwnerKey, *owner_);
    else
        defaults_.remove(kOwnerKey);
    defaults_.set(kLastFullKey, double(lastFull_.toMSecsSinceEpoch()) / 1000.0);
}

QString MeetingSync::describe(std::exception_ptr error)
{
    return MeetingContexts::describe(error);
}

// ---- what the others call ----

void MeetingSync::sync()
{
    // Runs before the sign-in, retry and busy checks, so a vanished meeting is queued even when
    // nothing can be sent now. It also has to precede the change of owner below, which empties
    // sent_ and would lose the old account's deletions.
    queueCancelled();

    if (!sources_.signedIn())
        return;
    const std::optional<QString> account = sources_.accountLabel();
    if (!account)
        return;
    if (Clock::shared().now() < nextTry_)
        return;
    if (syncing_) {
        // finish() sees this flag and calls sync() again, so changes made during a run are not
        // lost. Several calls still lead to one repeat.
        again_ = true;
        return;
    }
    // What one account's backend holds says nothing about another's. The sent records are dropped,
    // while deletions queued for the former account stay in deletes_ under its label.
    if (owner_ != account) {
        sent_.clear();
        owner_ = account;
        ++generation_;
        save();
    }

    const QDateTime started = Clock::shared().now();
    const bool full = lastFull_.secsTo(started) > kFullEvery;

    // The record of every upcoming meeting of a calendar that is read.
    std::map<QString, MeetingRecord> wanted;
    const std::map<QString, MeetingLedger::Entry>& entries = ledger_.entries();
    const auto entryOf = [&](const QString& key) {
        const auto found = entries.find(key);
        return found == entries.end() ? std::nullopt : std::optional<MeetingLedger::Entry>(found->second);
    };
    for (const CustomerCall& call : sources_.upcoming()) {
        if (call.participant.isEmpty() && call.app && !call.app->isEmpty())
            continue; // noticed by its microphone use, nobody named
        if (!sources_.connected(call.calendar))
            continue;
        // The limit is in UTF-8 bytes, not characters: a key of 600 two-byte letters takes 1200
        // bytes and is skipped.
        if (call.key.toUtf8().size() > kMaxKeyBytes)
            continue;
        wanted[call.key] = MeetingRecords::make(call, entryOf(call.key));
    }
    // A meeting that started has left the list; its offer outcome still reaches the backend.
    for (const auto& [key, record] : sent_) {
        if (wanted.count(key) || !sources_.connected(record.source))
            continue;
        // The stored record is the base, since the calendar no longer supplies this meeting; only
        // what the ledger entry holds is applied on top. Without an entry there is nothing new to
        // tell.
        if (const std::optional<MeetingLedger::Entry> entry = entryOf(key)) {
            MeetingRecord carried = record;
            MeetingRecords::apply(carried, *entry);
            wanted[key] = carried;
        }
    }

    std::vector<MeetingRecord> uploads;
    for (const auto& [key, record] : wanted) {
        const auto last = sent_.find(key);
        if (full || last == sent_.end() || !(last->second == record))
            uploads.push_back(record);
    }
    // The earliest meetings go first, so a run that breaks off has dealt with the most pressing
    // ones. Equal starts keep the key order of the map.
    std::stable_sort(uploads.begin(), uploads.end(),
                     [](const MeetingRecord& a, const MeetingRecord& b) { return a.startsAt < b.startsAt; });

    const auto before = sent_.size();
    // Records no longer wanted are kept until two days (172800 s) after their end, then forgotten
    // here without a deletion on the backend.
    std::erase_if(sent_, [&](const auto& item) {
        return !wanted.count(item.first) && endOf(item.second).secsTo(started) >= kKeepEnded;
    });
    if (sent_.size() != before)
        save();

    const auto pending = deletes_.find(*account);
    const QStringList deletions = pending == deletes_.end() ? QStringList() : pending->second;
    if (uploads.empty() && deletions.isEmpty())
        return;

    // Set before upload() is called, because a QCoro task starts running at once and may reach
    // finish(), which clears the flag, before this function returns.
    syncing_ = true;
    background::start(upload(QPointer<MeetingSync>(this),
                             Run{*account, generation_, deletions, std::move(uploads), full, started}),
                      QStringLiteral("meeting records"));
}

// Each call replaces the pending timer: calls at 0, 1 and 2 s give a single sync at 5 s.
void MeetingSync::syncSoon()
{
    if (soon_ && soonScheduler_ == &Scheduler::shared())
        soonScheduler_->cancel(soon_);
    QPointer<MeetingSync> self(this);
    soonScheduler_ = &Scheduler::shared();
    soon_ = soonScheduler_->after(kSoonDelay, [self] {
        if (!self)
            return;
        self->soon_ = 0;
        self->sync();
    });
}

void MeetingSync::calendarDisconnected(const QString& calendar)
{
    // The ledger forgets first, so the entries read next are those it chose to keep. Sent records
    // whose entry has a call id stay in sent_; the calendar's others go.
    ledger_.forget(calendar);
    QSet<QString> coached;
    for (const auto& [key, entry] : ledger_.entries())
        if (entry.callId)
            coached.insert(key);
    std::erase_if(sent_, [&](const auto& item) {
        return item.second.source == calendar && !coached.contains(item.first);
    });
    queueDelete(kSourcePrefix + calendar);
    ++generation_; // a run in flight records nothing more
    save();
    sync();
}

// Changes only the local copies and their stored form; nothing is queued or sent from here.
void MeetingSync::clearSentNotes()
{
    for (auto& [key, record] : sent_) {
        record.notes.reset();
        record.notesSource.reset();
    }
    save();
}

// ---- cancelled meetings ----

void MeetingSync::queueCancelled()
{
    const QDateTime at = Clock::shared().now();
    QSet<QString> listed;
    for (const CustomerCall& call : sources_.upcoming())
        listed.insert(call.key);
    const std::map<QString, MeetingLedger::Entry>& entries = ledger_.entries();

    bool removed = false;
    for (auto it = sent_.begin(); it != sent_.end();) {
        // Missing from the list is not enough: the calendar must have delivered its meetings, the
        // ledger must hold no entry, and the end must lie ahead. A meeting ending at 15:00 and
        // missing at 14:00 can be queued; at 15:00 it simply counts as over.
        const bool vanished = !listed.contains(it->first) && !entries.count(it->first) && endOf(it->second) > at
            && sources_.delivered(it->second.source);
        if (vanished) {
            queueDelete(it->first);
            it = sent_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        save();
}

void MeetingSync::queueDelete(const QString& entry)
{
    // Deletions are filed by account, so without an owner there is no list to put them in.
    if (!owner_)
        return;
    QStringList& queued = deletes_[*owner_];
    if (!queued.contains(entry))
        queued << entry;
}

// ---- the upload run ----

bool MeetingSync::current(const Run& run) const
{
    // False after a sign-out as well, since an absent label equals no account. The generation
    // catches what the label can't: a calendar disconnected while the same account stays signed
    // in.
    return sources_.accountLabel() == run.account && generation_ == run.generation;
}

// Sets the earliest time of the next sync: a day ahead when the backend lacks the service or
// refuses, five minutes for anything else. Refused deletions and records refused singly with 422
// never get here, as upload() clears those failures.
void MeetingSync::failed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        if (e.kind() == BackendError::Kind::notFound) {
            nextTry_ = Clock::shared().now().addSecs(kRetryAfterRefusal);
            Log::write(QStringLiteral("meeting records: Veltrana doesn't take them yet"));
            return;
        }
        if (refusal(e)) {
            nextTry_ = Clock::shared().now().addSecs(kRetryAfterRefusal);
            Log::write(QStringLiteral("meeting records refused: ") + QString::number(e.status()));
            return;
        }
    } catch (...) {
    }
    nextTry_ = Clock::shared().now().addSecs(kRetryAfterFailure);
    Log::write(QStringLiteral("meeting records failed: ") + Log::outside(describe(error)));
}

// Static and with its arguments by value, so the coroutine owns all it needs even if the sync
// object is destroyed while a request is under way. After each co_await, self must be checked
// before it is used.
QCoro::Task<> MeetingSync::upload(QPointer<MeetingSync> self, Run run)
{
    int saved = 0;
    int refused = 0;
    QStringList handled;
    std::exception_ptr failure;

    QStringList keys;
    QStringList sources;
    for (const QString& entry : run.deletions)
        (entry.startsWith(kSourcePrefix) ? sources : keys) << entry;

    // Deletions by key, 100 a request.
    for (qsizetype first = 0; !failure && first < keys.size(); first += qsizetype(kDeleteBatch)) {
        if (!self->current(run))
            break;
        const QStringList chunk = keys.mid(first, qsizetype(kDeleteBatch));
        try {
            co_await NorvaneClient::backend().deleteMeetings(std::vector<QString>(chunk.begin(), chunk.end()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A refused chunk counts as handled too, otherwise it would be asked for again in every
        // run. Any other failure ends the run and leaves the chunk queued. With 250 keys the
        // requests carry 100, 100 and 50.
        if (!failure) {
            handled << chunk;
        } else if (refusal(failure)) {
            refused += int(chunk.size());
            handled << chunk;
            failure = nullptr;
        }
    }

    // Deletions of whole calendars.
    for (qsizetype i = 0; !failure && i < sources.size(); ++i) {
        if (!self->current(run))
            break;
        const QString& entry = sources.at(i);
        try {
            co_await NorvaneClient::backend().deleteMeetings(entry.mid(kSourcePrefix.size()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            handled << entry;
        } else if (refusal(failure)) {
            refused += 1;
            handled << entry;
            failure = nullptr;
        }
    }

    // Uploads, 50 a request; a batch refused as a whole is sent again one record at a time.
    for (size_t first = 0; !failure && first < run.uploads.size(); first += kUploadBatch) {
        if (!self->current(run))
            break;
        const std::vector<MeetingRecord> batch(
            run.uploads.begin() + qsizetype(first),
            run.uploads.begin() + qsizetype(std::min(run.uploads.size(), first + kUploadBatch)));
        try {
            co_await NorvaneClient::backend().saveMeetings(batch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            saved += int(batch.size());
        } else if (isStatus(failure, 422)) {
            // A 422 for the batch may be due to a single record, so the failure is cleared and
            // each record gets its own request. One refused alone is counted and passed over; a
            // different failure stops the run.
            failure = nullptr;
            for (const MeetingRecord& record : batch) {
                if (!self->current(run))
                    continue;
                std::vector<MeetingRecord> single(1, record);
                try {
                    co_await NorvaneClient::backend().saveMeetings(single);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
                if (!failure) {
                    ++saved;
                } else if (isStatus(failure, 422)) {
                    ++refused;
                    failure = nullptr;
                } else {
                    break;
                }
            }
        }
        // A batch broken off halfway is not marked as accepted, so the next sync sends all of it
        // again, including records already saved.
        if (failure)
            break;
        self->accepted(run, batch);
    }

    self->finish(run, failure, saved, refused, handled);
}

void MeetingSync::finish(const Run& run, std::exception_ptr failure, int saved, int refused, const QStringList& handled)
{
    // A full pass counts only if it ran to its end for the same account and generation. It is
    // dated from its start, so the next one falls due a day after that.
    if (!failure && run.full && current(run))
        lastFull_ = run.started;
    if (failure)
        failed(failure);

    // The end always runs, current or not; deletions queued meanwhile stay.
    const auto queued = deletes_.find(run.account);
    if (queued != deletes_.end()) {
        QStringList left = queued->second;
        left.removeIf([&](const QString& entry) { return handled.contains(entry); });
        if (left.isEmpty())
            deletes_.erase(queued);
        else
            queued->second = left;
    }
    save();
    if (saved > 0 || refused > 0 || !handled.isEmpty())
        Log::write(QStringLiteral("meeting records: %1 saved, %2 refused, %3 deleted")
                       .arg(saved)
                       .arg(refused)
                       .arg(handled.size()));
    // Cleared before the repeated sync(), which would otherwise only set again_ and return. After
    // a failure that sync still queues cancelled meetings but stops at nextTry_.
    syncing_ = false;
    if (again_) {
        again_ = false;
        sync();
    }
}

void MeetingSync::accepted(const Run& run, const std::vector<MeetingRecord>& batch)
{
    // Records refused alone are kept too: sending them again unchanged would be refused again.
    if (!current(run))
        return;
    for (const MeetingRecord& record : batch)
        sent_[record.meetingKey] = record;
    MeetingNotes::sent(batch);
}

} // namespace lumaret
