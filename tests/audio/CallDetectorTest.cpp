#include "audio/CallDetector.h"

#include "support/MeetingApps.h"
#include "support/FakeAudioInventory.h"
#include "platform/Defaults.h"
#include "support/TestEnvironment.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

using namespace lumaret;
using namespace lumaret::testing::apps;
using namespace lumaret::testing;

namespace {

const QString offeredKey = QStringLiteral("callDetectorOffered");

enum class Use { call, microphone, sound };

class CallDetectorTest : public ::testing::Test {
protected:
    CallDetectorTest()
    {
        resetDefaults();
        systemLog().clear();
        t0 = time->now();
    }

    std::unique_ptr<CallDetector> makeDetector()
    {
        auto d = std::make_unique<CallDetector>();
        d->onCallStarted = [this](const QString& id) { events << QStringLiteral("started ") + id; };
        d->onCallEnded = [this](const QString& id) { events << QStringLiteral("ended ") + id; };
        d->onLiveChange = [this] { events << QStringLiteral("live"); };
        return d;
    }

    // What the apps do from now on.
    void audio(std::initializer_list<std::pair<QString, Use>> uses)
    {
        inventory.streams.clear();
        for (const auto& [id, use] : uses)
            inventory.add(id, use != Use::microphone, use != Use::sound);
    }

    QDateTime at(double seconds) const { return t0.addMSecs(qint64(seconds * 1000)); }

    QStringList takeEvents() { return std::exchange(events, {}); }

    int logCount(const QString& line) const { return int(systemLog().lines().count(line)); }

    std::optional<QVariantMap> stored() const { return Defaults::shared().map(offeredKey); }

    ScopedFakeTime time;
    FakeAudioInventory inventory;
    QDateTime t0;
    QStringList events;
};

} // namespace

TEST_F(CallDetectorTest, OffersAfterFiveUnbrokenSecondsAndFollowsTheCall)
{
    auto detector = makeDetector();
    detector->start();
    audio({{zoom, Use::call}});
    time->advance(6); // checks at 2, 4, 6: in a call for 4 s
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("call audio: us.zoom.xos has the microphone and sound")), 1);

    time->advance(2); // 6 s since the first in-call check
    EXPECT_EQ(takeEvents(), (QStringList{"live", "started us.zoom.xos"}));
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, at(2)}}));
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(8)}}));

    // Silence while the app keeps the microphone: the call stays live as long as it likes.
    audio({{zoom, Use::microphone}});
    time->advance(300);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(detector->live().size(), 1u);

    // Let go: logged at the first check without it, ended at the first check 3 s after last use.
    audio({});
    time->advance(2);
    EXPECT_EQ(logCount(QStringLiteral("call audio: us.zoom.xos let go of the microphone")), 1);
    EXPECT_TRUE(takeEvents().isEmpty());
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));
    EXPECT_TRUE(detector->live().empty());

    // Back within 60 s: live again with its first start, logged again, not offered again.
    time->advance(40);
    audio({{zoom, Use::call}});
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"live"}));
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, at(2)}}));
    EXPECT_EQ(logCount(QStringLiteral("call audio: us.zoom.xos has the microphone and sound")), 2);
    time->advance(20);
    EXPECT_TRUE(takeEvents().isEmpty());

    // Away for more than 60 s: forgotten, and the next call is offered anew.
    audio({});
    time->advance(64);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));
    audio({{zoom, Use::call}});
    const QDateTime back = time->now().addSecs(2);
    time->advance(8);
    EXPECT_EQ(takeEvents(), (QStringList{"live", "started us.zoom.xos"}));
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, back}}));
}

TEST_F(CallDetectorTest, TheRunInACallMustBeUnbroken)
{
    auto detector = makeDetector();
    detector->start();
    audio({{zoom, Use::call}});
    time->advance(6); // 4 s in a call
    audio({{zoom, Use::microphone}});
    time->advance(2); // one check without sound
    audio({{zoom, Use::call}});
    time->advance(6); // in a call again at 10, 12, 14: 4 s
    EXPECT_TRUE(takeEvents().isEmpty());
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"live", "started us.zoom.xos"}));
    EXPECT_EQ(detector->live().at(zoom), at(10));
}

TEST_F(CallDetectorTest, MicrophoneOrSoundAloneIsNeverACall)
{
    auto detector = makeDetector();
    detector->start();
    audio({{zoom, Use::microphone}, {chrome, Use::sound}});
    time->advance(200);
    // Sound in one app and the microphone in another make no call either.
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(detector->live().empty());
}

TEST_F(CallDetectorTest, ThresholdsAndCallbackOrderWithinOneCheck)
{
    CallDetector d;
    QStringList order;
    d.onCallStarted = [&](const QString& id) { order << "started " + id; };
    d.onCallEnded = [&](const QString& id) { order << "ended " + id; };
    d.onLiveChange = [&] { order << "live"; };

    d.check({zoom}, {zoom}, at(0));
    d.check({zoom, chrome}, {zoom, chrome}, at(3));
    d.check({zoom, chrome}, {zoom, chrome}, at(4.999));
    EXPECT_TRUE(order.isEmpty());
    d.check({zoom, chrome}, {zoom, chrome}, at(5)); // exactly 5 s
    EXPECT_EQ(order, (QStringList{"live", "started us.zoom.xos"}));
    order.clear();

    // Zoom lets go while Chrome's call becomes old enough: both fall on the same check.
    d.check({chrome}, {chrome}, at(6));
    d.check({chrome}, {chrome}, at(7.999));
    EXPECT_TRUE(order.isEmpty());
    d.check({chrome}, {chrome}, at(8)); // Zoom exactly 3 s after its last use, Chrome 5 s in
    EXPECT_EQ(order, (QStringList{"ended us.zoom.xos", "live", "started com.google.Chrome"}));
    EXPECT_EQ(d.live(), (std::map<QString, QDateTime>{{chrome, at(3)}}));
    order.clear();

    // Zoom was last used at 5: forgotten only after more than 60 s.
    d.check({chrome}, {chrome}, at(65));
    d.check({zoom}, {zoom}, at(65.5));
    EXPECT_EQ(order, (QStringList{"live"})); // not forgotten: live again, with its first start
    EXPECT_EQ(d.live().at(zoom), at(0));
    order.clear();

    // Checked every 2 s from here: a longer gap between checks is time no check saw them off.
    d.check({}, {}, at(68));
    EXPECT_TRUE(order.isEmpty());
    d.check({}, {}, at(70));
    EXPECT_EQ(order.size(), 3); // both end
    order.clear();
    d.check({}, {}, at(130.5)); // both more than 60 s: forgotten
    d.check({zoom}, {zoom}, at(131));
    d.check({zoom}, {zoom}, at(136));
    EXPECT_EQ(order, (QStringList{"live", "started us.zoom.xos"}));
    EXPECT_EQ(d.live().at(zoom), at(131));
}

TEST_F(CallDetectorTest, TwoAppsInACallAreBothOffered)
{
    auto detector = makeDetector();
    detector->start();
    audio({{zoom, Use::call}});
    time->advance(2);
    audio({{zoom, Use::call}, {chrome, Use::call}});
    time->advance(6);
    EXPECT_EQ(takeEvents(), (QStringList{"live", "started us.zoom.xos"}));
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"live", "started com.google.Chrome"}));
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, at(2)}, {chrome, at(4)}}));
}

TEST_F(CallDetectorTest, SavesAtTheFirstCheckThenEveryTwentySecondsAndAtOnceOnAnOffer)
{
    Defaults::shared().set(offeredKey, QVariantMap{{zoom, at(-90)}}); // too old to restore
    auto detector = makeDetector();
    EXPECT_TRUE(detector->live().empty());
    detector->start();
    audio({{zoom, Use::call}});
    time->advance(2);
    EXPECT_EQ(stored(), QVariantMap{}); // the first check writes
    time->advance(6);
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(8)}})); // the offer writes at once
    time->advance(18);
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(8)}}));
    time->advance(2);
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(28)}}));
    time->advance(18);
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(28)}}));
    time->advance(2);
    EXPECT_EQ(stored(), (QVariantMap{{zoom, at(48)}}));
}

TEST_F(CallDetectorTest, RestoresRecentOffersAcrossARelaunch)
{
    Defaults::shared().set(offeredKey, QVariantMap{{zoom, at(-30)}, {chrome, at(-61)}});
    auto detector = makeDetector();
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, at(-30)}}));
    detector->start();
    EXPECT_EQ(takeEvents(), (QStringList{"live"}));

    // Still in the call: live, never offered a second time.
    audio({{zoom, Use::call}});
    time->advance(20);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(detector->live().at(zoom), at(-30));
}

TEST_F(CallDetectorTest, ARestoredCallNoLongerInUseEndsAtTheFirstCheck)
{
    Defaults::shared().set(offeredKey, QVariantMap{{zoom, at(-30)}});
    auto detector = makeDetector();
    detector->start();
    takeEvents();
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));
}

TEST_F(CallDetectorTest, ARestoredDateAheadOfTheClockCountsAsNow)
{
    // The clock was set back after the offer was saved.
    Defaults::shared().set(offeredKey, QVariantMap{{zoom, at(3600)}});
    auto detector = makeDetector();
    EXPECT_EQ(detector->live(), (std::map<QString, QDateTime>{{zoom, at(0)}}));
    detector->start();
    takeEvents();
    time->advance(2);
    EXPECT_TRUE(takeEvents().isEmpty());
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));
    EXPECT_TRUE(detector->live().empty());
}

TEST_F(CallDetectorTest, ASoundServerThatDoesNotAnswerEndsNoCallAndOneThatIsGoneDoes)
{
    auto detector = makeDetector();
    detector->start();
    audio({{zoom, Use::call}});
    time->advance(8);
    ASSERT_EQ(takeEvents(), (QStringList{"live", "started us.zoom.xos"}));

    // 30 s of reads that learnt nothing, then one check that does: nothing ends.
    const auto unansweredThenOneCheck = [&] {
        inventory.unanswered = true;
        time->advance(30);
        EXPECT_TRUE(takeEvents().isEmpty());
        inventory.unanswered = false;
        time->advance(2);
        EXPECT_TRUE(takeEvents().isEmpty());
    };
    // Reads that learnt nothing are no checks: nothing saw the app let go.
    unansweredThenOneCheck();
    EXPECT_EQ(detector->live().count(zoom), 1u);

    // It lets go while the server does not answer: ended once checks have seen it off for 3 s.
    audio({});
    unansweredThenOneCheck();
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));

    // A server that is gone holds no app's streams: its call ends as when the app let go.
    audio({{zoom, Use::call}});
    time->advance(2);
    ASSERT_EQ(takeEvents(), (QStringList{"live"}));
    inventory.failing = true;
    time->advance(2);
    EXPECT_TRUE(takeEvents().isEmpty());
    time->advance(2);
    EXPECT_EQ(takeEvents(), (QStringList{"ended us.zoom.xos", "live"}));
}

// Time in which no check ran (the program stood still, the machine slept) is not time the app was
// seen off the microphone, and a call is never forgotten before it ends: a call whose app let go
// just before a gap between checks ends once, at the first checks after the gap that saw it off
// for 3 s, and is forgotten with its end.
TEST_F(CallDetectorTest, ACallEndsOnceBeforeItIsForgottenWhateverTheGapsBetweenChecks)
{
    struct Case {
        const char* name;
        std::vector<double> offChecks; // then every 2 s from the last
        double endsAt;
    };
    // In a call at 0, 2, 4 and 6 s (offered at 6), then off the microphone from just after 6.
    const Case cases[] = {
        {"checks every 2 s", {8}, 10},
        {"a 30-s gap right after the let-go", {38}, 40},
        {"a 70-s gap right after the let-go", {78}, 80},
        {"a 10-minute gap right after the let-go", {608}, 610},
        {"one check off, then a 70-s gap", {8, 80}, 80},
        {"one check off, then a 30-s gap", {8, 40}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetDefaults(); // no offer restored from the case before
        CallDetector d;
        double now = 0;
        QStringList order;
        d.onCallStarted = [&](const QString& id) { order << QStringLiteral("started %1 at %2").arg(id).arg(now); };
        d.onCallEnded = [&](const QString& id) { order << QStringLiteral("ended %1 at %2").arg(id).arg(now); };
        d.onLiveChange = [&] { order << QStringLiteral("live at %1").arg(now); };
        const auto checkAt = [&](double t, const QSet<QString>& apps) {
            now = t;
            d.check(apps, apps, at(t));
        };
        for (double t : {0, 2, 4, 6})
            checkAt(t, {zoom});
        for (double t : c.offChecks)
            checkAt(t, {});
        while (now < 700)
            checkAt(now + 2, {});
        EXPECT_TRUE(d.live().empty());
        // Forgotten: its next call is offered anew.
        for (int i = 0; i < 4; ++i)
            checkAt(now + 2, {zoom});
        const QString end = QString::number(c.endsAt);
        const QStringList expected{"live at 6", "started us.zoom.xos at 6", "ended us.zoom.xos at " + end, "live at " + end,
                                   "live at 708", "started us.zoom.xos at 708"};
        EXPECT_EQ(order.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

TEST_F(CallDetectorTest, MalformedStoredOffersRestoreNothing)
{
    for (const QVariant& value : {QVariant(QVariantMap{{zoom, at(-5)}, {chrome, QStringLiteral("yesterday")}}),
                                  QVariant(QStringLiteral("us.zoom.xos")), QVariant(QVariantList{at(-5)})}) {
        Defaults::shared().set(offeredKey, value);
        CallDetector d;
        EXPECT_TRUE(d.live().empty()) << value.typeName();
    }
}

TEST_F(CallDetectorTest, ADestroyedDetectorIsNotChecked)
{
    auto detector = makeDetector();
    detector->start();
    detector->start(); // once only
    EXPECT_EQ(time->pendingTimers(), 1u);
    detector.reset();
    EXPECT_EQ(time->pendingTimers(), 0u);
}
