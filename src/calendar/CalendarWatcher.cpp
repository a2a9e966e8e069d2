/*
 * Merges the calls of Google and of this computer's calendars into one list by start time, marks
 * the customer calls, gives them goals and offers a call around its start. refresh() is the full
 * pass: it reads, classifies, publishes `ended_` and `upcoming_`, then hands the new lists to the
 * hooks and updates the calendar settings. check() runs from the timer and reads afresh through
 * decided(), so an offer does not depend on the last refresh. start() sets up the observer and the
 * timer once a calendar is connected, and refresh() calls it when that happens later. The static
 * helpers at the end turn one calendar event into a call, or into nothing when it is no meeting
 * with other people.
 */
#include "calendar/CalendarWatcher.h"

#include "calendar/CallClassifier.h"
#include "calendar/CallHistoryHook.h"
#include "calendar/GoalWriterHook.h"
#include "calendar/GoogleCalendar.h"
#include "calendar/GoogleMeetings.h"
#include "calendar/InviteGoal.h"
#include "calendar/MeetingContextsHook.h"
#include "calendar/MeetingGoals.h"
#include "calendar/MeetingLedgerHook.h"
#include "calendar/MeetingSyncHook.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "foundation/OutsideText.h"
#include "foundation/TextLength.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QCollator>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>

namespace lumaret {

namespace {

// An event without an end lasts this long.
constexpr qint64 kDefaultLength = 1800;

// "mailto:jane@acme.com" -> ("mailto", "jane@acme.com"); the scheme lower-cased.
std::optional<std::pair<QString, QString>> schemeAndSpecifier(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Rejects both a text without a colon (-1) and one that starts with it (0), which has no
    // scheme.
    if (colon <= 0)
        return std::nullopt;
    return std::make_pair(url.left(colon).toLower(), url.mid(colon + 1));
}

// The participant's address when it is a mail address with "@", as the calendar spells it.
std::optional<QString> mailSpecifier(const CalendarParticipant& participant)
{
    const auto parts = schemeAndSpecifier(participant.url);
    if (!parts || parts->first != QLatin1String("mailto") || !parts->second.contains(QLatin1Char('@')))
        return std::nullopt;
    // The case is kept here; callers that compare or store the address lower-case it themselves.
    return parts->second;
}

// The event with its texts held to the bounds of the backend's: the calendar server passes any
// length on, and an unbroken megabyte of a title stalls every view that lays it out.
CalendarEvent heldToBounds(CalendarEvent event)
{
    // An absent text stays absent, so the later fallbacks between identifiers still see which ones
    // the event has.
    const auto hold = [](std::optional<QString>& text, qsizetype limit, const QString& what) {
        if (text)
            text = OutsideText::bounded(*text, limit, what);
    };
    const auto holdPerson = [&](CalendarParticipant& person) {
        hold(person.name, TextBound::kName, QStringLiteral("calendar attendee name"));
        person.url = OutsideText::bounded(person.url, TextBound::kName, QStringLiteral("calendar attendee address"));
    };
    hold(event.title, TextBound::kName, QStringLiteral("calendar event title"));
    hold(event.notes, TextBound::kNotes, QStringLiteral("calendar event notes"));
    hold(event.externalIdentifier, TextBound::kName, QStringLiteral("calendar event identifier"));
    hold(event.eventIdentifier, TextBound::kName, QStringLiteral("calendar event identifier"));
    hold(event.calendarItemIdentifier, TextBound::kName, QStringLiteral("calendar event identifier"));
    if (event.attendees)
        for (CalendarParticipant& attendee : *event.attendees)
            holdPerson(attendee);
    if (event.organizer)
        holdPerson(*event.organizer);
    return event;
}

QString capitalized(const QString& text)
{
    // Takes a whole user-visible character, so a letter built from several code units is not
    // split. The rest is cut by the length of the original character, since upper-casing can
    // change the length ("ß" becomes "SS").
    const QString first = graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

bool named(const std::optional<QString>& name)
{
    if (!name)
        return false;
    const QString trimmed = trimmedHorizontally(*name);
    return !trimmed.isEmpty() && !trimmed.contains(QLatin1Char('@'));
}

// Turns an empty text into none, so that a value_or() chain moves on to the next candidate instead
// of stopping at an empty one.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Domains that say nothing about an employer. Two people who share one are not taken for
// colleagues, and company() makes no company name from it. The entries are lower-case, so look up
// a lower-cased domain.
const QSet<QString>& CalendarWatcher::personalDomains()
{
    static const QSet<QString> domains = {
        QStringLiteral("gmail.com"),   QStringLiteral("googlemail.com"), QStringLiteral("yahoo.com"),
        QStringLiteral("hotmail.com"), QStringLiteral("outlook.com"),    QStringLiteral("live.com"),
        QStringLiteral("msn.com"),     QStringLiteral("icloud.com"),     QStringLiteral("me.com"),
        QStringLiteral("mac.com"),     QStringLiteral("aol.com"),        QStringLiteral("proton.me"),
        QStringLiteral("protonmail.com"), QStringLiteral("gmx.com"),     QStringLiteral("gmx.de"),
        QStringLiteral("yandex.com"),  QStringLiteral("mail.com"),
    };
    return domains;
}

// Labels that can stand between a company's name and the country, like "co" in "acme.co.uk";
// company() skips one of them.
const QSet<QString>& CalendarWatcher::secondLevelLabels()
{
    static const QSet<QString> labels = {
        QStringLiteral("co"), QStringLiteral("com"), QStringLiteral("org"),
        QStringLiteral("net"), QStringLiteral("ac"), QStringLiteral("gov"),
    };
    return labels;
}

CalendarWatcher& CalendarWatcher::shared()
{
    static CalendarWatcher* watcher = new CalendarWatcher(CalendarStore::shared()); // lives as long as the program
    return *watcher;
}

CalendarWatcher::CalendarWatcher(CalendarStore& store, QObject* parent)
    : CalendarWatcher(store, CallClassifier::shared(), GoogleCalendarMeetings::shared(), parent)
{
}

CalendarWatcher::CalendarWatcher(CalendarStore& store, CallClassifier& classifier, GoogleMeetings& google, QObject* parent)
    : CalendarReader(parent)
    , store_(store)
    , classifier_(classifier)
    , google_(google)
    , access_(accessFrom(store.authorization()))
{
    // Whatever changes what the lists show makes them refresh; a receiver outliving the watcher
    // does nothing.
    const auto refresher = [self = QPointer<CalendarWatcher>(this)] {
        if (self)
            self->refresh();
    };
    // Assigning replaces the callback set before, so the watcher constructed last is the one these
    // objects refresh.
    classifier_.onChange = refresher;
    CallHistoryHook::shared().onChange = refresher;
    GoalWriterHook::shared().onChange = refresher;
    MeetingContextsHook::shared().onChange = refresher;
}

CalendarWatcher::~CalendarWatcher()
{
    // `observer_` is empty when start() never found a connected calendar.
    if (observer_)
        store_.removeObserver(*observer_);
}

CalendarWatcher::Access CalendarWatcher::accessFrom(CalendarStore::Authorization authorization)
{
    switch (authorization) {
    case CalendarStore::Authorization::fullAccess:
        return Access::granted;
    case CalendarStore::Authorization::notDetermined:
        return Access::notAsked;
    case CalendarStore::Authorization::denied:
        break;
    }
    // Outside the switch, so a value that matches no case also counts as denied.
    return Access::denied;
}

void CalendarWatcher::setAccess(Access access)
{
    // Signals only a real change; start() and requestAccess() can both set the same access in a
    // row.
    if (access_ == access)
        return;
    access_ = access;
    emit accessChanged();
}

bool CalendarWatcher::connected() const
{
    // Either source is enough: a Google account works without access to this computer's calendars,
    // and the other way round.
    return access_ == Access::granted || google_.account().has_value();
}

void CalendarWatcher::start()
{
    setAccess(accessFrom(store_.authorization()));
    google_.start();
    // The past calls load on their own; their change refreshes the lists.
    [](CallHistoryHook& history) -> QCoro::Task<> {
        // The hook comes in as a parameter and not as a capture: the lambda object is gone at the
        // end of the statement, while the coroutine frame keeps its parameters across the wait.
        // Nothing awaits this task, so a failure has to be caught and logged here.
        try {
            co_await history.refresh();
        } catch (const std::exception& e) {
            Log::write(QStringLiteral("calendar: refreshing the call history failed: ") + Log::outside(QString::fromUtf8(e.what())));
        } catch (...) {
            Log::write(QStringLiteral("calendar: refreshing the call history failed"));
        }
    }(CallHistoryHook::shared());

    // Nothing is watched without a source. refresh() calls start() again once one is connected.
    if (!connected())
        return;
    // start() may run many times; the observer and the timer are set up only the first time.
    // `timer_` is set before the refresh() below, which would otherwise call start() again and
    // recurse.
    if (timer_ == 0) {
        const QPointer<CalendarWatcher> self(this);
        observer_ = store_.addObserver([self] {
            if (self)
                self->refresh();
        });
        // weekReport() measures its delay from here.
        watchingSince_ = Clock::shared().now();
        timer_ = Scheduler::shared().every(kCheckInterval, [self] {
            if (self)
                self->check();
        });
    }
    // The refresh comes first because check() reports on and fetches contexts for `upcoming_`,
    // which would still be empty.
    refresh();
    check();
}

QCoro::Task<> CalendarWatcher::requestAccess()
{
    // The watcher can be destroyed while the request is pending, so no member may be touched after
    // the wait until `self` has been tested.
    const QPointer<CalendarWatcher> self(this);
    bool granted = false;
    try {
        granted = co_await store_.requestAccess();
    } catch (...) {
        // A failed request is a refusal: the status is read again below.
        granted = false;
    }
    if (!self)
        co_return;
    // Without a grant the status is read again, which tells a refusal from a question that is
    // still open.
    setAccess(granted ? Access::granted : accessFrom(store_.authorization()));
    Analytics::shared().capture(QStringLiteral("norvane_calendar_connected"),
                                QJsonObject{{QStringLiteral("calendar"), QStringLiteral("mac")},
                                            {QStringLiteral("granted"), access_ == Access::granted}});
    if (access_ == Access::granted)
        start();
}

std::vector<CustomerCall> CalendarWatcher::rawCalls(const QDateTime& from, const QDateTime& to) const
{
    std::vector<CustomerCall> calls;
    for (const CustomerCall& call : google_.calls())
        if (call.end > from && call.start < to)
            calls.push_back(call);
    std::vector<CustomerCall> mac = macCalls(from, to);
    std::move(mac.begin(), mac.end(), std::back_inserter(calls));

    // The first call with a key wins. Google's calls were added first, so a meeting found in both
    // sources under the same key keeps Google's version.
    QSet<QString> seen;
    std::vector<CustomerCall> unique;
    unique.reserve(calls.size());
    for (CustomerCall& call : calls) {
        if (seen.contains(call.key))
            continue;
        seen.insert(call.key);
        unique.push_back(std::move(call));
    }
    // Stable, so calls with the same start keep the order in which they were added and two reads
    // of the same data compare equal in refresh().
    std::stable_sort(unique.begin(), unique.end(), [](const CustomerCall& a, const CustomerCall& b) { return a.start < b.start; });
    return unique;
}

std::vector<CustomerCall> CalendarWatcher::decided(const QDateTime& from, const QDateTime& to) const
{
    // Applies what the classifier knows already without asking it to classify, so this can be
    // called from const look-ups and at every check.
    return withGoals(classifier_.apply(rawCalls(from, to)));
}

void CalendarWatcher::refresh()
{
    const QDateTime now = Clock::shared().now();
    const std::vector<CustomerCall> raw = rawCalls(now.addSecs(-kLookBack), now.addSecs(kLookAhead));
    const std::optional<QString> googleAccount = google_.account();
    // Gets the raw calls, before any decision or goal is applied. When the classifier later
    // reports a change, its onChange runs this method again. The Google account goes first as the
    // user's identity, then the signed-in account.
    classifier_.classify(raw, googleAccount ? googleAccount : AuthSession::shared().accountLabel());
    const std::vector<CustomerCall> calls = withGoals(classifier_.apply(raw));

    // The time is read once for the split, so each call lands in exactly one list; a call that
    // ends at this very moment has ended.
    const QDateTime split = Clock::shared().now();
    std::vector<CustomerCall> ended;
    std::vector<CustomerCall> upcoming;
    for (const CustomerCall& call : calls)
        (call.end <= split ? ended : upcoming).push_back(call);
    // The lists are compared whole, goals included, so a refresh that changes nothing does not
    // make the views lay out again.
    if (ended != ended_ || upcoming != upcoming_) {
        ended_ = std::move(ended);
        upcoming_ = std::move(upcoming);
        emit listsChanged();
    }

    // The hooks run on every refresh, also when the lists stayed the same, and after the lists are
    // stored, since they work on `upcoming_`. A hook that has something new calls back through
    // onChange.
    CallHistoryHook::shared().prepare(customerCalls());
    GoalWriterHook::shared().write(upcoming_);
    MeetingLedgerHook::shared().track(upcoming_);
    MeetingSyncHook::shared().sync();
    MeetingContextsHook::shared().fetchDue(upcoming_, Clock::shared().now());

    // Covers a calendar connected after start() had returned early. start() refreshes again, but
    // by then `timer_` is set and this branch is skipped.
    if (timer_ == 0 && connected())
        start();

    if (access_ == Access::granted)
        readAccounts();

    // Asked after the reads of this pass. Without access nothing is read from the store, so its
    // failure does not count and the state stays readable.
    const bool readable = access_ != Access::granted || !store_.readFailure();
    if (readable != readable_) {
        readable_ = readable;
        emit readableChanged();
    }
}

void CalendarWatcher::readAccounts()
{
    const std::vector<StoreCalendar> calendars = store_.calendars();
    const QVariantMap chosen = selection();

    // Accounts in the order their first calendar comes, then sorted: equal titles keep that order.
    std::vector<CalendarAccount> accounts;
    std::map<QString, size_t> index;
    for (const StoreCalendar& calendar : calendars) {
        // A calendar without an account has no group to be listed under, but it still counts in
        // `calendarCount_` below.
        if (!calendar.sourceId)
            continue;
        // Maps an account to its place in `accounts`. Places stay valid while the vector grows,
        // which pointers would not, but only until the sort below. Calendars of the accounts A, B,
        // A get the places 0, 1, 0: two accounts, the first with two calendars.
        auto [it, added] = index.try_emplace(*calendar.sourceId, accounts.size());
        if (added)
            accounts.push_back(CalendarAccount{*calendar.sourceId, calendar.sourceTitle, {}});
        accounts[it->second].calendars.push_back(CalendarAccount::Calendar{calendar.id, calendar.title, isOn(calendar, chosen)});
    }
    // The order people expect ("Calendar 9" before "calendar 10"); the C locale would compare
    // code units only.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (CalendarAccount& account : accounts)
        std::stable_sort(account.calendars.begin(), account.calendars.end(),
                         [&](const CalendarAccount::Calendar& a, const CalendarAccount::Calendar& b) {
                             return collator.compare(a.title, b.title) < 0;
                         });
    std::stable_sort(accounts.begin(), accounts.end(),
                     [&](const CalendarAccount& a, const CalendarAccount& b) { return collator.compare(a.title, b.title) < 0; });

    const int count = int(calendars.size());
    if (count != calendarCount_) {
        calendarCount_ = count;
        emit calendarCountChanged();
    }
    // Compared after sorting, so the same calendars delivered in another order usually cause no
    // signal. The on/off state is part of the comparison, so a switched calendar does.
    if (accounts != accounts_) {
        accounts_ = std::move(accounts);
        emit accountsChanged();
    }
}

std::vector<CustomerCall> CalendarWatcher::customerCalls() const
{
    std::vector<CustomerCall> customers;
    std::copy_if(upcoming_.begin(), upcoming_.end(), std::back_inserter(customers), [](const CustomerCall& c) { return c.isCustomer; });
    return customers;
}

QStringList CalendarWatcher::offered()
{
    const std::optional<QVariantList> stored = Defaults::shared().list(kOfferedKey);
    if (!stored)
        return {};
    QStringList keys;
    for (const QVariant& key : *stored) {
        // One entry that is not a text makes the whole stored list count as empty; the next
        // record() then writes a new list.
        if (key.typeId() != QMetaType::QString)
            return {};
        keys << key.toString();
    }
    return keys;
}

// Takes the list the caller has already read, and expects the key not to be in it: duplicates are
// not looked for here.
void CalendarWatcher::record(const QString& key, QStringList offered)
{
    offered << key;
    // New keys go to the end, so the excess is cut from the front, where the oldest are. With one
    // key too many, mid(1) drops just the oldest.
    if (offered.size() > kOfferedLimit)
        offered = offered.mid(offered.size() - kOfferedLimit);
    Defaults::shared().set(kOfferedKey, offered);
}

bool CalendarWatcher::offerOnce(const CustomerCall& call)
{
    // The same list that check() uses, so a meeting offered by one of them is not offered again by
    // the other.
    const QStringList keys = offered();
    if (keys.contains(call.key))
        return false;
    record(call.key, keys);
    return true;
}

void CalendarWatcher::check()
{
    // Works on `upcoming_` as the last refresh left it; the offers below read the calendars anew.
    weekReport();
    MeetingLedgerHook::shared().tick();
    MeetingContextsHook::shared().fetchDue(upcoming_, Clock::shared().now());

    const QDateTime now = Clock::shared().now();
    // Read once for the whole loop. That is enough because the loop ends with the first call it
    // records.
    const QStringList keys = offered();
    const bool everyCall = Defaults::shared().boolean(kCoachAllCallsKey).value_or(false);
    for (const CustomerCall& call : decided(now.addSecs(-kLookBack), now.addSecs(kOfferAhead))) {
        // Due is a customer call, or any call when the setting asks for it, whose start lies
        // between kOfferLate ago and kOfferAhead from now, that has not ended and was not offered
        // before.
        const bool due = (call.isCustomer || everyCall) && call.start <= now.addSecs(kOfferAhead)
                         && call.start >= now.addSecs(-kOfferLate) && call.end > now && !keys.contains(call.key);
        if (!due)
            continue;
        // Recorded first: whatever the receiver does, this meeting is not offered again.
        record(call.key, keys);
        if (onCallStarting)
            onCallStarting(call);
        // One offer per check. If two calls are due together, the second comes at the next check,
        // when the first one's key is in the stored list, provided it is still due.
        return;
    }
}

void CalendarWatcher::weekReport()
{
    const QDateTime now = Clock::shared().now();
    // The user's local day, so a report at 23:50 and another at 00:10 belong to different days.
    const QString today = now.toTimeZone(QTimeZone::systemTimeZone()).date().toString(Qt::ISODate);
    if (!connected() || !watchingSince_ || watchingSince_->secsTo(now) < kReportDelay)
        return;
    if (Defaults::shared().string(kReportDayKey) == today)
        return;
    // Stored before the event is sent, so later checks of the same day stop above.
    Defaults::shared().set(kReportDayKey, today);
    const int meetings = int(upcoming_.size());
    const int customers = int(std::count_if(upcoming_.begin(), upcoming_.end(), [](const CustomerCall& c) { return c.isCustomer; }));
    Analytics::shared().capture(QStringLiteral("norvane_calendar_week"),
                                QJsonObject{{QStringLiteral("meetings"), meetings},
                                            {QStringLiteral("customer_calls"), customers},
                                            {QStringLiteral("internal"), meetings - customers},
                                            {QStringLiteral("google"), google_.account().has_value()},
                                            {QStringLiteral("mac"), access_ == Access::granted}});
}

std::optional<CustomerCall> CalendarWatcher::meetingNow() const
{
    if (!connected())
        return std::nullopt;
    const QDateTime now = Clock::shared().now();
    std::optional<CustomerCall> nearest;
    qint64 distance = 0;
    for (const CustomerCall& call : decided(now.addSecs(-kLookBack), now.addSecs(kNowAhead))) {
        // The read reaches back kLookBack to find calls that are still running, so the ones that
        // have already ended must be left out here.
        if (call.start > now.addSecs(kNowAhead) || call.end <= now)
            continue;
        // The distance is to the start, also for a running call. At 10:00 a call that began at
        // 9:30 is 30 minutes away and one that starts at 10:05 only 5, so the coming call is
        // chosen.
        const qint64 d = std::llabs(now.msecsTo(call.start));
        // Strictly nearer only: on a tie the earlier one in the order stays.
        if (!nearest || d < distance) {
            nearest = call;
            distance = d;
        }
    }
    return nearest;
}

std::vector<CustomerCall> CalendarWatcher::meetingsAround(const QString& matching) const
{
    const QString text = trimmedHorizontally(matching);
    if (text.isEmpty() || !connected())
        return {};
    const QDateTime now = Clock::shared().now();
    // Today runs to the next local midnight: 23 or 25 hours on the days the clocks change.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate date = now.toTimeZone(zone).date();
    // Both ends are computed as local midnights instead of adding 24 hours. A call that runs over
    // midnight belongs to both days, because rawCalls() keeps what overlaps the span.
    const std::vector<CustomerCall> today = decided(date.startOfDay(zone), date.addDays(1).startOfDay(zone));

    std::vector<CustomerCall> started;
    std::vector<CustomerCall> coming;
    for (const CustomerCall& call : today)
        (call.start <= now ? started : coming).push_back(call);
    std::vector<CustomerCall> near;
    // Relies on the order by start that rawCalls() gives: the end of `started` holds the latest
    // starts, the front of `coming` the next ones. With starts at 9, 10, 11 and 14, 15, 16 and the
    // time 12:00, the calls of 10, 11, 14 and 15 remain. The minimum keeps the iterators in range
    // for shorter lists.
    near.insert(near.end(), started.end() - std::min<ptrdiff_t>(2, ptrdiff_t(started.size())), started.end());
    near.insert(near.end(), coming.begin(), coming.begin() + std::min<ptrdiff_t>(2, ptrdiff_t(coming.size())));

    // Only these few calls are searched, so a matching call further away in the day is not found.
    const auto matches = [&](const QString& field) { return field.contains(text, Qt::CaseInsensitive); };
    std::vector<CustomerCall> found;
    for (const CustomerCall& call : near) {
        const bool guestMatches = std::any_of(call.guests.begin(), call.guests.end(), [&](const CustomerCall::Guest& g) { return matches(g.name); });
        if (matches(call.title) || matches(call.participant) || guestMatches)
            found.push_back(call);
    }
    return found;
}

std::optional<QString> CalendarWatcher::userGoal(const QString& meetingKey) const
{
    return MeetingGoals::goal(meetingKey);
}

std::optional<PersonRole> CalendarWatcher::guestRole(const QString& email) const
{
    // The address is looked up exactly as given. The guests made by customerCall() carry
    // lower-cased addresses.
    const auto it = classifier_.roles().find(email);
    if (it == classifier_.roles().end())
        return std::nullopt;
    return personRole(it->second);
}

bool CalendarWatcher::isTeammateOrColleague(const QString& email) const
{
    return classifier_.teammates().contains(email) || classifier_.colleagues().contains(email);
}

bool CalendarWatcher::nameIsGuessed(const CustomerCall::Guest& guest) const
{
    return classifier_.nameIsGuessed(guest);
}

void CalendarWatcher::setCalendar(const QString& calendarId, bool on)
{
    QVariantMap chosen = selection();
    // Stores a choice even when it equals the default; from then on isOn() follows it and no
    // longer the calendar's type.
    chosen.insert(calendarId, on);
    Defaults::shared().set(kSelectionKey, chosen);
    refresh();
}

void CalendarWatcher::setGoal(const QString& goal, const QString& meetingKey)
{
    MeetingGoals::set(goal, meetingKey);
    // Updates the published call in place, so the new goal shows without reading the calendars
    // again. A meeting that is not in the list only has its goal stored.
    const auto it = std::find_if(upcoming_.begin(), upcoming_.end(), [&](const CustomerCall& c) { return c.key == meetingKey; });
    if (it == upcoming_.end())
        return;
    const std::optional<QString> stored = MeetingGoals::goal(meetingKey);
    // Mirrors the user branch of withGoals(): a cleared goal shows as none but keeps the source
    // "user". As both agree, the next refresh finds no difference on that account.
    it->goal = stored && !stored->isEmpty() ? stored : std::nullopt;
    it->goalNote = std::nullopt;
    it->goalSource = QStringLiteral("user");
    emit listsChanged();
}

std::vector<CustomerCall> CalendarWatcher::withGoals(std::vector<CustomerCall> calls)
{
    const MeetingContextsHook& contexts = MeetingContextsHook::shared();
    const GoalWriterHook& writer = GoalWriterHook::shared();
    const CallHistoryHook& history = CallHistoryHook::shared();
    // Read once for all calls. The first source that has something wins: the user, the meeting's
    // context, the goal writer, the invite, then the last call.
    const QVariantMap userGoals = MeetingGoals::all();
    for (CustomerCall& call : calls) {
        // The entry itself decides, not its text: a goal the user cleared is stored empty and must
        // stop the other sources from filling it again.
        if (const auto user = userGoals.constFind(call.key); user != userGoals.cend()) {
            const QString goal = user.value().toString();
            call.goal = goal.isEmpty() ? std::nullopt : std::optional<QString>(goal);
            call.goalNote = std::nullopt;
            call.goalSource = QStringLiteral("user");
        } else if (const std::optional<QString> context = contexts.goal(call.key)) {
            call.goal = context;
            call.goalNote = QStringLiteral("Written by Norvane from what it knows before this meeting.");
            call.goalSource = QStringLiteral("norvane");
        } else if (const std::optional<GoalWriterHook::Written> written = writer.goal(call)) {
            call.goal = written->goal;
            call.goalNote = written->note;
            call.goalSource = QStringLiteral("norvane");
        } else if (call.goal && !call.goal->isEmpty()) {
            // The text is already in place, since customerCall() took it from the invite; only its
            // origin is added.
            call.goalNote = QStringLiteral("From the invite.");
            call.goalSource = QStringLiteral("invite");
        } else if (call.isCustomer) {
            // The last resort, for customer calls only. Without an earlier call, or without a
            // question from it, the call simply stays without a goal.
            const std::optional<CallList::Call> last = history.lastCall(call);
            if (!last)
                continue;
            const QString question = history.askNext(last->callId);
            if (question.isEmpty())
                continue;
            // Names the person, else the company, else "them". With a blank participant and the
            // company Acme the note ends in "your last call with Acme."
            QString who = trimmedHorizontally(last->participant.value_or(QString()));
            if (who.isEmpty())
                who = last->company.value_or(QStringLiteral("them"));
            call.goal = question;
            call.goalNote = QStringLiteral("What to ask next, from your last call with ") + who + QStringLiteral(".");
            call.goalSource = QStringLiteral("last_call");
        }
    }
    return calls;
}

QVariantMap CalendarWatcher::selection()
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(kSelectionKey);
    if (!stored)
        return {};
    // One value that is not a boolean discards all choices, and each calendar falls back to the
    // default for its type.
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != QMetaType::Bool)
            return {};
    return *stored;
}

bool CalendarWatcher::isOn(const StoreCalendar& calendar, const QVariantMap& selection)
{
    // A stored choice wins in both directions. Without one, subscribed and birthday calendars are
    // off and the others on.
    const auto choice = selection.constFind(calendar.id);
    if (choice != selection.cend())
        return choice.value().toBool();
    return calendar.type != StoreCalendar::Type::subscription && calendar.type != StoreCalendar::Type::birthday;
}

std::vector<CustomerCall> CalendarWatcher::macCalls(const QDateTime& from, const QDateTime& to) const
{
    if (access_ != Access::granted)
        return {};
    const QVariantMap chosen = selection();
    QStringList calendars;
    for (const StoreCalendar& calendar : store_.calendars())
        if (isOn(calendar, chosen))
            calendars << calendar.id;
    // With all calendars switched off there is nothing to read, so the store is not asked.
    if (calendars.isEmpty())
        return {};

    const std::vector<CalendarEvent> events = store_.events(from, to, calendars);
    const std::optional<QString>& label = AuthSession::shared().accountLabel();
    // Stands in for the domain of the user's own attendee entry when that has no usable address.
    const std::optional<QString> ownDomain = label ? domain(*label) : std::nullopt;
    const QSet<QString> mine = ownAddresses();

    std::vector<CustomerCall> calls;
    for (const CalendarEvent& event : events)
        if (auto call = customerCall(event, ownDomain, mine))
            calls.push_back(std::move(*call));
    std::stable_sort(calls.begin(), calls.end(), [](const CustomerCall& a, const CustomerCall& b) { return a.start < b.start; });
    return calls;
}

std::optional<CustomerCall> CalendarWatcher::customerCall(const CalendarEvent& read, const std::optional<QString>& ownDomain,
                                                          const QSet<QString>& mine)
{
    // Tested on the event as read, before heldToBounds() copies it. A meeting needs a time of day
    // and at least two attendees.
    if (read.allDay || !read.attendees || read.attendees->size() < 2)
        return std::nullopt;
    const CalendarEvent event = heldToBounds(read);
    const std::vector<CalendarParticipant>& attendees = *event.attendees;

    // The user: an attendee marked as such, else the organizer when it is.
    const CalendarParticipant* me = nullptr;
    // `me` points into `event`, so that copy has to stay unchanged and alive until the end of the
    // method.
    for (const CalendarParticipant& attendee : attendees)
        if (attendee.isCurrentUser) {
            me = &attendee;
            break;
        }
    if (!me && event.organizer && event.organizer->isCurrentUser)
        me = &*event.organizer;
    // An event in which the user does not appear, or which the user declined, is not their call.
    if (!me || me->status == CalendarParticipant::Status::declined)
        return std::nullopt;

    std::optional<QString> myDomain;
    if (const auto myEmail = email(*me))
        myDomain = domain(*myEmail);
    if (!myDomain)
        myDomain = ownDomain;
    // Without the user's domain there is no telling colleagues from outside guests, so the event
    // is dropped instead of guessed at.
    if (!myDomain)
        return std::nullopt;

    std::vector<CustomerCall::Guest> guests;
    for (const CalendarParticipant& attendee : attendees) {
        if (attendee.isCurrentUser)
            continue;
        // Keeps people and attendees of unknown type; other types are not guests.
        if (attendee.type != CalendarParticipant::Type::person && attendee.type != CalendarParticipant::Type::unknown)
            continue;
        const std::optional<QString> specifier = mailSpecifier(attendee);
        if (!specifier)
            continue;
        const QString address = specifier->toLower();
        // The user may be invited under a second address that is not marked as theirs; it must not
        // become a guest.
        if (mine.contains(address))
            continue;
        const QString guestDomain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
        // Leaves out addresses whose domain has no dot, and those that end in kResourceDomain.
        if (!guestDomain.contains(QLatin1Char('.')) || guestDomain.endsWith(kResourceDomain))
            continue;
        CustomerCall::Guest guest;
        guest.email = address;
        guest.name = name(attendee, address);
        guest.named = named(attendee.name);
        guest.outside = guestDomain == *myDomain ? personalDomains().contains(guestDomain) : true;
        guests.push_back(std::move(guest));
    }
    // Nobody but the user and skipped attendees is left, so there is no one to talk to.
    if (guests.empty())
        return std::nullopt;

    // Without a start there is no occurrence to key or offer (taking "now" would make a new
    // meeting at every read).
    if (!event.start)
        return std::nullopt;
    const QDateTime start = *event.start;

    // The first identifier that is not empty, in the order external, event, item; an empty text
    // when the event has none.
    const QString identifier = nonEmpty(event.externalIdentifier)
                                   .value_or(nonEmpty(event.eventIdentifier).value_or(event.calendarItemIdentifier.value_or(QString())));

    // Everyone with a mail address lends their name, the user and rooms included.
    QStringList names;
    for (const CalendarParticipant& attendee : attendees)
        if (const auto specifier = mailSpecifier(attendee))
            names << name(attendee, specifier->toLower());

    CustomerCall call;
    // The start is part of the key, so each occurrence of a repeating event is a meeting of its
    // own, while `series` below holds the bare identifier they share.
    call.key = CustomerCall::meetingKey(identifier, start);
    call.title = event.title.value_or(QString());
    call.start = start;
    // An event at 14:00 without an end runs until 14:30.
    call.end = event.end.value_or(start.addSecs(kDefaultLength));
    // Must come before the goal is read below, because it sets `call.company`, which
    // InviteGoal::goal() receives.
    seat(call, std::move(guests));
    call.ownCompany = CalendarWatcher::company(*myDomain);
    call.goal = InviteGoal::goal(event.title, event.notes, call.company, names);
    if (me->name) {
        const QString selfName = trimmedHorizontally(*me->name);
        if (!selfName.isEmpty())
            call.selfName = selfName;
    }
    call.series = identifier;
    call.repeats = event.hasRecurrenceRules;
    call.notes = event.notes;
    // Records that `isCustomer` came from the comparison of domains made in seat().
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

void CalendarWatcher::seat(CustomerCall& call, std::vector<CustomerCall::Guest> guests)
{
    // Decided over every guest before any is left out: a customer listed after hundreds of
    // colleagues still makes a customer call. The outside guests are kept first, so the first of
    // them names the company and the participant lists them.
    const auto firstOutside = std::find_if(guests.begin(), guests.end(), [](const CustomerCall::Guest& g) { return g.outside; });
    call.isCustomer = firstOutside != guests.end();
    call.company = std::nullopt;
    if (firstOutside != guests.end())
        if (const auto outsideDomain = domain(firstOutside->email))
            call.company = company(*outsideDomain);
    // Last, because the guests are moved away here and `firstOutside` may not be used afterwards.
    call.participant = CustomerCall::who(call.seat(std::move(guests)));
}

QSet<QString> CalendarWatcher::ownAddresses()
{
    QSet<QString> addresses;
    for (const std::optional<QString>& candidate : {AuthSession::shared().accountLabel(), GoogleCalendar::shared().account()}) {
        if (!candidate)
            continue;
        // Trimmed and lower-cased like the guests' addresses it is compared with. The account
        // label need not be an address, so a text without "@" is left out.
        const QString address = trimmedHorizontally(*candidate).toLower();
        if (address.contains(QLatin1Char('@')))
            addresses.insert(address);
    }
    return addresses;
}

std::optional<QString> CalendarWatcher::email(const CalendarParticipant& participant)
{
    const std::optional<QString> specifier = mailSpecifier(participant);
    if (!specifier)
        return std::nullopt;
    return specifier->toLower();
}

std::optional<QString> CalendarWatcher::domain(const QString& email)
{
    // The last "@" separates the domain, as a quoted local part can contain one too.
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString domain = email.mid(at + 1).toLower();
    // "ann@localhost" gives none: a domain without a dot names no organisation to compare by.
    if (!domain.contains(QLatin1Char('.')))
        return std::nullopt;
    return domain;
}

std::optional<QString> CalendarWatcher::company(const QString& domain)
{
    if (personalDomains().contains(domain.toLower()))
        return std::nullopt;
    QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() < 2)
        return std::nullopt;
    // Drops the top-level label, then one second-level label if another remains before it.
    // "mail.acme.co.uk" loses "uk" and "co" and gives "Acme"; "acme.com" gives "Acme" as well. The
    // size test keeps at least one label, so constLast() below has something to read.
    labels.removeLast();
    if (labels.size() >= 2 && secondLevelLabels().contains(labels.constLast().toLower()))
        labels.removeLast();
    return capitalized(labels.constLast());
}

QString CalendarWatcher::name(const CalendarParticipant& participant, const QString& email)
{
    return personName(participant.name, email);
}

bool CalendarWatcher::isProperName(const std::optional<QString>& name)
{
    return named(name);
}

QString CalendarWatcher::personName(const std::optional<QString>& name, const QString& email)
{
    if (named(name))
        return trimmedHorizontally(*name);
    const QStringList sides = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    // The list is empty for an empty text or one of "@" alone; the text itself then serves, so
    // constFirst() is not called on an empty list.
    const QString local = sides.isEmpty() ? email : sides.constFirst();
    static const QRegularExpression separators(QStringLiteral("[._-]"));
    QStringList words = local.split(separators, Qt::SkipEmptyParts);
    for (QString& word : words)
        word = capitalized(word);
    return words.join(QLatin1Char(' '));
}

} // namespace lumaret
