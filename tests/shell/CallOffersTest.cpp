// Offering starting calls, stopping coaching when the coached app leaves its call, and the live
// call of the main window, with every neighbour a recording fake.
#include "shell/CallOffers.h"

#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using namespace lumaret::testing;

// Runs one CallOffers object against hooks that read and write the fixture's own fields. A test
// sets idle, coachedApp, meetingNow and live, calls the object, then reads what it did from the
// recording lists and counters. liveCall goes both ways, since the object reads it and writes it
// back. A prompt starts nothing by itself: it leaves its callback in accept, and calling that is
// what fills starts. The switches that turn offers off or widen them come from the shared defaults
// instead of a hook.
struct Offered {
    QString key;
    QString via;
    bool operator==(const Offered&) const = default;
};

class CallOffersTest : public ::testing::Test {
protected:
    CallOffersTest()
    {
        // The switches live in Defaults::shared(), which outlasts a single test, so they are reset
        // both here and in the destructor.
        resetDefaults();
        CallOffers::Hooks h;
        h.idle = [this] { return idle; };
        h.coachedApp = [this] { return coachedApp; };
        h.stop = [this](const QString& reason) { stops << reason; };
        h.meetingNow = [this] { return meetingNow; };
        // True only for the first request with a given key. The lookup must come before the
        // append, or even a first request would find itself in the list.
        h.offerOnce = [this](const CustomerCall& c) {
            const bool first = !offeredOnce.contains(c.key);
            offeredOnce << c.key;
            return first;
        };
        h.live = [this] { return live; };
        h.ledgerOffered = [this](const CustomerCall& c, const QString& via) { ledger.push_back({c.key, via}); };
        // Keeps only the latest callback; a second prompt replaces the one before it.
        h.prompt = [this](const CustomerCall& c, std::function<void()> onStart) {
            prompted.push_back(c);
            accept = std::move(onStart);
        };
        h.start = [this](const CustomerCall& c, const QString& via) { starts.push_back({c.key, via}); };
        h.liveCall = [this] { return liveCall; };
        // Counts every write, even one that stores an equal value, so a needless set shows up
        // although liveCall looks the same.
        h.setLiveCall = [this](const std::optional<CustomerCall>& c) {
            liveCall = c;
            ++liveSets;
        };
        h.catchUpAfterCall = [this] { ++catchUps; };
        h.log = [this](const QString& line) { logs << line; };
        h.capture = [this](const QString& name, const QJsonObject& p) { events.push_back({name, p}); };
        // The hooks are moved out of h here, so each one has to be assigned above this line.
        offers = std::make_unique<CallOffers>(std::move(h));
    }
    ~CallOffersTest() override { resetDefaults(); }

    // Every call built here has the same key, so offerOnce takes two of them for one meeting until
    // offeredOnce is cleared.
    static CustomerCall calendarCall(bool customer = true)
    {
        CustomerCall c;
        c.key = QStringLiteral("cal/ev|1772442000");
        c.title = QStringLiteral("Secret pricing talk");
        c.participant = QStringLiteral("Jane Doe");
        c.isCustomer = customer;
        c.calendar = QStringLiteral("mac");
        return c;
    }

    // Does not look at offeredOnce, starts or stops; a test that cares about those checks them
    // itself.
    bool nothingHappened() const { return logs.isEmpty() && events.empty() && ledger.empty() && prompted.empty(); }

    ScopedFakeTime time;
    bool idle = true;
    QString coachedApp;
    std::optional<CustomerCall> meetingNow;
    QStringList offeredOnce;
    std::map<QString, QDateTime> live;
    std::optional<CustomerCall> liveCall;
    int liveSets = 0;
    int catchUps = 0;
    QStringList stops;
    QStringList logs;
    std::vector<std::pair<QString, QJsonObject>> events;
    std::vector<Offered> ledger;
    std::vector<CustomerCall> prompted;
    std::vector<Offered> starts;
    // Empty until the first prompt, and calling an empty std::function throws, so tests assert the
    // size of prompted before they call it.
    std::function<void()> accept;
    // Declared last and so destroyed first, while the fields its hooks reach through this still
    // exist.
    std::unique_ptr<CallOffers> offers;
};

// An offer is logged without its title, reported, recorded in the ledger and shown; accepting it
// starts the call by the route of its kind.
TEST_F(CallOffersTest, OfferLogsReportsRecordsAndPrompts)
{
    const CustomerCall zoom = CustomerCall::detected(QStringLiteral("us.zoom.xos"), time->now());
    CustomerCall emptyParticipant = calendarCall();
    emptyParticipant.participant.clear(); // no app: still a calendar call
    const struct {
        CustomerCall call;
        QString via;
        QString line;
        QJsonObject properties;
        QString route;
    } cases[] = {
        {calendarCall(), QStringLiteral("calendar"), QStringLiteral("offered to coach: a calendar call"),
         {{QStringLiteral("source"), QStringLiteral("calendar")}}, QStringLiteral("offer_calendar")},
        {emptyParticipant, QStringLiteral("calendar"), QStringLiteral("offered to coach: a calendar call"),
         {{QStringLiteral("source"), QStringLiteral("calendar")}}, QStringLiteral("offer_calendar")},
        {zoom, QStringLiteral("detected"), QStringLiteral("offered to coach: a call noticed by its microphone use"),
         {{QStringLiteral("source"), QStringLiteral("detected")}, {QStringLiteral("audio_app"), QStringLiteral("us.zoom.xos")}},
         QStringLiteral("offer_detected")},
    };
    for (const auto& c : cases) {
        // offeredOnce is left alone: the first two cases share a key and both must prompt, so a
        // direct offer() may not be held back by offerOnce.
        logs.clear(), events.clear(), ledger.clear(), prompted.clear(), starts.clear();
        offers->offer(c.call, c.via);
        EXPECT_EQ(logs, QStringList{c.line});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, QStringLiteral("norvane_call_offered"));
        // Compares the whole object, so an extra property such as the title would fail too.
        EXPECT_EQ(events[0].second, c.properties);
        EXPECT_EQ(ledger, (std::vector<Offered>{{c.call.key, c.via}}));
        ASSERT_EQ(prompted.size(), 1u);
        EXPECT_EQ(prompted[0], c.call);
        EXPECT_TRUE(starts.empty());
        accept();
        EXPECT_EQ(starts, (std::vector<Offered>{{c.call.key, c.route}}));
    }
}

TEST_F(CallOffersTest, NoOfferWhileCoachingInLocalDevelopmentOrWithOffersOff)
{
    const struct {
        const char* name;
        bool idle;
        QString flag;
    } cases[] = {
        {"coaching", false, {}},
        {"local development", true, CallOffers::kLocalDevelopmentKey},
        {"offers off", true, CallOffers::kCallOffersOffKey},
    };
    for (const auto& c : cases) {
        // Clears the flag of the case before; otherwise local development would still be on and
        // hide whether the offers-off flag works.
        resetDefaults();
        idle = c.idle;
        if (!c.flag.isEmpty())
            Defaults::shared().set(c.flag, true);
        offers->offer(calendarCall(), QStringLiteral("calendar"));
        // With no meeting set, this takes the noticed-call path, so the block is checked for both
        // ways an offer can begin.
        offers->callStarted(QStringLiteral("us.zoom.xos"));
        EXPECT_TRUE(nothingHappened()) << c.name;
    }
}

// A meeting app in a call: with no meeting now it is offered as a noticed call starting when
// the detector first saw it (or now); with a meeting now, the meeting is offered once as a
// calendar call with the ledger route "detected", if it is a customer call or every call is
// coached; otherwise nothing at all.
TEST_F(CallOffersTest, CallStartedOffersTheMeetingNowOrTheNoticedCall)
{
    const QString zoom = QStringLiteral("us.zoom.xos");
    // Forty seconds back, so the detector's time and the current time are different values.
    const QDateTime seen = time->now().addSecs(-40);

    live = {{zoom, seen}};
    offers->callStarted(zoom);
    ASSERT_EQ(prompted.size(), 1u);
    EXPECT_EQ(prompted[0], CustomerCall::detected(zoom, seen));
    EXPECT_EQ(ledger.back().via, QStringLiteral("detected"));

    live.clear();
    offers->callStarted(zoom);
    ASSERT_EQ(prompted.size(), 2u);
    EXPECT_EQ(prompted[1], CustomerCall::detected(zoom, time->now()));

    const struct {
        bool customer;
        bool coachAll;
        bool offered;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        resetDefaults();
        // The first pass also drops the two noticed calls recorded above, which would make
        // nothingHappened() false in the case that expects silence.
        offeredOnce.clear(), prompted.clear(), ledger.clear(), logs.clear(), starts.clear(), events.clear();
        if (c.coachAll)
            Defaults::shared().set(CallOffers::kCoachAllCallsKey, true);
        meetingNow = calendarCall(c.customer);
        offers->callStarted(zoom);
        offers->callStarted(zoom); // the same meeting again: already offered
        if (!c.offered) {
            EXPECT_TRUE(nothingHappened());
            // offerOnce notes a key as soon as it is asked, so a meeting that does not qualify
            // must be turned down before that, or its single offer would be used up.
            EXPECT_TRUE(offeredOnce.isEmpty());
            continue;
        }
        ASSERT_EQ(prompted.size(), 1u);
        EXPECT_EQ(prompted[0], *meetingNow);
        EXPECT_EQ(ledger, (std::vector<Offered>{{meetingNow->key, QStringLiteral("detected")}}));
        EXPECT_EQ(logs, QStringList{QStringLiteral("offered to coach: a calendar call")});
        // The ledger has "detected" for this call, yet its start route follows the kind of call
        // and stays offer_calendar.
        accept();
        EXPECT_EQ(starts.back().via, QStringLiteral("offer_calendar"));
    }
}

TEST_F(CallOffersTest, OnlyTheCoachedAppEndingItsCallStopsCoaching)
{
    offers->callEnded(QStringLiteral("us.zoom.xos")); // idle
    idle = false;
    coachedApp = QStringLiteral("us.zoom.xos");
    // Another app's call ends during coaching; the two checks below cover this call and the idle
    // one above.
    offers->callEnded(QStringLiteral("com.google.Chrome"));
    EXPECT_TRUE(stops.isEmpty());
    EXPECT_TRUE(logs.isEmpty());
    offers->callEnded(QStringLiteral("us.zoom.xos"));
    EXPECT_EQ(stops, QStringList{QStringLiteral("meeting_ended")});
    EXPECT_EQ(logs, QStringList{QStringLiteral("the call in us.zoom.xos ended: coaching stops")});
}

// The live call is set only when it changes; the meeting now is asked only while an app is in a
// call.
TEST_F(CallOffersTest, LiveCallIsSetOnlyOnChange)
{
    meetingNow = calendarCall();
    offers->updateLive();
    // A meeting is set but live is empty, so the live call stays unset and nothing is written.
    EXPECT_EQ(liveSets, 0);

    const QDateTime t = time->now();
    live = {{QStringLiteral("us.zoom.xos"), t}};
    offers->updateLive();
    EXPECT_EQ(liveCall, meetingNow);
    offers->updateLive();
    EXPECT_EQ(liveSets, 1);

    // The meeting is over but the app is still in its call, so the live call changes to one built
    // from the app alone: the second write.
    meetingNow.reset();
    offers->updateLive();
    EXPECT_EQ(liveCall, CustomerCall::live(live, std::nullopt));
    EXPECT_EQ(liveSets, 2);

    live.clear();
    offers->updateLive();
    EXPECT_EQ(liveCall, std::nullopt);
    EXPECT_EQ(liveSets, 3);
}

TEST_F(CallOffersTest, CoachingEndedCatchesUpOneTurnLater)
{
    offers->coachingEnded();
    EXPECT_EQ(catchUps, 0);
    // Runs the work that is already due without moving the clock on.
    time->advance(0);
    EXPECT_EQ(catchUps, 1);

    offers->coachingEnded();
    // Destroying the object must drop the catch-up still waiting, so the count stays at 1.
    offers.reset();
    time->advance(0);
    EXPECT_EQ(catchUps, 1);
}

} // namespace
} // namespace lumaret
