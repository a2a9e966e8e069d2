#pragma once

#include "calendar/CustomerCall.h"
#include "foundation/ServiceRecords.h"
#include "meetings/MeetingLedger.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumaret {

// How a calendar meeting becomes the record kept in step with the backend (MeetingRecord): what
// the meeting is, the user's own goal and notes for it and the ledger's offer outcome, every text
// held to its cap in Unicode scalars, every time in one UTC shape.
class MeetingRecords {
public:
    static constexpr qsizetype kTitleLimit = 300;
    static constexpr size_t kAttendeeLimit = 30;
    static constexpr qsizetype kNameLimit = 200;
    static constexpr qsizetype kEmailLimit = 320;
    static constexpr qsizetype kGoalLimit = 600;
    static constexpr qsizetype kNotesLimit = 8000;

    MeetingRecords() = delete;

    // The record of a meeting, with the ledger's outcome when there is an entry. Reads the user's
    // goals and notes as stored now; changes nothing.
    static MeetingRecord make(const CustomerCall& call, const std::optional<MeetingLedger::Entry>& entry);
    // Overwrites the four offer fields from a ledger entry, absent values included; the answer
    // "expired" is never sent.
    static void apply(MeetingRecord& record, const MeetingLedger::Entry& entry);

    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds: texts of this shape sort as their times do.
    static QString formatTime(const QDateTime& time);
    // A time written by formatTime; none for any other shape.
    static std::optional<QDateTime> parseTime(const QString& text);
};

} // namespace lumaret
