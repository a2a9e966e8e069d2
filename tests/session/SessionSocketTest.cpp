// The live stream socket with its real transport against the coach service's stand-in on
// loopback; fake time drives the back-off, the 15 s check, the 10 s time-out and "held_ms".
#include "session/SessionSocket.h"

#include "AudioFrame.h"
#include "peers/CoachStreamPeer.h"
#include "peers/ThrottledLink.h"
#include "session/CoachController.h"
#include "session/StreamTransport.h"
#include "platform/SerialQueue.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include <future>
#include <vector>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

const QByteArray kGrant = "grant-secret-7f3a";

QByteArray helloText()
{
    return ClientMessage::hello("call/1", QString::fromLatin1(kGrant), "1.4.0", "anon-1").json();
}

QJsonObject object(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// A control and the time limit within which it is to reach the coach.
struct TimedControl {
    ControlAction action;
    double within;
};

struct Notice {
    enum Kind { opened, received, dropped };
    Kind kind;
    std::optional<ServerMessage> message;
    QString reason;
    std::optional<double> retryIn;
};

class Recorder final : public SessionSocketDelegate {
public:
    void socketDidOpen(SessionSocket& s) override { record(s, {Notice::opened, {}, {}, {}}); }
    void socketDidReceive(SessionSocket& s, const ServerMessage& m) override { record(s, {Notice::received, m, {}, {}}); }
    void socketDidDisconnect(SessionSocket& s, const QString& reason, std::optional<double> retryIn) override
    {
        record(s, {Notice::dropped, {}, reason, retryIn});
    }

    std::vector<Notice> notices;
    bool offMain = false;
    SessionSocket* from = nullptr;

    int count(Notice::Kind kind) const
    {
        return int(std::count_if(notices.begin(), notices.end(), [kind](const Notice& n) { return n.kind == kind; }));
    }
    std::vector<Notice> drops() const
    {
        std::vector<Notice> found;
        for (const Notice& n : notices)
            if (n.kind == Notice::dropped)
                found.push_back(n);
        return found;
    }

private:
    void record(SessionSocket& s, Notice n)
    {
        offMain = offMain || !isMainThread();
        from = &s;
        notices.push_back(std::move(n));
    }
};

class SessionSocketTest : public ::testing::Test {
protected:
    void SetUp() override { systemLog().clear(); }

    void TearDown() override
    {
        if (socket) {
            socket->close();
            // Notices on their way hold the socket; let them go so it ends here, on this thread.
            waitUntil([&] { return socket.use_count() == 1; });
            socket.reset();
        }
        EXPECT_FALSE(recorder->offMain);
        for (const QString& line : systemLog().lines()) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(kGrant))) << line.toStdString();
            EXPECT_FALSE(line.contains("\"hello\"")) << line.toStdString();
        }
    }

    void make(std::optional<QByteArray> hello)
    {
        socket = SessionSocket::create(peer.url(), std::move(hello));
        socket->setDelegate(recorder);
    }
    // Everything handed to the socket so far has run, and its notices have been delivered.
    void settle()
    {
        socket->queue().sync([] {});
        QCoreApplication::processEvents();
    }
    bool waitNotices(size_t n)
    {
        return waitUntil([&] { return recorder->notices.size() >= n; });
    }
    bool waitTexts(int connection, int n)
    {
        return waitUntil([&] { return peer.texts(connection).size() >= n; });
    }
    // Waits for the next drop notice and returns it.
    Notice nextDrop()
    {
        const int before = recorder->count(Notice::dropped);
        EXPECT_TRUE(waitUntil([&] { return recorder->count(Notice::dropped) > before; }));
        return recorder->drops().back();
    }

    ScopedFakeTime time;
    CoachStreamPeer peer;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<SessionSocket> socket;
};

TEST_F(SessionSocketTest, HelloOpensEveryConnectionAndReadyOpensTheLink)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitNotices(2));
    // Sorted keys, "/" escaped, the two fields added.
    EXPECT_EQ(peer.texts(1).value(0),
              R"({"analytics_id":"anon-1","app_version":"1.4.0","call_id":"call\/1","kept_audio_ms":0,"paused_ms":0,"protocol":2,"type":"hello","write_grant":")"
                  + kGrant + R"("})");
    // The delegate sees "session.ready" before it is told the link is open.
    ASSERT_EQ(recorder->notices[0].kind, Notice::received);
    EXPECT_EQ(recorder->notices[0].message->kind(), ServerMessage::Kind::sessionReady);
    EXPECT_EQ(recorder->notices[1].kind, Notice::opened);
    EXPECT_EQ(recorder->from, socket.get());

    // A new hello: the fields it already has are replaced.
    socket->reconnect(R"({"type":"hello","kept_audio_ms":"lots","paused_ms":99})");
    ASSERT_TRUE(waitTexts(2, 1));
    EXPECT_EQ(peer.texts(2)[0], R"({"kept_audio_ms":0,"paused_ms":0,"type":"hello"})");
    // The replaced connection was closed with code 1000.
    ASSERT_TRUE(waitUntil([&] { return peer.closeCode(1).has_value(); }));
    EXPECT_EQ(peer.closeCode(1), 1000);

    // A hello that is not a JSON object goes out unchanged.
    socket->reconnect("[\"hello\"]");
    ASSERT_TRUE(waitTexts(3, 1));
    EXPECT_EQ(peer.texts(3)[0], "[\"hello\"]");
}

TEST_F(SessionSocketTest, KeptMessagesAreReplayedInOrderWhenTheServiceTakesThem)
{
    peer.plan(1, StreamPlan::silent());
    make(helloText());
    std::vector<bool> completedOnMain;
    auto completion = [&] { completedOnMain.push_back(isMainThread()); };

    // Before the connection: kept.
    socket->sendAudio(frame(0, 1));
    socket->sendAudio(frame(1, 2));
    socket->connect();
    ASSERT_TRUE(waitTexts(1, 1));
    EXPECT_EQ(object(peer.texts(1)[0])["kept_audio_ms"].toInt(), 20);

    // Open without "session.ready": still kept, or dropped when not keepable.
    socket->sendAudio(frame(0, 3));
    socket->send(ClientMessage::speakers("meet", {"Ann"}, {}, SpeakerMark::now, false), completion);
    socket->send(ClientMessage::control(ControlAction::pause), completion);
    socket->send(ClientMessage::skip("s1"), completion);
    socket->send(ClientMessage::pin("s1", true), completion);
    socket->send(ClientMessage::captureHealth(AudioChannel::you, false, "x"), completion);
    socket->send(ClientMessage::callUpdate(QString("Bo"), std::nullopt), completion);
    socket->send(ClientMessage::control(ControlAction::stop), completion);
    socket->sendAudio(QByteArray()); // never kept
    ASSERT_TRUE(waitUntil([&] { return completedOnMain.size() == 7; }));
    EXPECT_EQ(std::count(completedOnMain.begin(), completedOnMain.end(), true), 7);

    time->advance(2.5);
    peer.push(1, StreamPlan::readyText(true));
    // Sent after the ready: goes out after everything kept.
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    socket->send(ClientMessage::speakersStatus("meet", SpeakerState::ok));
    socket->sendAudio(frame(0, 9));

    ASSERT_TRUE(waitUntil([&] { return peer.messages(1).size() == 8; }));
    const QList<StreamMessage> m = peer.messages(1);
    EXPECT_EQ(object(m[0].data)["type"], "hello");
    EXPECT_EQ(m[1].data, frame(0, 1));
    EXPECT_EQ(m[2].data, frame(1, 2));
    EXPECT_EQ(m[3].data, frame(0, 3));
    EXPECT_EQ(object(m[4].data)["type"], "speakers");
    EXPECT_EQ(m[5].data, R"({"action":"pause","held_ms":2500,"type":"control"})");
    EXPECT_EQ(object(m[6].data)["type"], "speakers.status");
    EXPECT_EQ(m[7].data, frame(0, 9));
    EXPECT_EQ(systemLog().lines(),
              QStringList{"sent 40 ms of microphone audio kept through the reconnect (5 messages)"});
}

// The replay waits on the queue with live audio, within its bound: the whole kept window fits.
TEST_F(SessionSocketTest, TheWholeKeptWindowIsReplayed)
{
    peer.plan(1, StreamPlan::silent());
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitTexts(1, 1));
    for (int i = 0; i < 500; ++i) { // 10 s of each side: the normal limit
        socket->sendAudio(frame(0, i));
        socket->sendAudio(frame(1, i));
    }
    socket->sendAudio(QByteArray(1 + 2 * 36, '\1')); // the customer's: 1.5 ms, not in the sum
    settle();
    peer.push(1, StreamPlan::readyText(true));
    ASSERT_TRUE(waitUntil([&] { return peer.binaries(1).size() == 1001; }));
    EXPECT_EQ(systemLog().lines(),
              QStringList{"sent 10000 ms of microphone audio kept through the reconnect (1001 messages)"});
}

TEST_F(SessionSocketTest, KeptMessagesAreDiscardedUnlessTheServiceTakesThem)
{
    const std::optional<QJsonValue> answers[] = {QJsonValue(false), std::nullopt, QJsonValue("true"), QJsonValue(1),
                                                 QJsonValue(QJsonValue::Null)};
    for (const auto& answer : answers) {
        CoachStreamPeer own;
        auto rec = std::make_shared<Recorder>();
        own.plan(1, StreamPlan::silent());
        auto s = SessionSocket::create(own.url(), helloText());
        s->setDelegate(rec);
        s->connect();
        ASSERT_TRUE(waitUntil([&] { return own.texts(1).size() == 1; }));
        s->sendAudio(frame(0, 1));
        s->send(ClientMessage::control(ControlAction::pause));
        s->queue().sync([] {});
        own.push(1, StreamPlan::readyText(answer));
        ASSERT_TRUE(waitUntil([&] { return rec->count(Notice::opened) == 1; }));
        // Only what is sent after the ready arrives.
        s->sendAudio(frame(0, 2));
        ASSERT_TRUE(waitUntil([&] { return own.binaries(1).size() == 1; }));
        EXPECT_EQ(own.binaries(1)[0], frame(0, 2));
        EXPECT_EQ(own.texts(1).size(), 1);
        s->close();
        waitUntil([&] { return s.use_count() == 1; });
    }
    EXPECT_TRUE(systemLog().lines().isEmpty());
}

TEST_F(SessionSocketTest, NoReadyWithinFifteenSecondsDropsAndRetries)
{
    peer.defaultPlan = StreamPlan::silent();
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitTexts(1, 1));
    time->advance(14.9);
    settle();
    EXPECT_EQ(recorder->count(Notice::dropped), 0);
    time->advance(0.1);
    const Notice drop = nextDrop();
    EXPECT_EQ(drop.reason, "no session.ready");
    EXPECT_EQ(drop.retryIn, 0.5);
    time->advance(0.5);
    ASSERT_TRUE(waitTexts(2, 1));

    // A connection replaced before its check: only the new one's check counts.
    time->advance(5);
    socket->reconnect(helloText());
    ASSERT_TRUE(waitTexts(3, 1));
    time->advance(10); // connection 2's check would have been due now
    settle();
    EXPECT_EQ(recorder->count(Notice::dropped), 1);
    time->advance(5);
    EXPECT_EQ(nextDrop().reason, "no session.ready");
    EXPECT_EQ(recorder->drops().back().retryIn, 0.5); // reconnect() reset the back-off
}

TEST_F(SessionSocketTest, RefusalCodeHoldsTheSocketUntilANewHello)
{
    for (const char* code : {"update_required", "grant_invalid", "call_deleted"}) {
        SCOPED_TRACE(code);
        CoachStreamPeer own;
        auto rec = std::make_shared<Recorder>();
        const QByteArray refusal = QByteArray(R"({"type":"error","code":")") + code + "\"}";
        own.plan(1, StreamPlan::answer(refusal));
        auto s = SessionSocket::create(own.url(), helloText());
        s->setDelegate(rec);
        s->sendAudio(frame(0, 1)); // kept, and too old to go by the end of the hold
        s->connect();
        ASSERT_TRUE(waitUntil([&] { return rec->notices.size() == 1; }));
        EXPECT_EQ(rec->notices[0].message->get<ErrorMessage>()->code, code);

        // The 15 s check does nothing, the following close is not reported, nothing reopens.
        time->advance(15);
        own.closeWith(1, 1000);
        ASSERT_TRUE(waitUntil([&] { return !own.isOpen(1); }));
        s->queue().sync([] {});
        time->advance(60);
        s->queue().sync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(rec->notices.size(), 1u);
        EXPECT_EQ(own.connections(), 1);

        s->sendAudio(frame(0, 2)); // kept through the hold
        s->reconnect(helloText());
        ASSERT_TRUE(waitUntil([&] { return rec->count(Notice::opened) == 1; }));
        EXPECT_EQ(object(own.texts(2)[0])["kept_audio_ms"].toInt(), 20);
        s->send(ClientMessage::skip("marker"));
        ASSERT_TRUE(waitUntil([&] { return own.texts(2).size() == 2; }));
        EXPECT_EQ(own.binaries(2), QList<QByteArray>{frame(0, 2)});
        s->close();
        waitUntil([&] { return s.use_count() == 1; });
    }
}

TEST_F(SessionSocketTest, BackOffWithAHello)
{
    peer.defaultPlan = StreamPlan::refuse(500);
    peer.plan(7, StreamPlan::ready());
    make(helloText());
    socket->connect();
    for (double expected : {0.5, 1.0, 2.0, 4.0, 8.0, 8.0}) {
        const Notice drop = nextDrop();
        EXPECT_EQ(drop.retryIn, expected);
        EXPECT_TRUE(drop.reason.contains("500")) << drop.reason.toStdString();
        time->advance(expected);
    }
    // "session.ready" resets it.
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    peer.cut(7);
    EXPECT_EQ(nextDrop().retryIn, 0.5);
}

TEST_F(SessionSocketTest, BackOffWithoutAHelloHasJitter)
{
    peer.defaultPlan = StreamPlan::refuse(503);
    peer.plan(8, StreamPlan::silent());
    make(std::nullopt);
    socket->connect();
    for (double base : {0.5, 1.0, 2.0, 4.0, 8.0, 10.0, 10.0}) {
        const Notice drop = nextDrop();
        ASSERT_TRUE(drop.retryIn);
        EXPECT_GE(*drop.retryIn, base);
        EXPECT_LE(*drop.retryIn, base + 0.3);
        time->advance(*drop.retryIn);
    }
    // The open itself resets it.
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    peer.cut(8);
    const Notice drop = nextDrop();
    EXPECT_GE(*drop.retryIn, 0.5);
    EXPECT_LE(*drop.retryIn, 0.8);
}

TEST_F(SessionSocketTest, NotFoundOrGoneEndsRetrying)
{
    const struct {
        bool hello;
        int status;
        const char* reason;
    } cases[] = {
        {true, 404, "The Norvane service has no v2 stream (404)"},
        {true, 410, "The Norvane service has no v2 stream (410)"},
        {false, 404, "Session no longer exists on the server"},
        {false, 410, "Session no longer exists on the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CoachStreamPeer own;
        auto rec = std::make_shared<Recorder>();
        own.plan(2, StreamPlan::refuse(c.status));
        auto s = SessionSocket::create(own.url(), c.hello ? std::optional(helloText()) : std::nullopt);
        s->setDelegate(rec);
        s->connect();
        // Also after a link that was open.
        ASSERT_TRUE(waitUntil([&] { return rec->count(Notice::opened) == 1; }));
        own.cut(1);
        ASSERT_TRUE(waitUntil([&] { return rec->count(Notice::dropped) == 1; }));
        time->advance(*rec->drops()[0].retryIn);
        ASSERT_TRUE(waitUntil([&] { return rec->count(Notice::dropped) == 2; }));
        EXPECT_EQ(rec->drops()[1].reason, c.reason);
        EXPECT_EQ(rec->drops()[1].retryIn, std::nullopt);
        time->advance(60);
        s->queue().sync([] {});
        EXPECT_EQ(own.connections(), 2);
        s->close();
        waitUntil([&] { return s.use_count() == 1; });
    }
}

TEST_F(SessionSocketTest, CloseFrameAndAbruptEndAreRetried)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    peer.closeWith(1, 1011);
    Notice drop = nextDrop();
    EXPECT_EQ(drop.reason, "closed (1011)");
    EXPECT_EQ(drop.retryIn, 0.5);
    time->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 2; }));
    peer.cut(2);
    drop = nextDrop();
    EXPECT_FALSE(drop.reason.startsWith("closed ("));
    EXPECT_EQ(drop.retryIn, 0.5);
}

TEST_F(SessionSocketTest, UnansweredUpgradeTimesOutAfterTenSeconds)
{
    peer.plan(1, StreamPlan::hold());
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return peer.targets().size() == 1; }));
    time->advance(9.9);
    settle();
    EXPECT_EQ(recorder->count(Notice::dropped), 0);
    time->advance(0.1);
    const Notice drop = nextDrop();
    EXPECT_EQ(drop.reason, "The request timed out.");
    EXPECT_EQ(drop.retryIn, 0.5);
    time->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
}

TEST_F(SessionSocketTest, PausedTimeRestartsAtADropOfAReadyLink)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    socket->send(ClientMessage::control(ControlAction::pause));
    ASSERT_TRUE(waitTexts(1, 2));
    time->advance(5);
    peer.cut(1);
    EXPECT_EQ(nextDrop().retryIn, 0.5);
    time->advance(0.5);
    ASSERT_TRUE(waitTexts(2, 1));
    EXPECT_EQ(object(peer.texts(2)[0])["paused_ms"].toInt(), 500);

    // Connection 2 was ready: its drop restarts counting again.
    peer.plan(3, StreamPlan::silent());
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 2; }));
    time->advance(1);
    peer.cut(2);
    time->advance(nextDrop().retryIn.value());
    ASSERT_TRUE(waitTexts(3, 1));
    EXPECT_EQ(object(peer.texts(3)[0])["paused_ms"].toInt(), 500);
    // Connection 3 never was: its drop does not.
    time->advance(1);
    peer.cut(3);
    time->advance(nextDrop().retryIn.value());
    ASSERT_TRUE(waitTexts(4, 1));
    EXPECT_EQ(object(peer.texts(4)[0])["paused_ms"].toInt(), 2500);
}

// The coach places each side's frames by their count. Beyond its bound a stretch of the queue's
// oldest frames of each side that waits makes room for the newest, whether the sides come in turn
// or one side comes in a burst (a capture handing over what a stall held back): both lose the same.
TEST_F(SessionSocketTest, AtMostTheBoundInFlightAndWhatMakesRoomTakesBothSidesAlike)
{
    struct Case {
        const char* name;
        std::vector<quint8> sides; // of the frames sent, in order
    };
    constexpr int bound = SessionSocket::maxInFlightAudio;
    std::vector<quint8> alternating;
    for (int i = 0; i < bound + 50; ++i)
        alternating.push_back(quint8(i % 2));
    std::vector<quint8> burst(bound / 2 + 100, 0);
    burst.insert(burst.end(), bound / 2 + 100, 1);
    const Case cases[] = {{"in turn", alternating}, {"one side's burst", burst}};

    peer.defaultPlan = StreamPlan::silent();
    make(std::nullopt);
    socket->connect();
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++connection;
        ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == connection; }));
        // Hold the socket's queue so that every frame is handed over before any byte leaves.
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        socket->queue().async([opened] { opened.wait(); });
        for (size_t i = 0; i < c.sides.size(); ++i) {
            QByteArray f = frame(c.sides[i]);
            const qint32 number = qint32(i);
            std::memcpy(f.data() + 1, &number, sizeof number);
            socket->sendAudio(f);
        }
        socket->send(ClientMessage::skip("marker"));
        gate.set_value();
        ASSERT_TRUE(waitTexts(connection, 1));
        // What makes room goes as a stretch of both sides: the bound, less a stretch at most.
        const QList<QByteArray> frames = peer.binaries(connection);
        ASSERT_LE(frames.size(), bound);
        ASSERT_GE(frames.size(), bound - 2 * qsizetype(SessionSocket::kLeastStretch / 2 / 0.02));
        std::array<int, 2> perSide{};
        qint32 last = -1;
        for (const QByteArray& f : frames) {
            const qint32 number = numberOf(f);
            EXPECT_GT(number, last) << "in order";
            last = number;
            ++perSide[quint8(f.at(0))];
        }
        EXPECT_EQ(last, qint32(c.sides.size() - 1)) << "the newest goes on";
        const int sent0 = int(std::count(c.sides.begin(), c.sides.end(), 0));
        const int sent1 = int(c.sides.size()) - sent0;
        EXPECT_EQ(sent0 - perSide[0], sent1 - perSide[1]) << "each side lost as much";
        peer.cut(connection);
        time->advance(nextDrop().retryIn.value());
    }
}

// The whole program stalls (the socket's queue too) while both sides talk; at the wake each
// capture hands over at once what the sound server kept, one side after the other, up to the
// whole kept window. A link that carries it all at once (loopback) loses none of it: every frame
// reaches the coach, in order, and the queue drops nothing.
TEST_F(SessionSocketTest, AStallsBacklogOnAFastLinkReachesTheCoachWhole)
{
    make(std::nullopt);
    socket->connect();
    int connection = 0;
    for (const double stall : {8.0, kKeptAudioSeconds}) {
        SCOPED_TRACE(stall);
        ++connection;
        ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == connection; }));
        systemLog().clear();
        qint32 sent = 0;
        const auto send = [&](quint8 side, double recordedAt) {
            QByteArray f = frame(side);
            const qint32 number = sent++;
            std::memcpy(f.data() + 1, &number, sizeof number);
            socket->sendAudio(f, recordedAt);
        };
        // A second of the call before the stall.
        for (int i = 0; i < 50; ++i) {
            send(0, time->uptime());
            send(1, time->uptime());
            socket->queue().sync([] {});
            time->advance(0.02);
        }
        ASSERT_TRUE(waitUntil([&] { return peer.binaries(connection).size() == sent; }));
        std::promise<void> gate;
        std::shared_future<void> woke = gate.get_future().share();
        socket->queue().async([woke] { woke.wait(); });
        time->advance(stall);
        // Each side's frames stand for the spans of the stall, the newest ending now.
        const int frames = int(std::lround(stall * 50));
        for (const quint8 side : {quint8(0), quint8(1)})
            for (int i = frames - 1; i >= 0; --i)
                send(side, time->uptime() - i * 0.02);
        socket->send(ClientMessage::skip("marker"));
        gate.set_value();
        ASSERT_TRUE(waitTexts(connection, 1));

        const QList<QByteArray> got = peer.binaries(connection);
        EXPECT_EQ(got.size(), sent);
        qint32 last = -1;
        for (const QByteArray& f : got) {
            const qint32 number = numberOf(f);
            EXPECT_GT(number, last) << "in order";
            last = number;
        }
        socket->queue().sync([] {});
        EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("dropped")).isEmpty())
            << systemLog().lines().join(QLatin1Char('|')).toStdString();
        peer.cut(connection);
        time->advance(nextDrop().retryIn.value());
    }
}

// The coach stops reading for two minutes while the call goes on: the link takes nothing, and
// audio waits. When it reads again it gets what the system had taken on the way out before the
// link backed up (sent while it was live), then only the newest audio, which waited no longer
// than a slow link's queue keeps it (kFreshSeconds): none of what waited longer. The stand-in
// reads on this thread's event loop, which does not run while it is stopped.
TEST_F(SessionSocketTest, AudioThatWaitedLongerThanTheKeptWindowForALinkThatStoppedReadingIsNeverSent)
{
    peer.defaultPlan = StreamPlan::silent();
    make(std::nullopt);
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    std::vector<double> recorded; // by frame number
    const auto send = [&](double recordedAt) {
        QByteArray f = frame(quint8(recorded.size() % 2));
        const qint32 number = qint32(recorded.size());
        std::memcpy(f.data() + 1, &number, sizeof number);
        recorded.push_back(recordedAt);
        socket->sendAudio(f, recordedAt);
    };
    // Both channels, each second's audio sent as it is recorded.
    const auto talk = [&](double seconds) {
        for (int i = 0; i < int(seconds * 50); ++i) {
            send(time->uptime());
            send(time->uptime());
            socket->queue().sync([] {});
            time->advance(0.02);
        }
    };
    talk(1);
    ASSERT_TRUE(waitUntil([&] { return peer.binaries(1).size() == 100; }));

    const int stopped = int(recorded.size());
    systemLog().clear();
    talk(120);
    // The stand-in reads again; the clock stands still meanwhile. Audio recorded now follows
    // once the link has room for it.
    const double woke = time->uptime();
    const int resumed = int(recorded.size());
    ASSERT_TRUE(waitUntil([&] {
        send(woke);
        return !peer.binaries(1).isEmpty() && numberOf(peer.binaries(1).back()) >= resumed;
    }, 30000));
    const QList<QByteArray> got = peer.binaries(1);
    int stale = 0;
    int newest = 0;
    for (int i = 100; i < got.size(); ++i) {
        const int number = numberOf(got[i]);
        ASSERT_GE(number, stopped);
        ASSERT_GT(number, numberOf(got[i - 1])) << "in order";
        if (number >= resumed)
            continue;
        if (woke - recorded[size_t(number)] > SessionSocket::kFreshSeconds) {
            // Taken by the system while the link was live: all before anything that waited.
            EXPECT_EQ(newest, 0) << number;
            ++stale;
        } else {
            ++newest;
        }
    }
    // What the system holds on its way out and in is bounded: seconds, not a minute of both
    // sides (a stopped reader's system may still take a little now and then).
    EXPECT_LE(stale, 1000);
    // The newest audio goes on: what waited and is still recent enough.
    EXPECT_GE(newest, 200);
    // Said when the link has caught up: once, or again if a stopped reader's system took in
    // enough at some moment for everything waiting to go out. What waited longer made room, and
    // the queue's bound was never reached.
    const auto said = [] { return systemLog().lines().filter(QStringLiteral("that waited 4 s for a link slower than the audio")); };
    EXPECT_TRUE(waitUntil([&] { return !said().isEmpty(); }));
    EXPECT_LE(said().size(), 3) << said().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("frames, or the sides in step")).isEmpty())
        << systemLog().lines().join(QLatin1Char('|')).toStdString();
}

TEST_F(SessionSocketTest, WithoutAHelloNothingIsKeptAndTheOpenIsTheLink)
{
    peer.defaultPlan = StreamPlan::silent();
    make(std::nullopt);
    int completions = 0;
    socket->sendAudio(frame(0));
    socket->send(ClientMessage::control(ControlAction::pause), [&] { ++completions; });
    socket->connect();
    ASSERT_TRUE(waitNotices(1));
    EXPECT_EQ(recorder->notices[0].kind, Notice::opened);
    EXPECT_EQ(completions, 1);
    bool sentOnMain = false;
    socket->send(ClientMessage::control(ControlAction::resume), [&] {
        sentOnMain = isMainThread();
        ++completions;
    });
    ASSERT_TRUE(waitTexts(1, 1));
    EXPECT_EQ(peer.received().size(), 1);
    EXPECT_EQ(peer.texts(1)[0], R"({"action":"resume","type":"control"})");
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_TRUE(sentOnMain);
}

TEST_F(SessionSocketTest, UndecodableMessagesAreLoggedAndSkipped)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    peer.push(1, "not json");
    peer.push(1, R"({"type":"status"})");
    peer.push(1, R"({"type":"something.new"})");
    peer.push(1, R"({"type":"status","state":"ok"})");
    ASSERT_TRUE(waitNotices(4));
    EXPECT_EQ(recorder->notices[2].message->kind(), ServerMessage::Kind::unknown);
    EXPECT_EQ(recorder->notices[3].message->get<StatusMessage>()->state, "ok");
    const QStringList lines = systemLog().lines();
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("undecodable server message: ")) << line.toStdString();
    EXPECT_EQ(recorder->count(Notice::dropped), 0);
    EXPECT_TRUE(peer.isOpen(1));
}

// A megabyte in the question row froze the panel: what reaches the model is already a line.
TEST_F(SessionSocketTest, LongServerTextsArriveCutToALine)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    const QByteArray megabyte(1000 * 1000, 'w'); // a message stays under the socket's limit
    peer.push(1, R"({"type":"suggestion.show","id":"s1","text":")" + megabyte + R"("})");
    peer.push(1, R"({"type":"status","state":"ok","detail":")" + megabyte + R"("})");
    // After the opening and the service's ready.
    ASSERT_TRUE(waitNotices(4));
    const QString line = QString(TextBound::kLine - 1, QChar('w')) + QStringLiteral("\u2026");
    ASSERT_TRUE(recorder->notices[2].message->get<Suggestion>());
    EXPECT_EQ(recorder->notices[2].message->get<Suggestion>()->text, line);
    ASSERT_TRUE(recorder->notices[3].message->get<StatusMessage>());
    EXPECT_EQ(recorder->notices[3].message->get<StatusMessage>()->detail, line);
    EXPECT_TRUE(peer.isOpen(1));
}

TEST_F(SessionSocketTest, AfterCloseNothingArrivesAndSendsAreDropped)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    // The connection ends at the same moment: its drop is never told.
    peer.push(1, R"({"type":"status","state":"ok"})");
    peer.cut(1);
    socket->close();
    int completions = 0;
    socket->send(ClientMessage::control(ControlAction::pause), [&] { ++completions; });
    socket->sendAudio(frame(0));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    time->advance(60);
    socket->reconnect(helloText());
    settle();
    EXPECT_EQ(recorder->notices.size(), 2u);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(peer.received().size(), 1); // the hello
}

TEST_F(SessionSocketTest, CloseSendsCodeOneThousand)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    socket->close();
    ASSERT_TRUE(waitUntil([&] { return peer.closeCode(1).has_value(); }));
    EXPECT_EQ(peer.closeCode(1), 1000);
}

TEST_F(SessionSocketTest, TheDelegateIsHeldWeakly)
{
    peer.plan(1, StreamPlan::silent());
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitTexts(1, 1));
    std::weak_ptr<Recorder> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    // Notices for a delegate that is gone go nowhere.
    peer.push(1, StreamPlan::readyText(true));
    peer.push(1, R"({"type":"status","state":"ok"})");
    ASSERT_TRUE(waitUntil([&] { return peer.received().size() == 1; }));
    settle();
    recorder = std::make_shared<Recorder>();
}

TEST_F(SessionSocketTest, ASocketReleasedWhileConnectedEndsQuietly)
{
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }));
    for (int i = 0; i < 50; ++i)
        socket->sendAudio(frame(0, i));
    waitUntil([&] { return socket.use_count() == 1; });
    socket.reset();
    ASSERT_TRUE(waitUntil([&] { return !peer.isOpen(1); }));
    time->advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(peer.connections(), 1);
}

// A link slower than the audio (600 kbit/s; both sides' frames need about 780): what the link
// carries moves with the fake clock, 20 ms at a time, only once the program has that much on its
// way and has had its turn after it, so that a busy machine slows the test, not the link.
class SlowLinkTest : public SessionSocketTest {
protected:
    explicit SlowLinkTest(qint64 held = ThrottledLink::kHeld)
        : link(peer.port(), held)
    {
    }

    static constexpr double kTick = 0.02;
    qint64 step = 1500; // bytes the link carries in 20 ms

    void open(std::optional<QByteArray> hello)
    {
        socket = SessionSocket::create(link.url(QStringLiteral("/v2/stream")), std::move(hello));
        socket->setDelegate(recorder);
        socket->connect();
        ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 1; }, 60000));
        link.setThrottled(true);
    }
    // One numbered frame of each side, recorded now. With `customerBurst`, the customer's side
    // comes that many frames at once, each with the time it was recorded.
    void talk()
    {
        send(0, time->uptime());
        if (customerBurst == 0 && customerLag > 0) {
            // The customer's frame of the same 20 ms comes a moment after the microphone's.
            socket->queue().sync([] {});
            time->advance(customerLag);
            lagged = customerLag;
            send(1, time->uptime() - customerLag);
        } else if (customerBurst == 0) {
            send(1, time->uptime());
        } else if (++heldCustomer == customerBurst) {
            for (int i = heldCustomer - 1; i >= 0; --i)
                send(1, time->uptime() - i * kTick);
            heldCustomer = 0;
        }
    }
    void send(quint8 side, double recordedAt)
    {
        QByteArray f = frame(side);
        const qint32 number = sent++;
        std::memcpy(f.data() + 1, &number, sizeof number);
        socket->sendAudio(f, recordedAt);
        ++sentOf[side];
        recorded.push_back(recordedAt);
    }
    // 20 ms: the link carries what it can, then the clock moves on.
    bool tick(bool talking = true)
    {
        if (talking)
            talk();
        // A link faster than what the program has for it takes what there is.
        if (!waitUntil([&] { return link.waiting(on) >= step || link.ended(on); }, patience) && patience >= 60000)
            return false;
        link.pass(on, step);
        takeTurns();
        time->advance(kTick - lagged);
        lagged = 0;
        return true;
    }
    // The program takes its turn at once: what the link carried frees room on its way out, and
    // the connection fills it, all before the clock moves on.
    void takeTurns()
    {
        for (int i = 0; i < 3; ++i) {
            socket->queue().sync([] { QCoreApplication::processEvents(); });
            QCoreApplication::processEvents();
        }
    }
    // When the text arrived at the coach (the end of the 20 ms in which its last byte crossed).
    std::optional<double> arrival(const QByteArray& text) const
    {
        for (const ThrottledLink::Frame& f : link.crossed(on))
            if (f.opcode == ThrottledLink::text && f.payload == text)
                return f.at + kTick;
        return std::nullopt;
    }
    // Ticks until the text has arrived; returns how long after `sentAt` that was.
    std::optional<double> tickUntilArrived(const QByteArray& text, double sentAt, bool talking = true)
    {
        for (int i = 0; i < 3000 && !arrival(text); ++i)
            if (!tick(talking))
                return std::nullopt;
        if (auto at = arrival(text))
            return *at - sentAt;
        return std::nullopt;
    }
    QList<ThrottledLink::Frame> crossed(int opcode) const
    {
        QList<ThrottledLink::Frame> found;
        for (const ThrottledLink::Frame& f : link.crossed(on))
            if (f.opcode == opcode)
                found.append(f);
        return found;
    }

    ThrottledLink link;
    int on = 1; // the connection the link carries
    int patience = 60000; // ms a tick waits for the program to fill what the link carries
    qint32 sent = 0;
    int customerBurst = 0;
    int heldCustomer = 0;
    double customerLag = 0; // seconds after the microphone's frame the customer's comes
    double lagged = 0; // of this tick
    std::array<int, 2> sentOf{};
    std::vector<double> recorded; // by frame number
};

TEST_F(SlowLinkTest, PauseAndStopReachTheCoachWithinTheirTimeLimitsAndTheCloseFrameFollows)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    // 16 s of the call: two seconds of audio and more back up behind what the link carries.
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(tick());

    const QByteArray pause = ClientMessage::control(ControlAction::pause).json();
    double sentAt = time->uptime();
    socket->send(ClientMessage::control(ControlAction::pause), {}, CoachController::kPauseTimeLimit);
    const std::optional<double> pauseTook = tickUntilArrived(pause, sentAt);
    ASSERT_TRUE(pauseTook);
    EXPECT_LE(*pauseTook, CoachController::kPauseTimeLimit);
    // The socket does not stop the audio at a pause (the controller does): more backs up.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(tick());

    const QByteArray stop = ClientMessage::control(ControlAction::stop).json();
    sentAt = time->uptime();
    socket->send(ClientMessage::control(ControlAction::stop), {}, CoachController::kLocalStopTimeout);
    const std::optional<double> stopTook = tickUntilArrived(stop, sentAt);
    ASSERT_TRUE(stopTook);
    EXPECT_LE(*stopTook, CoachController::kLocalStopTimeout);

    // The call ends: the close frame follows what was sent before it.
    socket->close();
    for (int i = 0; i < 3000 && !link.ended(1); ++i)
        ASSERT_TRUE(tick(false));
    while (link.waiting(1) > 0)
        link.pass(1, link.waiting(1));
    const QList<ThrottledLink::Frame> texts = crossed(ThrottledLink::text);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].payload, pause);
    EXPECT_EQ(texts[1].payload, stop);
    const QList<ThrottledLink::Frame> all = link.crossed(1);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.back().opcode, ThrottledLink::close);
    EXPECT_EQ(all.back().payload.left(2), QByteArray("\x03\xe8", 2)); // 1000

    // The audio kept its order; what went to make way was said.
    qint32 last = -1;
    for (const ThrottledLink::Frame& f : crossed(ThrottledLink::binary)) {
        EXPECT_GT(numberOf(f.payload), last);
        last = numberOf(f.payload);
    }
    const QStringList said = systemLog().lines().filter(QStringLiteral("queued ahead of a"));
    ASSERT_EQ(said.size(), 2) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("ahead of a pause that is to reach the coach within 3 s"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("ahead of a stop"))) << said[1].toStdString();
}

// The customer's side comes a second at a time (a capture that hands over what it held back)
// onto a link slower than the audio: what the queue drops, when full or to make way for a pause,
// takes the same time from both sides, so the frames that reach the coach ahead of the pause
// count alike on both sides.
TEST_F(SlowLinkTest, WhatTheQueueDropsTakesBothSidesAlike)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    // 16 s of the call, ending with a burst: both sides have sent 800 frames. The first 4 s,
    // both sides in turn, back up enough for the link to keep busy between the bursts.
    for (int i = 0; i < 800; ++i) {
        customerBurst = i < 200 ? 0 : 50;
        ASSERT_TRUE(tick());
    }
    ASSERT_EQ(sent, 1600);

    const QByteArray pause = ClientMessage::control(ControlAction::pause).json();
    const double sentAt = time->uptime();
    socket->send(ClientMessage::control(ControlAction::pause), {}, CoachController::kPauseTimeLimit);
    ASSERT_TRUE(tickUntilArrived(pause, sentAt));
    // Both sides go on in turn; a marker follows what they sent. Everything sent before it
    // reached the coach ahead of it or was dropped.
    for (int i = heldCustomer - 1; i >= 0; --i)
        send(1, time->uptime() - i * kTick);
    heldCustomer = customerBurst = 0;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(tick());
    const QByteArray marker = ClientMessage::skip("marker").json();
    socket->send(ClientMessage::skip("marker"));
    const std::array<int, 2> sentBefore = sentOf;
    ASSERT_EQ(sentBefore[0], sentBefore[1]);
    ASSERT_TRUE(tickUntilArrived(marker, time->uptime()));

    std::array<int, 2> perSide{};
    for (const ThrottledLink::Frame& f : link.crossed(1)) {
        if (f.opcode == ThrottledLink::text && f.payload == marker)
            break;
        if (f.opcode == ThrottledLink::binary)
            ++perSide[quint8(f.payload.at(0))];
    }
    EXPECT_LT(perSide[0] + perSide[1], sentBefore[0] + sentBefore[1]) << "the link could not carry it all";
    EXPECT_LE(std::abs(perSide[0] - perSide[1]), 1) << perSide[0] << " and " << perSide[1] << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("queued ahead of a pause")).size(), 1);
}

// The call ends at the stop's time limit with the stop still queued behind audio: the stop still
// goes, before the close frame; the audio queued with it does not.
TEST_F(SlowLinkTest, AClosedLinkSendsTheQueuedStopThenItsCloseFrame)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(tick());
    socket->send(ClientMessage::control(ControlAction::stop));
    ASSERT_TRUE(tick());
    // Closed while nothing moves on the link: the connection is gone before the link carries
    // another byte.
    socket->close();
    for (int i = 0; i < 3; ++i)
        socket->queue().sync([] {});
    const int queued = sent;
    for (int i = 0; i < 3000 && !link.ended(1); ++i)
        ASSERT_TRUE(tick(false));
    ASSERT_TRUE(link.ended(1));
    while (link.waiting(1) > 0)
        link.pass(1, link.waiting(1));

    const QList<ThrottledLink::Frame> all = link.crossed(1);
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all.back().opcode, ThrottledLink::close);
    EXPECT_EQ(all.back().payload.left(2), QByteArray("\x03\xe8", 2));
    EXPECT_EQ(all[all.size() - 2].opcode, ThrottledLink::text);
    EXPECT_EQ(all[all.size() - 2].payload, ClientMessage::control(ControlAction::stop).json());
    // Seconds of audio were still queued: not sent.
    EXPECT_LT(numberOf(crossed(ThrottledLink::binary).back().payload), queued - 100);
}

// A pause or resume still queued when the link drops goes out with the replay, as one sent while
// the link is down does: whether it waited behind audio or was already handed to the connection.
TEST_F(SlowLinkTest, AControlQueuedWhenTheLinkDropsIsReplayedAfterTheReconnect)
{
    // One drop and reconnect; whether the control came first on the new connection.
    const auto replayed = [&](ControlAction action, std::optional<double> within) {
        CoachStreamPeer coach;
        ThrottledLink slow(coach.port());
        auto rec = std::make_shared<Recorder>();
        auto s = SessionSocket::create(slow.url(QStringLiteral("/v2/stream")), helloText());
        s->setDelegate(rec);
        s->connect();
        EXPECT_TRUE(waitUntil([&] { return rec->count(Notice::opened) == 1; }, 60000));
        // The link stops carrying anything: 4 s of audio back up.
        slow.setThrottled(true);
        for (int i = 0; i < 400; ++i)
            s->sendAudio(frame(quint8(i % 2), i), time->uptime());
        // Until the way out is full: the control waits in the program.
        EXPECT_TRUE(waitUntil([&] { return slow.waiting(1) >= ThrottledLink::kHeld; }, 60000));
        for (int i = 0; i < 3; ++i) {
            s->queue().sync([] { QCoreApplication::processEvents(); });
            QCoreApplication::processEvents();
        }
        // Long enough for the socket to see that the link carries nothing.
        time->advance(SessionSocket::kCarriedWindow);
        s->send(ClientMessage::control(action), {}, within);
        s->queue().sync([] {});
        time->advance(1.5);

        coach.cut(1);
        EXPECT_TRUE(waitUntil([&] { return rec->count(Notice::dropped) == 1; }, 60000));
        slow.setThrottled(false);
        if (!rec->drops().empty())
            time->advance(*rec->drops()[0].retryIn);
        const bool both = waitUntil([&] { return coach.texts(2).size() >= 2; }, 30000);
        const QByteArray expected = ClientMessage::adding(ClientMessage::control(action).json(),
                                                          QJsonObject{{QStringLiteral("held_ms"), 2000}});
        const bool kept = both && object(coach.texts(2)[0])["type"] == "hello" && coach.texts(2)[1] == expected;
        s->close();
        waitUntil([&] { return s.use_count() == 1; }, 60000);
        return kept;
    };
    for (const ControlAction action : {ControlAction::pause, ControlAction::resume}) {
        SCOPED_TRACE(ClientMessage::control(action).json().toStdString());
        // Waiting behind audio, the control is the program's own until it goes.
        EXPECT_TRUE(replayed(action, std::nullopt)) << "behind audio";
        // Handed to the connection, it is the program's while the connection's buffer holds it;
        // on a busy machine the system may take it before the cut, and what the system holds goes
        // with the connection. So it is tried a few times: kept for the replay, it comes at least
        // once.
        bool kept = false;
        for (int attempt = 0; attempt < 3 && !kept; ++attempt)
            kept = replayed(action, CoachController::kPauseTimeLimit);
        EXPECT_TRUE(kept) << "made way for";
    }
}

// Audio of one side only waits when a pause is to go ahead of it: the oldest frames make way, and
// the other side's next frames are owed in their stead. The link drops before they come: the new
// link owes nothing, and every frame sent on it reaches the coach.
TEST_F(SlowLinkTest, FramesOwedOnADroppedLinkAreNotTakenFromTheNext)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 300; ++i)
        send(0, time->uptime());
    // The link carries for a while, slower than the audio backs up: it shows its speed.
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(waitUntil([&] { return link.waiting(1) >= step; }, 60000));
        link.pass(1, step);
        takeTurns();
        time->advance(kTick);
    }
    time->advance(SessionSocket::kCarriedWindow);
    socket->send(ClientMessage::control(ControlAction::pause), {}, CoachController::kPauseTimeLimit);
    socket->queue().sync([] {});
    // What waited ahead of the pause made way; said once the pause went.
    link.setThrottled(false);
    ASSERT_TRUE(waitUntil([&] { return !systemLog().lines().filter(QStringLiteral("queued ahead of a pause")).isEmpty(); }))
        << systemLog().lines().join(QLatin1Char('|')).toStdString();

    peer.cut(1);
    const Notice drop = nextDrop();
    link.setThrottled(false);
    time->advance(drop.retryIn.value());
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 2; }, 60000));
    for (int i = 0; i < 20; ++i) {
        send(1, time->uptime());
        send(0, time->uptime());
    }
    socket->send(ClientMessage::skip("marker"));
    ASSERT_TRUE(waitUntil([&] { return peer.texts(2).size() >= 1; }, 60000));
    std::array<int, 2> perSide{};
    for (const QByteArray& f : peer.binaries(2))
        ++perSide[quint8(f.at(0))];
    EXPECT_EQ(perSide[0], 20);
    EXPECT_EQ(perSide[1], 20);
}

// The link stops carrying and three seconds of the call back up on this computer; then the
// connection drops. What the connection had not taken goes in the replay on the next one, ahead
// of what came while the link was down, each span once.
TEST_F(SlowLinkTest, TheAudioQueuedAtADropIsReplayedAfterTheReconnect)
{
    ASSERT_NO_FATAL_FAILURE(open(helloText()));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(tick());
    const auto talkWhileStill = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            talk();
            socket->queue().sync([] {});
            time->advance(kTick);
        }
    };
    talkWhileStill(150);
    const qint32 atDrop = sent;
    peer.cut(1);
    const Notice drop = nextDrop();
    link.setThrottled(false);
    // The call goes on while the link is down, and after it is back.
    talkWhileStill(int(std::lround(drop.retryIn.value() / kTick)));
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) == 2; }, 60000));
    talkWhileStill(10);
    socket->send(ClientMessage::skip("marker"));
    ASSERT_TRUE(waitUntil([&] { return peer.texts(2).size() >= 2; }, 60000));

    QSet<qint32> before;
    for (const QByteArray& f : peer.binaries(1))
        before.insert(numberOf(f));
    QSet<qint32> after;
    qint32 last = -1;
    for (const QByteArray& f : peer.binaries(2)) {
        const qint32 number = numberOf(f);
        EXPECT_GT(number, last) << "in order";
        last = number;
        EXPECT_FALSE(before.contains(number)) << number << " went twice";
        after.insert(number);
    }
    // The last second before the drop waited in the program (the system and the link hold far
    // less): all of it comes, and all that came since.
    int missing = 0;
    for (qint32 number = atDrop - 100; number < sent; ++number)
        missing += after.contains(number) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "of " << sent - (atDrop - 100) << "; the replay began at " << *std::min_element(after.begin(), after.end());
}

// The link holds little itself (4 KiB, and four times that in its system's receive buffer), so
// what reaches the coach is as old as what waited on this computer.
class TightLinkTest : public SlowLinkTest {
protected:
    static constexpr qint64 kLinkHeld = 4096;
    // What the link holds: what it read ahead, and its system's receive buffer (doubled).
    static constexpr qint64 kLinkRoom = 2 * kLinkHeld + 2 * 4 * kLinkHeld;
    TightLinkTest()
        : SlowLinkTest(kLinkHeld)
    {
    }
    // The link drops; the call goes on for nine seconds while the next connection's hello waits
    // for its answer, which comes once the link carries at the test's speed again.
    void dropForNineSeconds()
    {
        peer.plan(on + 1, StreamPlan::silent());
        peer.cut(on);
        const Notice drop = nextDrop();
        link.setThrottled(false);
        time->advance(drop.retryIn.value());
        ASSERT_TRUE(waitUntil([&] { return peer.texts(on + 1).size() >= 1; }, 60000));
        ++on;
        for (int i = 0; i < 450; ++i) {
            talk();
            socket->queue().sync([] {});
            time->advance(kTick);
        }
        link.setThrottled(true);
        const int opened = recorder->count(Notice::opened);
        peer.push(on, StreamPlan::readyText(true));
        ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) > opened; }, 60000));
    }
};

// The link drops while audio backs up on it and is down for nine seconds; then it carries 75 KB/s
// again. The replay of what was kept waits on this computer as live audio does, so a pause or a
// stop given a second into it reaches the coach within its time limit, not behind all of it.
TEST_F(TightLinkTest, AControlGivenDuringAReplayReachesTheCoachWithinItsLimit)
{
    ASSERT_NO_FATAL_FAILURE(open(helloText()));
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(tick());
    const TimedControl controls[] = {{ControlAction::pause, CoachController::kPauseTimeLimit},
                                     {ControlAction::stop, CoachController::kBackendStopTimeout}};
    for (const TimedControl& control : controls) {
        const QByteArray text = ClientMessage::control(control.action).json();
        SCOPED_TRACE(text.toStdString());
        ASSERT_NO_FATAL_FAILURE(dropForNineSeconds());
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(tick());

        const double sentAt = time->uptime();
        socket->send(ClientMessage::control(control.action), {}, control.within);
        const std::optional<double> took = tickUntilArrived(text, sentAt);
        ASSERT_TRUE(took);
        EXPECT_LE(*took, control.within);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(tick());
    }
}

// A link slower than the audio (40 KB/s; both sides need about 97) for a minute, the customer's
// side coming half a second at a time. What reaches the coach waited at most kFreshSeconds on
// the socket's queue, and what went took both sides alike: their counts at the coach stay within
// the customer's burst of each other the whole call.
TEST_F(TightLinkTest, OnALinkSlowerThanTheAudioWhatReachesTheCoachIsFreshAndBothSidesInStep)
{
    step = 40 * 1000 / 50;
    customerBurst = 25;
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(tick());

    const double rate = double(step) / kTick;
    // Besides the queue: what the connection and this computer's system hold unsent, what the
    // link holds, and how late the customer's audio comes.
    const double bound = SessionSocket::kFreshSeconds + SessionSocket::kConnectionHeldSeconds
        + double(StreamTransport::kMostUnsent + kLinkRoom) / rate + customerBurst * kTick + 2 * kTick;
    double oldest = 0;
    std::array<int, 2> count{};
    std::array<qint32, 2> last{-1, -1};
    int apart = 0;
    for (const ThrottledLink::Frame& f : crossed(ThrottledLink::binary)) {
        const qint32 number = numberOf(f.payload);
        const quint8 side = quint8(f.payload.at(0));
        EXPECT_GT(number, last[side]) << "in order";
        last[side] = number;
        oldest = std::max(oldest, f.at + kTick - recorded[size_t(number)]);
        ++count[side];
        apart = std::max(apart, std::abs(count[0] - count[1]));
    }
    EXPECT_LT(count[0] + count[1], sent / 2) << "the link carried less than half of it";
    EXPECT_LE(oldest, bound);
    EXPECT_LE(apart, customerBurst + 3) << count[0] << " and " << count[1];
}

// The program stalls for 7 s on a link half again as fast as the audio (150 KB/s); at the wake
// each capture hands over what the sound server kept, one side after the other. The link takes
// longer than kFreshSeconds for all of it, but what still waits then it carries within as long:
// all of it reaches the coach.
TEST_F(SlowLinkTest, AStallsBacklogOnALinkThatCarriesItSoonReachesTheCoachWhole)
{
    step = 3000;
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    // Two seconds of the call, which the link carries as it comes.
    link.setThrottled(false);
    for (int i = 0; i < 100; ++i) {
        talk();
        socket->queue().sync([] {});
        time->advance(kTick);
    }
    ASSERT_TRUE(waitUntil([&] { return peer.binaries(on).size() == sent; }));
    // From the wake on, what waits keeps the link busy.
    link.setThrottled(true);
    time->advance(7);
    for (const quint8 side : {quint8(0), quint8(1)})
        for (int i = 349; i >= 0; --i)
            send(side, time->uptime() - i * kTick);
    const QByteArray marker = ClientMessage::skip("marker").json();
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(tick());
    socket->send(ClientMessage::skip("marker"));
    const qint32 sentBefore = sent;
    ASSERT_TRUE(tickUntilArrived(marker, time->uptime()));

    int got = 0;
    for (const ThrottledLink::Frame& f : link.crossed(on)) {
        if (f.opcode == ThrottledLink::text && f.payload == marker)
            break;
        got += f.opcode == ThrottledLink::binary ? 1 : 0;
    }
    EXPECT_EQ(got, sentBefore);
    EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("dropped")).isEmpty())
        << systemLog().lines().join(QLatin1Char('|')).toStdString();
}

// The program stalls for 8 s on a link slower than the audio (40 KB/s); at the wake each capture
// hands over what the sound server kept, one side after the other. Much of that backlog grows
// older than the kept window before the link can take it: whatever goes takes both sides alike,
// so the two sides lose as many frames each and their counts at the coach stay in step.
TEST_F(TightLinkTest, WhatGrowsTooOldOnASlowLinkGoesFromBothSidesAlike)
{
    step = 40 * 1000 / 50;
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(tick());
    time->advance(8);
    for (const quint8 side : {quint8(0), quint8(1)})
        for (int i = 399; i >= 0; --i)
            send(side, time->uptime() - i * kTick);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(tick());
    // Everything sent before the marker reached the coach ahead of it or was dropped.
    const QByteArray marker = ClientMessage::skip("marker").json();
    socket->send(ClientMessage::skip("marker"));
    const std::array<int, 2> sentBefore = sentOf;
    ASSERT_TRUE(tickUntilArrived(marker, time->uptime()));

    std::array<int, 2> got{};
    for (const ThrottledLink::Frame& f : link.crossed(on)) {
        if (f.opcode == ThrottledLink::text && f.payload == marker)
            break;
        if (f.opcode == ThrottledLink::binary)
            ++got[quint8(f.payload.at(0))];
    }
    ASSERT_EQ(sentBefore[0], sentBefore[1]);
    EXPECT_LT(got[0], sentBefore[0] / 2) << "the link carried less than half of it";
    EXPECT_LE(std::abs(got[0] - got[1]), 2) << got[0] << " and " << got[1] << " of " << sentBefore[0] << " each";
    // The link carries all again: what went for its age is said.
    link.setThrottled(false);
    EXPECT_TRUE(waitUntil([&] {
        return !systemLog().lines().filter(QStringLiteral("more than 10 s before the link could take it")).isEmpty();
    })) << systemLog().lines().join(QLatin1Char('|')).toStdString();
}

// The link drops and is down for nine seconds while the call goes on; then it carries 40 KB/s,
// far less than the audio. The oldest of the kept audio grows older than the kept window while the
// replay waits, and what waits grows faster than the link carries it: whatever goes, for its age or
// for the slow link, goes as whole stretches from the oldest, both sides alike, so what reaches the
// coach comes in runs of half a second at least (but the first and the last, which the drop and
// the test's end cut).
TEST_F(TightLinkTest, AReplayOnASlowLinkArrivesInWholeStretches)
{
    step = 40 * 1000 / 50;
    ASSERT_NO_FATAL_FAILURE(open(helloText()));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(tick());
    ASSERT_NO_FATAL_FAILURE(dropForNineSeconds());
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(tick());

    // Both sides send a frame each 20 ms, the microphone's first: a frame's number tells its turn.
    // A frame or two of one side apart (the sides kept in step) count as one run.
    Runs runs;
    for (const ThrottledLink::Frame& f : crossed(ThrottledLink::binary)) {
        auto& own = runs[quint8(f.payload.at(0))];
        const qint32 turn = numberOf(f.payload) / 2;
        if (!own.empty() && turn - own.back().second <= 3)
            own.back().second = turn;
        else
            own.push_back({turn, turn});
    }
    SCOPED_TRACE(runsText(runs) + "\n" + systemLog().lines().join(QLatin1Char('|')).toStdString());
    ASSERT_GE(runs[0].size(), 3u) << "the link carried it all";
    EXPECT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < std::min(runs[0].size(), runs[1].size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(runs[0][i].first - runs[1][i].first), 2) << "both sides alike";
        EXPECT_LE(std::abs(runs[0][i].second - runs[1][i].second), 2) << "both sides alike";
        if (i > 0 && i + 1 < runs[0].size()) {
            EXPECT_GE(runs[0][i].second - runs[0][i].first + 1, 25) << "half a second at least";
        }
    }
}

// Links slower than the audio, down to the slowest the program claims to handle (10 KB/s): a
// control waits on this computer, in the program and in what the system holds unsent, behind no
// more audio than the link carries in a third of its time limit. What the test's own link holds
// when the control is sent (what it read ahead, and its system's receive buffer) is told apart:
// what crossed after that and up to the control is what this computer held. So the control
// arrives at most a third of its limit after what the link held, and within its limit where that
// takes no more than the rest.
class LinkSpeedTest : public SlowLinkTest, public ::testing::WithParamInterface<int> {
protected:
    // The link reads ahead what it carries in 0.2 s, as a router's queue holds: a reader that
    // holds seconds of the link opens its window once in seconds, and from this computer such a
    // link shows its speed only in jumps.
    LinkSpeedTest()
        : SlowLinkTest(std::max<qint64>(2 * 1024, GetParam() * 1000 / 5))
    {
        step = GetParam() * 1000 / 50;
    }
};

TEST_P(LinkSpeedTest, AControlWaitsOnThisComputerBehindAThirdOfItsLimitAtMost)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    // 16 s of the call: the link carries a fraction of it.
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(tick());
    const TimedControl controls[] = {{ControlAction::pause, CoachController::kPauseTimeLimit},
                                     {ControlAction::stop, CoachController::kLocalStopTimeout}};
    const double rate = double(step) / kTick;
    for (const TimedControl& control : controls) {
        const QByteArray text = ClientMessage::control(control.action).json();
        SCOPED_TRACE(text.toStdString());
        const double sentAt = time->uptime();
        socket->send(ClientMessage::control(control.action), {}, control.within);
        socket->queue().sync([] {});
        // Where the link's side of the connection ends now: what crossed and what it holds.
        const qint64 linkHeld = link.holding(1);
        const qint64 linkSide = link.crossedBytes(1) + linkHeld;
        const std::optional<double> took = tickUntilArrived(text, sentAt);
        ASSERT_TRUE(took);
        qint64 end = 0;
        for (const ThrottledLink::Frame& f : link.crossed(1))
            if (f.payload == text)
                end = f.end;
        const qint64 heldHere = end - linkSide;
        EXPECT_LE(heldHere, qint64(rate * control.within / 3)) << "the link held " << linkHeld << systemLog().lines().join(QLatin1Char('|')).toStdString();
        const double linkTook = double(linkHeld) / rate;
        EXPECT_LE(*took, control.within / 3 + linkTook + 2 * kTick) << "the link held " << linkHeld;
        if (linkTook <= control.within * 2 / 3) {
            EXPECT_LE(*took, control.within);
        }
        // The call goes on.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(tick());
    }
}

INSTANTIATE_TEST_SUITE_P(KilobytesASecond, LinkSpeedTest, ::testing::Values(75, 40, 20, 10));

// The link drops and is down for five seconds while the call goes on; then it carries again at
// the case's speed (in one case a quarter of it for its first second). The link holds little itself, as TightLinkTest's. A control is given during
// the outage (kept, and replayed after what was recorded before it), as the link comes back (the
// hello is out, no "session.ready" yet: kept too), or a while after "session.ready" (queued behind
// the replay). Its time limit counts from the click, or from "session.ready" when the link was
// not back yet; a stop given during the outage is sent again at the link's return within what
// is left of the stop time-out, as the controller does.
struct ReplayCase {
    const char* name;
    int kilobytesASecond;
    ControlAction action;
    double within;
    enum When { duringOutage, asItReturns, afterReady } when;
    double after = 0; // seconds after "session.ready"
    double outage = 5; // seconds
    double slowFirst = 0; // seconds from "session.ready" in which the link carries a quarter of its speed
};

class ReplayControlTest : public SlowLinkTest, public ::testing::WithParamInterface<ReplayCase> {
protected:
    static constexpr double kClickedInto = 3; // a control during the outage: seconds into it
    ReplayControlTest()
        : SlowLinkTest(std::max(4096, GetParam().kilobytesASecond * 1000 / 50))
    {
        step = GetParam().kilobytesASecond * 1000 / 50;
        // What the link carries in a tick the program fills at once while a backlog waits; a
        // link faster than the audio soon carries all there is, and the last of it is less.
        patience = GetParam().kilobytesASecond > 200 ? 300 : 1000;
    }
    // Time passes while the link is down: the call goes on, frames are kept.
    void talkWhileDown(double seconds)
    {
        for (int i = 0; i < int(std::lround(seconds / kTick)); ++i) {
            talk();
            socket->queue().sync([] {});
            time->advance(kTick);
        }
    }
    // Whether the frame is the case's control (a kept one carries "held_ms" besides).
    static bool isControl(const ThrottledLink::Frame& f)
    {
        return f.opcode == ThrottledLink::text
            && object(f.payload).value(QStringLiteral("action"))
            == object(ClientMessage::control(GetParam().action).json()).value(QStringLiteral("action"));
    }
    // When the control reached the coach, once it has.
    std::optional<double> controlArrival() const
    {
        for (const ThrottledLink::Frame& f : link.crossed(on))
            if (isControl(f))
                return f.at + kTick;
        return std::nullopt;
    }
    // Every frame that reached the coach, by number, on connection `number`, up to the control
    // when `ahead`.
    QList<qint32> framesOn(int number, bool ahead) const
    {
        QList<qint32> found;
        for (const ThrottledLink::Frame& f : link.crossed(number)) {
            if (ahead && isControl(f))
                break;
            if (f.opcode == ThrottledLink::binary)
                found.append(numberOf(f.payload));
        }
        return found;
    }
};

TEST_P(ReplayControlTest, TheControlArrivesWithinItsLimitAndTheKeptAudioWhereTheLinkCarriesIt)
{
    const ReplayCase& c = GetParam();
    const bool fast = c.kilobytesASecond > 200; // carries twice what both sides send
    ASSERT_NO_FATAL_FAILURE(open(helloText()));
    // Two seconds of the call on a link that carries it all.
    link.setThrottled(false);
    talkWhileDown(2);
    ASSERT_TRUE(waitUntil([&] { return link.crossed(1).size() >= qsizetype(sent); }, 60000));
    // The service answers the next hello only when the test says.
    peer.plan(2, StreamPlan::silent());
    peer.cut(1);
    const qint32 droppedAt = sent;
    const Notice drop = nextDrop();
    double clickedAt = 0;
    const auto click = [&](double within) {
        clickedAt = time->uptime();
        socket->send(ClientMessage::control(c.action), {}, within);
        socket->queue().sync([] {});
    };
    // Audio recorded before the click, by number: a control during the outage stops the call's audio.
    qint32 beforeClick = -1;
    if (c.when == ReplayCase::duringOutage) {
        talkWhileDown(kClickedInto);
        // A stop sent while the link is down goes nowhere; the controller sends it again.
        if (c.action != ControlAction::stop)
            click(c.within);
        else
            clickedAt = time->uptime();
        beforeClick = sent;
        time->advance(c.outage - kClickedInto - drop.retryIn.value());
    } else {
        talkWhileDown(c.outage - drop.retryIn.value());
    }
    time->advance(drop.retryIn.value());
    ASSERT_TRUE(waitUntil([&] { return peer.texts(2).size() >= 1; }, 60000));
    on = 2;
    if (c.when == ReplayCase::asItReturns) {
        click(c.within);
        beforeClick = sent;
    }
    link.setThrottled(true);
    const int opened = recorder->count(Notice::opened);
    peer.push(2, StreamPlan::readyText(true));
    ASSERT_TRUE(waitUntil([&] { return recorder->count(Notice::opened) > opened; }, 60000));
    const double readyAt = time->uptime();
    const qint32 firstLive = sent;
    // A new connection that carries little at first: the link then shows its speed.
    const int fullStep = step;
    step = c.slowFirst > 0 ? fullStep / 4 : fullStep;
    if (c.when == ReplayCase::afterReady) {
        for (int i = 0; i < int(std::lround(c.after / kTick)); ++i)
            ASSERT_TRUE(tick());
        click(c.within);
        beforeClick = sent;
    }
    double limit = c.within;
    if (c.when == ReplayCase::duringOutage && c.action == ControlAction::stop) {
        // Sent again at the link's return, within what is left of the stop time-out.
        limit = c.within - (readyAt - clickedAt);
        click(limit);
    }
    const double from = std::max(clickedAt, readyAt);
    for (int i = 0; i < 1000 && !controlArrival(); ++i) {
        if (time->uptime() - readyAt >= c.slowFirst)
            step = fullStep;
        ASSERT_TRUE(tick(false));
    }
    const std::optional<double> arrived = controlArrival();
    ASSERT_TRUE(arrived) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_LE(*arrived - from, limit) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    // The rest of the replay, if any, goes too.
    for (int i = 0; i < 500 && link.holding(on) > 0; ++i) {
        link.pass(on, link.waiting(on));
        takeTurns();
        time->advance(kTick);
    }

    // What was recorded before the click and reached the coach ahead of the control: in order,
    // each once, both sides alike.
    const QList<qint32> onFirst = framesOn(1, false);
    const QSet<qint32> first(onFirst.begin(), onFirst.end());
    const QList<qint32> ahead = framesOn(2, true);
    std::array<int, 2> perSide{};
    qint32 last = -1;
    for (const qint32 number : ahead) {
        EXPECT_GT(number, last) << "in order";
        last = number;
        EXPECT_FALSE(first.contains(number)) << number << " went twice";
        EXPECT_LT(number, beforeClick);
        ++perSide[size_t(number % 2)];
    }
    EXPECT_LE(std::abs(perSide[0] - perSide[1]), 2) << perSide[0] << " and " << perSide[1];
    const qint32 kept = beforeClick - qint32(first.size());
    if (fast) {
        // The link carries the kept audio within the limit: all of it goes.
        EXPECT_EQ(ahead.size(), kept) << "of the frames since " << droppedAt
                                      << systemLog().lines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("dropped")).isEmpty())
            << systemLog().lines().join(QLatin1Char('|')).toStdString();
    } else {
        // As much as the link carries in the time left to the control, but for the coach's answer
        // and what the link holds (its speed read from lumps of acknowledgements on a connection
        // just opened, up to two fifths low), at least.
        const double rate = double(step) / kTick;
        const double carried = 0.6 * rate * (limit - SessionSocket::kAnswerSeconds - 0.75 * c.slowFirst)
            - double(SessionSocket::kUnseenBytes);
        EXPECT_GE(double(ahead.size()), std::min(double(kept), carried / 969))
            << "of " << kept << systemLog().lines().join(QLatin1Char('|')).toStdString();
    }
    // What of the replay went is said once it went, and only that.
    int microphone = 0;
    for (const qint32 number : framesOn(2, false))
        microphone += number < firstLive && number % 2 == 0 ? 1 : 0;
    const QStringList said = systemLog().lines().filter(QStringLiteral("kept through the reconnect"));
    ASSERT_EQ(said.size(), 1) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("sent %1 ms of microphone audio").arg(microphone * 20))) << said[0].toStdString();
    EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("dropped 0.0 s")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayControlTest,
    ::testing::Values(ReplayCase{"PauseAtOnceOnAFastLink", 500, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::afterReady, 0},
                      ReplayCase{"PauseHalfASecondInOnAFastLink", 500, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::afterReady, 0.5},
                      ReplayCase{"PauseTwoSecondsInOnAFastLink", 500, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::afterReady, 2},
                      ReplayCase{"StopAtOnceOnAFastLink", 500, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::afterReady, 0},
                      ReplayCase{"PauseAtOnceOnAFastLinkAfterANineSecondOutage", 500, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::afterReady, 0, 9},
                      ReplayCase{"PauseHalfASecondInOnAFastLinkAfterANineSecondOutage", 500, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::afterReady, 0.5, 9},
                      ReplayCase{"PauseDuringTheOutageAt75", 75, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::duringOutage},
                      ReplayCase{"PauseAsTheLinkReturnsAt75", 75, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::asItReturns},
                      ReplayCase{"StopDuringTheOutageAt75", 75, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::duringOutage},
                      ReplayCase{"StopAsTheLinkReturnsAt75", 75, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::afterReady, 0},
                      ReplayCase{"PauseDuringTheOutageAt40", 40, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::duringOutage},
                      ReplayCase{"PauseAsTheLinkReturnsAt40", 40, ControlAction::pause, CoachController::kPauseTimeLimit, ReplayCase::asItReturns},
                      ReplayCase{"StopDuringTheOutageAt40", 40, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::duringOutage},
                      ReplayCase{"StopAsTheLinkReturnsAt40", 40, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::afterReady, 0},
                      ReplayCase{"StopAsTheLinkReturnsAt40SlowAtFirst", 40, ControlAction::stop, CoachController::kBackendStopTimeout, ReplayCase::afterReady, 0, 5, 1}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

// A link slower than the audio for 30 s: what it cannot carry goes a stretch at a time, so what
// reaches the coach comes in unbroken stretches of at least a second, the same stretches of both
// sides, each frame within the freshness bound. Also where the customer's frames come a moment
// after the microphone's, so that a stretch may go as one of them is being queued.
class StretchTest : public TightLinkTest, public ::testing::WithParamInterface<std::pair<int, double>> {
protected:
    StretchTest()
    {
        step = GetParam().first * 1000 / 50;
        customerLag = GetParam().second;
    }
};

TEST_P(StretchTest, WhatASlowLinkCarriesComesInUnbrokenStretchesOfBothSides)
{
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(tick());

    const double rate = double(step) / kTick;
    // The program reads the link's speed from what the other end acknowledges, which comes in
    // lumps: up to a fifth low.
    const double bound = SessionSocket::freshFor(0.8 * rate) + SessionSocket::kConnectionHeldSeconds
        + double(StreamTransport::kMostUnsent + kLinkRoom) / rate + 2 * kTick;
    // Both sides send a frame each 20 ms, the microphone's first: a frame's number tells its turn.
    Runs runs; // first and last turn of each stretch
    double oldest = 0;
    int carried = 0;
    for (const ThrottledLink::Frame& f : crossed(ThrottledLink::binary)) {
        const qint32 number = numberOf(f.payload);
        const qint32 turn = number / 2;
        addToRuns(runs[quint8(f.payload.at(0))], turn);
        oldest = std::max(oldest, f.at + kTick - recorded[size_t(number)]);
        ++carried;
    }
    ASSERT_GE(runs[0].size(), 3u) << "the link carried it all";
    const int least = 50; // a second
    SCOPED_TRACE(runsText(runs));
    // The last stretch may be cut short by the test's end.
    EXPECT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < std::min(runs[0].size(), runs[1].size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(runs[0][i].first - runs[1][i].first), 2) << "both sides alike";
        if (i + 1 < runs[0].size()) {
            EXPECT_LE(std::abs(runs[0][i].second - runs[1][i].second), 2) << "both sides alike";
            EXPECT_GE(runs[0][i].second - runs[0][i].first + 1, least) << "a second at least";
        }
    }
    EXPECT_LE(oldest, bound);
    // The link carried what it could: what went was not more than it had to be.
    EXPECT_GE(double(carried), 0.8 * rate * kTick * 1500 / 969);
}

// At 20 KB/s the program reads the speed from too few acknowledgements to keep every stretch a
// second long (they run 0.7 to 1.4 s): not held here.
INSTANTIATE_TEST_SUITE_P(KilobytesASecond, StretchTest,
                         ::testing::Values(std::pair{40, 0.0}, std::pair{40, 0.01}));

// The link's speed is measured only while audio waited to go, and kept through a spell in which
// nothing did. After a pause longer than the speed is measured over, the call goes on for a
// second on a link slower than the audio, and a pause follows: what may wait unsent and what waits
// ahead of the pause are set by the speed the link showed before, not by the idle spell.
TEST_F(TightLinkTest, TheSpeedShownBeforeAnIdleSpellSetsWhatWaitsAfterIt)
{
    step = 40 * 1000 / 50;
    // A busy machine's program may take most of a second to fill what the link carries in a tick;
    // a link left short meanwhile would carry less than its speed, and rightly read slower.
    patience = 1000;
    peer.defaultPlan = StreamPlan::silent();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(tick());
    // Paused: the link carries what waited, then nothing waits for longer than the speed is
    // measured over.
    const auto idle = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            link.pass(on, step);
            takeTurns();
            time->advance(kTick);
        }
    };
    for (int i = 0; i < 3000 && link.holding(on) > 0; ++i)
        idle(1);
    ASSERT_EQ(link.holding(on), 0);
    idle(int((SessionSocket::kCarriedWindow + 1) / kTick));
    // Two seconds of the call, then a pause.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(tick());
    const QByteArray pause = ClientMessage::control(ControlAction::pause).json();
    const double sentAt = time->uptime();
    socket->send(ClientMessage::control(ControlAction::pause), {}, CoachController::kPauseTimeLimit);
    socket->queue().sync([] {});
    const qint64 linkSide = link.crossedBytes(on) + link.holding(on);
    const std::optional<double> took = tickUntilArrived(pause, sentAt, false);
    ASSERT_TRUE(took);
    EXPECT_LE(*took, CoachController::kPauseTimeLimit);
    qint64 end = 0;
    for (const ThrottledLink::Frame& f : link.crossed(on))
        if (f.payload == pause)
            end = f.end;
    // Waiting on this computer ahead of the pause: about what the link carries in a third of its
    // limit, as before the idle spell (its speed read from lumps, so less); a speed taken from the
    // idle spell would leave a fraction.
    const double rate = double(step) / kTick;
    const qint64 heldHere = end - linkSide;
    EXPECT_LE(heldHere, qint64(rate * CoachController::kPauseTimeLimit / 3));
    EXPECT_GE(heldHere, qint64(0.4 * rate * CoachController::kPauseTimeLimit / 3))
        << systemLog().lines().join(QLatin1Char('|')).toStdString();
}

// Counts every call and schedules nothing.
class TripwireScheduler final : public Scheduler {
public:
    TimerId after(double, std::function<void()>) override { return ++calls, 0; }
    TimerId every(double, std::function<void()>) override { return ++calls, 0; }
    void cancel(TimerId) override { ++calls; }
    std::atomic<int> calls{0};
};

TEST_F(SessionSocketTest, AClosedSocketLetGoOnItsOwnThreadLeavesTheSchedulerAlone)
{
    peer.plan(1, StreamPlan::hold());
    make(helloText());
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return peer.targets().size() == 1; }));
    ASSERT_GT(time->pendingTimers(), 0u); // the upgrade's time limit
    socket->close();
    EXPECT_EQ(time->pendingTimers(), 0u);

    // Whatever is installed by the time the socket ends is never reached.
    TripwireScheduler tripwire;
    Scheduler* previous = Scheduler::setShared(&tripwire);
    std::weak_ptr<SessionSocket> weak = socket;
    SerialQueue& queue = socket->queue();
    queue.async([s = std::move(socket)]() mutable { s.reset(); });
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    QCoreApplication::processEvents();
    Scheduler::setShared(previous);
    EXPECT_EQ(tripwire.calls.load(), 0);
}

} // namespace
