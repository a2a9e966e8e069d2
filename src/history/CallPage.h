#pragma once

#include "foundation/CallPageLine.h"
#include "foundation/CallRecords.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// The page of one past call, as a value: what its body shows, its heading and time lines, which
// actions the call's state offers, its notes and transcript lines. Built afresh from the call's
// detail record, its row of the past-calls list and whether a fetch has finished; every rule is a
// pure function of those. The state of the page's running actions (share status, resuming, ...)
// lives with the page's controls, which outlive a rebuild.
struct CallPage {
    // ---- notes of a ready page ----

    // Something the call taught, with the words that showed it.
    struct Finding {
        std::optional<QString> insightId; // addresses edits of its meaning
        QString quote;
        QString meaning;
        std::optional<qint64> minute; // whole minutes into the call
        bool key = false;
        std::optional<double> at; // seconds into the call, for the transcript link

        QString identity() const { return insightId.value_or(quote); }
        bool operator==(const Finding&) const = default;
    };

    // Product feedback heard on the call.
    struct Feedback {
        QString id;
        QString type; // "bug", "ask" or "question"
        QString text;
        std::optional<qint64> minute;
        std::optional<double> at;

        bool operator==(const Feedback&) const = default;
    };

    // An agreed next step.
    struct NextStep {
        QString id;
        QString owner; // who is to do it
        QString text;
        bool confirmed = true; // agreed on the call
        std::optional<qint64> minute;
        std::optional<double> at;

        bool operator==(const NextStep&) const = default;
    };

    // One entry of the call's timeline.
    struct Chapter {
        QString id;
        QString title;
        double at = 0; // seconds into the call

        bool operator==(const Chapter&) const = default;
    };

    // The question to ask next time, and why.
    struct AskNext {
        QString question;
        QString why;

        bool operator==(const AskNext&) const = default;
    };

    struct Notes {
        std::optional<QString> summary;
        std::optional<QString> strongest;
        std::optional<QString> missed;
        std::optional<AskNext> askNext;
        std::vector<Finding> findings;
        std::vector<Feedback> feedback;
        std::optional<QString> coachReview;
        std::vector<Chapter> chapters;
        std::vector<NextStep> nextSteps;
        bool oneSided = false; // only the user's side was recorded
        qsizetype insightsLeftOut = 0; // sent past the most a detail keeps, so not shown

        // Nothing to show; the one-sided flag alone is no content.
        bool isEmpty() const;
        bool operator==(const Notes&) const = default;
    };

    // One line of the merged transcript.
    using Line = CallPageLine;

    // What the page's body shows.
    struct State {
        enum class Kind { ready, none, loading, analyzing };
        Kind kind = Kind::loading;
        Notes notes; // of ready
        QString reason; // of none

        static State ready(Notes notes) { return {Kind::ready, std::move(notes), {}}; }
        static State none(QString reason) { return {Kind::none, {}, std::move(reason)}; }
        static State loading() { return {Kind::loading, {}, {}}; }
        static State analyzing() { return {Kind::analyzing, {}, {}}; }
        bool operator==(const State&) const = default;
    };

    // ---- the actions the owner supplies ----

    using BackAction = std::function<void()>;
    using OpenAction = std::function<void(const QUrl&)>;
    // The public link, or none when it could not be made.
    using ShareLinkAction = std::function<QCoro::Task<std::optional<QUrl>>()>;
    using DeleteAction = std::function<void()>;
    using EditAction = std::function<void(const NoteEdit&)>;
    // None when coaching resumed, else the text to show.
    using ResumeAction = std::function<QCoro::Task<std::optional<QString>>()>;
    // True when the backend took the answer (true: it was a customer call).
    using AnswerTypeAction = std::function<QCoro::Task<bool>(bool customer)>;
    // None when shared, else the text to show.
    using ShareAction = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Actions {
        BackAction onBack;
        OpenAction onOpen;
        ShareLinkAction onShareLink;
        DeleteAction onDelete;
        EditAction onEdit;
        ResumeAction onResume;
        AnswerTypeAction onAnswerType;
        ShareAction onShare;
    };

    // ---- the page ----

    QString title;
    std::optional<QString> people;
    QString when;
    std::optional<QString> goal; // as the record holds it; none without a record
    std::optional<QString> goalFromCall;
    std::optional<QString> callType;
    State state;
    BackAction onBack;
    OpenAction onOpen;
    std::optional<QUrl> boardURL; // only for a complete call
    ShareLinkAction onShareLink; // empty unless complete
    DeleteAction onDelete; // empty unless complete, failed, active or interrupted
    ResumeAction onResume; // empty unless complete, failed, finalising or interrupted
    bool notesEdited = false;
    bool editable = false;
    EditAction onEdit;
    std::vector<Line> transcript;
    qsizetype turnsLeftOut = 0; // of the transcript, sent past the most a detail keeps
    std::optional<bool> shared;
    ShareAction onShare;
    std::optional<bool> askType;
    AnswerTypeAction onAnswerType;

    static inline const QString kCouldNotLoad = QStringLiteral("Couldn’t load this call’s notes just now.");
    static inline const QString kNoNotes = QStringLiteral("No notes.");

    CallPage(const std::optional<CallDetail>& record, const std::optional<CallList::Call>& listed, bool loaded,
             Actions actions = {});

    // The page for views, absent values as null:
    //   "title", "people", "when", "goal", "goalFromCall", "callType",
    //   "state" ("ready", "none", "loading", "analyzing"), "reason" (of none),
    //   "notes" (of ready, else null): "summary", "strongest", "missed", "askNext" {"question", "why"},
    //     "findings" [{"insightId", "identity", "quote", "meaning", "minute", "key", "at"}],
    //     "feedback" [{"id", "type", "text", "minute", "at"}], "coachReview",
    //     "chapters" [{"id", "title", "at"}], "nextSteps" [{"id", "owner", "text", "confirmed", "minute", "at"}],
    //     "oneSided", "isEmpty", "notShown" (the insights left out, "" for none),
    //   "boardURL", "notesEdited", "editable", "transcript" [{"id", "who", "at", "text"}],
    //   "transcriptNotShown" (the turns left out, "" for none), "shared", "askType",
    //   and which actions are offered: "canShareLink", "canDelete", "canResume", "canShare", "canAnswerType".
    QVariantMap forViews() const;

    // ---- rules ----

    // The time line: "Today · 14:05 – 14:47 · 38 min"; "" without a start. (Named apart from the
    // field it fills.)
    static QString whenOf(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                        std::optional<double> pausedS);
    // A backend time, with or without fractional seconds; none when absent or unreadable.
    static std::optional<QDateTime> date(const std::optional<QString>& text);
    // The no-notes text of a failed call, from its note error.
    static QString reason(const QString& noteError);
    // The notes of a record.
    static Notes notes(const CallDetail& record);
    // The record's turns merged into lines, one per run of one speaker.
    static std::vector<Line> transcriptOf(const CallDetail& record);
    // What the page says of the items of a list it leaves out ("9,500 more insights not shown");
    // empty when none is.
    static QString notShown(qsizetype count, const QString& one, const QString& many);
    // An interpretation without a leading "my reading:", its next letter upper-cased.
    static QString meaning(const QString& interpretation);

    // Sharing the call with the user's team.
    struct TeamShare {
        static inline const QString kTryAgain = QStringLiteral("Couldn’t share this call. Try again.");
        static inline const QString kFormerTeam
            = QStringLiteral("This call was recorded in a team you’ve since left, so it can’t be shared.");

        // Whether the call is shared with the team; none while active or when not known.
        static std::optional<bool> shared(const std::optional<CallDetail>& record,
                                          const std::optional<CallList::Call>& listed);
        // The text shown when sharing failed with `error`.
        static QString problem(const std::exception& error);
    };

    // The call-type question.
    struct TypeAsk {
        // None when no question is to be asked, else whether the call was taken for a customer call.
        static std::optional<bool> before(const std::optional<CallDetail>& record,
                                          const std::optional<CallList::Call>& listed);
    };

    // The state text of the call: the record's, else the row's, else "".
    static QString stateOf(const std::optional<CallDetail>& record, const std::optional<CallList::Call>& listed);
};

} // namespace lumaret
