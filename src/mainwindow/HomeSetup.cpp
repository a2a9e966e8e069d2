/*
 * Works out what the home page shows from plain values passed in, keeping no state between calls.
 * The setup part turns sign-in, calendar and permission states into a list of open items, then
 * each item into its texts and the onboarding step behind its button. The meeting part picks
 * labels, goal lines and groups, with the current time as an argument. The past-call part reads a
 * call's state and times, decides whether its notes may still come, and builds the status line
 * from that.
 */
#include "mainwindow/HomeSetup.h"

namespace lumaret::HomeSetup {

namespace {

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

bool isComplete(const CallList::Call& call)
{
    return call.state == QLatin1String("complete");
}

bool openQuestion(const CallList::Call& call)
{
    // The question counts only on a complete call, and typeQuestion is tested for presence before
    // it is read.
    return isComplete(call) && call.typeQuestion && call.typeQuestion->isOpen();
}

} // namespace

const QLocale& english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

// ---- the setup card ----

std::vector<Item> items(const Inputs& in)
{
    std::vector<Item> out;
    if (!in.signedIn)
        out.push_back(Item::account);
    if (!in.connected)
        out.push_back(Item::calendar);
    // Anything short of granted lists the microphone, whether it was denied or not asked yet.
    if (in.microphone != Status::granted)
        out.push_back(Item::microphone);
    // Call audio is listed when denied, but "not asked" counts only where it can be checked;
    // otherwise the item could not be told apart from a finished one.
    if (in.callAudio == Status::denied || (in.callAudio == Status::notAsked && in.canCheckCallAudio))
        out.push_back(Item::callAudio);
    if (in.asksSpeakers)
        out.push_back(Item::speakers);
    return out;
}

OnboardingFlow::Step step(Item item, const Inputs& in)
{
    using Step = OnboardingFlow::Step;
    using Permission = OnboardingFlow::Permission;
    // Signing in comes first: every step starts at the welcome screen until then.
    if (!in.signedIn)
        return Step::welcome();
    switch (item) {
    case Item::account: return Step::welcome();
    case Item::calendar: return Step::calendar();
    case Item::microphone:
        // A denied permission opens the turned-down step in place of the step that asks for it.
        return in.microphone == Status::denied ? Step::turnedDown(Permission::microphone) : Step::microphone();
    case Item::callAudio:
        return in.callAudio == Status::denied ? Step::turnedDown(Permission::callAudio) : Step::callAudio();
    case Item::speakers: return Step::speakers();
    }
    return Step::welcome();
}

QString reportName(Item item)
{
    switch (item) {
    case Item::account: return QStringLiteral("account");
    case Item::calendar: return QStringLiteral("calendar");
    case Item::microphone: return QStringLiteral("microphone");
    case Item::callAudio: return QStringLiteral("call_audio");
    case Item::speakers: return QStringLiteral("speakers");
    }
    return {};
}

CardRow cardRow(Item item)
{
    switch (item) {
    case Item::account:
        return {QStringLiteral("Veltrana account"), QStringLiteral("So Norvane can coach your calls and keep their notes."),
                QStringLiteral("Sign in")};
    case Item::calendar:
        return {QStringLiteral("Calendar"), QStringLiteral("So Norvane knows when a customer call starts."),
                QStringLiteral("Connect")};
    case Item::microphone:
        return {QStringLiteral("Microphone"), QStringLiteral("So Norvane hears you."), QStringLiteral("Turn on")};
    case Item::callAudio:
        return {QStringLiteral("Call audio"), QStringLiteral("So Norvane hears your customer."), QStringLiteral("Turn on")};
    case Item::speakers:
        return {QStringLiteral("Who is talking"),
                QStringLiteral("Optional: so your notes say who said what on Google Meet."), QStringLiteral("Turn on")};
    }
    return {};
}

// ---- the meetings ----

GoalLine goalLine(const CustomerCall& meeting, bool onCalendar, bool signedIn, const QDateTime& now)
{
    // Tested before the goal text, so a meeting off the calendar shows no goal line even if it
    // carries a goal.
    if (!onCalendar)
        return GoalLine::none();
    if (meeting.goal) {
        // A goal of blanks only counts as no goal and falls through to the invitation rules below.
        const QString goal = trimmedText(*meeting.goal);
        if (!goal.isEmpty())
            return GoalLine::goal(goal);
    }
    // Signed out, the start time does not matter. Signed in, the start must be more than 259200
    // seconds (three days) ahead: 259201 invites a goal, exactly 259200 does not.
    if (!signedIn)
        return GoalLine::addGoal();
    // An unreadable start is no reason to nag.
    if (meeting.start.isValid() && now.secsTo(meeting.start) > kAddGoalAfter)
        return GoalLine::addGoal();
    return GoalLine::none();
}

QString day(const QDateTime& date, const QDateTime& now)
{
    if (date.isValid() && now.isValid()) {
        // Counts calendar days, not elapsed hours: at 23:50 a meeting at 00:10 is one day away, so
        // "Tomorrow". A past date gives a negative count and gets the dated label.
        const qint64 days = now.toLocalTime().date().daysTo(date.toLocalTime().date());
        if (days == 0)
            return QStringLiteral("Today");
        if (days == 1)
            return QStringLiteral("Tomorrow");
    }
    return english().toString(date.toLocalTime(), QStringLiteral("ddd d MMM"));
}

std::vector<DayGroup> byDay(const std::vector<CustomerCall>& calls, const QDateTime& now)
{
    std::vector<DayGroup> groups;
    for (const CustomerCall& call : calls) {
        const QString label = day(call.start, now);
        // Searches all groups, not just the last, so a meeting that arrives out of date order
        // still joins the group of its label.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup& g) { return g.day == label; });
        if (it == groups.end())
            groups.push_back({label, {call}});
        else
            it->calls.push_back(call);
    }
    return groups;
}

RowTitle rowTitle(const CustomerCall& meeting)
{
    const QString title = trimmedText(meeting.title);
    const QString label = meeting.label();
    // The comparison ignores case, so title "acme" with label "Acme" gives one line, not the same
    // name twice. A blank title leaves the label alone as the title.
    if (!title.isEmpty() && title.compare(label, Qt::CaseInsensitive) != 0) {
        RowTitle row{title, std::nullopt};
        if (!label.isEmpty())
            row.people = label;
        return row;
    }
    return {label, std::nullopt};
}

QString time(const QDateTime& start)
{
    return english().toString(start.toLocalTime(), QStringLiteral("HH:mm"));
}

bool carriesTip(const CustomerCall& meeting, const GoalLine& goal, const TipInputs& in)
{
    // The tip needs every condition at once, and the note must begin with exactly this text,
    // capitals included.
    return meeting.isCustomer && goal.kind == GoalLine::Kind::goal && !in.tipSeen && in.onboardingDone
        && in.historyLoaded && in.historyEmpty && meeting.goalNote
        && meeting.goalNote->startsWith(QLatin1String("Written by Norvane"));
}

// ---- the coached call ----

CustomerCall coached(const CallList::Call& entry, const QString& key, const QDateTime& now)
{
    CustomerCall call;
    call.key = key;
    call.participant = entry.participant ? trimmedText(*entry.participant) : QString();
    if (entry.company) {
        const QString company = trimmedText(*entry.company);
        if (!company.isEmpty())
            call.company = company;
    }
    // With a company or participant the entry's title is kept as it is, even empty. Without
    // either, the title is the only name the row has, so a blank one becomes "Call".
    if (call.company || !call.participant.isEmpty()) {
        call.title = entry.title.value_or(QString());
    } else {
        const QString title = entry.title ? trimmedText(*entry.title) : QString();
        call.title = title.isEmpty() ? QStringLiteral("Call") : title;
    }
    // The entry's own times are not used: the record starts at the moment it is built and ends an
    // hour later.
    call.start = now;
    call.end = now.addSecs(3600);
    call.isCustomer = true;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

// ---- past calls ----

std::optional<QDateTime> readTime(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QDateTime read = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!read.isValid())
        read = QDateTime::fromString(*text, Qt::ISODate);
    if (!read.isValid())
        return std::nullopt;
    return read;
}

bool isSaving(const CallList::Call& call, const std::optional<QString>& endedCall)
{
    // A finalising call is being saved whichever call it is. An active or interrupted one counts
    // only if it is the call that has just ended.
    if (call.state == QLatin1String("finalising"))
        return true;
    if (call.state == QLatin1String("active") || call.state == QLatin1String("interrupted"))
        return endedCall && *endedCall == call.callId;
    return false;
}

bool isAnalyzing(const CallList::Call& call, const std::optional<QString>& endedCall, const QDateTime& now)
{
    if (!isSaving(call, endedCall))
        return false;
    std::optional<QDateTime> reference = readTime(call.endedAt);
    // Without an end time the start plus 10800 seconds (three hours) serves as the latest likely
    // end.
    if (!reference)
        if (auto started = readTime(call.startedAt))
            reference = started->addSecs(10800);
    // Without either time the notes may still come.
    if (!reference)
        return true;
    // Notes are expected for 1800 seconds (half an hour) past the reference. A call started at
    // 09:00 with no end time has the reference 12:00, so it is analyzing at 12:29 and no longer at
    // 12:30.
    return *reference > now.addSecs(-1800);
}

PastStatus status(const CallList::Call& call, const std::optional<CallHistory::Summary>& summary,
                  const std::optional<QString>& endedCall, const QDateTime& now)
{
    using Kind = CallHistory::Summary::Kind;
    const bool complete = isComplete(call);
    const bool question = openQuestion(call);
    const bool oneSided = call.oneSided.value_or(false);
    const bool analyzing = isAnalyzing(call, endedCall, now);
    const bool headline = summary && summary->kind == Kind::headline;
    // A headline with empty text is a finished summary that found nothing and reads "No evidence";
    // a summary of another kind, or none yet, leaves the line empty.
    const bool realHeadline = headline && !summary->text.isEmpty();

    PastStatus out;
    // The order sets what wins: an open question hides the one-sided note, and that note hides the
    // headline.
    if (question)
        out.detail = QStringLiteral("Customer call or other? Open to answer");
    else if (complete && oneSided)
        out.detail = QStringLiteral("Only your side recorded");
    else if (complete && !headline)
        out.detail = QString();
    else if (complete)
        out.detail = realHeadline ? summary->text : QStringLiteral("No evidence");
    else if (call.state == QLatin1String("failed"))
        out.detail = QStringLiteral("No notes");
    else if (analyzing)
        out.detail = QStringLiteral("Analyzing the call…");
    else
        out.detail = QStringLiteral("No notes");

    // Chosen apart from the text: a question or a one-sided recording is never dimmed, whatever
    // the state of the call.
    if (question || oneSided)
        out.dim = false;
    else if (call.state == QLatin1String("failed"))
        out.dim = true;
    else if (!complete)
        out.dim = !analyzing;
    else
        out.dim = headline && summary->text.isEmpty();

    out.emphasis = !question && realHeadline;
    // The two tints cannot compete, since a question needs a complete call and analyzing needs one
    // that is not complete.
    out.tint = analyzing ? QStringLiteral("sky") : question ? QStringLiteral("amber") : QString();
    return out;
}

std::optional<QString> length(const CallList::Call& call)
{
    const auto minutes = callMinutes(readTime(call.startedAt), readTime(call.endedAt), call.pausedS);
    if (!minutes)
        return std::nullopt;
    return QString::number(*minutes) + QStringLiteral(" min");
}

} // namespace lumaret::HomeSetup
