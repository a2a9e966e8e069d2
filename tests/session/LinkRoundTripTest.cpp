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
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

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

    void open()
    {
        socket = SessionSocket::create(link->url(QStringLiteral("/v2/stream")), std::nullopt);
        socket->connect();
        ASSERT_TRUE(waitUntil([&] { return coach.isOpen(1); }, 30000))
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

    void noteArrivals()
    {
        const QList<StreamMessage> messages = coach.messages(1);
        for (qsizetype i = seen; i < messages.size(); ++i) {
            if (!messages[i].binary)
                continue;
            qint32 number;
            std::memcpy(&number, messages[i].data.constData() + 1, sizeof number);
            arrived[quint8(messages[i].data.at(0))][number] = now();
        }
        seen = messages.size();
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
    std::shared_ptr<SessionSocket> socket;
    double start = 0;
    qint32 sent = 0;
    std::map<qint32, double> recorded;
    std::array<std::map<qint32, double>, 2> arrived;
    qsizetype seen = 0;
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

} // namespace
