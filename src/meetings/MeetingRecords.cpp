/*
 * Builds the backend's record of a meeting from three places: the calendar call, the user's stored
 * goals and notes, and the ledger entry. make fills in the calendar's facts first, then settles
 * whose goal and notes count, and leaves the offer outcome to apply, which can also refresh a
 * record that exists already. formatTime and parseTime are the two directions of the one time
 * format used.
 */
#include "meetings/MeetingRecords.h"

#include "calendar/MeetingGoals.h"
#include "calendar/MeetingNotes.h"
#include "foundation/TextLength.h"

#include <QRegularExpression>

namespace lumaret {

MeetingRecord MeetingRecords::make(const CustomerCall& call, const std::optional<MeetingLedger::Entry>& entry)
{
    MeetingRecord record;
    record.meetingKey = call.key;
    record.source = call.calendar;
    if (!call.series.isEmpty())
        record.series = call.series;
    record.repeats = call.repeats;
    record.startsAt = formatTime(call.start);
    record.endsAt = formatTime(call.end);
    if (!call.title.isEmpty())
        record.title = scalarPrefix(call.title, kTitleLimit);
    // Guests past the first 30 are left out; the order of the call is kept.
    for (size_t i = 0; i < call.guests.size() && i < kAttendeeLimit; ++i) {
        const CustomerCall::Guest& guest = call.guests[i];
        record.attendees.push_back(MeetingRecord::Attendee{scalarPrefix(guest.name, kNameLimit),
                                                           scalarPrefix(guest.email, kEmailLimit), guest.outside,
                                                           guest.named});
    }
    record.customerCall = call.isCustomer;
    record.customerCallSource = call.customerSource;

    // The user's own goal, even a cleared one, wins over the meeting's.
    if (const std::optional<QString> own = MeetingGoals::goal(call.key)) {
        // A goal the user cleared leaves the text unset but still names "user" as the source,
        // which tells it apart from a meeting that never had a goal.
        if (!own->isEmpty())
            record.goal = scalarPrefix(*own, kGoalLimit);
        record.goalSource = QStringLiteral("user");
    } else {
        if (call.goal)
            record.goal = scalarPrefix(*call.goal, kGoalLimit);
        record.goalSource = call.goalSource;
    }

    // Notes the user set back to the service's come first: they are what the backend must keep.
    const QVariantMap resets = MeetingNotes::pendingResets();
    const QVariantMap notes = MeetingNotes::notes();
    // A pending reset wins even when the user's notes also hold this key. With neither, both notes
    // fields stay as they were made.
    if (const auto reset = resets.constFind(call.key); reset != resets.cend()) {
        record.notes = scalarPrefix(reset.value().toString(), kNotesLimit);
        record.notesSource = QStringLiteral("norvane");
    } else if (const auto own = notes.constFind(call.key); own != notes.cend()) {
        record.notes = scalarPrefix(own.value().toString(), kNotesLimit);
        record.notesSource = QStringLiteral("user");
    }

    if (entry)
        apply(record, *entry);
    return record;
}

void MeetingRecords::apply(MeetingRecord& record, const MeetingLedger::Entry& entry)
{
    record.offeredAt = entry.offeredAt ? std::optional<QString>(formatTime(*entry.offeredAt)) : std::nullopt;
    record.offerVia = entry.via;
    // A missing answer passes through as missing, so it looks the same as an expired one.
    record.offerAnswer = entry.answer == QStringLiteral("expired") ? std::nullopt : entry.answer;
    record.notOfferedReason = entry.reason;
}

QString MeetingRecords::formatTime(const QDateTime& time)
{
    // Converted to UTC before the literal Z is added, and fractions are cut, not rounded:
    // 09:30:05.900 at UTC+2 becomes 07:30:05Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> MeetingRecords::parseTime(const QString& text)
{
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only digits and separators; this turns away times such as
    // 2023-02-30T10:00:00Z or an hour of 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace lumaret
