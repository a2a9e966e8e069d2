#include "foundation/HttpOnce.h"
#include "peers/Await.h"
#include "peers/HttpPeer.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

TEST(HttpOnce, ATimeOutBeforeTheRequestStartedEndsItWithoutSendingIt)
{
    ScopedFakeTime time;
    HttpPeer peer;
    peer.route("POST", "/v1/ping", PeerAnswer::status(204));
    QNetworkAccessManager network;
    auto exchange = [&] {
        return HttpOnce::exchange(network, QNetworkRequest(peer.url().resolved(QUrl("/v1/ping"))), "POST",
                                  QByteArray("{}"), 15);
    };

    // The time-out falls due before the event loop has let the network stack start the request.
    Pending<HttpOnce::Answer> early(exchange());
    time->advance(15);
    const HttpOnce::Answer timedOut = early.wait();
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_FALSE(timedOut.status);

    // Nothing of it goes out later; the next request is answered as usual.
    const HttpOnce::Answer next = await(exchange());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(next.timedOut);
    EXPECT_EQ(next.status, 204);
    EXPECT_EQ(peer.count(), 1);
}

} // namespace

namespace {

// A huge answer is aborted once it passes the limit, whether its length is announced or only its
// end tells it, and it counts as an answer that is not read.
TEST(HttpOnce, AnAnswerLargerThanTheLimitIsAbortedBeforeItsEnd)
{
    constexpr qint64 kHuge = 64 * 1024 * 1024;
    struct Case {
        const char* name;
        bool declared;
    };
    for (const Case& c : {Case{"length announced", true}, Case{"length not announced", false}}) {
        SCOPED_TRACE(c.name);
        ScopedFakeTime time;
        HttpPeer peer;
        peer.route("GET", "/v1/norvane/calls", PeerAnswer::large(200, kHuge, c.declared));
        QNetworkAccessManager network;
        const HttpOnce::Answer answer = await(HttpOnce::exchange(
            network, QNetworkRequest(peer.url().resolved(QUrl("/v1/norvane/calls"))), "GET", {}, 15));
        EXPECT_FALSE(answer.timedOut);
        EXPECT_FALSE(answer.status);
        EXPECT_TRUE(answer.failure.isEmpty());
        EXPECT_EQ(answer.unexpected, QStringLiteral("an answer larger than 16 MiB"));
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_LT(peer.streamed(), kHuge);
    }

    // One just within the limit is read whole.
    ScopedFakeTime time;
    HttpPeer peer;
    peer.route("GET", "/v1/norvane/calls", PeerAnswer::large(200, HttpOnce::kMaxAnswerBytes, false));
    QNetworkAccessManager network;
    const HttpOnce::Answer answer = await(HttpOnce::exchange(
        network, QNetworkRequest(peer.url().resolved(QUrl("/v1/norvane/calls"))), "GET", {}, 15));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), HttpOnce::kMaxAnswerBytes);
}

} // namespace
