// The meeting ledger: tracking the calendar, offers, answers and coached calls, the 30 s check
// with its reasons and missed-offer events, expiry, forgetting a calendar, what it stores, and the
// daily coverage report. Local days are New York's.
#include "meetings/MeetingLedger.h"

#include "foundation/Analytics.h"
#include "platform/BundleInfo.h"
#include "support/AnalyticsProbe.h"

#include "MeetingsKit.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Stored as a real number of seconds since 1970. SetUp writes it before building the ledger, and
// two tests replace or remove it to move the beginning.
const QString kSince = MeetingLedger::kSinceKey;

// The fixture stands for one machine: Defaults is the disk, the ledger is the running program, and
// make() is a relaunch. Tests move the clock with at(), feed the calendar through track(), and
// call tick() by hand where the program would run its periodic check.
class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before make(), because a new ledger loads its entries and reported days from
        // Defaults and would otherwise start with those of an earlier test.
        resetDefaults();
        systemLog().clear();
        bundle_.set([](BundleInfo& info) { info.analyticsKey.clear(); }); // nothing leaves the test
        analytics = std::make_unique<Analytics>();
        // The ledger began a month ago unless a test says otherwise.
        Defaults::shared().set(kSince, double(now().addDays(-30).toSecsSinceEpoch()));
        // Comes last: it hands the ledger a reference to analytics, and the ledger has to find the
        // stored beginning already in place.
        make();
    }
    void TearDown() override
    {
        // The ledger was built on a reference to analytics, so it goes first. The bundle is
        // restored last, which keeps the analytics key empty until both are gone.
        ledger.reset();
        analytics.reset();
        bundle_.restore();
    }

    void make()
    {
        // The new ledger is fully built before the assignment destroys the old one. Whatever is
        // still there after make() was therefore stored while the old ledger was in use, not by
        // its destructor.
        ledger = std::make_unique<MeetingLedger>(Defaults::shared(), *analytics, calendars.sources());
        // Callbacks belong to one ledger object, so they are set again on each relaunch. The
        // counter lives in the fixture and runs on across ledgers.
        ledger->onChange = [this] { ++changes; };
        // Reads the flag when the ledger asks, so changing `coaching` takes effect without another
        // make().
        ledger->isCoaching = [this] { return coaching; };
    }
    QDateTime now() const { return Clock::shared().now(); }
    // Moves the wall clock only, so no timer (the analytics batch) fires in between.
    void at(const QDateTime& time) { time_->setWallClock(time); }
    void set(const QString& key, bool on) { Defaults::shared().set(key, on); }

    // Throws when the key has no entry, so use has() first where that is in question. The
    // reference points into the current ledger's map and must not be held across make().
    const MeetingLedger::Entry& entry(const CustomerCall& call) const { return ledger->entries().at(call.key); }
    bool has(const CustomerCall& call) const { return ledger->entries().count(call.key) == 1; }

    // The events of one name queued since the last look, oldest first; the queue is emptied.
    std::vector<QJsonObject> events(const QString& name)
    {
        // Events with other names are thrown away as well, so a test that needs two names from the
        // same check cannot get them with two calls.
        std::vector<QJsonObject> found;
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(*analytics))
            if (e.event == name)
                found.push_back(e.properties.toObject());
        AnalyticsProbe::clear(*analytics);
        return found;
    }

    // Declared first so that it is destroyed last: the ledger and analytics are created and torn
    // down under the fake clock.
    ScopedFakeTime time_;
    // The ledger keeps consulting this object: the test of dropped meetings changes its fields
    // after make() and expects the next track() to follow them.
    FakeMeetingSources calendars;
    std::unique_ptr<Analytics> analytics;
    std::unique_ptr<MeetingLedger> ledger;
    // Counts onChange calls. make() does not set it back to zero, so a test that wants a fresh
    // count does so itself.
    int changes = 0;
    bool coaching = false;
    BundleInfoOverride bundle_;
};

// The defaults give a half-hour customer call in the "mac" calendar. At 1800 s it is longer than
// ten minutes, so its offer window closes 600 s after the start.
CustomerCall meeting(const QString& id, const QDateTime& start, qint64 seconds = 1800, bool customer = true,
                     const QString& calendar = QStringLiteral("mac"))
{
    CustomerCall call = meetingAt(id, start, seconds);
    call.isCustomer = customer;
    call.calendar = calendar;
    return call;
}

// The counts overlap: a coached, skipped or unanswered call is also in `offered`, and `customer`
// is the total over all outcomes of customer calls. Internal meetings are counted apart from it.
QJsonObject coverage(const QString& day, int customer, int coached, int offered, int skipped, int unanswered,
                     int appClosed, int offersOff, int busy, int missed, int internal)
{
    return QJsonObject{{"day", day},           {"customer_calls", customer}, {"coached", coached},
                       {"offered", offered},   {"skipped", skipped},         {"unanswered", unanswered},
                       {"app_closed", appClosed}, {"offers_off", offersOff}, {"busy", busy},
                       {"missed", missed},     {"internal_meetings", internal}};
}

// Only the event's own properties, without the common ones analytics adds.
QJsonObject own(QJsonObject properties, const QJsonObject& like)
{
    // keys() returns a separate list, so removing from the object inside the loop is fine. A key
    // that `like` has and the event lacks stays absent, and the comparison then fails as it
    // should.
    for (const QString& key : properties.keys())
        if (!like.contains(key))
            properties.remove(key);
    return properties;
}

// The one report's own properties, by what `like` names; a note of how many came otherwise.
QJsonObject onlyReport(const std::vector<QJsonObject>& reports, const QJsonObject& like)
{
    // Guards reports[0] against an empty list. With two reports the comparison fails showing
    // {"reports": 2}, which says more than a mismatch of counts would.
    if (reports.size() != 1)
        return QJsonObject{{"reports", int(reports.size())}};
    return own(reports[0], like);
}

} // namespace

// The window is half open: the first second counts, the last does not. For the 300 s meeting it
// runs from -60 up to but not including 300, and for the hour-long one up to 600.
TEST_F(LedgerTest, OfferWindowRunsFromAMinuteBeforeToTheEarlierOfEndAndTenMinutes)
{
    const QDateTime start = now().addSecs(3600);
    const CustomerCall shortOne = meeting("short", start, 300);
    const CustomerCall longOne = meeting("long", start, 3600);
    ledger->track({shortOne, longOne});
    EXPECT_EQ(entry(shortOne).windowEnd(), start.addSecs(300));
    EXPECT_EQ(entry(longOne).windowEnd(), start.addSecs(600));

    // One second too early, so this check must leave no trace on the entries.
    at(start.addSecs(-61));
    ledger->tick();
    EXPECT_FALSE(entry(shortOne).seen);
    at(start.addSecs(-60));
    // This check marks both entries as seen. That mark is what later makes the reason "missed" and
    // not "app_closed".
    ledger->tick();
    EXPECT_TRUE(entry(shortOne).seen && entry(longOne).seen);
    at(start.addSecs(299));
    ledger->tick();
    EXPECT_FALSE(entry(shortOne).reason);
    // The short meeting's window ends with the meeting itself, while the long one still has 300 s
    // left and must stay without a reason.
    at(start.addSecs(300));
    ledger->tick();
    EXPECT_EQ(entry(shortOne).reason, "missed");
    EXPECT_FALSE(entry(longOne).reason);
    at(start.addSecs(600));
    ledger->tick();
    EXPECT_EQ(entry(longOne).reason, "missed");
    // Five checks ran, but only those at 300 s and 600 s gave a reason. Marking entries as seen at
    // -60 s did not call onChange.
    EXPECT_EQ(changes, 2); // one per check that gave a reason
}

// Several reasons can hold at once, and the first of this order wins: internal, app_closed,
// offers_off, busy, missed. The rows pile up conditions to show it: "off" has offers off and a
// call in progress, and gets offers_off.
TEST_F(LedgerTest, ReasonsInOrderWithTheirEventsAndTheMissedLine)
{
    // offersOff and busy are applied only in rows with `ticked`, as they describe what the check
    // finds during the window. `event` tells whether norvane_call_not_offered is expected.
    struct Case {
        const char* name;
        bool customer;
        bool coachAll;
        bool ticked; // a check ran during the window
        bool offersOff;
        bool busy;
        QString calendar;
        const char* reason;
        bool event;
    };
    const QString mac = QStringLiteral("mac"), google = QStringLiteral("google");
    // The last row separates being eligible from being a customer call: coaching all calls turns
    // an internal meeting's reason into "missed", yet it sends no event and writes no log line.
    const Case cases[] = {
        {"internal", false, false, true, true, true, mac, "internal", false},
        {"closed", true, false, false, true, true, mac, "app_closed", true},
        {"closedInternal", false, false, false, false, false, mac, "internal", false},
        {"off", true, false, true, true, true, google, "offers_off", true},
        {"busy", true, false, true, false, true, mac, "busy", true},
        {"missed", true, false, true, false, false, google, "missed", true},
        {"coachAll", false, true, true, false, false, mac, "missed", false},
    };
    // Each case gets its own start, two hours after the one before, so the clock only moves
    // forward and the offer windows never overlap.
    QDateTime start = now().addSecs(3600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CustomerCall call = meeting(c.name, start, 1800, c.customer, c.calendar);
        set(MeetingLedger::kCoachAllCallsKey, c.coachAll);
        ledger->track({call});
        if (c.ticked) {
            at(start);
            set(MeetingLedger::kOffersOffKey, c.offersOff);
            coaching = c.busy;
            // The check notes the offers-off and busy state of this moment on the entry. The
            // settling check later works from that note, not from the state it finds then.
            ledger->tick();
            // Once noted, switching offers back on or ending the other call changes nothing.
            set(MeetingLedger::kOffersOffKey, false);
            coaching = false;
            at(start.addSecs(60));
            ledger->tick();
        }
        // Cleared right before the settling check, so a missed line from an earlier case cannot
        // satisfy this one.
        systemLog().clear();
        // The meeting lasts 1800 s, so the ten-minute limit closes the window here. For rows
        // without a check before, this is the first one and the entry was never seen.
        at(start.addSecs(600));
        ledger->tick();
        EXPECT_EQ(entry(call).reason, c.reason);
        // Reading also empties the queue, which lets the check repeated below prove that nothing
        // is sent a second time.
        const auto sent = events("norvane_call_not_offered");
        if (c.event) {
            // An assertion that stops the test, because the next lines index sent[0].
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].value("reason"), c.reason);
            EXPECT_EQ(sent[0].value("calendar"), c.calendar);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(systemLog().contains("a customer call started with Norvane running, and no offer came"),
                  QString(c.reason) == "missed" && c.customer);
        // A reason is given once.
        ledger->tick();
        EXPECT_TRUE(events("norvane_call_not_offered").empty());
        start = start.addSecs(7200);
    }
}

// The log line does not depend on analytics: with it off the event is gone, but the reason and the
// line are still there.
TEST_F(LedgerTest, MissedLineIsWrittenWithAnalyticsOff)
{
    analytics->setEnabled(false);
    // Starting in 60 s puts the present exactly at the opening of the window, so the check below
    // marks the call as seen without moving the clock.
    const CustomerCall call = meeting("m", now().addSecs(60));
    ledger->track({call});
    ledger->tick();
    at(call.start.addSecs(600));
    ledger->tick();
    EXPECT_EQ(entry(call).reason, "missed");
    EXPECT_TRUE(events("norvane_call_not_offered").empty());
    EXPECT_TRUE(systemLog().contains("a customer call started with Norvane running, and no offer came"));
}

// With the local development key set, a check neither marks, settles, expires nor tells. Tracking
// still works, so both entries exist.
TEST_F(LedgerTest, LocalDevelopmentChecksDoNothingAndTheFirstCheckAfterGivesAppClosed)
{
    const CustomerCall customer = meeting("c", now().addSecs(60));
    const CustomerCall internal = meeting("i", now().addSecs(60), 1800, false);
    ledger->track({customer, internal});
    set(MeetingLedger::kLocalDevelopmentKey, true);
    // A normal check here would mark both as seen, and the customer call would end up "missed"
    // instead of "app_closed".
    ledger->tick(); // in the window
    at(customer.start.addSecs(900));
    ledger->tick(); // after it
    EXPECT_FALSE(entry(customer).seen || entry(customer).settled() || entry(internal).settled());
    // A day past the eight-day limit, so a normal check would have removed both entries.
    at(customer.end.addDays(9));
    ledger->tick(); // nothing expires either
    EXPECT_EQ(ledger->entries().size(), 2u);
    EXPECT_EQ(changes, 0);

    set(MeetingLedger::kLocalDevelopmentKey, false);
    // The clock goes back to inside the eight days, since a normal check at the later time would
    // expire the entries. At 900 s the window is over and no check has marked it, hence
    // app_closed.
    at(customer.start.addSecs(900));
    ledger->tick();
    EXPECT_EQ(entry(customer).reason, "app_closed");
    EXPECT_EQ(entry(internal).reason, "internal");
    // One event for two reasons, because an internal meeting sends none. onChange is also called
    // once, as it is told per check and not per entry.
    EXPECT_EQ(events("norvane_call_not_offered").size(), 1u);
    EXPECT_EQ(changes, 1);
}

// Offers, answers and coached calls each keep their first value. A repeat changes nothing and does
// not call onChange.
TEST_F(LedgerTest, FirstOfferAnswerAndCallStayAndOnlyOffersAndCallsClearTheReason)
{
    const CustomerCall call = meeting("a", now().addSecs(60));
    ledger->track({call});
    EXPECT_EQ(changes, 0); // tracking never tells

    ledger->offered(call, "detected");
    const QDateTime offeredAt = now();
    // The clock moves so that a second offer overwriting the first would show in offeredAt as well
    // as in via.
    at(now().addSecs(30));
    ledger->offered(call, "calendar");
    EXPECT_EQ(entry(call).offeredAt, offeredAt);
    EXPECT_EQ(entry(call).via, "detected");
    EXPECT_EQ(changes, 1);

    ledger->answered(call.key, "coach");
    ledger->answered(call.key, "skip");
    EXPECT_EQ(entry(call).answer, "coach");
    ledger->coached(call.key, "call-1");
    ledger->coached(call.key, "call-2");
    EXPECT_EQ(entry(call).callId, "call-1");
    // The first offer, the first answer and the first call id make three. The three repeats add
    // none.
    EXPECT_EQ(changes, 3);

    // Keys without an entry are ignored.
    ledger->answered("nobody|1", "coach");
    ledger->coached("nobody|1", "call-9");
    // offered() receives a whole meeting, enough to build an entry from, but it still creates
    // none: entries come from track() alone.
    ledger->offered(meeting("nobody", now()), "calendar");
    EXPECT_EQ(ledger->entries().size(), 1u);
    EXPECT_EQ(changes, 3);

    // A reason given by the check: an answer leaves it, an offer or a coached call clears it.
    const CustomerCall late = meeting("late", now().addSecs(120));
    const CustomerCall later = meeting("later", now().addSecs(120));
    ledger->track({late, later});
    // No check ran in the window of either meeting, so both get app_closed and can be used to
    // compare what clears a reason.
    at(late.start.addSecs(600));
    ledger->tick();
    ASSERT_EQ(entry(late).reason, "app_closed");
    // An answer is not evidence that an offer was made, so it leaves the reason standing.
    ledger->answered(late.key, "expired");
    EXPECT_EQ(entry(late).reason, "app_closed");
    ledger->offered(late, "calendar");
    EXPECT_FALSE(entry(late).reason);
    ledger->coached(later.key, "call-3");
    EXPECT_FALSE(entry(later).reason);

    // All of it is stored.
    const std::map<QString, MeetingLedger::Entry> entries = ledger->entries();
    // The entries were copied above because make() destroys the map they came from. Comparing
    // whole maps covers the answers, call ids and cleared reasons together.
    make();
    EXPECT_EQ(ledger->entries(), entries);
}

// An entry needs a start no earlier than the ledger's beginning, and a detected call needs a
// participant as well. Without the first rule, meetings from before the first launch would count
// against the program.
TEST_F(LedgerTest, TrackingTakesCalendarMeetingsFromTheBeginningOn)
{
    Defaults::shared().set(kSince, double(now().toSecsSinceEpoch()));
    make();
    // Starts one second before the beginning and is still running, which shows that the start
    // decides and not the end.
    const CustomerCall before = meeting("before", now().addSecs(-1), 3600);
    const CustomerCall first = meeting("dup", now().addSecs(600));
    // A copy keeps the key, so the two meetings compete for one entry although they are classified
    // differently.
    CustomerCall second = first;
    second.isCustomer = false;
    CustomerCall noticed = CustomerCall::detected("us.zoom.xos", now().addSecs(60));
    // Both detected calls get an end, so a missing one cannot be what keeps the unnamed call out.
    noticed.end = noticed.start.addSecs(600);
    CustomerCall noticedNamed = noticed;
    // A key of its own, so the named call is not taken for a duplicate of the unnamed one.
    noticedNamed.key = "mic|named|1";
    noticedNamed.participant = "Ann";
    ledger->track({before, first, second, noticed, noticedNamed});
    EXPECT_FALSE(has(before));
    EXPECT_FALSE(has(noticed));
    EXPECT_TRUE(has(noticedNamed));
    EXPECT_TRUE(entry(first).customer); // the first of a key counts
    EXPECT_EQ(entry(first).day, "2026-03-02");

    // One offered later still gets nothing.
    ledger->offered(before, "calendar");
    EXPECT_FALSE(has(before));
}

// An offer settles an entry and freezes its customer flag and calendar, so later edits do not
// rewrite what was offered. The end keeps following, since expiry and dropping depend on it.
TEST_F(LedgerTest, UnsettledEntriesFollowTheCalendarSettledOnesKeepTheirClassification)
{
    CustomerCall open = meeting("open", now().addSecs(600));
    CustomerCall offered = meeting("offered", now().addSecs(30));
    ledger->track({open, offered});
    ledger->offered(offered, "calendar");

    set(MeetingLedger::kCoachAllCallsKey, true);
    // Goes through pointers so that the edits reach the two meetings tracked below. Each end moves
    // from 1800 s to 2700 s after its start.
    for (CustomerCall* call : {&open, &offered}) {
        call->isCustomer = false;
        call->calendar = "google";
        call->end = call->end.addSecs(900);
    }
    ledger->track({open, offered});
    // No longer a customer call, but still eligible because coaching all calls was switched on
    // before this second track().
    EXPECT_FALSE(entry(open).customer);
    EXPECT_TRUE(entry(open).eligible);
    EXPECT_EQ(entry(open).calendar, "google");
    EXPECT_TRUE(entry(offered).customer);
    EXPECT_EQ(entry(offered).calendar, "mac");
    EXPECT_EQ(entry(offered).end, offered.end); // the end always follows
    EXPECT_EQ(entry(open).end, open.end);
}

// What counts is whether the window closed before this ledger was made. If not, a meeting added
// late to the calendar would be blamed on a closed program that was in fact running.
TEST_F(LedgerTest, AMeetingFoundAfterItsWindowCountsOnlyWhenTheProgramStartedLate)
{
    // Running for an hour when a meeting that started 20 minutes ago appears: never due.
    at(now().addSecs(3600));
    // The window closed 600 s ago, while the ledger from SetUp has existed for 3600 s. The program
    // was there throughout, so no entry is made.
    const CustomerCall added = meeting("added", now().addSecs(-1200), 3600);
    ledger->track({added});
    EXPECT_FALSE(has(added));

    // Launched 20 minutes after its start: the program was closed for it.
    make();
    const CustomerCall internal = meeting("internal", now().addSecs(-1200), 3600, false);
    // The same meeting at the same moment, but the ledger is new and the window had closed before
    // it was made. Now it gets an entry, which the next check settles.
    ledger->track({added, internal});
    ASSERT_TRUE(has(added));
    ledger->tick();
    EXPECT_EQ(entry(added).reason, "app_closed");
    EXPECT_EQ(entry(internal).reason, "internal");
}

// Absence from the calendar means something only if that calendar could be read. For "mac" this
// takes the granted access and an account, for "google" a completed read. Otherwise one failed
// read would wipe out the coming meetings.
TEST_F(LedgerTest, MeetingsThatLeftTheCalendarBeforeEndingAreDroppedOnlyFromACalendarThatWasRead)
{
    struct Case {
        const char* name;
        qint64 startsIn;
        const char* calendar;
        bool offered;
        bool coached;
        bool macGranted;
        bool googleRead;
        bool signedIn;
        bool dropped;
    };
    // The second row is dropped with mac access denied and nobody signed in, as neither matters to
    // a google meeting. The last three rows are kept though readable: an offer for a started
    // meeting, a coached call and an ended meeting are outcomes to report.
    const Case cases[] = {
        {"open", 600, "mac", false, false, true, true, true, true},
        {"openGoogle", 600, "google", false, false, false, true, false, true},
        {"googleUnread", 600, "google", false, false, true, false, true, false},
        {"macDenied", 600, "mac", false, false, false, true, true, false},
        {"signedOut", 600, "mac", false, false, true, true, false, false},
        {"offeredBeforeStart", 30, "mac", true, false, true, true, true, true},
        {"offeredAndStarted", -30, "mac", true, false, true, true, true, false},
        {"coached", 600, "mac", false, true, true, true, true, false},
        {"ended", -3600, "mac", false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // The "ended" row lasts 1800 s from an hour ago and so ended half an hour ago. With 3600
        // s, "offeredAndStarted" is still running, and only its offer and start keep it.
        const CustomerCall call = meeting(c.name, now().addSecs(c.startsIn), c.startsIn == -3600 ? 1800 : 3600,
                                          true, c.calendar);
        // Back to the fake's initial state, so the settings of the previous row do not affect how
        // this meeting is first tracked.
        calendars = FakeMeetingSources{};
        ledger->track({call});
        ASSERT_TRUE(has(call));
        if (c.offered)
            ledger->offered(call, "calendar");
        if (c.coached)
            ledger->coached(call.key, "call-1");
        calendars.macGranted = c.macGranted;
        calendars.googleHasRead = c.googleRead;
        if (!c.signedIn)
            calendars.account.reset();
        // An empty list stands for a calendar from which the meeting is gone.
        ledger->track({});
        EXPECT_EQ(has(call), !c.dropped);
        // Stored as it stands.
        make();
        EXPECT_EQ(has(call), !c.dropped);
        // Removes the kept entries from storage, so the make() at the top of the next row starts
        // with an empty ledger.
        Defaults::shared().remove(MeetingLedger::kEntriesKey);
    }
}

TEST_F(LedgerTest, EntriesExpireEightDaysAfterTheirEndEvenWhenTheirDayWasNeverReported)
{
    const CustomerCall call = meeting("a", now().addSecs(60), 1800);
    ledger->track({call});
    // Eight days are 8 * 86400 = 691200 s. The limit itself still belongs to the entry's life, and
    // one second more ends it.
    at(call.end.addSecs(691200));
    ledger->tick();
    EXPECT_TRUE(has(call));
    at(call.end.addSecs(691201));
    ledger->tick();
    EXPECT_FALSE(has(call));
    make();
    EXPECT_FALSE(has(call)); // saved
}

// Forgetting is narrower than a meeting leaving the calendar: an offered meeting that has not
// started is kept here, while track() would drop it.
TEST_F(LedgerTest, ForgettingACalendarDropsItsOpenMeetingsThatHaveNotEnded)
{
    const CustomerCall running = meeting("running", now().addSecs(-300), 3600, true, "google");
    const CustomerCall coming = meeting("coming", now().addSecs(3600), 1800, true, "google");
    const CustomerCall offered = meeting("offered", now().addSecs(30), 1800, true, "google");
    const CustomerCall mac = meeting("mac", now().addSecs(3600), 1800, true, "mac");
    // Ran for 900 s from 1200 s ago, so it ended 300 s ago and stays, although it is in the
    // forgotten calendar and has no offer.
    const CustomerCall ended = meeting("ended", now().addSecs(-1200), 900, true, "google");
    ledger->track({running, coming, offered, mac, ended});
    ASSERT_EQ(ledger->entries().size(), 5u);
    ledger->offered(offered, "calendar");
    // The offer above counted as a change. Zeroed so that the check below speaks for forget()
    // alone.
    changes = 0;

    ledger->forget("google");
    EXPECT_FALSE(has(running));
    EXPECT_FALSE(has(coming));
    EXPECT_TRUE(has(offered));
    EXPECT_TRUE(has(mac));
    EXPECT_TRUE(has(ended));
    EXPECT_EQ(changes, 0);
    make();
    // The offered, mac and ended meetings remain after a relaunch, so forget() saved its result
    // without waiting for a check.
    EXPECT_EQ(ledger->entries().size(), 3u);
}

TEST_F(LedgerTest, StoredFormAndBeginning)
{
    // Removes the beginning that SetUp stored, so the next make() behaves as a first launch and
    // writes its own.
    resetDefaults();
    const QDateTime first = now();
    make();
    EXPECT_EQ(Defaults::shared().real(kSince), double(first.toMSecsSinceEpoch()) / 1000.0);
    EXPECT_EQ(ledger->since(), first);
    // Written once: a later launch keeps the first run's beginning.
    at(first.addSecs(86400));
    make();
    EXPECT_EQ(ledger->since(), first);

    const CustomerCall call = meeting("a", now().addSecs(60));
    ledger->track({call});
    ledger->offered(call, "calendar");
    const QJsonObject stored =
        QJsonDocument::fromJson(Defaults::shared().data(MeetingLedger::kEntriesKey).value()).object();
    const QJsonObject e = stored.value(call.key).toObject();
    // Qt returns the keys sorted. The entry has no answer, call id or reason yet, and those are
    // left out instead of being stored as null.
    EXPECT_EQ(e.keys(), (QStringList{"busy", "calendar", "customer", "day", "eligible", "end", "offeredAt",
                                     "offersOff", "seen", "start", "via"}));
    // Seconds since 2001.
    EXPECT_EQ(e.value("start").toDouble(), double(call.start.toSecsSinceEpoch() - 978307200));
    // Dates inside an entry share the 2001 base, unlike the ledger's beginning, which is counted
    // from 1970.
    EXPECT_EQ(e.value("offeredAt").toDouble(), double(now().toSecsSinceEpoch() - 978307200));

    // An entry that cannot be read goes alone, with one log line; the others stay.
    QJsonObject damaged = stored;
    // Two kinds of damage: an object whose start is text, and a value that is no object at all.
    // Both add to the count of 2 in the single log line.
    damaged.insert(QStringLiteral("k|1"), QJsonObject{{"start", "soon"}});
    damaged.insert(QStringLiteral("k|2"), 4);
    Defaults::shared().set(MeetingLedger::kEntriesKey, QJsonDocument(damaged).toJson(QJsonDocument::Compact));
    systemLog().clear();
    make();
    ASSERT_EQ(ledger->entries().size(), 1u);
    EXPECT_TRUE(ledger->entries().contains(call.key));
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("meeting ledger: 2 unreadable entries dropped")));

    // Stored values of the wrong shape read as empty and are overwritten.
    Defaults::shared().set(MeetingLedger::kEntriesKey, QByteArray("{\"k|1\": {\"start\": 1}}"));
    // A single text where a list is expected, so the date in it is not taken over.
    Defaults::shared().set(MeetingLedger::kReportedDaysKey, QStringLiteral("2026-03-01"));
    make();
    EXPECT_TRUE(ledger->entries().empty());
    EXPECT_TRUE(ledger->reportedDays().isEmpty());
    Defaults::shared().set(MeetingLedger::kEntriesKey, QStringLiteral("text"));
    // The list itself is right and one element is not: the number is skipped and the date
    // survives.
    Defaults::shared().set(MeetingLedger::kReportedDaysKey, QVariantList{QStringLiteral("2026-03-01"), 3});
    make();
    EXPECT_TRUE(ledger->entries().empty());
    EXPECT_EQ(ledger->reportedDays(), QSet<QString>{"2026-03-01"});
}

// ---- the daily coverage report ----

TEST_F(LedgerTest, EachSettledDayIsReportedOnceAtTheFirstCheckOfALaterDay)
{
    // Monday 2 March, New York: a day with every kind of outcome.
    const QDateTime day = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone("America/New_York")).toUTC();
    // The ledger is made at 9:00 New York time, ahead of seven meetings that start hourly from
    // 10:00 to 16:00.
    at(day.addSecs(-3600));
    make();
    const CustomerCall coached = meeting("coached", day);
    const CustomerCall skipped = meeting("skipped", day.addSecs(3600));
    const CustomerCall expired = meeting("expired", day.addSecs(7200));
    const CustomerCall unanswered = meeting("unanswered", day.addSecs(10800));
    const CustomerCall missed = meeting("missed", day.addSecs(14400));
    const CustomerCall internal = meeting("internal", day.addSecs(18000), 1800, false);
    const CustomerCall internal2 = meeting("internal2", day.addSecs(21600), 1800, false);
    ledger->track({coached, skipped, expired, unanswered, missed, internal, internal2});
    // No check runs in this loop. The offer alone settles each of these four, so they never get a
    // reason.
    for (const CustomerCall& c : {coached, skipped, expired, unanswered}) {
        at(c.start);
        ledger->offered(c, "calendar");
    }
    ledger->answered(coached.key, "coach");
    ledger->coached(coached.key, "call-1");
    ledger->answered(skipped.key, "skip");
    ledger->answered(expired.key, "expired");
    at(missed.start);
    // A check inside the window, so that the fifth call becomes "missed" and not "app_closed".
    ledger->tick();
    at(internal2.start.addSecs(600));
    ledger->tick();
    // A day can be reported only when all its entries are settled. Confirming it here shows that
    // the missing report below is due to the date alone.
    ASSERT_TRUE(std::all_of(ledger->entries().begin(), ledger->entries().end(),
                            [](const auto& e) { return e.second.settled(); }));
    EXPECT_TRUE(events("norvane_coverage_day").empty()); // today is never reported

    // Tuesday: reported once.
    at(day.addDays(1));
    ledger->tick();
    // Five customer calls are four offered plus one missed. The four split into one coached, one
    // skipped and two unanswered, because an "expired" answer counts the same as none.
    const QJsonObject expected = coverage("2026-03-02", 5, 1, 4, 1, 2, 0, 0, 0, 1, 2);
    EXPECT_EQ(onlyReport(events("norvane_coverage_day"), expected), expected);
    ledger->tick();
    EXPECT_TRUE(events("norvane_coverage_day").empty());
    // Also after a relaunch.
    make();
    EXPECT_TRUE(ledger->reportedDays().contains("2026-03-02"));
    ledger->tick();
    EXPECT_TRUE(events("norvane_coverage_day").empty());
}

// A meeting belongs to the local day of its start. This one starts at 23:55 and its window closes
// at 00:05, so the day stays open for five minutes past midnight.
TEST_F(LedgerTest, ADayWaitsForItsLastMeetingAndTheCheckThatSettlesItReportsIt)
{
    // A meeting a few minutes before midnight in New York keeps its day open into the next.
    const QDateTime lateStart = QDateTime(QDate(2026, 3, 2), QTime(23, 55), QTimeZone("America/New_York")).toUTC();
    at(lateStart.addSecs(-7200));
    make();
    const CustomerCall internal = meeting("internal", lateStart.addSecs(-3600), 1800, false);
    const CustomerCall late = meeting("late", lateStart, 1800);
    ledger->track({internal, late});
    // Exactly midnight. The check marks the late call as seen but cannot settle it, which holds
    // back the whole day, including the internal meeting that is already over.
    at(lateStart.addSecs(300)); // the next day, still in the window
    ledger->tick();
    ASSERT_EQ(entry(late).day, "2026-03-02");
    EXPECT_TRUE(events("norvane_coverage_day").empty());

    at(lateStart.addSecs(600));
    // Settling comes before reporting within one check, so the call becomes "missed" and is
    // counted in the report sent by the same check.
    ledger->tick();
    const QJsonObject expected = coverage("2026-03-02", 1, 0, 0, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(onlyReport(events("norvane_coverage_day"), expected), expected);
}

TEST_F(LedgerTest, ADayOfInternalMeetingsOnlyCountsThemAndAnalyticsOffStillMarksIt)
{
    const QDateTime day = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone("America/New_York")).toUTC();
    at(day.addSecs(-120));
    make();
    // No check runs during this window, yet the meeting ends as internal and not app_closed, so
    // app_closed stays 0 for such days.
    ledger->track({meeting("i", day, 1800, false)});
    analytics->setEnabled(false);
    at(day.addDays(1));
    ledger->tick();
    EXPECT_TRUE(events("norvane_coverage_day").empty());
    // The day is marked although nothing was sent, so switching analytics on later does not bring
    // its report back.
    EXPECT_TRUE(ledger->reportedDays().contains("2026-03-02"));

    analytics->setEnabled(true);
    const QDateTime next = day.addDays(1).addSecs(3600);
    ledger->track({meeting("j", next, 1800, false)});
    at(next.addDays(1));
    ledger->tick();
    // Exactly one report is expected, for 3 March. It would come out as two if the day passed with
    // analytics off were sent now.
    const QJsonObject expected = coverage("2026-03-03", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(onlyReport(events("norvane_coverage_day"), expected), expected);
}

TEST_F(LedgerTest, ReportedDaysOlderThanTenDaysArePrunedAndALongMeetingIsNotReportedTwice)
{
    const QDateTime nyNoon = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone("America/New_York")).toUTC();
    at(nyNoon);
    // Ten days before 2 March is 20 February. That day is still kept, and the 19th, eleven days
    // back, is pruned.
    Defaults::shared().set(MeetingLedger::kReportedDaysKey, QStringList{"2026-02-19", "2026-02-20", "2026-02-25"});
    make();
    ledger->tick();
    EXPECT_EQ(ledger->reportedDays(), (QSet<QString>{"2026-02-20", "2026-02-25"}));
    make();
    EXPECT_EQ(ledger->reportedDays(), (QSet<QString>{"2026-02-20", "2026-02-25"})); // saved

    // A three-day meeting, reported the day after it started, is still kept when its day leaves
    // the reported days: it must not be reported again.
    const QDateTime start = nyNoon.addSecs(3600);
    // Ends on 5 March and so lives until 13 March, eleven days after its start. Its day leaves the
    // ten-day list before the entry expires.
    const CustomerCall longOne = meeting("long", start, 3 * 86400);
    ledger->track({longOne});
    at(start.addSecs(600));
    ledger->tick();
    at(start.addDays(1));
    ledger->tick();
    ASSERT_EQ(events("norvane_coverage_day").size(), 1u);
    for (int day = 2; day <= 12; ++day) {
        at(start.addDays(day));
        ledger->tick();
        // Here both limits meet: the entry is exactly eight days past its end and still kept,
        // while 2 March is eleven days back and already pruned. The list alone could no longer
        // prevent a second report.
        if (day == 11) {
            EXPECT_TRUE(has(longOne));
            EXPECT_FALSE(ledger->reportedDays().contains("2026-03-02"));
        }
    }
    EXPECT_FALSE(has(longOne)); // expired by the last check, which reported first
    EXPECT_TRUE(events("norvane_coverage_day").empty());
}
