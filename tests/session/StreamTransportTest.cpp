// What QWebSocket leaves to us, pinned against the coach service's stand-in: the status of a
// refused upgrade, a close frame told apart from an abrupt end, and per-message completions.
#include "session/StreamTransport.h"

#include "peers/CoachStreamPeer.h"
#include "peers/ThrottledLink.h"
#include "support/FakeTime.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// A transport on the test's thread, recording what it reports.
struct Probe {
    StreamTransport transport;
    bool opened = false;
    QList<QByteArray> messages;
    std::optional<StreamTransport::Ending> ending;
    int endings = 0;

    explicit Probe(const QUrl& url)
    {
        transport.onOpen = [this] { opened = true; };
        transport.onMessage = [this](const QByteArray& m) { messages.append(m); };
        transport.onEnd = [this](const StreamTransport::Ending& e) {
            ending = e;
            ++endings;
        };
        transport.open(url);
    }
    bool waitEnd() { return waitUntil([this] { return ending.has_value(); }); }
};

TEST(StreamTransport, RefusedUpgradeStatusComesFromTheErrorText)
{
    EXPECT_EQ(StreamTransport::refusedStatus(
                  "QWebSocketPrivate::processHandshake: Unhandled http status code: 404 (Not Found)."),
              404);
    EXPECT_EQ(StreamTransport::refusedStatus("QWebSocketPrivate::processHandshake: Unhandled http status code: 410 (Gone)."),
              410);
    EXPECT_EQ(StreamTransport::refusedStatus("The remote host closed the connection"), std::nullopt);
    EXPECT_EQ(StreamTransport::refusedStatus("Unhandled http status code: 4041"), std::nullopt);
    EXPECT_EQ(StreamTransport::refusedStatus("Connection refused"), std::nullopt);
}

TEST(StreamTransport, RefusedUpgradeReportsItsStatus)
{
    for (int status : {404, 410, 500}) {
        CoachStreamPeer peer;
        peer.plan(1, StreamPlan::refuse(status));
        Probe probe(peer.url());
        ASSERT_TRUE(probe.waitEnd()) << status;
        EXPECT_FALSE(probe.opened);
        EXPECT_EQ(probe.ending->httpStatus, status);
        EXPECT_TRUE(probe.ending->reason.contains(QString::number(status))) << probe.ending->reason.toStdString();
        EXPECT_EQ(peer.targets(), QList<QByteArray>{"/v2/stream"});
    }
}

TEST(StreamTransport, CloseFrameReadsClosedWithItsCode)
{
    for (int code : {1000, 1011}) {
        CoachStreamPeer peer;
        peer.defaultPlan = StreamPlan::silent();
        Probe probe(peer.url());
        ASSERT_TRUE(waitUntil([&] { return probe.opened && peer.isOpen(1); }));
        // A message just before the close frame is still delivered, and first.
        peer.push(1, R"({"type":"status","state":"ok"})");
        peer.closeWith(1, code);
        ASSERT_TRUE(probe.waitEnd());
        EXPECT_EQ(probe.ending->reason, QStringLiteral("closed (%1)").arg(code));
        EXPECT_EQ(probe.ending->httpStatus, std::nullopt);
        EXPECT_EQ(probe.messages, QList<QByteArray>{R"({"type":"status","state":"ok"})"});
    }
}

TEST(StreamTransport, AbruptEndReadsTheErrorText)
{
    CoachStreamPeer peer;
    peer.defaultPlan = StreamPlan::silent();
    Probe probe(peer.url());
    ASSERT_TRUE(waitUntil([&] { return probe.opened && peer.isOpen(1); }));
    peer.cut(1);
    ASSERT_TRUE(probe.waitEnd());
    EXPECT_FALSE(probe.ending->reason.startsWith("closed ("));
    EXPECT_FALSE(probe.ending->reason.isEmpty());
    EXPECT_EQ(probe.ending->httpStatus, std::nullopt);
    // Only once, however many signals QWebSocket gives.
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.endings, 1);
}

TEST(StreamTransport, CompletionsRunOnceTheMessageHasLeftInOrder)
{
    CoachStreamPeer peer;
    peer.defaultPlan = StreamPlan::silent();
    Probe probe(peer.url());
    ASSERT_TRUE(waitUntil([&] { return probe.opened; }));
    QList<int> done;
    probe.transport.sendText("{\"n\":1}", [&] { done.append(1); });
    probe.transport.sendBinary(QByteArray(961, '\1'), [&] { done.append(2); });
    probe.transport.sendText(QByteArray(300000, 'x'), [&] { done.append(3); }); // several TCP writes
    // Nothing has left yet: the bytes go out from the event loop.
    EXPECT_TRUE(done.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return done.size() == 3; }));
    EXPECT_EQ(done, (QList<int>{1, 2, 3}));
    ASSERT_TRUE(waitUntil([&] { return peer.received().size() == 3; }));
    EXPECT_EQ(peer.texts(1)[0], "{\"n\":1}");
    EXPECT_EQ(peer.binaries(1)[0], QByteArray(961, '\1'));
}

TEST(StreamTransport, PendingCompletionsRunWhenTheConnectionGoes)
{
    CoachStreamPeer peer;
    peer.defaultPlan = StreamPlan::silent();
    Probe probe(peer.url());
    ASSERT_TRUE(waitUntil([&] { return probe.opened; }));
    int done = 0;
    probe.transport.sendText("{}", [&] { ++done; });
    probe.transport.cancel();
    EXPECT_EQ(done, 1);
    // A send after the end completes at once.
    probe.transport.sendBinary("x", [&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(probe.endings, 0); // a cancelled connection reports nothing
}

TEST(StreamTransport, OversizedMessageEndsTheConnection)
{
    CoachStreamPeer peer;
    peer.defaultPlan = StreamPlan::silent();
    Probe probe(peer.url());
    ASSERT_TRUE(waitUntil([&] { return probe.opened && peer.isOpen(1); }));
    peer.push(1, QByteArray(1048576 + 10, 'a'));
    ASSERT_TRUE(probe.waitEnd());
    EXPECT_TRUE(probe.messages.isEmpty());
}

TEST(StreamTransport, HeldUpgradeEndsOnlyWhenTimedOut)
{
    CoachStreamPeer peer;
    peer.plan(1, StreamPlan::hold());
    Probe probe(peer.url());
    ASSERT_TRUE(waitUntil([&] { return peer.targets().size() == 1; }));
    EXPECT_FALSE(probe.ending);
    probe.transport.timeOut();
    ASSERT_TRUE(probe.ending);
    EXPECT_EQ(probe.ending->reason, "The request timed out.");
    EXPECT_EQ(probe.ending->httpStatus, std::nullopt);
}

// A link that stops carrying anything: the system takes audio on its way out only until what it
// holds unsent reaches its bound, a third of a second of both sides' audio, or what the link
// carries in a short while once told (a slow link), and a write beyond it. Nothing more leaves
// the program: what it still holds stays its own, to be dropped when too old.
TEST(StreamTransport, TheSystemTakesLittleForALinkThatStopped)
{
    constexpr qint64 kLinkHeld = 512;
    constexpr int kFrame = 961; // 20 ms of one side
    constexpr int kHanded = 8; // frames handed at once
    const struct {
        const char* name;
        std::optional<int> limit; // limitUnsent
        qint64 most; // what the system may hold unsent
    } cases[] = {
        {"as opened", std::nullopt, StreamTransport::kMostUnsent + kHanded * kFrame},
        {"told a little", 4 * 1024, 4 * 1024 + kHanded * kFrame},
        {"told less than the least", 1, StreamTransport::kLeastUnsent + kHanded * kFrame},
        {"told more than the most", 1 << 20, StreamTransport::kMostUnsent + kHanded * kFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoachStreamPeer peer;
        ThrottledLink link(peer.port(), kLinkHeld);
        Probe probe(link.url(QStringLiteral("/v2/stream")));
        ASSERT_TRUE(waitUntil([&] { return probe.opened; }));
        link.setThrottled(true);
        if (c.limit)
            probe.transport.limitUnsent(*c.limit);
        // Frames as the socket hands them, a few at a time, until the system takes no more.
        qint64 left = 0;
        int waiting = 0;
        const QByteArray frame(kFrame, '\1');
        for (;;) {
            while (waiting < kHanded) {
                ++waiting;
                probe.transport.sendBinary(frame, [&] {
                    --waiting;
                    left += kFrame;
                });
            }
            const qint64 before = left;
            if (!waitUntil([&] { return left > before; }, 1000))
                break;
            ASSERT_LT(left, 1 << 24);
        }
        const std::optional<TcpLink::State> state = probe.transport.linkState();
        ASSERT_TRUE(state);
        EXPECT_GT(state->unsent, 0) << "the link stopped";
        EXPECT_LE(state->unsent, c.most);
        // The rest went to the link.
        EXPECT_LE(left, state->held + link.holding(1) + kHanded * kFrame);
        probe.transport.cancel();
    }
}

} // namespace
