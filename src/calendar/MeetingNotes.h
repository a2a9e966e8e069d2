#pragma once

#include "foundation/ServiceRecords.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace lumaret {

// The user's own pre-call notes per meeting key, and the meetings whose notes the user set back
// to the ones the service wrote (pending until an uploaded record carries that text). Everything
// is read from and written to the user defaults on each call. Main thread only.
class MeetingNotes {
public:
    static inline const QString kNotesKey = QStringLiteral("meetingNotes");
    static inline const QString kResetKey = QStringLiteral("meetingNotesReset");
    static constexpr int kLimit = 300;
    // Notes a meeting record carries, in Unicode scalars.
    static constexpr int kRecordNotesLimit = 8000;

    MeetingNotes() = delete;

    // Stores the user's notes for a meeting, trimmed.
    static void set(const QString& text, const QString& meetingKey);
    // The user set the meeting's notes back to the service's text.
    static void reset(const QString& meetingKey, const QString& serviceText);
    // The records just uploaded: those carrying the pending text confirm their reset.
    static void sent(const std::vector<MeetingRecord>& records);
    // Removes the meeting's notes and any pending reset.
    static void forget(const QString& meetingKey);

    // The stored notes; empty when missing or not a map of texts.
    static QVariantMap notes();
    // The pending resets (meeting key to service text); empty when missing or not a map of texts.
    static QVariantMap pendingResets();

    // The start seconds written at the end of a meeting key; 0 when there are none.
    static double start(const QString& meetingKey);
    // Removes the entries with the earliest starts until `limit` remain, never `keep`.
    static void prune(QVariantMap& entries, int limit, const QString& keep);

private:
    static void dropReset(const QString& meetingKey);
};

} // namespace lumaret
