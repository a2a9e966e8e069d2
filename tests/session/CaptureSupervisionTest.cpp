// Capture health, the not-hearing notice, the link checks and talk activity of a running session.
#include "session/ControllerFixture.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

class CaptureSupervisionTest : public ControllerFixture {
protected:
    std::map<AudioChannel, QString> problems() const { return model.captureProblems(); }
};

const QString kMicWaiting = QStringLiteral("No audio from the microphone");
const QString kMicStall = QStringLiteral("Microphone stopped producing audio");

TEST_F(CaptureSupervisionTest, EachUnhealthySpellOfAChannelIsReportedOnce)
{
    startPilot();
    advance(3.0);
    EXPECT_TRUE(problems().empty()); // the grace is not over yet
    advance(0.2);
    EXPECT_EQ(problems(), (std::map<AudioChannel, QString>{{AudioChannel::you, kMicWaiting}}));
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("capture you ok=false ") + kMicWaiting));
    // One change for the start, one for the problem.
    EXPECT_EQ(changes, 2);

    // A forced problem while already unhealthy: no flip, so nothing new.
    probe().sinks()[0]->setForcedProblem(QStringLiteral("Microphone could not start: boom"),
                                         probe().sinks()[0]->generation());
    // The model keeps the first text: a new cause within the same unhealthy spell changes neither
    // it nor the event count checked at the end.
    advance(0.2);
    EXPECT_EQ(problems().at(AudioChannel::you), kMicWaiting);
    probe().sinks()[0]->setForcedProblem(std::nullopt, probe().sinks()[0]->generation());

    // Audio comes: healthy again.
    FakeAudioSystem::feed(*micStream(), tone(5));
    advance(0.1);
    EXPECT_TRUE(problems().empty());
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("capture you ok=true ")));

    // It stops for more than 2 s: a second spell, a second event.
    advance(2.2);
    // The channel has had audio by now, so the stall text replaces the waiting text.
    EXPECT_EQ(problems().at(AudioChannel::you), kMicStall);

    const auto reported = events(QStringLiteral("norvane_capture_problem"));
    ASSERT_EQ(reported.size(), 2u);
    for (const auto& e : reported) {
        EXPECT_EQ(e.properties.value(QStringLiteral("channel")).toString(), QStringLiteral("you"));
        EXPECT_EQ(e.properties.value(QStringLiteral("call_id")).toString(), QStringLiteral("call-1"));
    }
}

TEST_F(CaptureSupervisionTest, ReportsOutsideTheActivePhaseChangeNothing)
{
    // The first report comes before any session, the second while stopping. Events are never
    // cleared here, so the last check covers both, whereas the log and the change count cover the
    // second alone.
    probe().health(AudioChannel::you, false, QStringLiteral("x"));
    startPilot();
    controller->stop();
    changes = 0;
    systemLog().clear();
    probe().health(AudioChannel::customer, false, QStringLiteral("x"));
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(systemLog().lines().isEmpty());
    EXPECT_TRUE(events(QStringLiteral("norvane_capture_problem")).empty());
}

TEST_F(CaptureSupervisionTest, ProblemsTravelToTheServiceAsCaptureHealth)
{
    startPilot();
    ASSERT_TRUE(openLink());
    probe().health(AudioChannel::customer, false, QStringLiteral("Zoom Workplace stopped producing audio"));
    probe().health(AudioChannel::customer, true, QString());
    ASSERT_TRUE(waitSent(QStringLiteral("capture.health"), 2));
    const auto sent = sentOfType(QStringLiteral("capture.health"));
    // The messages keep the order of the reports, and a healthy one carries an empty detail rather
    // than none.
    EXPECT_EQ(sent.at(0), (QJsonObject{{"type", "capture.health"}, {"channel", "customer"}, {"ok", false},
                                       {"detail", "Zoom Workplace stopped producing audio"}}));
    EXPECT_EQ(sent.at(1), (QJsonObject{{"type", "capture.health"}, {"channel", "customer"}, {"ok", true}, {"detail", ""}}));
}

TEST_F(CaptureSupervisionTest, TheCustomerTextsNameTheAppByItsFullName)
{
    // Both parts are strings, so swapping stall and waiting would compile; the stall text comes
    // first.
    const auto [stall, waiting] = CoachControllerProbe::customerDetails(zoomApp());
    EXPECT_EQ(stall, QStringLiteral("Zoom Workplace stopped producing audio"));
    EXPECT_EQ(waiting, QStringLiteral("No audio from Zoom Workplace yet — is the call running?"));
}

// ---- not hearing

TEST_F(CaptureSupervisionTest, NotHearing)
{
    // `at` is counted from the start of the case, not from the step before. A step with neither a
    // report nor a stop just lets time pass up to `at`.
    struct Step {
        double at; // seconds after the start
        std::optional<bool> hearing; // a status report; none: only look
        bool stop = false; // the user stops instead
    };
    // A notice that good news has cleared counts in `notices` though it is no longer shown.
    struct Case {
        const char* name;
        bool pilot;
        std::vector<Step> steps;
        bool shown; // at the end
        int notices; // "norvane_not_hearing" events
    };
    // The delay is 5 s from the first error and a repeat does not restart it: errors at 0 and 1 s
    // show the notice at 5 s, not 6. A backend call is still stopping at 5 s because its stop
    // waits 10 s, while a local session that is not online ends at once and takes the delay with
    // it.
    const std::vector<Case> cases = {
        {"error then good 4 s later", true, {{0, false}, {4, true}, {10, {}}}, false, 0},
        {"two errors 1 s apart start one delay", true, {{0, false}, {1, false}, {4.9, {}}}, false, 0},
        {"shown 5 s after the first error", true, {{0, false}, {1, false}, {5, {}}, {12, {}}}, true, 1},
        {"shown while stopping", true, {{0, false}, {1, {}, true}, {5, {}}}, true, 1},
        {"not after the session ended", false, {{0, false}, {1, {}, true}, {6, {}}}, false, 0},
        {"good news clears a shown notice", true, {{0, false}, {5, {}}, {6, true}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pilot)
            startPilot();
        else
            startLocal();
        systemLog().clear();
        const size_t before = events(QStringLiteral("norvane_not_hearing")).size();
        const QDateTime start = time->now();
        for (const Step& s : c.steps) {
            // The step's time less what has already passed: going from 1 to 4.9 s advances 3.9 s.
            // max() stops rounding to whole milliseconds from giving a negative step.
            advance(std::max(0.0, s.at - start.msecsTo(time->now()) / 1000.0));
            // This asks whether a report is given, not what it says; a report of false must reach
            // hearing() as well.
            if (s.hearing)
                probe().hearing(*s.hearing, QStringLiteral("provider down"));
            if (s.stop)
                controller->stop();
        }
        EXPECT_EQ(model.notHearing(), c.shown);
        EXPECT_EQ(int(events(QStringLiteral("norvane_not_hearing")).size() - before), c.notices);
        EXPECT_EQ(logCount(QStringLiteral("not hearing the call: provider down")), c.notices);
        // The return is logged only after a shown notice, so the error mended at 4 s leaves no
        // line.
        EXPECT_EQ(systemLog().lines().contains(QStringLiteral("transcription is back")), c.notices > 0 && !c.shown);
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_EQ(controller->phase(), Phase::idle);
    }
}

// ---- the link checks

TEST_F(CaptureSupervisionTest, ALinkDropOfThreeSecondsShowsOffline)
{
    startPilot();
    model.setConnection(Connection::online);
    probe().lastServerMessage() = time->uptime() + 86400; // keep the silence check out of this
    model.connectionDropped(time->uptime());
    changes = 0;
    // The drop counts from 3 s inclusive: at 2.75 s the link still shows online, at 3.0 s offline.
    advance(2.75);
    EXPECT_EQ(model.connection(), Connection::online);
    advance(0.25);
    EXPECT_EQ(model.connection(), Connection::offline);
    // With the drop time cleared, one drop gives one log line.
    EXPECT_FALSE(model.droppedAt);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logCount(QStringLiteral("the link to the Norvane service has been down 3 s: reconnecting")), 1);
}

TEST_F(CaptureSupervisionTest, ASilentOnlineLinkShowsOfflineAfterMoreThanSixSeconds)
{
    startPilot(); // the start counts as the last server message
    model.setConnection(Connection::online);
    // Silence needs more than 6 s, unlike a drop, where 3 s exactly is enough: at 6.0 the link is
    // still online, and 0.25 s later it is found silent.
    advance(6.0);
    EXPECT_EQ(model.connection(), Connection::online);
    advance(0.25);
    EXPECT_EQ(model.connection(), Connection::offline);
    EXPECT_EQ(logCount(QStringLiteral("no server message for 6 s, showing offline")), 1);
}

// The silence is what the machine lived through: a wall step shows no false "offline", and
// one set back does not hide a real silence for an hour.
TEST_F(CaptureSupervisionTest, ASilentLinkIsTimedOnUptimeThroughWallStepsAndSleep)
{
    for (const auto& c : lumaret::testing::clockJumps()) {
        SCOPED_TRACE(c.name);
        startPilot();
        model.setConnection(Connection::online);
        // 3 s before the jump and 3 s after it make 6 s of uptime, still within the limit, so the
        // jump itself must count for nothing; 0.25 s more crosses it.
        advance(3);
        c.apply(*time);
        advance(3);
        EXPECT_EQ(model.connection(), Connection::online);
        advance(0.25);
        EXPECT_EQ(model.connection(), Connection::offline);
        controller->stop();
        advance(CoachController::kBackendStopTimeout);
        ASSERT_EQ(controller->phase(), Phase::idle);
    }
}

TEST_F(CaptureSupervisionTest, AConnectingLinkIsNeverCalledSilent)
{
    startPilot();
    // Thirty seconds is five times the silence limit, but the limit does not apply while the link
    // is connecting.
    advance(30);
    EXPECT_EQ(model.connection(), Connection::connecting);
    EXPECT_EQ(logCount(QStringLiteral("showing offline")), 0);
}

TEST_F(CaptureSupervisionTest, TalkActivityCountsTheLastSixTenthsOfASecondAndIsWrittenOnChange)
{
    startPilot();
    int written = 0;
    QObject::connect(&model, &IndicatorModel::activeChannelsChanged, [&] { ++written; });
    advance(0.25);
    FakeAudioSystem::feed(*micStream(), tone(9000));
    probe().updateActivity();
    EXPECT_EQ(model.activeChannels(), std::set<AudioChannel>{AudioChannel::you});
    // Exactly 0.6 s after the frame the channel still counts; 0.01 s later it does not.
    time->advance(0.6); // the checks at +0.25 and +0.5 keep it
    probe().updateActivity();
    EXPECT_EQ(model.activeChannels(), std::set<AudioChannel>{AudioChannel::you});
    time->advance(0.01);
    probe().updateActivity();
    EXPECT_TRUE(model.activeChannels().empty());
    // Two writes, one for on and one for off; the update at 0.6 s found the same set and wrote
    // nothing.
    EXPECT_EQ(written, 2);

    // A quiet frame is not activity.
    FakeAudioSystem::feed(*micStream(), tone(800));
    advance(0.25);
    EXPECT_TRUE(model.activeChannels().empty());
}

} // namespace
