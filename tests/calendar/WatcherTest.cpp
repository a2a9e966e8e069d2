// The calendar watcher: watching, refreshing, the 30 s check and its offers, the week report,
// the meeting look-ups, this computer's accounts and the goal precedence. The local time zone is
// New York's (the fixture sets it), so local days do not end at midnight UTC.
#include "calendar/MeetingGoals.h"
#include "peers/CoachServicePeer.h"
#include "peers/FakeTokenProvider.h"

#include "WatcherKit.h"

#include <QSignalSpy>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Access = CalendarWatcher::Access;

// What a single refresh() leaves in the services' shared log. Tests add this list and kCheckOrder
// together and compare the whole log, so a service called twice, left out or moved makes them
// fail.
const QStringList kRefreshOrder = {"history.prepare", "writer.write", "ledger.track", "sync.sync", "contexts.fetchDue"};
// What a single check() leaves there. Both lists end with contexts.fetchDue, so starting to watch,
// which refreshes and then checks, logs that entry twice.
const QStringList kCheckOrder = {"ledger.tick", "contexts.fetchDue"};

// The order of the calls is kept, so comparing the result with a list of keys checks the sorting
// as well as the contents.
QStringList keys(const std::vector<CustomerCall>& calls)
{
    return keysOf(calls);
}

} // namespace

namespace lumaret {
// GoogleTest finds this printer through the namespace of its argument, which is why it stands in
// lumaret and not in the unnamed namespace above. A failed comparison then shows, for example: s1
// "Work": c9/"Calendar 9"/off c10/"calendar 10"/on.
void PrintTo(const CalendarAccount& a, std::ostream* os)
{
    *os << a.id.toStdString() << " \"" << a.title.toStdString() << "\":";
    for (const CalendarAccount::Calendar& c : a.calendars)
        *os << " " << c.id.toStdString() << "/\"" << c.title.toStdString() << "\"/" << (c.on ? "on" : "off");
}
} // namespace lumaret

TEST_F(WatcherTest, StartWatchesOnceACalendarIsConnectedAndIsSafeToRepeat)
{
    store.access = CalendarStore::Authorization::notDetermined;
    // The history's load stays unfinished until release() at the end of the test, so everything in
    // between shows that start() does not wait for it.
    services->history.hold = true;
    CalendarWatcher& watcher = w();
    EXPECT_EQ(watcher.access(), Access::notAsked);

    // Not connected: the Google reader starts and the history loads, nothing is watched.
    watcher.start();
    EXPECT_EQ(google.starts, 1);
    EXPECT_EQ(services->log, QStringList{"history.refresh"});
    EXPECT_FALSE(watcher.watching());
    EXPECT_FALSE(watcher.watchingSince());
    // The timer of the 30 s check exists only while watching; a count of 0 here and 1 after the
    // grant shows when it is made.
    EXPECT_EQ(time->pendingTimers(), 0u);
    store.change();
    EXPECT_EQ(services->log, QStringList{"history.refresh"});

    // Granted meanwhile: the next start watches, refreshes and checks, without waiting for the
    // history (still loading).
    store.access = CalendarStore::Authorization::fullAccess;
    // Drops the entry of the first start, so the log compared below belongs to the second start
    // alone.
    services->clearLog();
    watcher.start();
    EXPECT_EQ(watcher.access(), Access::granted);
    EXPECT_EQ(services->log, QStringList{"history.refresh"} + kRefreshOrder + kCheckOrder);
    // `refreshed` counts loads that finished and `refreshes` counts loads that were begun; the
    // difference is what shows the held load.
    EXPECT_EQ(services->history.refreshed, 0);
    ASSERT_TRUE(watcher.watching());
    const QDateTime since = *watcher.watchingSince();
    EXPECT_EQ(since, now());
    EXPECT_EQ(time->pendingTimers(), 1u);

    // Again: nothing installed twice, the first start of watching stays.
    time->advance(5);
    watcher.start();
    watcher.start();
    EXPECT_EQ(time->pendingTimers(), 1u);
    // The clock moved 5 s before the two repeated starts, so a start that set the time anew would
    // give a later value here. Five seconds is also too short for a check to run.
    EXPECT_EQ(watcher.watchingSince(), since);
    // One load for each start() so far: one while not connected, one after the grant and the two
    // repeats. Only the watching is guarded against repetition, not the loading of the history.
    EXPECT_EQ(services->history.refreshes, 4);
    const size_t reads = store.windows.size();
    store.change();
    // The store records a window for each read, so a longer list means that the change notice
    // still led to a refresh.
    EXPECT_GT(store.windows.size(), reads);

    services->history.release();
    EXPECT_TRUE(waitUntil([&] { return services->history.refreshed == 4; }));
}

TEST_F(WatcherTest, AGoogleAccountAloneIsAConnection)
{
    store.access = CalendarStore::Authorization::denied;
    google.connectedAs = QStringLiteral("me@acme.com");
    google.meetings = {googleCall("g1", now().addSecs(3600))};
    // Being connected takes one source, not both: the store refuses access here and the Google
    // account alone is enough to watch.
    w().start();
    EXPECT_TRUE(w().connected());
    EXPECT_TRUE(w().watching());
    EXPECT_EQ(keys(w().upcoming()), QStringList{keyOf("g1", now().addSecs(3600))});
    // Without access this computer's calendars are not read at all.
    EXPECT_TRUE(store.windows.empty());
}

TEST_F(WatcherTest, RefreshMergesSplitsAndDrivesTheServicesInOrder)
{
    const QDateTime t = now();
    add(meetingEvent("shared", t.addSecs(3600)));            // also in Google: Google's record wins
    add(meetingEvent("standup", t.addSecs(1800), 900, true)); // internal
    add(meetingEvent("done", t.addSecs(-7200), 1800));        // ended an hour and a half ago
    add(meetingEvent("now", t.addSecs(-600), 3600));          // running
    google.meetings = {googleCall("shared", t.addSecs(3600)), googleCall("old", t.addSecs(-4 * 3600), 1800),
                       googleCall("late", t.addDays(8))};
    google.connectedAs = QStringLiteral("me@acme.com");

    CalendarWatcher& watcher = w();
    QSignalSpy lists(&watcher, &CalendarReader::listsChanged);
    watcher.refresh();

    ASSERT_FALSE(store.windows.empty());
    // The window runs from 3 h before now (10800 s) to 7 days after it (604800 s). The Google
    // reader hands over its meetings without a window, so the watcher has to hold them to the same
    // limits: "old" ended 3.5 h ago and "late" starts in 8 days, and neither appears in the lists
    // below.
    EXPECT_EQ(store.windows[0].first, t.addSecs(-10800));
    EXPECT_EQ(store.windows[0].second, t.addSecs(604800));
    // "done" began 7200 s ago and lasted 1800 s, so it ended 5400 s ago, inside the window. "now"
    // began earlier than this moment too, but it is still running and therefore counts as
    // upcoming.
    EXPECT_EQ(keys(watcher.ended()), QStringList{keyOf("done", t.addSecs(-7200))});
    const QStringList upcoming = {keyOf("now", t.addSecs(-600)), keyOf("standup", t.addSecs(1800)), keyOf("shared", t.addSecs(3600))};
    EXPECT_EQ(keys(watcher.upcoming()), upcoming);
    EXPECT_EQ(watcher.upcoming()[2].calendar, "google");
    // One signal, although the log below shows two passes of the refresh: the second pass finds
    // equal lists and stays silent.
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(keys(watcher.customerCalls()), (QStringList{upcoming[0], upcoming[2]}));

    // Connected without a timer: the refresh ends by starting to watch, which loads the history,
    // refreshes and checks.
    EXPECT_EQ(services->log, kRefreshOrder + QStringList{"history.refresh"} + kRefreshOrder + kCheckOrder);
    EXPECT_TRUE(watcher.watching());
    // The history is given the customer calls only, while the writer, the ledger and the contexts
    // get the internal meeting as well. Index 0 is the first pass, before the start of watching
    // runs the second.
    EXPECT_EQ(services->history.prepared.at(0), (QStringList{upcoming[0], upcoming[2]}));
    EXPECT_EQ(services->writer.written.at(0), upcoming);
    EXPECT_EQ(services->ledger.tracked.at(0), upcoming);
    EXPECT_EQ(services->contexts.fetched.at(0).first, upcoming);
    EXPECT_EQ(services->contexts.fetched.at(0).second, t);

    // The same lists again are not announced again.
    watcher.refresh();
    EXPECT_EQ(lists.count(), 1);
}

TEST_F(WatcherTest, EachChangeOfTheClassifierHistoryWriterOrContextsRefreshes)
{
    CalendarWatcher& watcher = w();
    // Pointers to the slots, not copies of the functions, so that the calls at the end of the test
    // run whatever the slots hold once the watcher is gone.
    const std::vector<std::function<void()>*> receivers = {&classifier->onChange, &services->history.onChange,
                                                           &services->writer.onChange, &services->contexts.onChange};
    for (size_t i = 0; i < receivers.size(); ++i) {
        // Creating the watcher is enough to fill the receivers, with no start() before. Calling an
        // empty std::function would throw, hence the assertion first.
        ASSERT_TRUE(*receivers[i]) << i;
        const size_t before = store.windows.size();
        (*receivers[i])();
        EXPECT_GT(store.windows.size(), before) << i;
    }
    // Nothing here called start(): a refresh while connected begins the watching itself.
    EXPECT_TRUE(watcher.watching());

    // A history installed later takes over the receiver.
    FakeMeetingServices later;
    CallHistoryHook* previous = CallHistoryHook::setShared(&later.history);
    // Installing another history is enough for the watcher to attach to it; no refresh or start
    // comes in between.
    ASSERT_TRUE(later.history.onChange);
    const size_t before = store.windows.size();
    later.history.onChange();
    EXPECT_GT(store.windows.size(), before);
    // `later` is a local of this test, so the fixture's history goes back before it ends.
    CallHistoryHook::setShared(previous);

    // Held weakly: once the watcher is gone they do nothing.
    this->watcher.reset();
    // From here on the local reference `watcher` dangles and must not be used. It also hides the
    // fixture's member of that name, which is why the reset goes through `this->`.
    const size_t after = store.windows.size();
    for (std::function<void()>* receiver : receivers)
        (*receiver)();
    store.change();
    time->advance(60);
    EXPECT_EQ(store.windows.size(), after);
}

TEST_F(WatcherTest, RefreshHasTheClassifierLearnFromTheWholeWindow)
{
    // A series met three times in the window makes its inside guests teammates.
    const QDateTime t = now();
    // One identifier on three days gives three occurrences of one series, which is what perWeek
    // counts under that identifier. The loop starts at day 1 and ends at day 3, well inside the 7
    // days a refresh reads.
    for (int day = 1; day <= 3; ++day)
        add(meetingEvent("weekly", t.addDays(day), 1800, true));
    w().refresh();
    EXPECT_TRUE(classifier->teammates().contains("bob@acme.com"));
    EXPECT_EQ(classifier->perWeek().at("weekly"), 3);
}

TEST_F(WatcherTest, TheClassifierIsAskedWithTheGoogleAccountElseTheSignedInLabel)
{
    CoachServicePeer coach;
    FakeTokenProvider tokens;
    // Points the classifier at the local peer; this has to happen before the refresh that makes it
    // ask.
    Defaults::shared().set(QStringLiteral("norvaneServiceURL"), coach.url().toString());
    signInAs(QStringLiteral("label@acme.com"));
    const QByteArray path = "/v1/calendar/classify";

    add(meetingEvent("first", now().addSecs(3600)));
    w().refresh();
    // Both conditions are needed: the peer counts the request when it arrives, which is before the
    // classifier has dealt with the answer. Waiting for the count alone could reach the
    // customerSource check below too early.
    ASSERT_TRUE(waitUntil([&] { return coach.count("POST", path) == 1 && !classifier->asking(); }));
    EXPECT_EQ(coach.last().json().object().value("own_email").toString(), "label@acme.com");

    // The classifier's answer refreshed the lists.
    EXPECT_EQ(w().upcoming().at(0).customerSource, "classifier");

    // Past the classifier's spacing, with a Google account and a new meeting.
    time->advance(61);
    google.connectedAs = QStringLiteral("me@gmail.com");
    add(meetingEvent("second", now().addSecs(7200)));
    w().refresh();
    ASSERT_TRUE(waitUntil([&] { return coach.count("POST", path) == 2 && !classifier->asking(); }));
    // The label is still signed in at this point, so this shows that the Google account goes
    // before it and does not merely fill in for it.
    EXPECT_EQ(coach.last().json().object().value("own_email").toString(), "me@gmail.com");
    signInAs(std::nullopt);
}

// One row: a meeting relative to now and whether this check offers it.
struct OfferCase {
    const char* what;
    qint64 startsIn; // seconds from now (negative: started that long ago)
    // Seconds from the start to the end, wherever now lies: a row with startsIn -540 and lasts 540
    // ends exactly now, and such a meeting counts as ended.
    qint64 lasts;
    bool internal;
    // Turns on the setting that lets internal meetings be offered like customer calls.
    bool coachAll;
    bool offered;
};

TEST_F(WatcherTest, TheCheckOffersACallDueNow)
{
    // The rows close in on both ends of the time in which a call is offered: 59 s before the start
    // is in and 90 s is out, 600 s after the start is in and 660 s is out. The last three rows lie
    // inside that time and turn on the end of the meeting and on who takes part.
    const OfferCase cases[] = {
        {"starting in 50 s", 50, 1800, false, false, true},
        {"starting in 59 s", 59, 1800, false, false, true},
        {"starting in 90 s", 90, 1800, false, false, false},
        {"started 9 min ago", -540, 1800, false, false, true},
        {"started 10 min ago", -600, 1800, false, false, true},
        {"started 11 min ago", -660, 1800, false, false, false},
        {"started 9 min ago, already ended", -540, 540, false, false, false},
        {"internal, starting now", 0, 1800, true, false, false},
        {"internal, starting now, every call coached", 0, 1800, true, true, true},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the offered keys and the coach-all setting of the row before. The clock does not
        // move and each row uses the id "m", so the two rows that start now even share a key.
        resetDefaults();
        store.eventList = {meetingEvent("m", now().addSecs(c.startsIn), c.lasts, c.internal)};
        if (c.coachAll)
            Defaults::shared().set(CalendarWatcher::kCoachAllCallsKey, true);
        offers.clear();
        // check() finds the meeting by itself, with no start() or refresh() called here first.
        make().check();
        EXPECT_EQ(offers.size(), c.offered ? 1u : 0u);
        // A call that is passed over leaves no record, so a later check can still offer it once it
        // comes due.
        EXPECT_EQ(Defaults::shared().contains(CalendarWatcher::kOfferedKey), c.offered);
    }
}

TEST_F(WatcherTest, OneOfferPerCheckEachMeetingOnceAlsoAfterARestart)
{
    const QDateTime t = now();
    add(meetingEvent("later", t.addSecs(40)));
    add(meetingEvent("first", t.addSecs(-120)));
    google.meetings = {googleCall("future", t.addSecs(400))};
    const QString first = keyOf("first", t.addSecs(-120));
    const QString later = keyOf("later", t.addSecs(40));
    const QString future = keyOf("future", t.addSecs(400));

    QStringList recordedBefore;
    CalendarWatcher& watcher = w();
    // Replaces the fixture's receiver in order to read the stored list from inside the call: the
    // key must already be stored when the receiver hears of the meeting.
    watcher.onCallStarting = [&](const CustomerCall& call) {
        offers << call.key;
        recordedBefore = QVariant(Defaults::shared().list(CalendarWatcher::kOfferedKey).value_or(QVariantList{})).toStringList();
    };
    watcher.start(); // its own check offers the earlier one
    // "later" starts in 40 s and so is due at this very check as well. The meeting with the
    // earlier start goes first and the other waits for the next check.
    EXPECT_EQ(offers, QStringList{first});
    EXPECT_EQ(recordedBefore, QStringList{first});

    time->advance(30);
    EXPECT_EQ(offers, (QStringList{first, later}));
    time->advance(30);
    time->advance(30);
    EXPECT_EQ(offers.size(), 2u);

    // The Google meeting comes due 60 s before its start: on the check at 360 s.
    time->advance(240);
    // At 330 s the start at 400 s is still 70 s away, too early for an offer. The next check, at
    // 360 s, finds it 40 s away.
    EXPECT_EQ(offers.size(), 2u);
    time->advance(30);
    EXPECT_EQ(offers, (QStringList{first, later, future}));
    EXPECT_EQ(Defaults::shared().list(CalendarWatcher::kOfferedKey), (QVariantList{first, later, future}));

    // A restart offers none of them again, and the shell's own offer of one is refused too.
    offers.clear();
    // By the clock the three are still due: at 360 s they started 480 s ago, started 320 s ago and
    // start in 40 s. Only the stored keys keep the new watcher from offering them.
    make().start();
    time->advance(30);
    EXPECT_TRUE(offers.isEmpty());
    CustomerCall known;
    known.key = later;
    // The call carries nothing but its key, so the refusal goes by the key alone.
    EXPECT_FALSE(w().offerOnce(known));
}

TEST_F(WatcherTest, ADueCallIsRecordedWithoutAReceiverAndTheLast100Kept)
{
    add(meetingEvent("m", now()));
    make().onCallStarting = nullptr;
    // The offer is used up even though nobody hears it; a receiver set later does not get this
    // call.
    w().check();
    EXPECT_EQ(Defaults::shared().list(CalendarWatcher::kOfferedKey), QVariantList{keyOf("m", now())});

    // A stored list that is not all text reads as empty.
    Defaults::shared().set(CalendarWatcher::kOfferedKey, QVariantList{"a", 3});
    CustomerCall call;
    call.key = "k0";
    EXPECT_TRUE(w().offerOnce(call));
    // The unreadable list is replaced as a whole: not even its text entry "a" survives the write.
    EXPECT_EQ(Defaults::shared().list(CalendarWatcher::kOfferedKey), QVariantList{"k0"});

    // With k0 this makes 105 keys. The oldest five, k0 to k4, fall out of the list of 100, which
    // leaves k5 in front and k104 at the back.
    for (int i = 1; i <= 104; ++i) {
        call.key = QStringLiteral("k%1").arg(i);
        EXPECT_TRUE(w().offerOnce(call));
    }
    // `call` still holds k104, the last key written by the loop.
    EXPECT_FALSE(w().offerOnce(call));
    const QVariantList kept = *Defaults::shared().list(CalendarWatcher::kOfferedKey);
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.front(), "k5");
    EXPECT_EQ(kept.back(), "k104");
}

TEST_F(WatcherTest, EveryCheckTicksTheLedgerAndFetchesDueContexts)
{
    const QDateTime t = now();
    add(meetingEvent("m", t.addSecs(3600)));
    w().start();
    services->clearLog();
    for (int i = 0; i < 3; ++i)
        time->advance(30);
    // A check on the timer does not refresh: of the entries in kRefreshOrder only the context
    // fetch appears, once for each check.
    EXPECT_EQ(services->log, kCheckOrder + kCheckOrder + kCheckOrder);
    ASSERT_EQ(services->contexts.fetched.size(), 3u);
    EXPECT_EQ(services->contexts.fetched[2].first, QStringList{keyOf("m", t.addSecs(3600))});
    // The contexts are given the time of the check itself, and the third check runs 90 s after the
    // start.
    EXPECT_EQ(services->contexts.fetched[2].second, t.addSecs(90));
}

TEST_F(WatcherTest, TheWeekReportGoesOutOncePerLocalDay)
{
    recordAnalytics();
    // 09:00 UTC is 04:00 in New York; the local day ends at 05:00 UTC.
    const QDateTime t = now();
    add(meetingEvent("customer", t.addSecs(3600)));
    add(meetingEvent("internal", t.addSecs(7200), 1800, true));
    add(meetingEvent("tomorrow", t.addDays(1).addSecs(3600)));
    google.connectedAs = QStringLiteral("me@gmail.com");
    w().start();

    time->advance(90); // the check at 90 s: too early
    EXPECT_TRUE(captured("norvane_calendar_week").empty());
    time->advance(30); // at 120 s
    std::vector<QJsonObject> reports = captured("norvane_calendar_week");
    ASSERT_EQ(reports.size(), 1u);
    // The internal meeting is part of this total, so the three are the 2 customer calls and the 1
    // internal meeting checked below.
    EXPECT_EQ(reports[0]["meetings"].toInt(), 3);
    EXPECT_EQ(reports[0]["customer_calls"].toInt(), 2);
    EXPECT_EQ(reports[0]["internal"].toInt(), 1);
    EXPECT_EQ(reports[0]["google"].toBool(), true);
    EXPECT_EQ(reports[0]["mac"].toBool(), true);
    EXPECT_EQ(Defaults::shared().string(CalendarWatcher::kReportDayKey), "2026-03-02");
    time->advance(30); // the batch goes out
    // captured() adds what the peer has received to what is still queued, so an event that moves
    // from one to the other still counts once.
    EXPECT_EQ(captured("norvane_calendar_week").size(), 1u);

    // Past midnight UTC the local day is still the same; past local midnight it is the next.
    time->setWallClock(QDateTime(QDate(2026, 3, 3), QTime(4, 59), Qt::UTC));
    w().refresh();
    // The clock stood at 04:59:00 UTC, 23:59 in New York. This step leads to 23:59:30 and the next
    // one exactly to local midnight, where the second report is due.
    time->advance(30);
    EXPECT_EQ(captured("norvane_calendar_week").size(), 1u);
    time->advance(30);
    reports = captured("norvane_calendar_week");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(Defaults::shared().string(CalendarWatcher::kReportDayKey), "2026-03-03");
    // Only "tomorrow", at 10:00 UTC on 3 March, is left. The two meetings of the day before ended
    // more than 3 h ago and have dropped out of the window.
    EXPECT_EQ(reports[1]["meetings"].toInt(), 1);
    EXPECT_EQ(reports[1]["internal"].toInt(), 0);
    time->advance(30);

    // A restart on the same day sends nothing more.
    make().start();
    // Far past the 120 s after which the first watcher reported, so it is the stored day,
    // 2026-03-03, that keeps this one quiet.
    time->advance(300);
    EXPECT_EQ(captured("norvane_calendar_week").size(), 2u);
}

TEST_F(WatcherTest, MeetingNowIsTheNearestOneUnderWay)
{
    const QDateTime t = now();
    store.access = CalendarStore::Authorization::notDetermined;
    add(meetingEvent("ago", t.addSecs(-1200), 3600));
    add(meetingEvent("soon", t.addSecs(300)));
    add(meetingEvent("later", t.addSecs(660)));
    EXPECT_FALSE(make().meetingNow()); // not connected

    store.access = CalendarStore::Authorization::fullAccess;
    // Nearness is measured from now to the start, in either direction: "soon" is 300 s away and
    // "ago" 1200 s, so a meeting about to begin is chosen over one already running.
    EXPECT_EQ(make().meetingNow()->key, keyOf("soon", t.addSecs(300)));

    // Equally near: the earlier in order, then none once both ended.
    store.eventList = {meetingEvent("before", t.addSecs(-300)), meetingEvent("after", t.addSecs(300)),
                       meetingEvent("ended", t.addSecs(-100), 60)};
    // "ended" has the nearest start, 100 s ago, but it lasted 60 s and is passed over. The event
    // list was replaced without a change notice or a refresh, so this look-up has to read the
    // store anew.
    EXPECT_EQ(w().meetingNow()->key, keyOf("before", t.addSecs(-300)));
    // "before" ends 1500 s and "after" 2100 s from the first moment, so both are over after 2200
    // s.
    time->advance(2200);
    EXPECT_FALSE(w().meetingNow());
}

TEST_F(WatcherTest, MeetingsAroundAreTodaysNearestThatMatchANameOrTitle)
{
    // 04:00 in New York: today began at 05:00 UTC.
    const QDateTime t = now();
    add(meetingEvent("yesterday", t.addSecs(-5 * 3600)));
    add(meetingEvent("a", t.addSecs(-3 * 3600)));
    add(meetingEvent("b", t.addSecs(-2 * 3600)));
    add(meetingEvent("c", t.addSecs(-3600), 7200, false, "Roadmap"));
    add(meetingEvent("d", t.addSecs(3600), 1800, true));
    add(meetingEvent("e", t.addSecs(7200)));
    add(meetingEvent("f", t.addSecs(3 * 3600)));
    CalendarWatcher& watcher = w();

    // Blank text finds nothing; taken as an empty search it would match each meeting.
    EXPECT_TRUE(watcher.meetingsAround(" \t ").empty());
    // The "e" is in Ann Lee and in Bob Stone, so the six meetings of today match and the answer is
    // cut to the nearest four, given in order of start. "a" and "f", 3 h away, are left out, and
    // "yesterday" began at 23:00 local time the day before.
    EXPECT_EQ(keys(watcher.meetingsAround("e")),
              (QStringList{keyOf("b", t.addSecs(-7200)), keyOf("c", t.addSecs(-3600)), keyOf("d", t.addSecs(3600)),
                           keyOf("e", t.addSecs(7200))}));
    // Case and outer white space do not matter. The internal meeting "d" drops out, and "a" and
    // "f" do not take its place although Ann Lee is their guest too.
    EXPECT_EQ(keys(watcher.meetingsAround("\tann ")), (QStringList{keyOf("b", t.addSecs(-7200)), keyOf("c", t.addSecs(-3600)),
                                                                  keyOf("e", t.addSecs(7200))}));
    EXPECT_EQ(keys(watcher.meetingsAround("ROADMAP")), QStringList{keyOf("c", t.addSecs(-3600))});
    EXPECT_EQ(keys(watcher.meetingsAround("bob s")), QStringList{keyOf("d", t.addSecs(3600))});
    // Addresses are not searched.
    EXPECT_TRUE(watcher.meetingsAround("globex").empty());

    store.access = CalendarStore::Authorization::denied;
    EXPECT_TRUE(make().meetingsAround("ann").empty());
}

// On the days the clocks change, today is 23 or 25 hours long: it ends at the next local midnight.
TEST_F(WatcherTest, MeetingsAroundEndTodayAtLocalMidnightOnDaylightSavingDays)
{
    // Qt::LocalTime follows the fixture's New York zone, so the hours given here are wall-clock
    // hours on either side of the clock change.
    const auto local = [](QDate day, int hour, int minute) { return QDateTime(day, QTime(hour, minute), Qt::LocalTime); };
    struct Case {
        const char* day;
        QDate date;
        QStringList found;
    };
    // In 2027 New York's clocks go forward on 14 March and back on 7 November.
    const QDate spring(2027, 3, 14);
    const QDate autumn(2027, 11, 7);
    // Counting 24 hours from local midnight would end the spring day at 01:00 the next morning and
    // take in the meeting at 00:30. The autumn day would end at 23:00 and lose the one at 23:30.
    const std::vector<Case> cases = {
        // 23 hours: tomorrow's 00:30 lies within 24 hours of today's start.
        {"spring forward", spring, {keyOf("late", local(spring, 23, 30))}},
        // 25 hours: today's 23:30 lies beyond them.
        {"fall back", autumn, {keyOf("late", local(autumn, 23, 30))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        time->setWallClock(local(c.date, 21, 0));
        store.eventList = {meetingEvent("late", local(c.date, 23, 30)),
                           meetingEvent("tomorrow", local(c.date.addDays(1), 0, 30))};
        EXPECT_EQ(keys(w().meetingsAround("ann")), c.found);
    }
}

TEST_F(WatcherTest, AccountsListTheCalendarsInTheUsersOrderWhileGranted)
{
    auto calendar = [](const QString& id, const QString& title, std::optional<QString> source, const QString& sourceTitle,
                       StoreCalendar::Type type = StoreCalendar::Type::local) {
        return StoreCalendar{id, title, type, std::move(source), sourceTitle};
    };
    // Given out of order on purpose of the sorting. "contacts" must come before "Work" and
    // "Calendar 9" before "calendar 10", which takes a comparison that ignores case and reads
    // digits as numbers.
    store.calendarList = {
        calendar("c10", "calendar 10", "s1", "Work"),
        calendar("c9", "Calendar 9", "s1", "Work"),
        calendar("bday", "Birthdays", "s2", "contacts", StoreCalendar::Type::birthday),
        calendar("alone", "Loose", std::nullopt, ""),
        calendar("subs", "Holidays", "s2", "contacts", StoreCalendar::Type::subscription),
    };
    // Only c9 has a stored choice. The others show the defaults: a local calendar is on, while
    // birthdays and subscriptions are off.
    Defaults::shared().set(CalendarWatcher::kSelectionKey, QVariantMap{{"c9", false}});
    CalendarWatcher& watcher = w();
    QSignalSpy count(&watcher, &CalendarWatcher::calendarCountChanged);
    watcher.refresh();

    // "alone" has no source, so it appears under no account below, yet it is counted here.
    EXPECT_EQ(watcher.calendarCount(), 5);
    EXPECT_EQ(count.count(), 1);
    const std::vector<CalendarAccount> expected = {
        {"s2", "contacts", {{"bday", "Birthdays", false}, {"subs", "Holidays", false}}},
        {"s1", "Work", {{"c9", "Calendar 9", false}, {"c10", "calendar 10", true}}},
    };
    EXPECT_EQ(watcher.accounts(), expected);

    // Without access they stay as they were.
    store.access = CalendarStore::Authorization::denied;
    store.calendarList.clear();
    // The store's list is empty by now, so a read made without access would show up as a count of
    // 0 and no accounts.
    watcher.start();
    watcher.refresh();
    EXPECT_EQ(watcher.access(), Access::denied);
    EXPECT_EQ(watcher.calendarCount(), 5);
    EXPECT_EQ(watcher.accounts(), expected);
}

TEST_F(WatcherTest, SetCalendarStoresAnExplicitChoiceEachTimeAndRefreshes)
{
    store.calendarList.push_back(StoreCalendar{"feed", "Feed", StoreCalendar::Type::subscription, QStringLiteral("s"), "S"});
    Defaults::shared().set(CalendarWatcher::kSelectionKey, QStringLiteral("not a map"));
    CalendarWatcher& watcher = w();

    watcher.setCalendar("work", false);
    // The stored text is not a map and counts as no choices at all; the first choice writes a new
    // map in its place.
    EXPECT_EQ(Defaults::shared().map(CalendarWatcher::kSelectionKey), (QVariantMap{{"work", false}}));
    EXPECT_GT(services->count("ledger.track"), 0);
    // "feed" is a subscription and off until chosen, and "work" was just switched off, so the
    // store is not asked for events at all.
    EXPECT_TRUE(store.calendarsAskedFor.empty()); // nothing on
    watcher.setCalendar("work", true);
    watcher.setCalendar("feed", true);
    // "work" is on by default, but its true is written all the same: turning a calendar back on
    // stores the choice and does not remove the entry.
    EXPECT_EQ(Defaults::shared().map(CalendarWatcher::kSelectionKey), (QVariantMap{{"work", true}, {"feed", true}}));
    EXPECT_EQ(store.calendarsAskedFor.back(), (QStringList{"work", "feed"}));
    ASSERT_EQ(watcher.accounts().size(), 2u);
    // The accounts are sorted by title, so "On This Computer", which holds "work", comes before
    // "S".
    EXPECT_TRUE(watcher.accounts()[0].calendars[0].on);
}

namespace {

// A store whose access request fails.
class FailingStore final : public CalendarStore {
public:
    Authorization authorization() override { return Authorization::denied; }
    QCoro::Task<bool> requestAccess() override
    {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and comes out where the task is awaited, not at
        // the call.
        throw std::runtime_error("no calendar service");
        co_return true;
    }
    std::vector<StoreCalendar> calendars() override { return {}; }
    std::vector<CalendarEvent> events(const QDateTime&, const QDateTime&, const QStringList&) override { return {}; }
};

} // namespace

TEST_F(WatcherTest, CalendarsThatCannotBeReadAreNoRefusal)
{
    // The store cannot reach its calendar service: access stays granted, the lists stay as the
    // store last read them, and the watcher says the calendars cannot be read.
    add(meetingEvent("kept", now().addSecs(3600)));
    CalendarWatcher& watcher = w();
    watcher.start();
    ASSERT_EQ(watcher.upcoming().size(), 1u);
    EXPECT_TRUE(watcher.readable());
    QSignalSpy readable(&watcher, &CalendarWatcher::readableChanged);

    store.failure = QStringLiteral("the calendar service did not answer in 10 s");
    store.change();
    EXPECT_EQ(watcher.access(), Access::granted);
    EXPECT_FALSE(watcher.readable());
    EXPECT_EQ(watcher.upcoming().size(), 1u);
    // The signal marks a change of state: one for the loss here and a second for the recovery
    // below.
    EXPECT_EQ(readable.size(), 1);

    store.failure.reset();
    store.change();
    EXPECT_TRUE(watcher.readable());
    EXPECT_EQ(readable.size(), 2);
}

TEST_F(WatcherTest, RequestAccessReportsTheAnswerAndStartsWhenGranted)
{
    recordAnalytics();
    store.access = CalendarStore::Authorization::notDetermined;
    store.grantOnRequest = false;
    QCoro::waitFor(w().requestAccess());
    // An answer of no is not turned into a denial: access stays notAsked, and the user can be
    // asked again as below.
    EXPECT_EQ(w().access(), Access::notAsked);
    EXPECT_FALSE(w().watching());

    store.grantOnRequest = true;
    add(meetingEvent("m", now().addSecs(3600)));
    QCoro::waitFor(w().requestAccess());
    EXPECT_EQ(w().access(), Access::granted);
    EXPECT_TRUE(w().watching());
    EXPECT_EQ(w().upcoming().size(), 1u);

    FailingStore failing;
    CalendarWatcher other(failing, *classifier, google);
    // The store's exception does not come out of waitFor: the watcher takes a failed request as
    // not granted.
    QCoro::waitFor(other.requestAccess());
    EXPECT_EQ(other.access(), Access::denied);

    const std::vector<QJsonObject> events = captured("norvane_calendar_connected");
    // One event for each request, the failed one included, which is reported like a refusal.
    ASSERT_EQ(events.size(), 3u);
    const bool answers[] = {false, true, false};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]["calendar"].toString(), "mac") << i;
        EXPECT_EQ(events[i]["granted"].toBool(), answers[i]) << i;
    }
    make(); // the classifier's receiver goes back to the fixture's watcher
}

// One row of the goal precedence.
struct GoalCase {
    const char* what;
    // No value means that the user never set a goal. An empty text is a goal the user cleared, and
    // it is stored as such.
    std::optional<QString> user;
    std::optional<QString> context;
    std::optional<GoalWriterHook::Written> written;
    std::optional<QString> invite;
    bool customer;
    std::optional<CallList::Call> last;
    // Stored as the question of "call-1", the id that pastCall() gives; empty when the last call
    // left none.
    QString askNext;
    std::optional<QString> goal;
    std::optional<QString> note;
    // No value means that withGoals() changes nothing; the test then expects the invite's goal in
    // place of `goal`.
    std::optional<QString> source;
};

CallList::Call pastCall(std::optional<QString> participant, std::optional<QString> company)
{
    CallList::Call call;
    call.callId = "call-1";
    call.state = "complete";
    call.participant = std::move(participant);
    call.company = std::move(company);
    return call;
}

TEST_F(WatcherTest, GoalPrecedence)
{
    const QString budget = "Ask about the budget";
    const GoalWriterHook::Written written{"Agree on a pilot", "Written by Norvane."};
    const QString lastNote = "What to ask next, from your last call with ";
    // The sources rank user, context, writer, invite, last call. The rows that test a higher
    // source also fill in lower ones, so a wrong order shows. An empty goal means different
    // things: from the user it hides the rest, from the invite it counts as none.
    const GoalCase cases[] = {
        {"the user's goal first", "Close the deal", "Context goal", written, "Invite goal", true, pastCall("Ann", {}), budget,
         "Close the deal", std::nullopt, "user"},
        {"an empty user goal hides the rest", "", "Context goal", written, "Invite goal", true, pastCall("Ann", {}), budget,
         std::nullopt, std::nullopt, "user"},
        {"the context's goal", std::nullopt, "Context goal", written, "Invite goal", true, {}, {}, "Context goal",
         "Written by Norvane from what it knows before this meeting.", "norvane"},
        {"the writer's goal", std::nullopt, std::nullopt, written, "Invite goal", true, {}, {}, "Agree on a pilot",
         "Written by Norvane.", "norvane"},
        {"the invite's goal", std::nullopt, std::nullopt, std::nullopt, "Invite goal", true, pastCall("Ann", {}), budget,
         "Invite goal", "From the invite.", "invite"},
        {"an empty invite goal gives way", std::nullopt, std::nullopt, std::nullopt, "", true, pastCall("Ann", {}), budget,
         budget, lastNote + "Ann.", "last_call"},
        {"the last call's question, participant trimmed", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
         pastCall(" \tAnn  ", "Globex"), budget, budget, lastNote + "Ann.", "last_call"},
        {"else the company", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, pastCall("  ", "Globex"), budget,
         budget, lastNote + "Globex.", "last_call"},
        {"else them", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, pastCall({}, {}), budget, budget,
         lastNote + "them.", "last_call"},
        {"no question: unchanged", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, pastCall("Ann", {}), "",
         std::nullopt, std::nullopt, std::nullopt},
        {"an internal meeting never takes the last call's", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
         pastCall("Ann", {}), budget, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the key of "m", so goals and past calls of one row would otherwise leak
        // into the next. This clears the user's goal, the lines below the services' entries.
        resetDefaults();
        FakeMeetingServices& s = *services;
        s.contexts.goals.clear();
        s.writer.goals.clear();
        s.history.lastCalls.clear();
        s.history.questions.clear();

        CustomerCall call = googleCall("m", now());
        call.isCustomer = c.customer;
        call.goal = c.invite;
        if (c.user)
            MeetingGoals::set(*c.user, call.key);
        if (c.context)
            s.contexts.goals[call.key] = *c.context;
        if (c.written)
            s.writer.goals[call.key] = *c.written;
        if (c.last)
            s.history.lastCalls[call.key] = *c.last;
        if (!c.askNext.isEmpty())
            s.history.questions["call-1"] = c.askNext;

        // The second meeting has nothing stored under its key and must come back equal, which
        // shows that the look-ups go by key.
        const std::vector<CustomerCall> out = CalendarWatcher::withGoals({call, googleCall("other", now())});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].goal, c.source ? c.goal : c.invite);
        EXPECT_EQ(out[0].goalNote, c.note);
        EXPECT_EQ(out[0].goalSource, c.source);
        EXPECT_EQ(out[1], googleCall("other", now())); // untouched
    }
}

TEST_F(WatcherTest, SetGoalShowsTheUsersGoalAtOnce)
{
    const QDateTime t = now();
    // This title gives the meeting a goal from the invite, so setGoal() below has something to
    // replace.
    add(meetingEvent("m", t.addSecs(3600), 1800, false, "Acme | Security review"));
    CalendarWatcher& watcher = w();
    watcher.refresh();
    ASSERT_EQ(watcher.upcoming().at(0).goalSource, "invite");
    QSignalSpy lists(&watcher, &CalendarReader::listsChanged);

    const QString key = keyOf("m", t.addSecs(3600));
    watcher.setGoal("  Learn their budget \n", key);
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(watcher.upcoming()[0].goal, "Learn their budget");
    EXPECT_EQ(watcher.upcoming()[0].goalNote, std::nullopt);
    EXPECT_EQ(watcher.upcoming()[0].goalSource, "user");

    watcher.setGoal(" ", key);
    // A blank goal does not bring the invite's goal back: it is stored as an empty text, which
    // hides it.
    EXPECT_EQ(watcher.upcoming()[0].goal, std::nullopt);
    EXPECT_EQ(MeetingGoals::goal(key), "");
    // The next refresh agrees.
    const CustomerCall shown = watcher.upcoming()[0];
    watcher.refresh();
    // setGoal() changes the listed meeting directly, while a refresh works the goal out again from
    // what is stored. Both ways must give the same call, or the list would change by itself at the
    // next refresh.
    EXPECT_EQ(watcher.upcoming()[0], shown);

    // A meeting not listed is stored only.
    watcher.setGoal("Elsewhere", "other|1");
    EXPECT_EQ(MeetingGoals::goal("other|1"), "Elsewhere");
    // The two signals come from the two changes to the listed meeting; the refresh and the goal of
    // the unlisted meeting add none. The sync, in contrast, is asked for after each of the three
    // setGoal() calls.
    EXPECT_EQ(lists.count(), 2);
    EXPECT_EQ(services->count("sync.syncSoon"), 3);
}

TEST_F(WatcherTest, ANewCallsBriefReadsTheUsersStoresThroughTheInstalledWatcher)
{
    CalendarReader* previous = CalendarReader::setShared(&w());
    const CalendarReader& reader = CalendarReader::shared();

    // The reader has to keep "never set" apart from "cleared", which is why the same key is read
    // again after an empty goal is stored.
    EXPECT_EQ(reader.userGoal("m|1"), std::nullopt);
    MeetingGoals::set("", "m|1");
    EXPECT_EQ(reader.userGoal("m|1"), "");

    const CustomerCall::Guest ann{"ann@globex.com", "Ann", false, true};
    const CustomerCall meeting = googleCall("m", now());
    EXPECT_EQ(reader.guestRole(ann.email), std::nullopt);
    EXPECT_TRUE(reader.nameIsGuessed(ann));
    classifier->setRole(ann, PersonRole::prospect, meeting);
    classifier->rename(ann, "Ann Lee");
    EXPECT_EQ(reader.guestRole(ann.email), PersonRole::prospect);
    EXPECT_FALSE(reader.nameIsGuessed(ann));

    EXPECT_FALSE(reader.isTeammateOrColleague("bob@acme.com"));
    // No meetings are read in this test, so nothing was learned about this address; the
    // organization's list alone makes it a colleague.
    classifier->setOrganization(std::nullopt, QStringList{"bob@acme.com"});
    EXPECT_TRUE(reader.isTeammateOrColleague("bob@acme.com"));
    // TearDown destroys the fixture's watcher, so the shared reader must not go on pointing to it.
    CalendarReader::setShared(previous);
}
