#pragma once

#include "audio/AudioPermission.h"
#include "calendar/CustomerCall.h"
#include "foundation/CallRecords.h"
#include "history/CallHistory.h"
#include "onboarding/OnboardingFlow.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// The home page's rules that need no window: the unfinished setup steps, the day labels and
// grouping of the meetings, a meeting row's lines, and the status of a past call. The home page's
// state (HomeState) feeds them what the stores publish; QML only lays out the results.
namespace HomeSetup {

using Status = AudioPermission::Status;

// The locale the home page formats its dates and times in, whatever the user's is.
const QLocale& english();

// ---- the setup card ----

// An unfinished setup step, in the order the card lists them.
enum class Item { account, calendar, microphone, callAudio, speakers };

struct Inputs {
    bool signedIn = false;
    bool connected = false;
    Status microphone = Status::granted;
    Status callAudio = Status::notAsked;
    bool canCheckCallAudio = false;
    bool asksSpeakers = false;
};

std::vector<Item> items(const Inputs& inputs);
// The onboarding step an item's button opens.
OnboardingFlow::Step step(Item item, const Inputs& inputs);
// The item's name in the "shown" report ("account", "call_audio", ...).
QString reportName(Item item);

struct CardRow {
    QString title;
    QString line;
    QString button;
};
CardRow cardRow(Item item);

// ---- the meetings ----

// What a meeting row says about its goal.
struct GoalLine {
    enum class Kind { goal, addGoal, none };
    Kind kind = Kind::none;
    QString text;

    static GoalLine goal(QString text) { return {Kind::goal, std::move(text)}; }
    static GoalLine addGoal() { return {Kind::addGoal, {}}; }
    static GoalLine none() { return {}; }
    bool operator==(const GoalLine&) const = default;
};

// Meetings beyond this many seconds ahead invite a goal even while signed in.
constexpr qint64 kAddGoalAfter = 259200;

GoalLine goalLine(const CustomerCall& meeting, bool onCalendar, bool signedIn, const QDateTime& now);

// "Today", "Tomorrow", else like "Wed 17 Dec": whole days between the local dates.
QString day(const QDateTime& date, const QDateTime& now);

struct DayGroup {
    QString day;
    std::vector<CustomerCall> calls;
};
// Groups in the order their labels first appear; each keeps its meetings' order.
std::vector<DayGroup> byDay(const std::vector<CustomerCall>& calls, const QDateTime& now);

// A meeting row's title and, when the title says something else, the people line.
struct RowTitle {
    QString title;
    std::optional<QString> people;
};
RowTitle rowTitle(const CustomerCall& meeting);

// "HH:mm" in the home page's locale and the local zone.
QString time(const QDateTime& start);

// Whether a row carries the goal tip, given what else the tip needs.
struct TipInputs {
    bool tipSeen = false;
    bool onboardingDone = false;
    bool historyLoaded = false;
    bool historyEmpty = false;
};
bool carriesTip(const CustomerCall& meeting, const GoalLine& goal, const TipInputs& inputs);

// ---- the coached call ----

// The meeting record of a coached call known only from its history row.
CustomerCall coached(const CallList::Call& entry, const QString& key, const QDateTime& now);

// ---- past calls ----

// An ISO 8601 time with or without fractional seconds; none when missing or unreadable.
std::optional<QDateTime> readTime(const std::optional<QString>& text);

bool isSaving(const CallList::Call& call, const std::optional<QString>& endedCall);
bool isAnalyzing(const CallList::Call& call, const std::optional<QString>& endedCall, const QDateTime& now);

// The status line of a past call, and what colours it.
struct PastStatus {
    QString detail;
    bool dim = false;
    bool emphasis = false;
    // "sky", "amber" or empty: the palette colour that overrides the line's own.
    QString tint;
};
PastStatus status(const CallList::Call& call, const std::optional<CallHistory::Summary>& summary,
                  const std::optional<QString>& endedCall, const QDateTime& now);
// "n min", or none without both times in order.
std::optional<QString> length(const CallList::Call& call);

} // namespace HomeSetup
} // namespace lumaret
