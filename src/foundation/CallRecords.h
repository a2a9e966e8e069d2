#pragma once

// How the backend describes the user's past calls, and the few values derived from them.
// Times stay the ISO 8601 texts the backend sends; durations are seconds.

#include "foundation/Wire.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

// The backend's question whether a call was a customer call. Any JSON value reads: whatever is
// not readable leaves the state empty.
struct TypeQuestion {
    QString state;
    std::optional<QString> before;
    std::optional<QString> answer;

    // Open, and asked about a call of a known type.
    bool isOpen() const;

    bool operator==(const TypeQuestion&) const = default;
    static constexpr auto reading = json::Reading::total;
    static constexpr qsizetype textLimit = TextBound::kName;
    LUMARET_FIELDS(TypeQuestion, state, before, answer)
};

// The answer of the past-calls list.
struct CallList {
    struct Call {
        QString callId;
        QString state; // "complete", "failed", "active", "interrupted", "finalising", ...
        std::optional<QString> boardUrl;
        std::optional<QString> title;
        std::optional<QString> participant;
        std::optional<QString> company;
        std::optional<QString> startedAt;
        std::optional<QString> endedAt;
        std::optional<double> pausedS;
        std::optional<TypeQuestion> typeQuestion;
        std::optional<bool> oneSided;

        const QString& id() const { return callId; }

        bool operator==(const Call&) const = default;
        static constexpr qsizetype textLimit = TextBound::kLine;
        LUMARET_FIELDS(Call, callId, state, boardUrl, title, participant, company, startedAt, endedAt, pausedS,
                       typeQuestion, oneSided)
    };

    std::vector<Call> calls;

    // The most calls one page keeps: the most the program asks for. A page that holds more is
    // read only that far.
    static constexpr qsizetype kMostCalls = 200;

    bool operator==(const CallList&) const = default;
    static auto fields() { return std::make_tuple(json::field("calls", &CallList::calls).atMost(kMostCalls)); }
};

// The user's edits of a call's notes; an absent field was not edited. All of it is the user's own
// words: read whole wherever it is stored.
struct NoteEdit {
    std::optional<QString> goal;
    std::optional<QString> callType;
    std::optional<QString> biggestMissedThread;
    std::optional<QString> strongestEvidence;
    std::optional<QString> nextCallQuestion;
    std::optional<QString> summary;
    // Insight id -> its new interpretation; the ids are never key-converted.
    std::optional<std::map<QString, QString>> interpretations;

    // This (older) edit with a newer one on top.
    NoteEdit merging(const NoteEdit& newer) const;
    // The wire names of the edited fields, comma-separated ("summary,interpretations").
    QString editedFields() const;
    // The edited note texts, in note order.
    std::vector<QString> noteLines() const;

    bool operator==(const NoteEdit&) const = default;
    static constexpr qsizetype textLimit = json::kWhole;
    LUMARET_FIELDS(NoteEdit, goal, callType, biggestMissedThread, strongestEvidence, nextCallQuestion, summary,
                   interpretations)
};

// One past call: the answer of the call-detail endpoint and of the endpoints that change a call.
struct CallDetail {
    // The texts the user may edit are read whole (a cut one would go back cut with the next edit
    // of it); the coach's review is not edited.
    struct Note {
        std::optional<QString> callType;
        std::optional<QString> biggestMissedThread;
        std::optional<QString> strongestEvidence;
        std::optional<QString> nextCallQuestion;
        std::optional<QString> summary;
        std::optional<QString> goalFromCall;
        std::optional<QString> coachReview;
        std::optional<bool> oneSided;

        bool operator==(const Note&) const = default;
        static constexpr qsizetype textLimit = json::kWhole;
        static auto fields()
        {
            using json::field;
            return std::make_tuple(field("callType", &Note::callType),
                                   field("biggestMissedThread", &Note::biggestMissedThread),
                                   field("strongestEvidence", &Note::strongestEvidence),
                                   field("nextCallQuestion", &Note::nextCallQuestion), field("summary", &Note::summary),
                                   field("goalFromCall", &Note::goalFromCall),
                                   field("coachReview", &Note::coachReview).bounded(TextBound::kNotes),
                                   field("oneSided", &Note::oneSided));
        }
    };

    struct Versions {
        std::optional<QString> noteEditedAt;

        bool operator==(const Versions&) const = default;
        LUMARET_FIELDS(Versions, noteEditedAt)
    };

    // The brief saved with the call; only the number of its people is read, whatever their shape.
    struct SavedBrief {
        qint64 people = 0;

        bool operator==(const SavedBrief&) const = default;
        static constexpr auto reading = json::Reading::total;
        static auto fields() { return std::make_tuple(json::field("people", &SavedBrief::people).counting()); }
    };

    struct Call {
        std::optional<QString> noteError;
        std::optional<QString> state;
        std::optional<QString> title;
        std::optional<QString> participant;
        std::optional<QString> company;
        std::optional<QString> goal;
        std::optional<QString> startedAt;
        std::optional<QString> endedAt;
        std::optional<QString> boardUrl;
        std::optional<Note> note;
        std::optional<QString> meetingKey;
        std::optional<double> pausedS;
        std::optional<Versions> versions;
        std::optional<SavedBrief> brief;
        std::optional<TypeQuestion> typeQuestion;
        std::optional<QString> visibility; // "only_me", "org", ...

        bool operator==(const Call&) const = default;
        static constexpr qsizetype textLimit = TextBound::kLine;
        static auto fields()
        {
            using json::field;
            return std::make_tuple(
                field("noteError", &Call::noteError), field("state", &Call::state), field("title", &Call::title),
                field("participant", &Call::participant), field("company", &Call::company),
                field("goal", &Call::goal).whole(), // the user's own, edited on the call page
                field("startedAt", &Call::startedAt), field("endedAt", &Call::endedAt), field("boardUrl", &Call::boardUrl),
                field("note", &Call::note), field("meetingKey", &Call::meetingKey), field("pausedS", &Call::pausedS),
                field("versions", &Call::versions), field("brief", &Call::brief), field("typeQuestion", &Call::typeQuestion),
                field("visibility", &Call::visibility));
        }
    };

    // Kinds looked for: "finding", "strongest_evidence", "missed_thread", "follow_up_question",
    // "chapter", "next_step", "feedback".
    struct Insight {
        std::optional<QString> id;
        QString kind;
        std::optional<QString> quote;
        std::optional<QString> interpretation;
        std::optional<QString> hypothesis;
        std::vector<QString> turnIds;
        // From the nested "details" object.
        std::optional<QString> stance;
        std::optional<qint64> minute;
        std::optional<QString> question;
        std::optional<QString> headline;
        bool key = false;
        std::optional<QString> feedbackType;
        std::optional<QString> owner;
        std::optional<QString> who;
        std::optional<bool> confirmed;
        std::optional<double> startS;

        bool operator==(const Insight&) const = default;
        static constexpr auto reading = json::Reading::tolerant;
        static auto fields()
        {
            using json::field;
            return std::make_tuple(field("id", &Insight::id), field("kind", &Insight::kind).required(),
                                   field("quote", &Insight::quote), field("interpretation", &Insight::interpretation).whole(),
                                   field("hypothesis", &Insight::hypothesis),
                                   field("turnIds", &Insight::turnIds).atMost(kTurnIdLimit),
                                   field("stance", &Insight::stance).in("details"),
                                   field("minute", &Insight::minute).in("details").truncating(),
                                   field("question", &Insight::question).in("details").bounded(TextBound::kLine),
                                   field("headline", &Insight::headline).in("details").bounded(TextBound::kLine),
                                   field("key", &Insight::key).in("details"),
                                   field("feedbackType", &Insight::feedbackType).in("details").keyed("type"),
                                   field("owner", &Insight::owner).in("details"),
                                   field("who", &Insight::who).in("details"),
                                   field("confirmed", &Insight::confirmed).in("details"),
                                   field("startS", &Insight::startS).in("details"));
        }
    };

    struct Event {
        std::optional<QString> kind;
        // From the nested "details" object.
        std::optional<QString> reason;
        std::optional<QString> channel;
        std::optional<double> startS;
        std::optional<double> endS;

        bool operator==(const Event&) const = default;
        static constexpr auto reading = json::Reading::tolerant;
        static constexpr qsizetype textLimit = TextBound::kLine;
        static auto fields()
        {
            using json::field;
            return std::make_tuple(field("kind", &Event::kind), field("reason", &Event::reason).in("details"),
                                   field("channel", &Event::channel).in("details"),
                                   field("startS", &Event::startS).in("details"),
                                   field("endS", &Event::endS).in("details"));
        }
    };

    struct Turn {
        std::optional<QString> id;
        std::optional<qint64> seq;
        std::optional<QString> channel;
        std::optional<double> startS;
        std::optional<QString> text;
        std::optional<QString> speaker;

        bool operator==(const Turn&) const = default;
        static constexpr auto reading = json::Reading::tolerant;
        LUMARET_FIELDS(Turn, id, seq, channel, startS, text, speaker)
    };

    Call call;
    std::optional<std::vector<Insight>> insights;
    std::optional<std::vector<Event>> events;
    std::optional<std::vector<Turn>> turns;

    // The most items kept of each list a detail carries, far beyond any real call (a long call
    // has a few thousand turns, a few dozen insights): one answer under the size limit could
    // otherwise hold hundreds of thousands, and every page of the call walks them. The first
    // ones are kept, in the order sent; the rest are skipped unread.
    static constexpr qsizetype kInsightLimit = 500;
    static constexpr qsizetype kEventLimit = 1000;
    static constexpr qsizetype kTurnLimit = 10000;
    static constexpr qsizetype kTurnIdLimit = 100; // of one insight

    // The insights and turns sent past those kept; the call's page says so. Not a field: only a
    // reading of the backend's answer sets them.
    qsizetype insightsLeftOut = 0;
    qsizetype turnsLeftOut = 0;
    void keepCuts(const json::Cuts& cuts)
    {
        insightsLeftOut = cuts.leftOutOf(QStringLiteral("insights"));
        turnsLeftOut = cuts.leftOutOf(QStringLiteral("turns"));
    }

    // The detail as it reads with the edit applied.
    CallDetail applying(const NoteEdit& edit) const;
    // The question to ask on the next call, trimmed; absent when there is none or it is blank.
    std::optional<QString> askNext() const;
    // "not transcribed", "too short" or the empty string.
    QString noNoteReason() const;
    // Seconds of the customer's side lost to transcriber errors.
    double untranscribedSeconds() const;

    bool operator==(const CallDetail&) const = default;
    static auto fields()
    {
        using json::field;
        return std::make_tuple(field("call", &CallDetail::call),
                               field("insights", &CallDetail::insights).atMost(kInsightLimit),
                               field("events", &CallDetail::events).atMost(kEventLimit),
                               field("turns", &CallDetail::turns).atMost(kTurnLimit));
    }
};

// A call's display name: the heading and, under a title that differs from it, who it was with.
struct CallName {
    QString title;
    std::optional<QString> people;

    CallName(const std::optional<QString>& title, const std::optional<QString>& participant,
             const std::optional<QString>& company);

    bool operator==(const CallName&) const = default;
};

// A call's length in whole minutes (at least 1) less the paused time; absent unless both dates
// are known and end is later than start.
std::optional<qint64> callMinutes(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                  std::optional<double> pausedS);

} // namespace lumaret
