// Which app the customer side is captured from: the 2 s check's offers and moves, and the move.
#include "session/ControllerFixture.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

const QString kZoom = QStringLiteral("us.zoom.xos");
const QString kChrome = QStringLiteral("com.google.Chrome");
const QString kFirefox = QStringLiteral("org.mozilla.firefox");
const QString kTeams = QStringLiteral("com.microsoft.teams2");

// Joins the samples of all frames in order, so a test can count one tone's value across frames. A
// frame of 961 bytes gives (961 - 1) / 2 = 480 samples.
std::vector<qint16> samplesOf(const std::vector<QByteArray>& frames)
{
    std::vector<qint16> out;
    // Byte 0 is the channel, so the pairs start at 1, low byte first: 0xE8 and 0x03 give 232 + 3 *
    // 256 = 1000. Without the quint8 casts a byte of 0x80 or more would sign-extend and spoil the
    // other half. The bound i + 1 < size leaves out an odd last byte and takes nothing from an
    // empty frame.
    for (const QByteArray& f : frames)
        for (int i = 1; i + 1 < f.size(); i += 2)
            out.push_back(qint16(quint8(f[i]) | (quint8(f[i + 1]) << 8)));
    return out;
}

// Three more apps run besides Zoom, and none plays or records until a test calls plays(). A
// session is then started on one app, and the check is driven by the clock or called directly.
class CallAudioTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Each case says who plays and records; Zoom stays a running app with no streams.
        inventory.streams.clear();
        audio.playing.clear();
        inventory.app(kChrome, QStringLiteral("Google Chrome"), 200);
        inventory.app(kFirefox, QStringLiteral("Firefox"), 300);
        inventory.app(kTeams, QStringLiteral("Microsoft Teams"), 400);
    }
    // The app with that identifier as the capturable-apps list gives it now.
    AudioSource listed(const QString& bundleID) const
    {
        for (const AudioSource& s : AudioProcessList::sources())
            if (s.bundleID == bundleID)
                return s;
        // ADD_FAILURE marks the test failed but goes on, because a fatal ASSERT cannot be used in
        // a function that returns a value. The caller then works with an empty source.
        ADD_FAILURE() << "not listed: " << bundleID.toStdString();
        return {};
    }
    // Records the customer sink's frames from now on (the test's thread feeds and ticks it).
    void recordCustomerFrames()
    {
        // Index 1 is the customer's sink. Stopping a session empties the list, and at() then
        // throws, so call this while one runs.
        auto sink = probe().sinks().at(1);
        // The old callback is copied out before it is replaced, so the wrapper can still pass each
        // frame on to the session; reading it inside the wrapper would make the wrapper call
        // itself.
        auto inner = sink->onFrame;
        sink->onFrame = [this, inner](const QByteArray& frame, double recordedAt) {
            customerFrames.push_back(frame);
            inner(frame, recordedAt);
        };
    }
    std::vector<QByteArray> customerFrames;
};

// Every case runs a whole session: set who plays, start on the captured app, let one check period
// pass, compare the offer, the source and the log, then stop and return to idle.
TEST_F(CallAudioTest, TheCheckOffersMovesOrKeepsTheCapture)
{
    struct App {
        QString id;
        qint32 pid;
        bool output;
        bool input;
    };
    struct Case {
        const char* name;
        QString captured;
        bool picked;
        std::vector<App> apps;
        QString offered; // empty: none
        QString movedTo; // empty: stays
    };
    // An app that plays and records at once counts as being in the call. It is taken if the user
    // did not pick the captured app, and offered if they did. Playing alone earns an offer at
    // most, recording alone nothing. In the two ranking cases the expected app stands second in
    // the list, so list order cannot produce the result.
    const std::vector<Case> cases = {
        {"picked: another app in the call is offered", kZoom, true, {{kChrome, 200, true, true}}, kChrome, {}},
        {"not picked: another app in the call is taken", kZoom, false, {{kChrome, 200, true, true}}, {}, kChrome},
        {"one that only plays is only offered", kZoom, false, {{kChrome, 200, true, false}}, kChrome, {}},
        {"the captured app on the microphone keeps it", kZoom, false,
         {{kZoom, 100, false, true}, {kChrome, 200, true, true}}, {}, {}},
        {"Zoom comes before a browser", kTeams, false, {{kFirefox, 300, true, true}, {kZoom, 100, true, true}}, {}, kZoom},
        {"a browser before Teams", kZoom, true, {{kTeams, 400, true, true}, {kFirefox, 300, true, true}}, kFirefox, {}},
        {"a call on the microphone alone is nothing", kZoom, false, {{kChrome, 200, false, true}}, {}, {}},
        {"nothing plays", kZoom, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inventory.streams.clear();
        for (const App& a : c.apps)
            plays(a.pid, a.id, quint32(a.pid), a.output, a.input);
        const AudioSource captured{c.captured, c.captured == kZoom ? QStringLiteral("Zoom Workplace") : QStringLiteral("Microsoft Teams"),
                                   1, false, true};
        const size_t movesBefore = events(QStringLiteral("norvane_audio_switched")).size();
        startPilot(captured, c.picked);
        // A stale offer is planted, so a case that expects no offer passes only if the check
        // clears it.
        model.setAudioOffer(AudioSource{QStringLiteral("stale.app"), QStringLiteral("Stale"), 1, true, false});
        systemLog().clear();

        advance(CoachController::kCallAudioPeriod);
        EXPECT_EQ(model.audioOffer() ? model.audioOffer()->bundleID : QString(), c.offered);
        EXPECT_EQ(controller->sourceBundleID(), c.movedTo.isEmpty() ? c.captured : c.movedTo);
        EXPECT_EQ(probe().sourcePicked(), c.picked); // an automatic move leaves it
        if (!c.offered.isEmpty()) {
            EXPECT_EQ(logCount(QStringLiteral(" is playing: offered on the panel")), 1);
            advance(CoachController::kCallAudioPeriod * 2);
            EXPECT_EQ(logCount(QStringLiteral(" is playing: offered on the panel")), 1); // no second line
        }
        const auto moved = events(QStringLiteral("norvane_audio_switched"));
        EXPECT_EQ(moved.size() == movesBefore, c.movedTo.isEmpty());
        if (moved.size() > movesBefore) {
            EXPECT_TRUE(moved.back().properties.value(QStringLiteral("automatic")).toBool());
            EXPECT_EQ(Defaults::shared().string(QStringLiteral("lastAudioSourceBundleID")), c.movedTo);
            EXPECT_TRUE(systemLog().lines().contains(
                QStringLiteral("call audio moves from ") + captured.name + " (" + c.captured + ") to "
                + listed(c.movedTo).name + " (" + c.movedTo + "): the call is there, nothing was heard from "
                + captured.name));
        }
        // The session must be idle before the next case, because a start in any other phase is
        // ignored and the next case would run on this one's capture.
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_EQ(controller->phase(), Phase::idle);
        Defaults::shared().remove(QStringLiteral("lastAudioSourceBundleID"));
    }
}

TEST_F(CallAudioTest, OnceTheCustomerIsHeardOrTheSessionStopsOnlyAnOfferIsWithdrawn)
{
    plays(200, kChrome, 200, true, true);
    startPilot(zoomApp(), true);
    probe().checkCallAudio();
    ASSERT_TRUE(model.audioOffer());
    // Once the customer is heard, the check takes back the offer instead of renewing it, though
    // Chrome still plays and records.
    probe().heardCustomer() = true;
    probe().checkCallAudio();
    EXPECT_FALSE(model.audioOffer());

    probe().heardCustomer() = false;
    probe().checkCallAudio();
    ASSERT_TRUE(model.audioOffer());
    controller->stop();
    int written = 0;
    // Counting starts after stop(), so the one write expected is the check's withdrawal while
    // stopping. The second period finds no offer and writes nothing.
    QObject::connect(&model, &IndicatorModel::audioOfferChanged, [&] { ++written; });
    advance(CoachController::kCallAudioPeriod * 2);
    EXPECT_FALSE(model.audioOffer());
    EXPECT_EQ(written, 1); // an absent offer is not written again
    EXPECT_EQ(controller->sourceBundleID(), kZoom);
}

TEST_F(CallAudioTest, AMoveChosenOnThePanel)
{
    plays(200, kChrome, 200, true, true);
    plays(300, kFirefox, 300, true, false);
    // Zoom counts as not picked, so the first check moves by itself to Chrome, which is on the
    // microphone; Firefox only plays and is left for the choice on the panel.
    startPilot(zoomApp(), false);
    ASSERT_TRUE(openLink());
    probe().health(AudioChannel::customer, false, QStringLiteral("Zoom Workplace stopped producing audio"));
    advance(CoachController::kCallAudioPeriod);
    // The first check took Chrome by itself, since Zoom was not picked; its problem went with it.
    ASSERT_EQ(controller->sourceBundleID(), kChrome);
    EXPECT_FALSE(probe().sourcePicked());
    EXPECT_FALSE(model.captureProblems().count(AudioChannel::customer));
    probe().health(AudioChannel::customer, false, QStringLiteral("Google Chrome stopped producing audio"));
    // The event's after_s is expected to be 42: the 42.7 s since the move to Chrome, cut to whole
    // seconds. Counted from the session's start it would be 44 (2 + 42.7).
    advance(42.7);
    changes = 0;
    systemLog().clear();
    const size_t movesBefore = events(QStringLiteral("norvane_audio_switched")).size();

    const AudioSource firefox = listed(kFirefox);
    model.switchAudio(IndicatorModel::toView(firefox));

    EXPECT_EQ(controller->sourceBundleID(), kFirefox);
    EXPECT_EQ(probe().sourceName(), QStringLiteral("Firefox"));
    EXPECT_EQ(probe().source(), firefox);
    EXPECT_TRUE(probe().sourcePicked());
    EXPECT_FALSE(probe().heardCustomer());
    EXPECT_FALSE(model.audioOffer());
    EXPECT_FALSE(model.captureProblems().count(AudioChannel::customer));
    EXPECT_EQ(changes, 2); // the cleared problem, then the move
    EXPECT_EQ(Defaults::shared().string(QStringLiteral("lastAudioSourceBundleID")), kFirefox);
    EXPECT_EQ(probe().sinks().at(1)->waitingDetail(), QStringLiteral("No audio from Firefox yet — is the call running?"));
    EXPECT_TRUE(probe().sinks().at(1)->healthy());
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral(
        "call audio moves from Google Chrome (com.google.Chrome) to Firefox (org.mozilla.firefox): chosen on the panel")));
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("capture customer ok=true ")));

    const auto moved = events(QStringLiteral("norvane_audio_switched"));
    ASSERT_EQ(moved.size(), movesBefore + 1);
    const QJsonObject p = moved.back().properties;
    // The event carries the short name Chrome, while the log line above has Google Chrome.
    EXPECT_EQ(p.value(QStringLiteral("from")).toString(), QStringLiteral("Chrome"));
    EXPECT_EQ(p.value(QStringLiteral("to")).toString(), QStringLiteral("Firefox"));
    EXPECT_FALSE(p.value(QStringLiteral("automatic")).toBool());
    EXPECT_TRUE(p.value(QStringLiteral("meeting_app")).toBool());
    EXPECT_EQ(p.value(QStringLiteral("after_s")).toInt(), 42);
    EXPECT_EQ(p.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));

    // The messages cross a real socket, so the test waits. The last one is looked at, since the
    // planted problems sent ok=false earlier.
    ASSERT_TRUE(waitUntil([&] {
        const auto health = sentOfType(QStringLiteral("capture.health"));
        return !health.isEmpty() && health.last().value(QStringLiteral("ok")).toBool();
    }));

    // The app already captured, or a move after the stop: nothing.
    changes = 0;
    controller->switchAudio(firefox, false);
    controller->stop();
    const int afterStop = changes;
    controller->switchAudio(listed(kChrome), false);
    EXPECT_EQ(changes, afterStop);
    EXPECT_EQ(controller->sourceBundleID(), kFirefox);
    EXPECT_EQ(events(QStringLiteral("norvane_audio_switched")).size(), movesBefore + 1);
}

TEST_F(CallAudioTest, TheOldAppsLateAudioNeverReachesTheCustomerSide)
{
    // Zoom plays a low tone, Chrome a high one.
    plays(100, kZoom, 10, true, false);
    plays(200, kChrome, 20, true, false);
    startPilot(zoomApp(), true);
    recordCustomerFrames();
    // The test keeps this handle past the stream's end, so that it can still feed Zoom's audio
    // after its capture has stopped.
    auto zoom = tapStream(10);
    ASSERT_TRUE(zoom);
    for (int i = 0; i < 10; ++i) {
        time->advance(0.02);
        FakeAudioSystem::feed(*zoom, tone(1000));
    }
    auto heard = samplesOf(customerFrames);
    EXPECT_GT(std::count(heard.begin(), heard.end(), qint16(1000)), 0);
    // Emptied here, so any 1000 found later was let in after the move.
    customerFrames.clear();

    controller->switchAudio(listed(kChrome), false);
    // One control queue for the session: the old capture's stop comes before the new one's start.
    ASSERT_EQ(tapQueues.size(), 1u);
    // Both jobs wait here and run only in runTapWork(), so the first late feed meets a move
    // already asked for but not yet carried out.
    EXPECT_EQ(tapQueues[0]->pending(), 2u);
    // Zoom's audio still on its way, before and after its capture has stopped.
    FakeAudioSystem::feed(*zoom, tone(1000));
    runTapWork();
    EXPECT_FALSE(tapStream(10));
    FakeAudioSystem::feed(*zoom, tone(1000));

    auto chrome = tapStream(20);
    ASSERT_TRUE(chrome);
    for (int i = 0; i < 10; ++i) {
        time->advance(0.02);
        FakeAudioSystem::feed(*chrome, tone(2000));
    }
    heard = samplesOf(customerFrames);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), qint16(1000)), 0);
    EXPECT_GT(std::count(heard.begin(), heard.end(), qint16(2000)), 0);
    for (const QByteArray& f : customerFrames)
        EXPECT_EQ(quint8(f[0]), 1);
}

TEST_F(CallAudioTest, AMoveRestartsSpeakerReadingOnTheNewApp)
{
    Defaults::shared().set(AppSettings::kSpeakerNamesKey, true);
    plays(400, kTeams, 400, true, false);
    startPilot(zoomApp(), true);
    ASSERT_TRUE(probe().speakers());
    ASSERT_TRUE(probe().speakers()->reader());
    EXPECT_EQ(probe().speakers()->reader()->app(), QStringLiteral("zoom"));
    const auto names = probe().speakers()->ownNames();
    controller->switchAudio(listed(kTeams), false);
    EXPECT_EQ(probe().speakers()->reader()->app(), QStringLiteral("teams"));
    EXPECT_EQ(probe().speakers()->ownNames(), names);
}

} // namespace
