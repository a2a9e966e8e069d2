#pragma once

#include "meetings/MeetingContextEntry.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumaret {

// What the notes section of a meeting's page shows at one moment: the notes, who they are from,
// the status line, the refresh control's state, and whether to offer going back to the service's
// version. Built afresh each time the page draws; nothing is cached.
struct NotesSection {
    // The refresh control, in order of the cases.
    struct Refresh {
        enum class Kind { resting, wait, hidden, available, writing, locked };
        Kind kind = Kind::hidden;
        QDateTime until; // of resting and wait

        static Refresh resting(QDateTime until) { return {Kind::resting, std::move(until)}; }
        static Refresh wait(QDateTime until) { return {Kind::wait, std::move(until)}; }
        static Refresh hidden() { return {Kind::hidden, {}}; }
        static Refresh available() { return {Kind::available, {}}; }
        static Refresh writing() { return {Kind::writing, {}}; }
        static Refresh locked() { return {Kind::locked, {}}; }
        bool operator==(const Refresh&) const = default;
    };

    struct Shown {
        QString text;
        QString source; // "user" or "norvane"
        bool operator==(const Shown&) const = default;
    };

    QString text;
    std::optional<QString> source;
    std::optional<QString> line;
    bool canReset = false;
    bool asksFirst = false;
    bool replaces = false;
    Refresh refresh;
    std::optional<QString> firstSection;
    bool expanded = false;

    NotesSection(const std::optional<QString>& mine, const std::optional<MeetingContextEntry>& entry,
                 const std::optional<QDateTime>& refreshed, const std::optional<QDateTime>& waitUntil, bool refused,
                 bool coached, bool expanded, const QDateTime& now);

    // The notes to show: the user's own (even blank), else the context's when not blank.
    static std::optional<Shown> shown(const std::optional<QString>& mine, const std::optional<MeetingContext>& context);
    // The time of the status line: "HH:mm" when it is today, else "EEE d MMM"; none when absent or
    // not a time.
    struct When {
        QString text;
        bool today = false;
    };
    static std::optional<When> when(const std::optional<QString>& time, const QDateTime& now);
    // An internet date and time with seconds and a zone; fractional seconds are ignored.
    static std::optional<QDateTime> parse(const QString& text);

    bool operator==(const NotesSection&) const = default;
};

} // namespace lumaret
