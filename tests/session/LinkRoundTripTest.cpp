// The live stream socket over a link with a real round trip: the system's own TCP connection to
// the coach stand-in crosses an emulated network (delay, rate, router queue), in real time. Both
// sides send a numbered frame every 20 ms, as a call does; the coach stand-in records each frame
// and the test notes when it arrived.
#include "session/SessionSocket.h"

#include "AudioFrame.h"
#include "foundation/LiveMessages.h"
#include "peers/CoachStreamPeer.h"
#include "peers/EmulatedLink.h"
#include "platform/Clock.h"
#include "session/CoachController.h"
#include "session/StreamTransport.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// What the socket told: how many times the link opened and dropped; `onOpen` runs as it opens.
class Notices final : public SessionSocketDelegate {
public:
    void socketDidOpen(SessionSocket&) override
    {
        ++opened;
        if (onOpen)
            onOpen();
    }
    void socketDidReceive(SessionSocket&, const ServerMessage&) override {}
    void socketDidDisconnect(SessionSocket&, const QString&, std::optional<double>) override { ++dropped; }

    int opened = 0;
    int dropped = 0;
    std::function<void()> onOpen;
};

class LinkRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = EmulatedLink::unavailable())
            GTEST_SKIP() << reason->toStdString();
        coach.defaultPlan = StreamPlan::silent();
        link.emplace(coach.port(), 120);
    }

    void TearDown() override
    {
        if (socket) {
            socket->close();
            waitUntil([&] { return socket.use_count() == 1; });
            socket.reset();
        }
    }

    // Both ways `delay` seconds, no rate limit unless given.
    void setRoundTrip(double roundTrip, double rateUp = 0)
    {
        link->set({rateUp, roundTrip / 2, 0.2}, {0, roundTrip / 2, 0.2});
    }

    // With a hello (a backend call), open once the coach's "session.ready" has come.
    void open(std::optional<QByteArray> hello = std::nullopt)
    {
        const bool backend = hello.has_value();
        socket = SessionSocket::create(link->url(QStringLiteral("/v2/stream")), std::move(hello));
        socket->setDelegate(notices);
        socket->connect();
        ASSERT_TRUE(waitUntil([&] { return coach.isOpen(1) && (!backend || notices->opened == 1); }, 30000))
            << coach.connections() << " connections, " << coach.upgraded() << " upgraded";
        start = now();
    }

    static double now() { return Clock::shared().uptime(); }

    // The call goes on for `seconds`: a frame of each side every 20 ms (a late turn catches up,
    // each frame with the time it stands for), or nothing while `silent`.
    void talk(double seconds, bool silent = false)
    {
        const double until = now() + seconds;
        while (now() < until) {
            const double due = now();
            while (!silent && start + double(sent) * kFrame <= due) {
                const double recordedAt = start + double(sent) * kFrame;
                for (quint8 side : {quint8(0), quint8(1)}) {
                    QByteArray f = frame(side);
                    std::memcpy(f.data() + 1, &sent, sizeof sent);
                    socket->sendAudio(f, recordedAt);
                }
                recorded[sent] = recordedAt;
                ++sent;
            }
            if (silent)
                start = now() - double(sent) * kFrame;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            noteArrivals();
            QThread::usleep(2000);
        }
    }

    // On each connection the coach had.
    void noteArrivals()
    {
        for (int connection = 1; connection <= coach.connections(); ++connection) {
            const QList<StreamMessage> messages = coach.messages(connection);
            qsizetype& seen = seenOn[connection];
            for (qsizetype i = seen; i < messages.size(); ++i) {
                if (!messages[i].binary)
                    continue;
                arrived[quint8(messages[i].data.at(0))][numberOf(messages[i].data)] = now();
            }
            seen = messages.size();
        }
    }

    // Of the frames recorded from `from` to `to` seconds after `since`, per side: how many did not
    // arrive, and the oldest age at arrival of those that did.
    struct Carried {
        std::array<int, 2> missing{};
        std::array<double, 2> oldest{};
    };
    Carried carried(double since, double from, double to) const
    {
        Carried c;
        for (const auto& [number, at] : recorded) {
            if (at < since + from || at > since + to)
                continue;
            for (int side : {0, 1}) {
                const auto found = arrived[side].find(number);
                if (found == arrived[side].end())
                    ++c.missing[side];
                else
                    c.oldest[side] = std::max(c.oldest[side], found->second - at);
            }
        }
        return c;
    }

    // The call goes on from now: every frame of both sides recorded after the link's first seconds
    // arrives, at most kLate after the link's one-way delay. A connection's window opens a round
    // trip at a time: the longer the round trip, the longer the link takes to show its speed.
    void expectAllArrive(double oneWay)
    {
        const double since = now();
        const double warmUp = kWarmUp + 10 * oneWay;
        talk(warmUp + kMeasured);
        talk(kDrain, true);
        const Carried c = carried(since, warmUp, warmUp + kMeasured);
        for (int side : {0, 1}) {
            SCOPED_TRACE(side);
            EXPECT_EQ(c.missing[side], 0);
            EXPECT_LE(c.oldest[side], oneWay + kLate);
        }
    }

    // The coach's end of a backend call's connection goes; once the program has heard it, the link
    // carries nothing either way for `outage` seconds while the call goes on, then carries as
    // `restore` sets it, until the program's next hello is through. Returns the first frame
    // recorded once the drop was heard: what was handed to the system before may be lost with
    // the connection, what comes after it is kept.
    qint32 dropFor(double outage, const std::function<void()>& restore)
    {
        coach.cut(1);
        while (notices->dropped == 0 && now() - start < 60)
            talk(0.01);
        EXPECT_EQ(notices->dropped, 1);
        const qint32 keptFrom = sent;
        link->set({1, 0.05, 0}, {1, 0.05, 0});
        talk(outage);
        restore();
        // The program's next attempt gets through (its lost SYNs are sent again a while later).
        while (coach.texts(2).isEmpty() && now() - start < 120)
            talk(0.01);
        EXPECT_FALSE(coach.texts(2).isEmpty()) << coach.connections() << " connections";
        return keptFrom;
    }
    // Of the frames of both sides numbered `from` up to `to`, those that reached the coach on
    // neither connection.
    Runs missing(qint32 from, qint32 to) const
    {
        Runs runs;
        for (int side : {0, 1})
            for (qint32 number = from; number < to; ++number)
                if (!arrived[size_t(side)].contains(number))
                    addToRuns(runs[size_t(side)], number);
        return runs;
    }
    // What of the frames numbered `from` up to `to` did not reach the coach went as whole stretches,
    // the same of both sides (within two frames), each and what came between them half a second at
    // least, and at most `most` of them, all before `kept` (all from there on arrived).
    void expectWholeStretchesWent(qint32 from, qint32 to, qint32 kept, std::size_t most) const
    {
        Runs runs = missing(from, to);
        SCOPED_TRACE("missing " + runsText(runs) + "\n" + log().toStdString());
        // A frame or two of one side apart: the sides kept in step.
        for (auto& side : runs) {
            std::vector<std::pair<qint32, qint32>> merged;
            for (const auto& run : side) {
                if (!merged.empty() && run.first - merged.back().second <= 3)
                    merged.back().second = run.second;
                else
                    merged.push_back(run);
            }
            side = merged;
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        EXPECT_LE(runs[0].size(), most);
        const qint32 least = 25;
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(std::abs(runs[0][i].first - runs[1][i].first), 2);
            EXPECT_LE(std::abs(runs[0][i].second - runs[1][i].second), 2);
            EXPECT_LT(runs[0][i].second, kept);
            EXPECT_GE(runs[0][i].second - runs[0][i].first + 1, least) << "a stretch, not a sliver";
            if (i > 0) {
                EXPECT_GE(runs[0][i].first - runs[0][i - 1].second - 1, least) << "what came between";
            }
        }
    }
    static QString log() { return systemLog().lines().join(QLatin1Char('|')); }

    static constexpr double kFrame = 0.02;
    // Seconds for a connection to show the link's speed, besides five round trips; then the seconds
    // whose frames are looked at, and after them the time they have to arrive.
    static constexpr double kWarmUp = 3;
    static constexpr double kMeasured = 4;
    static constexpr double kDrain = 3;
    // How much later than half the round trip a frame may arrive: a busy machine's turns (this
    // test's own included, as it notes the arrivals). A starved link's frames come seconds late.
    static constexpr double kLate = 1.5;
    CoachStreamPeer coach;
    std::optional<EmulatedLink> link;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    std::shared_ptr<SessionSocket> socket;
    double start = 0;
    qint32 sent = 0;
    std::map<qint32, double> recorded;
    std::array<std::map<qint32, double>, 2> arrived;
    std::map<int, qsizetype> seenOn;
};

// With no rate limit, a long round trip carries all of both sides: after the connection's first
// seconds, every frame arrives, about half a round trip after it was recorded.
class RoundTripTest : public LinkRoundTripTest, public ::testing::WithParamInterface<double> {
};

TEST_P(RoundTripTest, CarriesAllOfBothSides)
{
    const double roundTrip = GetParam();
    setRoundTrip(roundTrip);
    ASSERT_NO_FATAL_FAILURE(open());
    expectAllArrive(roundTrip / 2);
}

INSTANTIATE_TEST_SUITE_P(Seconds, RoundTripTest, ::testing::Values(0.3, 0.5, 1.0));

// A pause (nothing sent for longer than the link's speed is measured over) on a 0.25-s round trip:
// after the resume, every frame arrives again, fresh.
TEST_F(LinkRoundTripTest, AfterAPauseEveryFrameArrivesAgain)
{
    setRoundTrip(0.25);
    ASSERT_NO_FATAL_FAILURE(open());
    talk(6);
    socket->send(ClientMessage::control(ControlAction::pause));
    talk(SessionSocket::kCarriedWindow + 1, true);
    socket->send(ClientMessage::control(ControlAction::resume));
    expectAllArrive(0.125);
}

// A link slower than the audio, 0.1-s round trip, a router queue of a quarter second, for 30 s:
// what the link cannot carry goes a stretch at a time, so what reaches the coach comes in unbroken
// stretches of at least a second, the same stretches of both sides, each frame within the
// freshness bound. Acknowledgements come over a real TCP connection here, as they do in a call.
class SlowLinkStretchTest : public LinkRoundTripTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr double kRoundTrip = 0.1;
    static constexpr double kQueue = 0.25;
    static constexpr double kCall = 30;
};

TEST_P(SlowLinkStretchTest, WhatItCarriesComesInUnbrokenStretchesOfBothSides)
{
    const double rate = GetParam() * 1000.0;
    link->set({rate, kRoundTrip / 2, kQueue}, {0, kRoundTrip / 2, kQueue});
    ASSERT_NO_FATAL_FAILURE(open());
    talk(kCall);
    talk(kDrain, true);

    // Each side's frames as they reached the coach: in order, each once; unbroken runs of
    // consecutive numbers (first and last of each).
    Runs runs;
    int carried = 0;
    for (const StreamMessage& m : coach.messages(1)) {
        if (!m.binary)
            continue;
        const qint32 number = numberOf(m.data);
        auto& own = runs[quint8(m.data.at(0)) == 0 ? 0 : 1];
        if (!own.empty()) {
            EXPECT_GT(number, own.back().second) << "in order, each once";
        }
        addToRuns(own, number);
        ++carried;
    }
    double oldest = 0;
    for (int side : {0, 1})
        for (const auto& [number, at] : arrived[size_t(side)])
            oldest = std::max(oldest, at - recorded.at(number));

    SCOPED_TRACE(runsText(runs) + "\noldest " + std::to_string(oldest) + " s");
    ASSERT_GE(runs[0].size(), 3u) << "the link carried it all";
    EXPECT_EQ(runs[0].size(), runs[1].size());
    // While the connection shows its speed, and at the call's end, a stretch may be shorter.
    const qint32 shown = qint32((kWarmUp + 5 * kRoundTrip) / kFrame);
    const int least = 50; // a second
    std::string unlike;
    std::string brief;
    for (size_t i = 0; i < std::min(runs[0].size(), runs[1].size()); ++i) {
        if (std::abs(runs[0][i].first - runs[1][i].first) > 2 || std::abs(runs[0][i].second - runs[1][i].second) > 2)
            unlike += " " + std::to_string(i);
        if (i > 0 && i + 1 < runs[0].size() && runs[0][i].second >= shown
            && runs[0][i].second - runs[0][i].first + 1 < least)
            brief += " " + std::to_string(i);
    }
    EXPECT_EQ(unlike, "") << "the stretches where the two sides differ by more than two frames";
    EXPECT_EQ(brief, "") << "the stretches shorter than a second";
    // What waited on this computer (the speed read from acknowledgements, up to a fifth low; the
    // connection's buffer; what the system holds unsent before it knows the speed), then in the
    // router's queue and on the way, and this busy machine's turns.
    const double bound = SessionSocket::freshFor(0.8 * rate) + SessionSocket::kConnectionHeldSeconds
        + double(StreamTransport::kMostUnsent) / rate + kQueue + kRoundTrip / 2 + kLate;
    EXPECT_LE(oldest, bound);
    // The link carried what it could (its rate counts the packets' headers too).
    EXPECT_GE(double(carried), 0.6 * rate * kCall / 969);
}

INSTANTIATE_TEST_SUITE_P(KilobytesASecond, SlowLinkStretchTest, ::testing::Values(20, 40));

// A backend call's link drops (the coach's end of the connection ends) and carries nothing
// either way for a few seconds while the call goes on; then it carries again, with a 0.1-s round
// trip, unlimited or at 40 KB/s. A pause is given as it returns (the hello is out, no
// "session.ready" yet: the pause is kept, behind the audio kept before it; a stop is not kept, the
// controller sends it again), or a pause or stop at once as "session.ready" comes (queued behind
// the replay). A new connection's window opens a round trip
// at a time: while it does, the link is not slow, and the kept audio the link carries within the
// control's limit all reaches the coach ahead of it.
struct ReturnCase {
    const char* name;
    double rateUp; // bytes a second toward the coach, 0: no limit
    ControlAction action;
    double within;
    bool atReady; // else as the link returns
};

class LinkReturnTest : public LinkRoundTripTest, public ::testing::WithParamInterface<ReturnCase> {
protected:
    static constexpr double kOutage = 3;

    static bool isControl(const StreamMessage& m)
    {
        return !m.binary
            && QJsonDocument::fromJson(m.data).object().value(QStringLiteral("action"))
            == QJsonDocument::fromJson(ClientMessage::control(GetParam().action).json()).object().value(QStringLiteral("action"));
    }
};

TEST_P(LinkReturnTest, AControlAsTheLinkReturnsCostsNoKeptAudioTheLinkCarriesInTime)
{
    const ReturnCase& c = GetParam();
    systemLog().clear();
    coach.defaultPlan = StreamPlan::ready(true);
    // The second connection's hello is answered when the test says.
    coach.plan(2, StreamPlan::silent());
    setRoundTrip(0.1, c.rateUp);
    ASSERT_NO_FATAL_FAILURE(open(ClientMessage::hello("call/1", QStringLiteral("grant-1"), "1.4.0", "anon-1").json()));
    talk(3);
    const qint32 keptFrom = dropFor(kOutage, [&] { setRoundTrip(0.1, c.rateUp); });
    ASSERT_FALSE(HasFailure());
    qint32 beforeClick = -1;
    double clickedAt = 0;
    const auto click = [&] {
        socket->send(ClientMessage::control(c.action), {}, c.within);
        clickedAt = now();
        beforeClick = sent;
    };
    if (c.atReady)
        notices->onOpen = click;
    else
        click();
    coach.push(2, StreamPlan::readyText(true));
    const double readyAt = now();
    // Once the control is given the call's audio stops, as it does for a pause or a stop.
    while (beforeClick < 0 && now() - readyAt < 30)
        talk(0.005);
    notices->onOpen = nullptr;
    ASSERT_GE(beforeClick, 0);
    const auto controlArrived = [&]() -> std::optional<double> {
        const QList<StreamMessage> messages = coach.messages(2);
        return std::any_of(messages.begin(), messages.end(), isControl) ? std::optional(now()) : std::nullopt;
    };
    std::optional<double> arrived;
    while (!(arrived = controlArrived()) && now() - readyAt < 60)
        talk(0.002, true);
    ASSERT_TRUE(arrived) << log().toStdString();
    EXPECT_LE(*arrived - std::max(clickedAt, readyAt), c.within) << log().toStdString();

    // What was kept reached the coach ahead of the control, in order, each once, both sides alike.
    std::array<QList<qint32>, 2> ahead;
    for (const StreamMessage& m : coach.messages(2)) {
        if (isControl(m))
            break;
        if (m.binary)
            ahead[quint8(m.data.at(0)) == 0 ? 0 : 1].append(numberOf(m.data));
    }
    // Of the frames recorded before the click that did not reach the coach on the first
    // connection: how many came on the second, and of those recorded once the drop was heard (the
    // ones before may have been lost with the first connection's buffers).
    QSet<qint32> first;
    for (const StreamMessage& m : coach.messages(1))
        if (m.binary)
            first.insert(numberOf(m.data) * 2 + (quint8(m.data.at(0)) == 0 ? 0 : 1));
    qint32 kept = 0;
    qint32 keptSinceDrop = 0;
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        for (int i = 0; i < ahead[side].size(); ++i) {
            EXPECT_LT(ahead[side][i], beforeClick);
            EXPECT_FALSE(first.contains(ahead[side][i] * 2 + side)) << ahead[side][i] << " went twice";
            if (i > 0) {
                EXPECT_GT(ahead[side][i], ahead[side][i - 1]) << "in order, each once";
            }
            ++kept;
            keptSinceDrop += ahead[side][i] >= keptFrom ? 1 : 0;
        }
    }
    EXPECT_LE(std::abs(ahead[0].size() - ahead[1].size()), 2) << ahead[0].size() << " and " << ahead[1].size();
    const qint32 recordedKept = 2 * beforeClick - qint32(first.size());
    const qint32 recordedSinceDrop = 2 * (beforeClick - keptFrom);
    if (c.rateUp == 0) {
        // A link that carries it all within the limit: all of it goes, nothing is dropped.
        EXPECT_EQ(keptSinceDrop, recordedSinceDrop) << log().toStdString();
        EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("queued ahead of")).isEmpty()) << log().toStdString();
    } else {
        // As much as the link carries in a third of the limit, at least.
        EXPECT_GE(double(kept), std::min(double(recordedKept), 0.8 * c.rateUp * c.within / 3 / 969))
            << "of " << recordedKept << ": " << log().toStdString();
        // What the audio made way for is the speed the link showed: its rate, less what TCP's
        // recovery from the router's drops costs (read as a new connection recovers, up to more than
        // half), not a round trip's stall at each of them (two thirds and more).
        static const QRegularExpression speed(QStringLiteral("the link carries about (\\d+) kbit/s"));
        for (const QString& line : systemLog().lines()) {
            if (const QRegularExpressionMatch m = speed.match(line); m.hasMatch()) {
                EXPECT_GE(m.captured(1).toDouble(), 0.38 * c.rateUp * 8 / 1000) << line.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkReturnTest,
    ::testing::Values(ReturnCase{"PauseAsItReturnsUnlimited", 0, ControlAction::pause, CoachController::kPauseTimeLimit, false},
                      ReturnCase{"PauseAtReadyUnlimited", 0, ControlAction::pause, CoachController::kPauseTimeLimit, true},
                      ReturnCase{"StopAtReadyUnlimited", 0, ControlAction::stop, CoachController::kBackendStopTimeout, true},
                      ReturnCase{"PauseAsItReturnsAt40", 40000, ControlAction::pause, CoachController::kPauseTimeLimit, false},
                      ReturnCase{"PauseAtReadyAt40", 40000, ControlAction::pause, CoachController::kPauseTimeLimit, true},
                      ReturnCase{"StopAtReadyAt40", 40000, ControlAction::stop, CoachController::kBackendStopTimeout, true}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

// An unlimited link with a long round trip: TCP's start on it is acknowledged in lumps a round trip
// apart, and its window doubles with each. A backend call's link drops for a few seconds while the
// call goes on; a pause or a stop follows the new connection's "session.ready", or none. Or a new
// session's first seconds on such a link. The link carries all of it soon: none of what was kept
// (nor what the call sends) is dropped for a link that has not shown its speed yet, and a control
// reaches the coach within its limit.
struct LongRoundTripCase {
    const char* name;
    double roundTrip;
    std::optional<ControlAction> action; // none: the call goes on
    double after = 0; // seconds after "session.ready"
    bool reconnect = true; // else a new session's first seconds
    // The control's limit is shorter than a start doubling its window each round trip takes to
    // carry all that was kept: what it cannot carry in time goes for the control, as a stretch.
    bool cut = false;
};

class LongRoundTripTest : public LinkRoundTripTest, public ::testing::WithParamInterface<LongRoundTripCase> {
protected:
    static constexpr double kOutage = 4;
    static constexpr double kFirstSeconds = 20;
};

TEST_P(LongRoundTripTest, NothingIsDroppedForALinkStillInItsStart)
{
    const LongRoundTripCase& c = GetParam();
    systemLog().clear();
    coach.defaultPlan = StreamPlan::ready(true);
    coach.plan(2, StreamPlan::silent());
    setRoundTrip(c.roundTrip);
    ASSERT_NO_FATAL_FAILURE(open(ClientMessage::hello("call/1", QStringLiteral("grant-1"), "1.4.0", "anon-1").json()));
    qint32 from = 0;
    if (!c.reconnect) {
        talk(kFirstSeconds);
    } else {
        talk(3);
        from = dropFor(kOutage, [&] { setRoundTrip(c.roundTrip); });
        ASSERT_FALSE(HasFailure());
        coach.push(2, StreamPlan::readyText(true));
        while (notices->opened < 2 && now() - start < 120)
            talk(0.005);
        ASSERT_EQ(notices->opened, 2);
        const double readyAt = now();
        if (!c.action) {
            // Until the link has carried the kept window, a round trip at a time.
            talk(kKeptAudioSeconds + 6 * c.roundTrip);
        } else {
            talk(c.after);
            const double within = c.action == ControlAction::pause ? CoachController::kPauseTimeLimit
                                                                   : CoachController::kBackendStopTimeout;
            socket->send(ClientMessage::control(*c.action), {}, within);
            const double clickedAt = now();
            const QByteArray text = ClientMessage::control(*c.action).json();
            const auto arrivedYet = [&] { return coach.texts(2).contains(text); };
            while (!arrivedYet() && now() - readyAt < 60)
                talk(0.002, true);
            ASSERT_TRUE(arrivedYet()) << log().toStdString();
            EXPECT_LE(now() - clickedAt, within) << log().toStdString();
        }
    }
    const qint32 to = sent;
    talk(kDrain + 2 * c.roundTrip, true);
    // What a start a round trip at a time cannot carry before it is older than the kept window
    // goes for its age (the queue holds no more than that window), as whole stretches: nothing
    // else goes, but where the case says what the start cannot carry ahead of the control in time.
    const QRegularExpression forItsAge(c.cut ? QStringLiteral("more than 10 s before|within 1100 frames|queued ahead of a")
                                             : QStringLiteral("more than 10 s before|within 1100 frames"));
    const QStringList dropped = systemLog().lines().filter(QStringLiteral("dropped"));
    EXPECT_EQ(dropped.size(), dropped.filter(forItsAge).size()) << log().toStdString();
    expectWholeStretchesWent(from, to, to, dropped.isEmpty() ? 0 : std::size_t(-1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongRoundTripTest,
    ::testing::Values(LongRoundTripCase{"PauseAt03", 0.3, ControlAction::pause, 0.5},
                      LongRoundTripCase{"StopAt03", 0.3, ControlAction::stop, 1},
                      LongRoundTripCase{"GoesOnAt03", 0.3, std::nullopt},
                      LongRoundTripCase{"GoesOnAt05", 0.5, std::nullopt},
                      LongRoundTripCase{"PauseAt08", 0.8, ControlAction::pause, 0.5, true, true},
                      LongRoundTripCase{"StopAt08", 0.8, ControlAction::stop, 1},
                      LongRoundTripCase{"GoesOnAt08", 0.8, std::nullopt},
                      LongRoundTripCase{"FirstSecondsAt12", 1.2, std::nullopt, 0, false},
                      LongRoundTripCase{"FirstSecondsAt2", 2, std::nullopt, 0, false}),
    [](const ::testing::TestParamInfo<LongRoundTripCase>& info) { return std::string(info.param.name); });

// A backend call's link drops for five seconds; it comes back carrying more than the audio, but
// not much more (both sides need about 97 KB/s), with a 0.1-s round trip. Of what waited longer
// than the link carries soon, only as much goes as leaves the rest within the bound, the oldest, as
// one stretch: all that was recorded after "session.ready" reaches the coach.
class FasterLinkReturnTest : public LinkRoundTripTest, public ::testing::WithParamInterface<int> {
};

TEST_P(FasterLinkReturnTest, OnlyTheOldestOfWhatWaitedGoes)
{
    const double rate = GetParam() * 1000.0;
    systemLog().clear();
    coach.defaultPlan = StreamPlan::ready(true);
    coach.plan(2, StreamPlan::silent());
    setRoundTrip(0.1, rate);
    ASSERT_NO_FATAL_FAILURE(open(ClientMessage::hello("call/1", QStringLiteral("grant-1"), "1.4.0", "anon-1").json()));
    talk(3);
    const qint32 from = dropFor(5, [&] { setRoundTrip(0.1, rate); });
    ASSERT_FALSE(HasFailure());
    coach.push(2, StreamPlan::readyText(true));
    while (notices->opened < 2 && now() - start < 120)
        talk(0.005);
    ASSERT_EQ(notices->opened, 2);
    const qint32 afterReady = sent;
    talk(20);
    const qint32 to = sent;
    talk(kDrain + SessionSocket::kFreshSeconds, true);
    expectWholeStretchesWent(from, to, afterReady, 1);
}

INSTANTIATE_TEST_SUITE_P(KilobytesASecond, FasterLinkReturnTest, ::testing::Values(120, 150));

} // namespace
