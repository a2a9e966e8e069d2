/*
 * Keeps two maps in the user defaults, the user's notes and the pending resets, and moves a
 * meeting between them: storing notes drops its reset, and resetting removes its notes. A reset
 * then waits until sent() is given a record with the same text. Each change loads a map, edits
 * that copy and writes it back whole; set() and reset() then ask for an upload.
 */
#include "calendar/MeetingNotes.h"

#include "calendar/MeetingSyncHook.h"
#include "foundation/TextLength.h"
#include "platform/Defaults.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

// A map whose every value is text; anything else reads as empty.
QVariantMap textMap(const QString& key)
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(key);
    if (!stored)
        return {};
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != QMetaType::QString)
            return {};
    return *stored;
}

} // namespace

QVariantMap MeetingNotes::notes()
{
    return textMap(kNotesKey);
}

QVariantMap MeetingNotes::pendingResets()
{
    return textMap(kResetKey);
}

void MeetingNotes::set(const QString& text, const QString& meetingKey)
{
    QVariantMap stored = notes();
    const QString trimmed = text.trimmed();
    const auto existing = stored.constFind(meetingKey);
    // Unchanged text stops here, so it causes neither a write nor an upload.
    if (existing != stored.cend() && existing.value().toString() == trimmed)
        return;
    // Empty text replaces an existing entry but does not create one.
    if (existing == stored.cend() && trimmed.isEmpty())
        return;

    dropReset(meetingKey);
    stored.insert(meetingKey, trimmed);
    prune(stored, kLimit, meetingKey);
    Defaults::shared().set(kNotesKey, stored);
    MeetingSyncHook::shared().syncSoon();
}

void MeetingNotes::reset(const QString& meetingKey, const QString& serviceText)
{
    QVariantMap stored = notes();
    stored.remove(meetingKey);
    Defaults::shared().set(kNotesKey, stored);
    QVariantMap resets = pendingResets();
    resets.insert(meetingKey, serviceText);
    Defaults::shared().set(kResetKey, resets);
    MeetingSyncHook::shared().syncSoon();
}

void MeetingNotes::sent(const std::vector<MeetingRecord>& records)
{
    QVariantMap resets = pendingResets();
    bool removed = false;
    for (const MeetingRecord& record : records) {
        // A record without notes, or with notes from another source, cannot confirm a reset.
        if (record.notesSource != QLatin1String("norvane") || !record.notes)
            continue;
        const auto pending = resets.constFind(record.meetingKey);
        if (pending == resets.cend())
            continue;
        // A record carries at most this much of the text, so that is what confirms it.
        if (*record.notes == scalarPrefix(pending.value().toString(), kRecordNotesLimit)) {
            resets.remove(record.meetingKey);
            removed = true;
        }
    }
    if (removed)
        Defaults::shared().set(kResetKey, resets);
}

void MeetingNotes::forget(const QString& meetingKey)
{
    QVariantMap stored = notes();
    if (!stored.contains(meetingKey) && !pendingResets().contains(meetingKey))
        return;
    stored.remove(meetingKey);
    Defaults::shared().set(kNotesKey, stored);
    dropReset(meetingKey);
}

void MeetingNotes::dropReset(const QString& meetingKey)
{
    QVariantMap resets = pendingResets();
    if (resets.remove(meetingKey) > 0)
        Defaults::shared().set(kResetKey, resets);
}

double MeetingNotes::start(const QString& meetingKey)
{
    const QStringList parts = meetingKey.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return 0;
    // Empty parts were skipped, so this one has at least one character and front() and back() are
    // valid. A key such as "a|b|1700000000" gives 1700000000.
    const QString& last = parts.constLast();
    // The number parser would skip white space; a part with it is no number here.
    if (last.front().isSpace() || last.back().isSpace())
        return 0;
    bool ok = false;
    const double seconds = last.toDouble(&ok);
    // "nan" or "inf" would make the order of the oldest meaningless.
    if (!ok || !std::isfinite(seconds))
        return 0;
    return seconds;
}

void MeetingNotes::prune(QVariantMap& entries, int limit, const QString& keep)
{
    if (entries.size() <= limit)
        return;
    QStringList keys = entries.keys();
    // Keys without a readable start count as 0 and so go before those with a later start. Equal
    // starts stay in key order, which makes the choice repeatable.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return start(a) < start(b); });
    // With 303 entries and a limit of 300, the three earliest keys are up for removal.
    const qsizetype excess = entries.size() - limit;
    for (qsizetype i = 0; i < excess; ++i)
        if (keys.at(i) != keep)
            entries.remove(keys.at(i));
}

} // namespace lumaret
