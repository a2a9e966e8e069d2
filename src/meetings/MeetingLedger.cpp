/*
 * Keeps a stored entry for each calendar meeting and follows it until it has an offer, a coached
 * call or a reason for having neither. track makes entries from the calendar's list, tick checks
 * them against the clock, and offered, answered and coached record what happened; these three do
 * nothing for a meeting that track has not entered before. An entry that is settled is not judged
 * again by tick, and a past day is reported when none of its entries is open. All paths share
 * entries_ and reportedDays_, which save writes out together.
 */
#include "meetings/MeetingLedger.h"

#include "foundation/Analytics.h"
#include "foundation/Log.h"
#include "foundation/StoredEntries.h"
#include "meetings/CoverageReport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

const QString kNotOfferedEvent = QStringLiteral("norvane_call_not_offered");
const QString kMissedLine = QStringLiteral("a customer call started with Norvane running, and no offer came");

} // namespace

QDateTime MeetingLedger::Entry::windowEnd() const
{
    // A meeting from 10:00 to 11:00 closes its window at 10:10, one from 10:00 to 10:05 already at
    // 10:05.
    return std::min(end, start.addSecs(kWindowAfter));
}

MeetingLedger& MeetingLedger::shared()
{
    static auto* ledger = new MeetingLedger(Defaults::shared(), Analytics::shared(), MeetingSources::program());
    return *ledger;
}

MeetingLedger::MeetingLedger(Defaults& defaults, Analytics& analytics, MeetingSources sources)
    : defaults_(defaults)
    , analytics_(analytics)
    , sources_(std::move(sources))
    , launched_(Clock::shared().now())
{
    if (const std::optional<QByteArray> data = defaults_.data(kEntriesKey)) {
        try {
            auto read = StoredEntries::read<Entry>(*data, QStringLiteral("meeting ledger"));
            entries_ = std::move(read.value);
            // Texts kept past their bound by an earlier version are stored cut, once.
            if (read.cuts.any())
                defaults_.set(kEntriesKey, Plain::encode(entries_));
        } catch (const DecodeError&) {
            // Unreadable data does not stop the program from starting; the ledger begins with no
            // entries.
            entries_.clear(); // overwritten by the next save
        }
    }

    // The ledger's beginning is kept as seconds with a fraction. A missing or non-finite value is
    // replaced by the launch time, and track ignores meetings that start before it.
    std::optional<double> since = defaults_.real(kSinceKey);
    if (!since || !std::isfinite(*since)) {
        since = double(launched_.toMSecsSinceEpoch()) / 1000.0;
        defaults_.set(kSinceKey, *since);
    }
    since_ = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*since * 1000.0)), Qt::UTC);

    if (const std::optional<QVariantList> days = defaults_.list(kReportedDaysKey)) {
        for (const QVariant& day : *days)
            if (day.typeId() == QMetaType::QString)
                reportedDays_.insert(day.toString());
    }
}

QString MeetingLedger::dayKey(const QDateTime& time)
{
    // The ISO form sorts as the dates do, which reportDays relies on when it compares days as
    // text.
    return time.toLocalTime().date().toString(Qt::ISODate);
}

bool MeetingLedger::setting(const QString& key) const
{
    return defaults_.boolean(key).value_or(false);
}

// ---- recording ----

void MeetingLedger::change(const QString& meetingKey, const Entry& changed)
{
    // at() throws for an unknown key, so callers look the entry up first.
    Entry& stored = entries_.at(meetingKey);
    if (stored == changed)
        return;
    stored = changed;
    // Saved before onChange is called, so a listener finds the change already stored.
    save();
    if (onChange)
        onChange();
}

void MeetingLedger::offered(const CustomerCall& call, const QString& via)
{
    const auto found = entries_.find(call.key);
    // The first offer stays: a second one changes neither its time nor its source.
    if (found == entries_.end() || found->second.offeredAt)
        return;
    Entry entry = found->second;
    entry.offeredAt = Clock::shared().now();
    entry.via = via;
    // An offer that comes after tick gave a reason replaces that reason, so an entry does not hold
    // both.
    entry.reason.reset();
    change(call.key, entry);
}

void MeetingLedger::answered(const QString& meetingKey, const QString& answer)
{
    const auto found = entries_.find(meetingKey);
    if (found == entries_.end())
        return;
    Entry entry = found->second;
    // With a second answer the copy equals the stored entry, and change then neither saves nor
    // calls onChange.
    if (!entry.answer)
        entry.answer = answer;
    change(meetingKey, entry);
}

void MeetingLedger::coached(const QString& meetingKey, const QString& callId)
{
    const auto found = entries_.find(meetingKey);
    if (found == entries_.end())
        return;
    Entry entry = found->second;
    if (!entry.callId)
        entry.callId = callId;
    // Cleared even when a call id was already there: a coached meeting needs no reason for a
    // missing offer.
    entry.reason.reset();
    change(meetingKey, entry);
}

// ---- the calendar watcher ----

void MeetingLedger::track(const std::vector<CustomerCall>& upcoming)
{
    const QDateTime at = Clock::shared().now();
    const bool coachAll = setting(kCoachAllCallsKey);

    // Calendar meetings only (a noticed call has an app and nobody named), from the beginning
    // on, each key once.
    std::vector<const CustomerCall*> candidates;
    QSet<QString> keys;
    for (const CustomerCall& call : upcoming) {
        // A call with a participant counts as a calendar meeting even when it also has an app.
        const bool noticed = !call.participant.isEmpty() ? false : call.app && !call.app->isEmpty();
        if (noticed || call.start < since_ || keys.contains(call.key))
            continue;
        keys.insert(call.key);
        candidates.push_back(&call);
    }

    bool changed = false;
    for (const CustomerCall* call : candidates) {
        const auto found = entries_.find(call->key);
        if (found != entries_.end()) {
            Entry entry = found->second;
            // The end is followed even for a settled entry, because tick counts the entry's expiry
            // from it. The other calendar fields are frozen once the entry is settled, so its
            // outcome keeps the facts it was decided on.
            entry.end = call->end;
            if (!entry.settled()) {
                entry.customer = call->isCustomer;
                entry.eligible = call->isCustomer || coachAll;
                entry.calendar = call->calendar;
            }
            if (entry != found->second) {
                found->second = entry;
                changed = true;
            }
            continue;
        }
        Entry entry;
        entry.start = call->start;
        entry.end = call->end;
        entry.customer = call->isCustomer;
        entry.eligible = call->isCustomer || coachAll;
        entry.calendar = call->calendar;
        entry.day = dayKey(call->start);
        // A meeting first seen after its window is judged only when the program was not yet
        // running for it; one added late to the calendar was never due an offer.
        if (at >= entry.windowEnd() && launched_ < entry.start.addSecs(-kWindowBefore))
            continue;
        entries_.emplace(call->key, entry);
        changed = true;
    }

    // Meetings that left the calendar before they ended, while nothing was decided about them
    // yet, are gone; only a calendar that was read can say so.
    const auto gone = std::erase_if(entries_, [&](const auto& item) {
        const Entry& entry = item.second;
        // A meeting that was offered is dropped only while its start is still ahead; a coached one
        // is kept. Without the check on delivered, a calendar that has not been read yet would
        // look empty and its open entries would be lost.
        return !keys.contains(item.first) && at < entry.end && !entry.callId
            && ((!entry.offeredAt && !entry.reason) || at < entry.start) && sources_.delivered(entry.calendar);
    });
    if (gone > 0)
        changed = true;

    if (changed)
        save();
}

void MeetingLedger::tick()
{
    // In local development nothing is judged, reported or expired.
    if (setting(kLocalDevelopmentKey))
        return;
    const QDateTime at = Clock::shared().now();
    bool changed = false;
    bool reasoned = false;

    // The loop runs over a copy because it calls out to isCoaching and analytics. Each result is
    // written back by a fresh lookup, so an entry that has gone in the meantime is not brought
    // back.
    const std::map<QString, Entry> snapshot = entries_;
    for (const auto& [key, before] : snapshot) {
        if (before.settled())
            continue;
        Entry entry = before;
        // For a meeting from 10:00 to 11:00 this holds from 9:59:00 until just before 10:10:00.
        // busy and offersOff are only ever switched on here, so one check that finds them is
        // enough, while eligible follows the latest check.
        if (at >= entry.start.addSecs(-kWindowBefore) && at < entry.windowEnd()) {
            entry.seen = true;
            entry.eligible = entry.customer || setting(kCoachAllCallsKey);
            if (isCoaching && isCoaching())
                entry.busy = true;
            if (setting(kOffersOffKey))
                entry.offersOff = true;
        } else if (at >= entry.windowEnd()) {
            // The first match wins, so the order matters: with offers off during another coached
            // call the reason is "offers_off", not "busy". "missed" is left for an eligible
            // meeting that was checked in its window with nothing found in the way.
            if (!entry.eligible)
                entry.reason = QStringLiteral("internal");
            else if (!entry.seen)
                entry.reason = QStringLiteral("app_closed");
            else if (entry.offersOff)
                entry.reason = QStringLiteral("offers_off");
            else if (entry.busy)
                entry.reason = QStringLiteral("busy");
            else
                entry.reason = QStringLiteral("missed");
            reasoned = true;
            // Meetings that are eligible only because every call is coached get a reason too, but
            // send no event.
            if (entry.customer && entry.eligible && *entry.reason != QLatin1String("internal")) {
                analytics_.capture(kNotOfferedEvent, QJsonObject{{QStringLiteral("reason"), *entry.reason},
                                                                 {QStringLiteral("calendar"), entry.calendar}});
                // Written whether or not analytics is on.
                if (*entry.reason == QLatin1String("missed"))
                    Log::write(kMissedLine);
            }
        } else {
            // The window has not opened yet.
            continue;
        }
        const auto stored = entries_.find(key);
        if (stored != entries_.end() && stored->second != entry) {
            stored->second = entry;
            changed = true;
        }
    }

    // Runs after the reasons are given and before old entries are erased. After nine days without
    // the program, a meeting that ended nine days ago can thus be settled, counted in its day's
    // report and then dropped, all in one check.
    if (reportDays(dayKey(at), at))
        changed = true;

    const QDateTime expiry = at.addSecs(-kKeepAfterEnd);
    if (std::erase_if(entries_, [&](const auto& item) { return item.second.end < expiry; }) > 0)
        changed = true;

    if (changed)
        save();
    // Called once per check, after saving, however many entries got a reason.
    if (reasoned && onChange)
        onChange();
}

void MeetingLedger::forget(const QString& calendar)
{
    const QDateTime at = Clock::shared().now();
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const auto& item) {
        const Entry& entry = item.second;
        // Settled entries stay for the coverage report, and so do meetings already over, which
        // tick can still settle.
        return entry.calendar == calendar && !entry.settled() && entry.end > at;
    });
    if (entries_.size() != before)
        save();
}

// ---- the daily coverage report ----

bool MeetingLedger::reportDays(const QString& today, const QDateTime& at)
{
    // Days older than the kept reported days are not reported: one already reported may have
    // been pruned while a long meeting of it is still kept.
    const QString horizon = dayKey(at.addSecs(-kReportedHorizon));
    // Today is left out because more of its meetings may still come.
    std::map<QString, std::vector<Entry>> days;
    for (const auto& [key, entry] : entries_)
        if (entry.day < today && entry.day >= horizon)
            days[entry.day].push_back(entry);

    bool changed = false;
    for (const auto& [day, dayEntries] : days) {
        if (reportedDays_.contains(day))
            continue;
        // One open entry holds back the whole day. A long meeting that starts at 23:55 keeps its
        // window open until 00:05, so its day is reported by a check from then on.
        if (std::any_of(dayEntries.begin(), dayEntries.end(), [](const Entry& e) { return !e.settled(); }))
            continue;
        analytics_.capture(CoverageReport::kEvent, CoverageReport::properties(day, dayEntries));
        reportedDays_.insert(day);
        changed = true;
    }

    // Uses the same horizon as the filter above, so a day forgotten here cannot be picked up and
    // reported again.
    for (auto it = reportedDays_.begin(); it != reportedDays_.end();) {
        if (*it < horizon) {
            it = reportedDays_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

void MeetingLedger::save()
{
    try {
        defaults_.set(kEntriesKey, Plain::encode(entries_));
    } catch (const std::exception&) {
        // When encoding fails, the stored entries are removed rather than left out of date; those
        // in memory stay.
        defaults_.remove(kEntriesKey);
    }
    QStringList days(reportedDays_.begin(), reportedDays_.end());
    // A QSet has no fixed order, so sorting makes equal sets store the same list.
    days.sort();
    defaults_.set(kReportedDaysKey, days);
}

} // namespace lumaret
