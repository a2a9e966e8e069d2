#pragma once

// What the indicator card shows, decided from the model alone: the dial's state, the status
// line, the audio problem, the line beside the dial, the after-call notice and its links, and
// when the hover details open. The card's QML only places what these choose.

#include "indicator/Norvane.h"
#include "session/IndicatorModel.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaret::IndicatorView {

Norvane::State norvaneState(const IndicatorModel& model);

QString statusText(const IndicatorModel& model);
// Ink while stopping, steel otherwise.
QColor statusColor(const IndicatorModel& model);

// The question row or the up-next row shows beside the dial.
enum class Coaching { none, question, upNext };
Coaching coaching(const IndicatorModel& model);

// The red line about the call's audio. A capture problem's own text is never shown.
struct AudioProblem {
    QString text;
    // With an app to listen to instead: the link and its help.
    std::optional<AudioSource> offer;
    QString linkText;
    QString linkHelp;
    bool operator==(const AudioProblem&) const = default;
};
std::optional<AudioProblem> audioProblem(const IndicatorModel& model);

// What stands beside the dial when no coaching row does, the first that applies.
enum class Line { audioProblem, questionsOnly, notice, nudge, status };
Line line(const IndicatorModel& model);

// The after-call line of an idle panel.
struct IdleNotice {
    enum class Kind { noNote, callSaved, updateRequired, analyzing, signedOut };
    Kind kind = Kind::signedOut;
    std::optional<NoNote> reason;    // noNote
    std::optional<QUrl> boardURL;    // callSaved
    std::optional<QString> minVersion; // updateRequired
    bool operator==(const IdleNotice&) const = default;
};
// Only while the connection is idle: the notice, else signed out, else nothing.
std::optional<IdleNotice> idleNotice(const IndicatorModel& model);
// The resume error shows under a notice only.
bool showsResumeError(const IndicatorModel& model);

// The pieces of a notice row, left to right: text, open link, resume link, update link, sign-in
// link, dismiss control.
struct NoticeElements {
    QString text; // empty: no text
    bool textInInk = false; // else steel
    bool open = false;
    bool resume = false;
    QString resumeText;
    bool update = false;
    QString updateHelp;
    bool signIn = false;
    bool dismiss = false;
    bool operator==(const NoticeElements&) const = default;
};
NoticeElements noticeElements(const IdleNotice& notice, bool canResume, bool resuming, bool feedbackInDetails);
NoticeElements noticeElements(const IdleNotice& notice, const IndicatorModel& model);

// The hover details show while hovered or editing, not stopping, online or with the saved
// call's list, and not giving way to the feedback card's details.
bool showsHoverDetails(const IndicatorModel& model);

// The history questions listed under "Questions this call": in history order, each not pinned
// or already asked. Pinned questions not asked yet stand under "Pinned" instead.
std::vector<HistoryItem> otherQuestions(const IndicatorModel& model);
// Pause or Resume and Stop: only on a live link with someone to stop the call.
bool showsLiveControls(const IndicatorModel& model);

// Half opacity while paused and not hovered.
double cardOpacity(const IndicatorModel& model);

// What the card shows that changes where the focus is not, and that a screen reader is told of
// unprompted as it changes: the question, the nudge and a pause on a live call.
struct Told {
    std::optional<QString> questionId;
    QString question;
    std::optional<QString> nudge;
    std::optional<bool> paused; // on a live call only (online, not stopping)
    bool operator==(const Told&) const = default;
};
Told told(const IndicatorModel& model);
// What a screen reader is told as the card goes from `before` to `now`, one line for each news
// (a pause or resume, the nudge, the question, in that order); empty when there is none.
QString news(const Told& before, const Told& now);

inline const QString openHelp = QStringLiteral("Open this call\u2019s notes in the browser");
inline const QString resumeHelp = QStringLiteral(
    "Carry on with this call: coaching picks up where it stopped, and its notes are written again for "
    "the whole call when it ends");
inline const QString signInHelp = QStringLiteral("Sign in to Veltrana in your browser");

} // namespace lumaret::IndicatorView
