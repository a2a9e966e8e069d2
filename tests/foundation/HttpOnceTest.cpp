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
