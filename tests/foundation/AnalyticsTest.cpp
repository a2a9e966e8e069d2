/*
 * Drives Analytics against a local HTTP peer that records the batches it receives, with a fake
 * clock in place of real waiting. Tests queue events with capture() or identify(), move the clock
 * to make a flush or time-out due, then run the event loop until the peer has the batch and its
 * answer is taken in. What the peer recorded, the log and the stored defaults are then compared
 * with what was queued. Bundle info, defaults and the log are shared by the whole process, so the
 * fixture sets them up before an instance exists and puts bundle info and defaults back
 * afterwards.
 */
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "peers/PostHogPeer.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/OsInfo.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

const QString kKey = QStringLiteral("phc_0123456789abcdefghijABCDEFGHIJ0123456789abcd");

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leftover identity or settings would change which distinct id the instance starts with,
        // so the defaults are emptied before it is made.
        resetDefaults();
        systemLog().clear();
        saved_ = BundleInfo::current();
        BundleInfo info = saved_;
        // The slash is added on purpose: a host ending in one must still give the target
        // "/batch/", as the first test checks. StampAndEndpoint covers a host without it.
        info.analyticsHost = posthog.url().toString() + QStringLiteral("/");
        info.analyticsKey = kKey;
        BundleInfo::setCurrent(info);
    }
    void TearDown() override
    {
        // The instance goes first, while the bundle info and defaults it was using are still in
        // place.
        analytics_.reset();
        BundleInfo::setCurrent(saved_);
        resetDefaults();
    }

    // The instance under test, made on first use so a test can prepare the defaults first.
    Analytics& analytics()
    {
        if (!analytics_)
            analytics_ = std::make_unique<Analytics>();
        return *analytics_;
    }
    // Acts as a relaunch: the next analytics() call builds a new instance from whatever the
    // defaults hold then. Events still queued in the old instance are not carried over.
    void remake() { analytics_.reset(); }

    // Waits until the batch request in flight has been answered and its answer taken in.
    void settle()
    {
        // Returns at once when nothing is in flight, so a request must have been started before
        // this is called. A failed ASSERT here leaves only the helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !AnalyticsProbe::sending(analytics()); }));
    }
    // Waits for the n-th batch to arrive at the peer.
    void awaitBatches(int n)
    {
        // The count runs from the creation of the peer, not from the last call, so n is the
        // running total. Arrival at the peer does not mean the answer is back; settle() waits for
        // that.
        ASSERT_TRUE(waitUntil([&] { return posthog.batchCount() >= n; }));
    }
    void captureNamed(const QString& prefix, int from, int to)
    {
        // The upper bound is excluded: ("e", 1, 19) captures e1 to e18, which is 18 events.
        for (int i = from; i < to; ++i)
            analytics().capture(prefix + QString::number(i));
    }

    // Declared before the peer and the instance, so it is destroyed after both and they never
    // outlive their clock.
    ScopedFakeTime time;
    PostHogPeer posthog;

private:
    BundleInfo saved_;
    std::unique_ptr<Analytics> analytics_;
};

// Uses the same half-open range as captureNamed(), so equal arguments give the expected names of a
// captured run, in order.
QStringList names(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << prefix + QString::number(i);
    return out;
}

// ---- flush rules

TEST_F(AnalyticsTest, NineteenEventsGoOut30SecondsAfterTheFirst)
{
    // One event here and 18 below make 19, one short of the 20 that would send at once, so only
    // the timer can send them.
    analytics().capture(QStringLiteral("first"), QJsonObject{{QStringLiteral("n"), 1}});
    time->advance(20);
    // A later event does not restart the count.
    captureNamed(QStringLiteral("e"), 1, 19);
    // Now at 29.9 s after the first event. If the capture at 20 s had restarted the timer, the
    // flush would come at 50 s and the wait below would fail.
    time->advance(9.9);
    // Lets a request that was started too early reach the peer, so the zero count below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.batchCount(), 0);
    time->advance(0.1);
    awaitBatches(1);
    settle();

    const PostHogBatch batch = posthog.batches().at(0);
    const PeerRequest request = posthog.requests().at(0);
    EXPECT_EQ(request.target, "/batch/");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(batch.apiKey, kKey);
    ASSERT_EQ(batch.events.size(), 19);
    EXPECT_EQ(batch.names(), QStringList{QStringLiteral("first")} + names(QStringLiteral("e"), 1, 19));
    const PostHogEvent& first = batch.events.at(0);
    EXPECT_EQ(first.distinctId, analytics().distinctID());
    EXPECT_EQ(first.timestamp, QStringLiteral("2026-03-02T09:00:00.000Z"));
    // The time is taken at capture, not at sending: this event was queued at 20 s and sent at 30
    // s.
    EXPECT_EQ(batch.events.at(1).timestamp, QStringLiteral("2026-03-02T09:00:20.000Z"));
    EXPECT_EQ(first.properties.value("n").toInt(), 1);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(first.uuid)
                    .hasMatch())
        << first.uuid.toStdString();
    const QStringList uuids = batch.uuids();
    // A set drops duplicates, so a size of 19 proves that all the ids differ.
    EXPECT_EQ(QSet<QString>(uuids.begin(), uuids.end()).size(), 19);

    // Sent: nothing further, no timer left.
    time->advance(60);
    EXPECT_EQ(posthog.batchCount(), 1);
    // This covers the time-out of the answered request as well as the flush timer.
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST_F(AnalyticsTest, TwentiethEventSendsAllAtOnceAndCancelsTheTimer)
{
    // e0 to e18 are 19 events, so nothing may leave yet; e19 below is the twentieth and sends
    // without the clock moving.
    captureNamed(QStringLiteral("e"), 0, 19);
    time->advance(10);
    EXPECT_EQ(posthog.batchCount(), 0);
    analytics().capture(QStringLiteral("e19"));
    awaitBatches(1);
    settle();
    EXPECT_EQ(posthog.batches().at(0).names(), names(QStringLiteral("e"), 0, 20));
    // The flush timer started by e0 had 20 s left. If it were not cancelled, it would still be
    // pending here.
    EXPECT_EQ(time->pendingTimers(), 0u);
    time->advance(60);
    EXPECT_EQ(posthog.batchCount(), 1);
}

TEST_F(AnalyticsTest, EventsCapturedWhileABatchIsInFlightWaitForItsAnswer)
{
    // The delayed answer keeps the first batch open while the second group is captured.
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::json(200, QByteArray("{}")).after(50)});
    captureNamed(QStringLiteral("a"), 0, 20);
    awaitBatches(1);
    // Twenty more while the first batch is in flight: no second request until it is answered.
    captureNamed(QStringLiteral("b"), 0, 20);
    settle();
    // Twenty events are waiting by now, but the answer alone does not send them. The fake clock
    // has not moved since they were captured, so the 30 s below are the same counted from the
    // capture or from the answer.
    EXPECT_EQ(posthog.batchCount(), 1);
    // Then the rest goes with the next flush, 30 s later.
    time->advance(30);
    awaitBatches(2);
    EXPECT_EQ(posthog.batches().at(1).names(), names(QStringLiteral("b"), 0, 20));
}

TEST_F(AnalyticsTest, AFlushTimerLostWithItsSchedulerIsStartedAgainOnTheNextOne)
{
    // The shared instance outlives the schedulers tests install: a timer whose scheduler is gone
    // must neither block the next flush timer nor cancel another timer that got the same id.
    {
        // Takes over as the current scheduler until the end of the block, then disappears with its
        // flush timer still pending.
        ScopedFakeTime earlier;
        analytics().capture(QStringLiteral("old"));
        EXPECT_EQ(earlier->pendingTimers(), 1u);
    }
    bool otherFired = false;
    // Made before "new" is captured, so it can receive the id the lost timer had on `earlier`.
    // Cancelling by that stale id would stop this timer and leave otherFired false.
    time->after(60, [&] { otherFired = true; });
    analytics().capture(QStringLiteral("new"));
    time->advance(30);
    awaitBatches(1);
    settle();
    ASSERT_EQ(posthog.batchCount(), 1);
    // The queue outlives the scheduler: "old" is still there and goes ahead of "new".
    EXPECT_EQ(posthog.batches().at(0).names(), (QStringList{"old", "new"}));
    time->advance(30);
    EXPECT_TRUE(otherFired);
}

TEST_F(AnalyticsTest, AnAnswerAfterItsSchedulerWasReplacedCancelsNoOtherTimer)
{
    posthog.route("POST", PostHogPeer::kPath, PeerAnswer::json(200, QByteArray("{}")).after(50));
    {
        ScopedFakeTime earlier;
        captureNamed(QStringLiteral("e"), 0, 20); // the request's time-out runs on `earlier`
        awaitBatches(1);
    }
    int fired = 0;
    // Three timers, because the lost time-out need not have been the first one made on `earlier`:
    // the flush timer for e0 came before it. Cancelling a stale id when the answer arrives would
    // bring the count below 3.
    for (int i = 0; i < 3; ++i)
        time->after(60, [&] { ++fired; });
    settle();
    time->advance(60);
    EXPECT_EQ(fired, 3);
}

// ---- answers: sent, requeued, dropped

struct AnswerCase {
    // Also becomes the test name suffix, so it must be unique and use only characters that
    // GoogleTest allows in names.
    const char* label;
    PeerAnswer answer;
    // Whether the events of the first batch must come again, in front of newer ones, in the next
    // batch.
    bool requeued;
    QString logged; // empty: no log line
};

class AnalyticsAnswerTest : public AnalyticsTest, public ::testing::WithParamInterface<AnswerCase> { };

// Follows one batch through its answer and then looks at the next batch. "old" leaves at 30 s and
// "new" is queued behind it, so the second batch shows whether "old" was kept or let go.
TEST_P(AnalyticsAnswerTest, BatchIsSentRequeuedOrDropped)
{
    const AnswerCase& c = GetParam();
    // Every request gets the case's answer until the first batch is settled: a copy the network
    // stack sent again on its own would be counted.
    posthog.route("POST", PostHogPeer::kPath, c.answer);
    analytics().capture(QStringLiteral("old"));
    time->advance(30);
    // Queued after the batch left: never sent twice, never lost.
    analytics().capture(QStringLiteral("new"));
    awaitBatches(1);
    settle();
    const int first = posthog.batchCount();
    EXPECT_EQ(first, 1);
    const QString oldUuid = posthog.batches().at(0).events.at(0).uuid;
    // The follow-up batch must succeed whatever the case, or it would be requeued and the final
    // count would not hold.
    posthog.route("POST", PostHogPeer::kPath, PeerAnswer::status(200));

    time->advance(30);
    awaitBatches(first + 1);
    settle();
    const PostHogBatch next = posthog.batches().last();
    if (c.requeued) {
        EXPECT_EQ(next.names(), (QStringList{"old", "new"}));
        // The same uuid shows that the original record was put back, not captured afresh under a
        // new id.
        EXPECT_EQ(next.events.at(0).uuid, oldUuid);
    } else {
        EXPECT_EQ(next.names(), QStringList{"new"});
    }
    // The whole log is compared, so a batch that will be retried must leave no line, and a refused
    // one exactly one.
    if (c.logged.isEmpty())
        EXPECT_TRUE(systemLog().lines().isEmpty()) << systemLog().lines().join('\n').toStdString();
    else
        EXPECT_EQ(systemLog().lines(), QStringList{c.logged});
    // Twice the flush delay: a batch wrongly kept after success would show up as a third request.
    time->advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.batchCount(), first + 1);
}

// A 2xx answer ends the batch. The 5xx codes, a lost connection and 429, although it is a 4xx
// code, put it back quietly. 400 and 404 drop it with a log line.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnalyticsAnswerTest,
    ::testing::Values(
        AnswerCase{"ok200", PeerAnswer::json(200, QByteArray(R"({"status":1})")), false, {}},
        AnswerCase{"noContent204", PeerAnswer::status(204), false, {}},
        AnswerCase{"throttled429", PeerAnswer::status(429), true, {}},
        AnswerCase{"serverError500", PeerAnswer::status(500), true, {}},
        AnswerCase{"unavailable503", PeerAnswer::status(503), true, {}},
        AnswerCase{"droppedConnection", PeerAnswer::drop(), true, {}},
        AnswerCase{"badRequest400", PeerAnswer::json(400, QByteArray(R"({"type":"validation_error"})")), false,
                   QStringLiteral("analytics: PostHog refused a batch (400); dropped")},
        AnswerCase{"notFound404", PeerAnswer::status(404), false,
                   QStringLiteral("analytics: PostHog refused a batch (404); dropped")}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.label); });

TEST_F(AnalyticsTest, ASlowAnswerTimesOutAfter15SecondsAndIsSentAgain)
{
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::never()});
    analytics().capture(QStringLiteral("slow"));
    time->advance(30);
    awaitBatches(1);
    // The request left at 30 s, so this is 44.9 s, just short of the time-out at 45 s.
    time->advance(14.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(AnalyticsProbe::sending(analytics()));
    time->advance(0.1);
    settle();
    // The requeued batch waits a full flush delay again instead of being sent straight after the
    // time-out.
    time->advance(30);
    awaitBatches(2);
    EXPECT_EQ(posthog.batches().at(1).uuids(), posthog.batches().at(0).uuids());
}

TEST_F(AnalyticsTest, ATimeOutBeforeTheRequestStartedRequeuesTheBatchAndSendsItOnce)
{
    // The flush and its time-out fall due in one step, before the event loop has let the
    // network stack start the request.
    analytics().capture(QStringLiteral("early"));
    // 30 s for the flush plus 15 s for the time-out, both run inside one call, so the request is
    // started and given up before the event loop turns.
    time->advance(45);
    settle();
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 1u);
    // The aborted request is not sent after all; the batch goes with the next flush, once.
    time->advance(30);
    awaitBatches(1);
    settle();
    // Several turns of the loop give a late copy of the aborted request the chance to arrive
    // before the count is read.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(posthog.batchCount(), 1);
    EXPECT_EQ(posthog.batches().at(0).names(), QStringList{"early"});
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 0u);
}

// Uses time-outs to push batches back into a queue that has been filling up meanwhile, and checks
// by name and uuid which records survive the limit.
TEST_F(AnalyticsTest, QueueAndRequeueKeepTheNewest500)
{
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::never(), PeerAnswer::never()});
    analytics().capture(QStringLiteral("e0"));
    time->advance(30);
    awaitBatches(1); // [e0], held open
    // e1 to e479 are 479 events. They pass the threshold of 20 many times over, but stay queued
    // because a request is open.
    captureNamed(QStringLiteral("e"), 1, 480);
    time->advance(15); // time-out: e0 goes back in front
    settle();
    // 479 waiting plus e0 put back makes 480, still under the limit.
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 480u);

    time->advance(30);
    awaitBatches(2); // 480 records, held open
    ASSERT_EQ(posthog.batches().at(1).events.size(), 480);
    captureNamed(QStringLiteral("n"), 0, 40);
    // 480 + 40 = 520, so 20 must go. They are e0 to e19, taken from the front of the requeued
    // batch, not from the newer n events.
    time->advance(15); // 480 in front of 40 newer: the oldest 20 go
    settle();
    ASSERT_EQ(AnalyticsProbe::queued(analytics()), 500u);

    time->advance(30);
    awaitBatches(3);
    const PostHogBatch last = posthog.batches().at(2);
    // e20 to e479 are 460 records, and with the 40 n events that makes 500. They go in one batch:
    // 20 only triggers sending and does not cap the size.
    EXPECT_EQ(last.names(), names(QStringLiteral("e"), 20, 480) + names(QStringLiteral("n"), 0, 40));
    // The 460 survivors keep their uuids, so they match the second batch from index 20 on.
    EXPECT_EQ(last.uuids().mid(0, 460), posthog.batches().at(1).uuids().mid(20));

    // The queue itself holds at most 500: the 501st drops the oldest.
    settle();
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::never()});
    analytics().capture(QStringLiteral("x"));
    time->advance(30);
    awaitBatches(4);
    // "x" is in flight and does not count towards the queue. q0 to q500 are 501 events, one over
    // the limit.
    captureNamed(QStringLiteral("q"), 0, 501);
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 500u);
}

TEST_F(AnalyticsTest, WithoutAProjectKeyNothingIsSent)
{
    // Done before the first analytics() call, so the instance never sees a key.
    BundleInfo info = BundleInfo::current();
    info.analyticsKey.clear();
    BundleInfo::setCurrent(info);
    // Three ways of sending are tried in turn: the threshold (25 is more than 20), the flush timer
    // (60 s is more than 30) and the flush on quitting.
    captureNamed(QStringLiteral("e"), 0, 25);
    time->advance(60);
    analytics().capture(QStringLiteral("last"));
    analytics().flushBeforeQuit();
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.count(), 0);
    // The identity is still kept.
    EXPECT_TRUE(Defaults::shared().string("analyticsAnonID").has_value());
}

TEST_F(AnalyticsTest, AValueJsonCannotHoldLosesOnlyItsEvent)
{
    analytics().capture(QStringLiteral("before"));
    // JSON has no form for NaN or infinity. Here the value sits inside an array, below it stands
    // directly in the properties; both events must go while their neighbours stay.
    analytics().capture(QStringLiteral("bad"),
                        QJsonObject{{"list", QJsonArray{1, std::numeric_limits<double>::quiet_NaN()}}});
    analytics().capture(QStringLiteral("after"), QJsonObject{{"x", std::numeric_limits<double>::infinity()}});
    analytics().capture(QStringLiteral("fine"), QJsonObject{{"n", 2.5}, {"b", true}, {"m", QJsonObject{{"k", "v/w"}}}});
    time->advance(30);
    awaitBatches(1);
    const PostHogBatch batch = posthog.batches().at(0);
    EXPECT_EQ(batch.names(), (QStringList{"before", "fine"}));
    EXPECT_EQ(batch.events.at(1).properties.value("m").toObject().value("k").toString(), "v/w");
    EXPECT_TRUE(systemLog().contains("analytics: an event couldn't be encoded; dropped"));
}

// ---- super-properties

TEST_F(AnalyticsTest, SuperPropertiesAndTheSendersValues)
{
    // The caller's "$app_name" is kept, but "$lib" and "$lib_version" are set by the sender,
    // whatever the caller passes.
    analytics().capture(QStringLiteral("opened"), QJsonObject{
                                                      {"$app_name", "Mine"},
                                                      {"$lib", "other"},
                                                      {"$lib_version", "9"},
                                                      {"first_open", true},
                                                  });
    time->advance(30);
    awaitBatches(1);
    const QJsonObject p = posthog.batches().at(0).events.at(0).properties;
    EXPECT_EQ(p.value("$app_name").toString(), "Mine");
    EXPECT_EQ(p.value("$lib").toString(), "norvane-mac");
    EXPECT_EQ(p.value("$lib_version").toString(), AppSettings::appVersion());
    // Compared as a JSON value, so a boolean that had turned into 1 or "true" would fail.
    EXPECT_EQ(p.value("first_open"), QJsonValue(true));
    EXPECT_EQ(p.value("veltrana_surface").toString(), "norvane_mac");
    EXPECT_EQ(p.value("$app_version").toString(), AppSettings::appVersion());
    EXPECT_EQ(p.value("$app_build").toString(), BundleInfo::current().buildNumber);
    EXPECT_EQ(p.value("$os").toString(), "Linux");
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(p.value("$os_version").toString()).hasMatch());
    EXPECT_EQ(p.value("environment").toString(), "production");
}

// Runs without the fixture, so it removes the setting itself at the end. Only the host decides:
// "staging" anywhere in it counts, and a value without a usable host falls back to production.
TEST(AnalyticsContext, EnvironmentFollowsTheBackendHost)
{
    struct Case {
        QVariant backend;
        const char* environment;
    } cases[] = {
        {QVariant(), "production"},
        {QStringLiteral("https://staging.veltrana.com"), "staging"},
        {QStringLiteral("http://127.0.0.1:8000/staging"), "production"}, // the path does not count
        {QStringLiteral("https://api-staging-2.example.com/"), "staging"},
        {QStringLiteral("not a url at all"), "production"},
    };
    for (const Case& c : cases) {
        Defaults::shared().set(AppSettings::kBackendBaseURLKey, c.backend);
        // context() is static and reads the setting on each call, so a changed backend shows
        // without a new instance.
        EXPECT_EQ(Analytics::context().value("environment").toString(), c.environment)
            << c.backend.toString().toStdString();
    }
    Defaults::shared().remove(AppSettings::kBackendBaseURLKey);
}

TEST(AnalyticsStatics, StampAndEndpoint)
{
    EXPECT_EQ(Analytics::stamp(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 250), Qt::UTC)),
              "2026-03-05T14:07:09.250Z");
    // 15:07 at one hour ahead of UTC is 14:07 UTC, and 5 ms is padded to three digits.
    EXPECT_EQ(Analytics::stamp(QDateTime(QDate(2026, 3, 5), QTime(15, 7, 9, 5), QTimeZone(3600))),
              "2026-03-05T14:07:09.005Z");
    const BundleInfo saved = BundleInfo::current();
    BundleInfo info = saved;
    info.analyticsHost = "https://eu.example.com";
    BundleInfo::setCurrent(info);
    EXPECT_EQ(Analytics::endpoint(), QUrl("https://eu.example.com/batch/"));
    BundleInfo::setCurrent(saved);
}

TEST(OsInfo, VersionFromRelease)
{
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"6.8.12+bpo-amd64", "6.8.12"}, {"5.15", "5.15.0"},
        {"4.19.0.1", "4.19.0"},      {"6", "6.0.0"},                 {"", "0.0.0"},
        {"rolling", "0.0.0"},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(OsInfo::versionFromRelease(release), version) << release;
    EXPECT_EQ(OsInfo::current().name, "Linux");
}

// ---- identity

TEST_F(AnalyticsTest, CreationReadsTheStoredIdentity)
{
    struct Case {
        const char* label;
        std::optional<QString> anon;
        std::optional<QString> user;
        std::optional<bool> onboardingDone;
        bool firstOpen;
    } cases[] = {
        {"fresh", std::nullopt, std::nullopt, std::nullopt, true},
        {"freshOnboarded", std::nullopt, std::nullopt, true, false},
        {"stored", QStringLiteral("anon-1"), std::nullopt, false, false},
        {"signedIn", QStringLiteral("anon-1"), QStringLiteral("user-9"), false, false},
    };
    for (const Case& c : cases) {
        resetDefaults();
        if (c.anon)
            Defaults::shared().set("analyticsAnonID", *c.anon);
        if (c.user)
            Defaults::shared().set("analyticsUserID", *c.user);
        if (c.onboardingDone)
            Defaults::shared().set("onboardingDone", *c.onboardingDone);
        // Must come after the defaults are written, because the identity is read when the instance
        // is created.
        remake();
        EXPECT_EQ(analytics().firstOpen(), c.firstOpen) << c.label;
        if (c.user)
            EXPECT_EQ(analytics().distinctID(), *c.user) << c.label;
        else if (c.anon)
            EXPECT_EQ(analytics().distinctID(), *c.anon) << c.label;
        else
            EXPECT_EQ(analytics().distinctID().size(), 36) << c.label;
        // Creating the instance stores nothing.
        EXPECT_EQ(Defaults::shared().string("analyticsAnonID"), c.anon) << c.label;
    }
}

TEST_F(AnalyticsTest, AnonymousIdIsStoredWithTheFirstQueuedEventOnly)
{
    // Off: nothing is queued or stored, so the next launch is still a first open.
    for (int way = 0; way < 2; ++way) {
        // A new instance for each round, so the setEnabled(false) of the first does not carry over
        // and hide the effect of the local development setting.
        remake();
        if (way == 0)
            analytics().setEnabled(false);
        else
            Defaults::shared().set("localDevelopment", true);
        analytics().capture(QStringLiteral("ignored"));
        analytics().identify(QStringLiteral("user-1"), QStringLiteral("a@b.c"), std::nullopt);
        EXPECT_EQ(AnalyticsProbe::queued(analytics()), 0u);
        // Comparing the complete key list catches anything stored under any name, not just the two
        // identity keys.
        EXPECT_EQ(Defaults::shared().keys(), (way == 0 ? QStringList{} : QStringList{"localDevelopment"}));
        EXPECT_TRUE(analytics().distinctID() != "user-1");
    }
    Defaults::shared().remove("localDevelopment");

    remake();
    EXPECT_TRUE(analytics().firstOpen());
    const QString anon = analytics().distinctID();
    analytics().capture(QStringLiteral("opened"));
    // The id handed out before anything was stored is the one that gets stored, so events and
    // defaults agree.
    EXPECT_EQ(Defaults::shared().string("analyticsAnonID"), anon);
    remake();
    EXPECT_FALSE(analytics().firstOpen());
    EXPECT_EQ(analytics().distinctID(), anon);
}

TEST_F(AnalyticsTest, IdentifySendsAtOnceWithNormalisedEmailAndMergesNewPairsOnly)
{
    // Read before identify(), because distinctID() gives the user id from then on.
    const QString anon = analytics().distinctID();
    analytics().capture(QStringLiteral("before"));
    analytics().identify(QStringLiteral("user-1"), QStringLiteral(" \tAnn.Lee@Example.COM \t"),
                         QStringLiteral("Ann  Lee"));
    // The clock is not moved: identify() flushes at once and takes the waiting "before" with it.
    awaitBatches(1);
    settle();
    EXPECT_EQ(analytics().distinctID(), "user-1");
    EXPECT_EQ(Defaults::shared().string("analyticsUserID"), "user-1");

    PostHogBatch batch = posthog.batches().at(0);
    ASSERT_EQ(batch.names(), (QStringList{"before", "$identify", "$merge_dangerously"}));
    EXPECT_EQ(batch.events.at(0).distinctId, anon);
    const PostHogEvent identify = batch.events.at(1);
    EXPECT_EQ(identify.distinctId, "user-1");
    // The e-mail is trimmed and lower-cased and also fills "name". The display name goes to
    // "full_name" untouched, double space included.
    const QJsonObject expectedSet{
        {"norvane_app_version", AppSettings::appVersion()},
        {"email", "ann.lee@example.com"},
        {"name", "ann.lee@example.com"},
        {"full_name", "Ann  Lee"},
    };
    const QJsonObject expectedIdentify{
        {"$anon_distinct_id", anon},
        {"$set", expectedSet},
        {"$set_once", QJsonObject{{"norvane_first_seen", "2026-03-02T09:00:00.000Z"}}},
        {"$lib", "norvane-mac"},
        {"$lib_version", AppSettings::appVersion()},
    };
    // Comparing the whole object makes any extra property fail, not just a wrong value.
    EXPECT_EQ(identify.properties, expectedIdentify); // no super-properties
    const QJsonObject expectedMerge{
        {"alias", "ann.lee@example.com"}, {"$lib", "norvane-mac"}, {"$lib_version", AppSettings::appVersion()}};
    EXPECT_EQ(batch.events.at(2).properties, expectedMerge);
    EXPECT_EQ(batch.events.at(2).distinctId, "user-1");

    // Same pair again: "$identify" only, naming the anonymous id as the previous identity.
    analytics().identify(QStringLiteral("user-1"), QStringLiteral("ann.lee@example.com"), std::nullopt);
    awaitBatches(2);
    settle();
    batch = posthog.batches().at(1);
    // No second merge: the pair of user id and normalised e-mail was remembered from the first
    // call.
    ASSERT_EQ(batch.names(), QStringList{"$identify"});
    EXPECT_EQ(batch.events.at(0).properties.value("$anon_distinct_id").toString(), anon);
    EXPECT_FALSE(batch.events.at(0).properties.value("$set").toObject().contains("full_name"));

    // A second e-mail: a second merge; both pairs kept, also across sign-out.
    analytics().identify(QStringLiteral("user-1"), QStringLiteral("ann@new.example"), QString());
    awaitBatches(3);
    settle();
    batch = posthog.batches().at(2);
    ASSERT_EQ(batch.names(), (QStringList{"$identify", "$merge_dangerously"}));
    EXPECT_EQ(batch.events.at(1).properties.value("alias").toString(), "ann@new.example");
    analytics().reset();
    const QVariantList pairs = Defaults::shared().list("analyticsMergedEmails").value_or(QVariantList());
    // Sorted first, so the test does not depend on the order in which the pairs are stored.
    QStringList sorted;
    for (const QVariant& v : pairs)
        sorted << v.toString();
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"user-1 ann.lee@example.com", "user-1 ann@new.example"}));
}

TEST_F(AnalyticsTest, IdentifyWithoutUsableEmailOrUserId)
{
    // Stays queued so that an unwanted flush would be visible at the peer.
    analytics().capture(QStringLiteral("pending"));
    // An empty user id does nothing at all, not even a flush.
    analytics().identify(QString(), QStringLiteral("a@b.c"), QStringLiteral("A"));
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.count(), 0);
    EXPECT_FALSE(Defaults::shared().contains("analyticsUserID"));
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 1u);

    // A blank e-mail: no "email", "name" or merge.
    analytics().identify(QStringLiteral("user-2"), QStringLiteral(" \t "), std::nullopt);
    awaitBatches(1);
    const PostHogBatch batch = posthog.batches().at(0);
    ASSERT_EQ(batch.names(), (QStringList{"pending", "$identify"}));
    EXPECT_EQ(batch.events.at(1).properties.value("$set").toObject(),
              (QJsonObject{{"norvane_app_version", AppSettings::appVersion()}}));
    EXPECT_FALSE(Defaults::shared().contains("analyticsMergedEmails"));
}

TEST_F(AnalyticsTest, ResetMakesANewAnonymousIdentityEvenWhenDisabled)
{
    analytics().identify(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    awaitBatches(1);
    settle();
    analytics().setEnabled(false);
    // Unlike at creation, the new anonymous id is stored right away, without waiting for a queued
    // event and even while sending is off.
    analytics().reset();
    const QString anon = analytics().distinctID();
    EXPECT_NE(anon, "user-1");
    EXPECT_EQ(anon.size(), 36);
    EXPECT_EQ(Defaults::shared().string("analyticsAnonID"), anon);
    EXPECT_FALSE(Defaults::shared().contains("analyticsUserID"));

    // Sign-in again right after: the previous identity is the new anonymous id.
    analytics().setEnabled(true);
    analytics().identify(QStringLiteral("user-2"), std::nullopt, std::nullopt);
    awaitBatches(2);
    EXPECT_EQ(posthog.batches().at(1).events.at(0).properties.value("$anon_distinct_id").toString(), anon);
    // And it survives a restart.
    remake();
    EXPECT_EQ(analytics().distinctID(), "user-2");
}

TEST_F(AnalyticsTest, EventsKeepTheIdentityTheyWereQueuedWith)
{
    analytics().identify(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    awaitBatches(1);
    settle();
    analytics().capture(QStringLiteral("signed-in"));
    // Both events leave in one batch after this, so the first can carry "user-1" only if the
    // identity was fixed when it was captured.
    analytics().reset();
    analytics().capture(QStringLiteral("signed-out"));
    time->advance(30);
    awaitBatches(2);
    const PostHogBatch batch = posthog.batches().at(1);
    EXPECT_EQ(batch.events.at(0).distinctId, "user-1");
    EXPECT_EQ(batch.events.at(1).distinctId, analytics().distinctID());
}

// ---- quitting

TEST_F(AnalyticsTest, FlushBeforeQuitSendsTheQueueOnceWithoutRequeuing)
{
    // Empty queue: no request.
    analytics().flushBeforeQuit();
    EXPECT_EQ(posthog.count(), 0);

    // An ordinary flush would put the batch back after a 503; the flush on quitting must give it
    // up instead.
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::status(503)});
    captureNamed(QStringLiteral("q"), 0, 3);
    analytics().flushBeforeQuit();
    // Answered within the wait: the peer has it when the call returns.
    ASSERT_EQ(posthog.batchCount(), 1);
    EXPECT_EQ(posthog.batches().at(0).names(), names(QStringLiteral("q"), 0, 3));
    // Long enough for a flush timer of the captured events or of a requeued batch to fire, had one
    // been left.
    time->advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.batchCount(), 1);
    EXPECT_TRUE(systemLog().lines().isEmpty());
}

TEST_F(AnalyticsTest, FlushBeforeQuitDoesNothingInLocalDevelopmentOrWhenDisabled)
{
    analytics().capture(QStringLiteral("q"));
    // Set only after "q" was accepted, so it is the flush itself that has to look at the setting.
    Defaults::shared().set("localDevelopment", true);
    analytics().flushBeforeQuit();
    Defaults::shared().remove("localDevelopment");
    analytics().setEnabled(false);
    analytics().flushBeforeQuit();
    QCoreApplication::processEvents();
    EXPECT_EQ(posthog.count(), 0);
    // The event is held, not thrown away, when the flush is refused.
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 1u);
}

TEST_F(AnalyticsTest, FlushBeforeQuitReturnsWhenTheServiceNeverAnswers)
{
    posthog.script("POST", PostHogPeer::kPath, {PeerAnswer::never()});
    analytics().capture(QStringLiteral("q"));
    // Nothing here moves the fake clock, so the 15 s request time-out cannot be what ends the
    // wait.
    analytics().flushBeforeQuit(); // bounded by its own 2 s wait
    EXPECT_EQ(posthog.batchCount(), 1);
    // The unanswered event is let go, not returned to the queue.
    EXPECT_EQ(AnalyticsProbe::queued(analytics()), 0u);
}

} // namespace
