// The peer base itself: what a test scripts is what a real HTTP client sees.
#include "peers/HttpPeer.h"
#include "support/FakeTime.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

using namespace lumaret::testing;

namespace {

struct Reply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Peer and client share this thread, so the wait has to pump the event loop; a blocking wait would
// keep the peer from ever answering. An HTTP status such as 401 also sets `error`, so tests of
// answers compare `status`, which stays 0 when no status line arrived.
Reply fetch(QNetworkAccessManager& nam, const QByteArray& method, const QUrl& url, const QByteArray& body = {})
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer t");
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // The fields are copied out before deleteLater(), so the result doesn't depend on the reply's
    // lifetime.
    Reply r{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Content-Type")};
    reply->deleteLater();
    return r;
}

QUrl at(const HttpPeer& peer, const QString& target)
{
    // `target` must start with "/", since url() ends without one. StrictMode rejects a malformed
    // target instead of correcting it.
    return QUrl(peer.url().toString() + target, QUrl::StrictMode);
}

} // namespace

TEST(HttpPeer, RoutesRecordAndScriptAnswers)
{
    HttpPeer peer;
    QNetworkAccessManager nam;
    peer.route("GET", "/v1/items/*", [](const PeerRequest& r) {
        // Segments count from 0: in "/v1/items/a", "v1" is 0, "items" is 1 and "a" is 2.
        return PeerAnswer::json(200, QJsonObject{{"id", QString::fromLatin1(r.segment(2))}});
    });
    peer.failFirst("GET", "/v1/items/*", 2);

    // "%3F" stays encoded, so "a%3Fb" is one segment that "*" can match; only the literal "?"
    // starts the query.
    EXPECT_EQ(fetch(nam, "GET", at(peer, "/v1/items/a%3Fb?x=%2B1")).status, 401);
    EXPECT_EQ(fetch(nam, "GET", at(peer, "/v1/items/a")).status, 401);
    const Reply ok = fetch(nam, "GET", at(peer, "/v1/items/a"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"id":"a"})");
    EXPECT_EQ(ok.contentType, "application/json");

    // Fatal on a mismatch, because the lines below index into the recorded requests.
    ASSERT_EQ(peer.count(), 3);
    EXPECT_EQ(peer.requests()[0].target, "/v1/items/a%3Fb?x=%2B1");
    EXPECT_EQ(peer.requests()[0].path(), "/v1/items/a%3Fb");
    EXPECT_EQ(peer.requests()[0].query(), "x=%2B1");
    EXPECT_EQ(peer.requests()[0].header("authorization"), "Bearer t");
    EXPECT_EQ(peer.count("GET", "/v1/items/*"), 3);

    // The route is for GET only, so this POST to the same path finds none, yet it is still
    // recorded with its body.
    const Reply posted = fetch(nam, "POST", at(peer, "/v1/items/a"), R"({"a":1})");
    EXPECT_EQ(posted.status, 404);
    EXPECT_EQ(peer.last().body, R"({"a":1})");
    EXPECT_EQ(peer.last().json()["a"].toInt(), 1);
}

TEST(HttpPeer, LaterRoutesOverrideEarlierOnes)
{
    HttpPeer peer;
    QNetworkAccessManager nam;
    peer.route("GET", "/x", PeerAnswer::json(200, QByteArray("[1]")));
    peer.route("GET", "/x", PeerAnswer::text(503, "<html>busy</html>"));
    const Reply r = fetch(nam, "GET", at(peer, "/x"));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "<html>busy</html>");
}

TEST(HttpPeer, EmptyNoContentDelayDropAndNever)
{
    HttpPeer peer;
    QNetworkAccessManager nam;
    peer.route("DELETE", "/gone", PeerAnswer::status(204));
    peer.route("GET", "/slow", PeerAnswer::json(200, QByteArray("{}")).after(20));
    peer.route("GET", "/drop", PeerAnswer::drop());
    peer.route("GET", "/never", PeerAnswer::never());

    const Reply gone = fetch(nam, "DELETE", at(peer, "/gone"));
    EXPECT_EQ(gone.status, 204);
    EXPECT_TRUE(gone.body.isEmpty());
    EXPECT_EQ(fetch(nam, "GET", at(peer, "/slow")).body, "{}");
    // The connection closes before any status line, so the client sees a network error instead of
    // a status.
    EXPECT_NE(fetch(nam, "GET", at(peer, "/drop")).error, QNetworkReply::NoError);

    // fetch() would wait for a finish that never comes, so the request is started by hand. Once
    // heldOpen() is 1 the peer has the request, which gives the unfinished check below its
    // meaning.
    QNetworkReply* held = nam.get(QNetworkRequest(at(peer, "/never")));
    EXPECT_TRUE(waitUntil([&] { return peer.heldOpen() == 1; }));
    EXPECT_FALSE(held->isFinished());
    held->abort();
    held->deleteLater();
}
