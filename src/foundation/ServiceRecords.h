#pragma once

// Wire records that the backend client carries for other parts of the program: coach feedback,
// calendar classification, meeting contexts and goals, and meeting records. Their logic lives with
// their owners; the wire contract sits here beside the client that speaks it.

#include "foundation/Wire.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// The body of the after-call coach feedback upload.
struct CoachFeedbackRequest {
    QString rating;
    std::vector<QString> reasons; // always written, possibly empty
    std::optional<QString> text; // the trimmed comment; left out when there is none

    bool operator==(const CoachFeedbackRequest&) const = default;
    LUMARET_FIELDS(CoachFeedbackRequest, rating, reasons, text)
};

// Meetings the classifier cannot decide itself, sent to the coach service. Every field is written.
struct CalendarClassifyRequest {
    struct Guest {
        QString email;
        QString name; // empty unless the calendar gave a proper name
        bool teammate = false;

        bool operator==(const Guest&) const = default;
        LUMARET_FIELDS(Guest, email, name, teammate)
    };

    struct Event {
        QString id; // the meeting's classification key
        QString title;
        QString notes;
        std::vector<Guest> guests;
        bool repeats = false;
        qint64 perWeek = 1;
        qint64 minutes = 1;

        bool operator==(const Event&) const = default;
        LUMARET_FIELDS(Event, id, title, notes, guests, repeats, perWeek, minutes)
    };

    QString ownEmail;
    std::vector<Event> events;

    bool operator==(const CalendarClassifyRequest&) const = default;
    LUMARET_FIELDS(CalendarClassifyRequest, ownEmail, events)
};

struct CalendarClassifyResponse {
    struct Event {
        QString id;
        std::optional<double> customerP; // absent: no verdict

        bool operator==(const Event&) const = default;
        static constexpr qsizetype textLimit = TextBound::kLine;
        LUMARET_FIELDS(Event, id, customerP)
    };

    struct Name {
        QString email;
        std::optional<QString> name; // absent: the service knows none

        bool operator==(const Name&) const = default;
        static constexpr qsizetype textLimit = TextBound::kName;
        LUMARET_FIELDS(Name, email, name)
    };

    std::vector<Event> events;
    std::vector<Name> names;

    bool operator==(const CalendarClassifyResponse&) const = default;
    LUMARET_FIELDS(CalendarClassifyResponse, events, names)
};

// One meeting's pre-call notes as the backend sends them.
struct MeetingContext {
    struct Sources {
        struct Call {
            std::optional<QString> callId;
            std::optional<QString> match;
            std::optional<QString> when;

            bool operator==(const Call&) const = default;
            LUMARET_FIELDS(Call, callId, match, when)
        };

        std::optional<std::vector<Call>> previousCalls;
        std::optional<std::vector<QString>> parallelCalls;
        std::optional<std::vector<QString>> internalCalls;
        std::optional<QString> graph;

        bool operator==(const Sources&) const = default;
        LUMARET_FIELDS(Sources, previousCalls, parallelCalls, internalCalls, graph)
    };

    QString meetingKey;
    // "none", "disabled", "writing", "stale", "empty"; anything else: the notes are ready.
    QString state;
    std::optional<QString> notes;
    std::optional<QString> notesSource; // "norvane": written by the service
    std::optional<bool> edited;
    std::optional<QString> headline;
    std::optional<QString> goal;
    std::optional<QString> kind;
    std::optional<QString> writtenAt;
    std::optional<QString> stage;
    std::optional<Sources> sources;
    std::optional<QString> error;

    bool operator==(const MeetingContext&) const = default;
    // The notes are the one long text; the others are lines of the meeting page.
    static constexpr qsizetype textLimit = TextBound::kLine;
    static auto fields()
    {
        using json::field;
        using M = MeetingContext;
        return std::make_tuple(field("meetingKey", &M::meetingKey), field("state", &M::state),
                               field("notes", &M::notes).bounded(TextBound::kNotes), field("notesSource", &M::notesSource),
                               field("edited", &M::edited), field("headline", &M::headline), field("goal", &M::goal),
                               field("kind", &M::kind), field("writtenAt", &M::writtenAt), field("stage", &M::stage),
                               field("sources", &M::sources), field("error", &M::error));
    }
};

// Meetings that need a one-line goal, sent to the coach service.
struct MeetingGoalsRequest {
    struct Person {
        QString name;
        QString role; // "customer", "prospect", "coworker" or "other"
        QString company;

        bool operator==(const Person&) const = default;
        LUMARET_FIELDS(Person, name, role, company)
    };

    // The last call with the same customer.
    struct LastCall {
        QString when;
        QString goal;
        QString strongestEvidence;
        QString missedThread;
        QString askNext;

        bool operator==(const LastCall&) const = default;
        LUMARET_FIELDS(LastCall, when, goal, strongestEvidence, missedThread, askNext)
    };

    struct Meeting {
        QString id; // the meeting key
        QString title;
        QString notes;
        bool customerCall = false;
        bool repeats = false;
        std::vector<Person> people;
        std::optional<LastCall> lastCall;

        bool operator==(const Meeting&) const = default;
        LUMARET_FIELDS(Meeting, id, title, notes, customerCall, repeats, people, lastCall)
    };

    QString objective;
    std::vector<Meeting> meetings;

    bool operator==(const MeetingGoalsRequest&) const = default;
    LUMARET_FIELDS(MeetingGoalsRequest, objective, meetings)
};

struct MeetingGoalsResponse {
    struct Goal {
        QString id; // a meeting key
        QString goal;

        bool operator==(const Goal&) const = default;
        static constexpr qsizetype textLimit = TextBound::kLine;
        LUMARET_FIELDS(Goal, id, goal)
    };

    std::vector<Goal> goals;

    bool operator==(const MeetingGoalsResponse&) const = default;
    LUMARET_FIELDS(MeetingGoalsResponse, goals)
};

// One calendar meeting as the program keeps it in step with the backend. Sent with Wire (snake
// case), stored with Plain (field names); absent optionals write no key in either form.
struct MeetingRecord {
    struct Attendee {
        QString name;
        QString email;
        bool outside = false; // another domain than the user's
        bool named = false; // the calendar gave the name

        bool operator==(const Attendee&) const = default;
        LUMARET_FIELDS(Attendee, name, email, outside, named)
    };

    QString meetingKey;
    QString source; // "mac" or "google"
    std::optional<QString> series;
    std::optional<bool> repeats;
    QString startsAt;
    QString endsAt;
    std::optional<QString> title;
    std::vector<Attendee> attendees;
    bool customerCall = false;
    QString customerCallSource; // "rule", "classifier" or "user"
    std::optional<QString> goal;
    std::optional<QString> goalSource;
    std::optional<QString> notes;
    std::optional<QString> notesSource;
    std::optional<QString> offeredAt;
    std::optional<QString> offerVia;
    std::optional<QString> offerAnswer;
    std::optional<QString> notOfferedReason;

    bool operator==(const MeetingRecord&) const = default;
    LUMARET_FIELDS(MeetingRecord, meetingKey, source, series, repeats, startsAt, endsAt, title, attendees,
                   customerCall, customerCallSource, goal, goalSource, notes, notesSource, offeredAt, offerVia,
                   offerAnswer, notOfferedReason)
};

} // namespace lumaret
