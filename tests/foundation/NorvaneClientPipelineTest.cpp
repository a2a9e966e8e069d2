// The request layers of the backend client against the HTTP stand-in: address building, the
// token and the 401 rule, status judgement, error texts, transport failures and the time-out.
#include "foundation/AuthError.h"
#include "foundation/BackendError.h"
#include "foundation/NorvaneClient.h"
#include "NorvaneClientLayers.h"
#include "peers/Await.h"
#include "peers/FakeTokenProvider.h"
#include "peers/HttpPeer.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumaret {

namespace {

using namespace lumaret::testing;
using L = NorvaneClientLayers;

// The name is required and the count is optional: {"name":"pong"} decodes with an empty count,
// while {"count":1} is a bad response. Keys it does not declare, such as "extra", are ignored.
struct Pong {
    QString name;
    std::optional<int> count;
    bool operator==(const Pong&) const = default;
    LUMARET_FIELDS(Pong, name, count)
};

// Members are destroyed in reverse order, so the token provider and the peer go before the fake
// clock on which the request time-outs run.
class NorvaneClientPipeline : public ::testing::Test {
protected:
    // The log outlives a single test, so it is emptied here; otherwise checks on its content could
    // match lines of an earlier test.
    void SetUp() override { systemLog().clear(); }

    ScopedFakeTime time;
    HttpPeer peer;
    FakeTokenProvider tokens;
};

TEST(NorvaneClientUrl, BuildsAddressesFromBaseAndPath)
{
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // The base's own path stays in front and a missing slash between the two parts is added. A
    // slash at the end of the base is not merged with the one that starts the path, hence "//v1/x"
    // in the fourth row.
    const Case cases[] = {
        {"https://api.example.com", "/v1/norvane/me", "https://api.example.com/v1/norvane/me"},
        {"https://api.example.com/api", "/v1/x", "https://api.example.com/api/v1/x"},
        {"https://api.example.com/api", "v1/x", "https://api.example.com/api/v1/x"},
        {"https://api.example.com/", "/v1/x", "https://api.example.com//v1/x"},
        {"http://127.0.0.1:8080", "/v1/calls?limit=10", "http://127.0.0.1:8080/v1/calls?limit=10"},
        // The query is taken as the caller encoded it: no escape doubled.
        {"https://h", "/v1/calls?limit=200&before=2026%3A00%2B01%25", "https://h/v1/calls?limit=200&before=2026%3A00%2B01%25"},
        {"https://h", "/m?source=a%26b%3Dc", "https://h/m?source=a%26b%3Dc"},
        // Escapes in the path are kept; characters a path cannot hold are escaped.
        {"https://h", "/v1/calls/a%2Fb", "https://h/v1/calls/a%2Fb"},
        {"https://h", "/v1/calls/a b", "https://h/v1/calls/a%20b"},
        // A raw "?" splits path and query (why call ids are encoded before they get here).
        {"https://h", "/v1/calls/x?y/type", "https://h/v1/calls/x?y/type"},
    };
    for (const Case& c : cases) {
        // FullyEncoded keeps the percent escapes in the compared text. The default form of
        // toString() decodes many of them and could hide an escape that was lost or doubled.
        EXPECT_EQ(NorvaneClient::url(QUrl(QString::fromUtf8(c.base)), QString::fromUtf8(c.path)).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.expected))
            << c.base << " + " << c.path;
    }
}

TEST(NorvaneClientUrl, EncodesOutsideIdsAsOneComponent)
{
    // A percent sign is itself escaped to %25, so an id must be encoded exactly once: a second
    // pass would turn %3F into %253F.
    EXPECT_EQ(NorvaneClient::encodedComponent(QStringLiteral("a?b/c d#e%f")), QStringLiteral("a%3Fb%2Fc%20d%23e%25f"));
    EXPECT_EQ(NorvaneClient::encodedComponent(QStringLiteral("call-1_a.b~")), QStringLiteral("call-1_a.b~"));
    // Escaping works on the UTF-8 bytes, so the one letter "é" becomes the two escapes %C3%A9.
    EXPECT_EQ(NorvaneClient::encodedComponent(QStringLiteral("é&=+")), QStringLiteral("%C3%A9%26%3D%2B"));
}

TEST(NorvaneClientMessage, PicksDetailThenErrorThenTheBody)
{
    // 6 + 294 gives 300 bytes, well past the 200 that an error text may take from a raw body.
    const QByteArray html = "<html>" + QByteArray(294, 'x');
    // 199 letters and the two bytes of "é" make 201 bytes. The cut leaves the lone byte C3, which
    // decodes to U+FFFD, so the result still has 200 characters.
    QByteArray cut = QByteArray(199, 'a') + "\xC3\xA9"; // "é" cut after its first byte at 200
    struct Case {
        QByteArray body;
        QString expected;
    };
    // A detail of null counts as absent and lets the error field speak, but an empty string is a
    // valid choice and gives an empty message. A detail of another type, such as 42, does not fall
    // back to error: the whole body is shown instead.
    const Case cases[] = {
        {R"({"detail":"no such call","error":"nope"})", QStringLiteral("no such call")},
        {R"({"detail":"","error":"nope"})", QString()},
        {R"({"error":"nope"})", QStringLiteral("nope")},
        {R"({"detail":null,"error":"nope"})", QStringLiteral("nope")},
        {R"({"detail":42,"error":"nope"})", QStringLiteral(R"({"detail":42,"error":"nope"})")},
        {R"({"other":1})", QStringLiteral(R"({"other":1})")},
        {R"(["detail"])", QStringLiteral(R"(["detail"])")},
        {html, QString::fromLatin1(html.left(200))},
        {cut, QString(199, QLatin1Char('a')) + QChar(0xFFFD)},
        {"", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NorvaneClient::message(c.body), c.expected) << c.body.toStdString();
    EXPECT_EQ(NorvaneClient::message(html).size(), 200);
}

TEST(BackendErrorText, ReadsAsTheUserSeesIt)
{
    EXPECT_EQ(BackendError::offline(QStringLiteral("The request timed out.")).text(),
              QStringLiteral("Can't reach Veltrana (The request timed out.)."));
    EXPECT_EQ(BackendError::http(503, QStringLiteral("busy")).text(), QStringLiteral("Veltrana answered 503: busy"));
    // Text from the server may contain place markers. They must come out as they are, which
    // chained QString::arg() calls would not ensure, since a later call also replaces markers
    // brought in by an earlier argument.
    EXPECT_EQ(BackendError::http(500, QStringLiteral("%1 %2")).text(), QStringLiteral("Veltrana answered 500: %1 %2"));
    EXPECT_EQ(BackendError::badResponse(QStringLiteral("share_url")).text(),
              QStringLiteral("Unexpected answer from Veltrana: share_url"));
    EXPECT_EQ(BackendError::signInRequired().text(), QStringLiteral("Sign in to Veltrana to start a call."));
    EXPECT_EQ(BackendError::notFound().text(), QStringLiteral("Veltrana doesn't know this call."));
    EXPECT_EQ(BackendError::deleted().text(), QStringLiteral("This call was deleted in Veltrana."));
    // what() carries the same sentence as text(), so the printers used for test failures show what
    // the user would read.
    EXPECT_STREQ(BackendError::deleted().what(), "This call was deleted in Veltrana.");
}

TEST_F(NorvaneClientPipeline, SendsHeadersAndBodyAndDecodesTheAnswer)
{
    peer.route("POST", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":"pong","count":2,"extra":true})")));
    peer.route("GET", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":"pong"})")));

    // The count of 3 goes out and 2 comes back, so the comparison cannot pass on an echo of the
    // value that was sent.
    const Pong posted = await(L::send<Pong>(peer.url(), "POST", QStringLiteral("/v1/ping"),
                                            L::bodyOf(Pong{QStringLiteral("a/b"), 3})));
    EXPECT_EQ(posted, (Pong{QStringLiteral("pong"), 2}));
    const PeerRequest& post = peer.last();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Accept"), "application/json");
    EXPECT_EQ(post.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    // The encoder writes the keys in alphabetical order, not in the order of declaration, and
    // escapes the slash. The comparison is on exact bytes, so a change in either habit fails here.
    EXPECT_EQ(post.body, R"({"count":3,"name":"a\/b"})");

    EXPECT_EQ(await(L::send<Pong>(peer.url(), "GET", QStringLiteral("/v1/ping"))), (Pong{QStringLiteral("pong"), {}}));
    EXPECT_FALSE(peer.last().hasHeader("Content-Type"));
    EXPECT_TRUE(peer.last().body.isEmpty());
    // Two requests make two asks: the provider is consulted for each request, and an accepted
    // token leads to no forced refresh.
    EXPECT_EQ(tokens.asks, 2);
    EXPECT_EQ(tokens.forcedRefreshes, 0);
}

TEST_F(NorvaneClientPipeline, OneUnauthorizedRefreshesTheTokenAndResendsOnce)
{
    peer.route("PUT", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":"ok"})")));
    // The first request is answered with 401 and the second gets the routed 200.
    peer.failFirst("PUT", "/v1/ping", 1);
    int encodings = 0;
    // A Body is a function that is run for each send, not a stored byte array. The counter reaches
    // 2 because the resend encodes the value again, and both copies must still be equal.
    L::Body body = [&encodings] {
        ++encodings;
        return Wire::encode(Pong{QStringLiteral("x"), 1});
    };

    EXPECT_EQ(await(L::send<Pong>(peer.url(), "PUT", QStringLiteral("/v1/ping"), body)).name, QStringLiteral("ok"));
    ASSERT_EQ(peer.count(), 2);
    EXPECT_EQ(peer.requests()[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(peer.requests()[1].header("Authorization"), "Bearer token-2");
    EXPECT_EQ(peer.requests()[1].body, peer.requests()[0].body);
    EXPECT_EQ(encodings, 2);
    EXPECT_EQ(tokens.forcedRefreshes, 1);
    EXPECT_EQ(tokens.signOuts, 0);
}

TEST_F(NorvaneClientPipeline, AfterARefreshTheSecondAnswerIsJudgedAsItIs)
{
    peer.failFirst("GET", "/v1/ping", 1);
    peer.route("GET", "/v1/ping", PeerAnswer::json(404, QByteArray(R"({"detail":"gone"})")));
    // Only a 401 triggers the refresh. The 404 that answers the resend goes through the ordinary
    // status rule, so it becomes notFound and no third request follows.
    const auto error = failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping")));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, BackendError::notFound());
    EXPECT_EQ(peer.count(), 2);
}

TEST_F(NorvaneClientPipeline, ASecondUnauthorizedSignsOutAndNeverSendsAThird)
{
    peer.route("GET", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":"ok"})")));
    // Three 401 answers stand before the 200, so a client that kept trying would show up as a
    // request count above 2.
    peer.failFirst("GET", "/v1/ping", 3);

    const auto error = failure<BackendError>(L::send<Pong>(peer.url(), "GET", QStringLiteral("/v1/ping")));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, BackendError::signInRequired());
    EXPECT_EQ(peer.count(), 2);
    EXPECT_EQ(tokens.forcedRefreshes, 1);
    // A fresh token that is rejected as well means that refreshing cannot help, so the session is
    // ended once and the caller is told to sign in.
    EXPECT_EQ(tokens.signOuts, 1);
    EXPECT_TRUE(systemLog().contains(QStringLiteral("the backend rejected a fresh access token; signed out")));
    // The tokens themselves never reach the log.
    EXPECT_FALSE(systemLog().contains(QStringLiteral("token-")));
}

TEST_F(NorvaneClientPipeline, TokenFailuresMapOrPassThroughAndSendNothing)
{
    peer.route("GET", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":"ok"})")));

    // The provider's signInRequired and offline become the BackendError of the same meaning, with
    // the offline reason kept. The other two refusals tried here, denied and timedOut, pass
    // through as AuthError, so a caller of exchange() has to expect both types.
    tokens.refuseWith = AuthError::signInRequired();
    EXPECT_EQ(failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))),
              BackendError::signInRequired());
    tokens.refuseWith = AuthError::offline(QStringLiteral("no route to host"));
    EXPECT_EQ(failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))),
              BackendError::offline(QStringLiteral("no route to host")));
    tokens.refuseWith = AuthError::denied(QStringLiteral("invalid_grant"));
    EXPECT_EQ(failure<AuthError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))),
              AuthError::denied(QStringLiteral("invalid_grant")));
    tokens.refuseWith = AuthError::timedOut();
    EXPECT_EQ(failure<AuthError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))), AuthError::timedOut());
    // The token is fetched before anything is sent, so none of the four refusals above may leave a
    // request at the peer.
    EXPECT_EQ(peer.count(), 0);

    // A refusal of the forced refresh ends the request after the first answer.
    tokens.refuseWith.reset();
    // The ordinary ask works again, so one request goes out and draws a 401; it is the forced ask
    // after it that is refused.
    tokens.refuseForcedWith = AuthError::signInRequired();
    peer.failFirst("GET", "/v1/ping", 1);
    EXPECT_EQ(failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))),
              BackendError::signInRequired());
    EXPECT_EQ(peer.count(), 1);
    // Signing out belongs to a fresh token that the backend rejected. Here no fresh token was ever
    // handed out, so the client leaves the session alone.
    EXPECT_EQ(tokens.signOuts, 0);
}

TEST_F(NorvaneClientPipeline, WithoutATokenProviderNothingIsSent)
{
    NorvaneClient::setTokenProvider(nullptr);
    EXPECT_EQ(failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping"))),
              BackendError::signInRequired());
    EXPECT_EQ(peer.count(), 0);
    // The provider is a static setting of the client, so it is put back before the fixture is torn
    // down. The checks above use EXPECT because a failed ASSERT would return before this line.
    NorvaneClient::setTokenProvider(&tokens);
}

TEST_F(NorvaneClientPipeline, JudgesTheStatusPerLayer)
{
    // The unscoped names keep the table short; outcomeOf maps the error kinds onto them, with ok
    // for a task that does not throw.
    enum Outcome { ok, notFound, deleted, http, badResponse };
    struct Case {
        PeerAnswer answer;
        Outcome exchange;
        Outcome noContent;
        Outcome send;
        QString message; // of the http failure
    };
    // One answer can mean different things per layer. A 204 has no body, which suits exchange()
    // and noContent() but gives send() nothing to decode. A 410 is deleted for exchange() and
    // send() but a plain http error for noContent(). The 302 is reported as an error and its
    // Location is not followed.
    const Case cases[] = {
        {PeerAnswer::json(200, QByteArray(R"({"name":"a"})")), ok, ok, ok, {}},
        {PeerAnswer::json(201, QByteArray(R"({"name":"a"})")), ok, ok, ok, {}},
        {PeerAnswer::status(204), ok, ok, badResponse, {}},
        {PeerAnswer::json(200, QByteArray(R"({"count":1})")), ok, ok, badResponse, {}},
        {PeerAnswer::text(200, "<html>hi</html>"), ok, ok, badResponse, {}},
        {PeerAnswer::json(404, QByteArray(R"({"detail":"x"})")), notFound, notFound, notFound, {}},
        {PeerAnswer::json(410, QByteArray(R"({"detail":"gone"})")), deleted, http, deleted, QStringLiteral("gone")},
        {PeerAnswer::json(500, QByteArray(R"({"error":"boom"})")), http, http, http, QStringLiteral("boom")},
        {PeerAnswer::text(502, "<html>bad gateway</html>"), http, http, http, QStringLiteral("<html>bad gateway</html>")},
        {PeerAnswer::json(302, QByteArray(R"({"detail":"moved"})")).withHeader("Location", "https://elsewhere.example/"),
         http, http, http, QStringLiteral("moved")},
        {PeerAnswer::json(422, QByteArray(R"({"detail":""})")), http, http, http, QString()},
    };
    // Runs one request to its end and turns the result into a table value. Message and status are
    // written only when a BackendError is caught; an exception of another type escapes and fails
    // the test.
    auto outcomeOf = [](auto task, QString* message, int* status) -> Outcome {
        try {
            await(std::move(task));
            return ok;
        } catch (const BackendError& e) {
            *message = e.message();
            *status = e.status();
            switch (e.kind()) {
            case BackendError::Kind::notFound: return notFound;
            case BackendError::Kind::deleted: return deleted;
            case BackendError::Kind::http: return http;
            case BackendError::Kind::badResponse: return badResponse;
            // A kind outside the table, such as offline, is recorded as a failure; the ok after it
            // only satisfies the return type.
            default: ADD_FAILURE() << e.what(); return ok;
            }
        }
    };
    for (const Case& c : cases) {
        // Each row replaces the route's answer, and the three layers then ask for it one after
        // another.
        peer.route("GET", "/v1/ping", c.answer);
        const int code = c.answer.statusCode;
        QString message;
        int status = 0;
        EXPECT_EQ(outcomeOf(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping")), &message, &status), c.exchange) << code;
        // The message and status are compared for http alone: the table gives no text for other
        // kinds, and after a success both variables still hold their earlier values.
        if (c.exchange == http) {
            EXPECT_EQ(message, c.message) << code;
            EXPECT_EQ(status, code);
        }
        EXPECT_EQ(outcomeOf(L::noContent(peer.url(), "GET", QStringLiteral("/v1/ping")), &message, &status), c.noContent) << code;
        if (c.noContent == http) {
            EXPECT_EQ(message, c.message) << code;
            EXPECT_EQ(status, code);
        }
        EXPECT_EQ(outcomeOf(L::send<Pong>(peer.url(), "GET", QStringLiteral("/v1/ping")), &message, &status), c.send) << code;
    }
}

TEST_F(NorvaneClientPipeline, ABadAnswerCarriesTheDecodersDescription)
{
    peer.route("GET", "/v1/ping", PeerAnswer::json(200, QByteArray(R"({"name":7})")));
    // The number 7 stands where a string is expected. The status is 200, so the failure comes from
    // decoding, and its text must name the field at fault.
    const auto error = failure<BackendError>(L::send<Pong>(peer.url(), "GET", QStringLiteral("/v1/ping")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), BackendError::Kind::badResponse);
    EXPECT_TRUE(error->message().contains(QStringLiteral("name"))) << error->what();
}

TEST_F(NorvaneClientPipeline, TransportFailuresAreOffline)
{
    peer.route("GET", "/v1/ping", PeerAnswer::drop());
    const auto dropped = failure<BackendError>(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping")));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind(), BackendError::Kind::offline);
    EXPECT_FALSE(dropped->message().isEmpty());

    // A port nobody listens on any more.
    auto* held = new HttpPeer;
    // The address is copied while the peer still listens; deleting the peer then closes the port,
    // so the connection attempt itself fails.
    const QUrl refused = held->url();
    delete held;
    const auto noServer = failure<BackendError>(L::exchange(refused, "GET", QStringLiteral("/v1/ping")));
    ASSERT_TRUE(noServer);
    EXPECT_EQ(noServer->kind(), BackendError::Kind::offline);
}

TEST_F(NorvaneClientPipeline, AConnectionDroppedAfterTheRequestWasReadIsNotSentAgain)
{
    // The stand-in reads the request and closes the connection without answering. Qt's HTTP
    // stack would send it again on its own; the second copy would get the route's answer.
    struct Case {
        QByteArray method;
        bool withBody;
    };
    const Case cases[] = {{"POST", true}, {"POST", false}, {"PUT", true}, {"PATCH", true}, {"DELETE", false}, {"GET", false}};
    for (const Case& c : cases) {
        // Each method is tried on a fresh connection and on a reused one, since an HTTP stack may
        // treat a loss on a reused connection as a reason to send again.
        for (const bool keptAlive : {false, true}) {
            SCOPED_TRACE(c.method.toStdString() + (c.withBody ? " with a body" : "") + (keptAlive ? ", kept-alive" : ""));
            peer.clearRequests();
            peer.route(c.method, "/v1/once", PeerAnswer::json(200, QByteArray(R"({"name":"second copy"})")));
            if (keptAlive) { // a connection that has carried a request already
                ASSERT_NO_THROW(await(L::exchange(peer.url(), c.method, QStringLiteral("/v1/once"))));
            }
            // The scripted drop is used up by one request, after which the route answers again. A
            // hidden resend would therefore succeed with "second copy" instead of failing as
            // offline.
            peer.script(c.method, "/v1/once", {PeerAnswer::drop()});
            // The request that opened a kept-alive connection is already counted: before is 1 in
            // that round and 0 in the other, so the totals below are 2 then 3, or 1 then 2.
            const int before = peer.count(c.method, "/v1/once");
            const auto body = c.withBody ? L::bodyOf(Pong{QStringLiteral("call-1"), 1}) : L::Body{};
            const auto dropped = failure<BackendError>(L::exchange(peer.url(), c.method, QStringLiteral("/v1/once"), body));
            ASSERT_TRUE(dropped);
            EXPECT_EQ(dropped->kind(), BackendError::Kind::offline);
            EXPECT_FALSE(dropped->message().isEmpty());
            EXPECT_EQ(peer.count(c.method, "/v1/once"), before + 1);
            if (c.withBody) {
                EXPECT_EQ(peer.last().body, QByteArray(R"({"count":1,"name":"call-1"})"));
            }
            // The next send is one request again, answered.
            EXPECT_EQ(await(L::exchange(peer.url(), c.method, QStringLiteral("/v1/once"), body)),
                      QByteArray(R"({"name":"second copy"})"));
            EXPECT_EQ(peer.count(c.method, "/v1/once"), before + 2);
        }
    }
    // Dropped and answered requests alike must take their time-out off the clock when they end.
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST_F(NorvaneClientPipeline, TimesOutAfterFifteenSecondsOfClockTime)
{
    peer.route("GET", "/v1/ping", PeerAnswer::never());
    Pending<QByteArray> pending(L::exchange(peer.url(), "GET", QStringLiteral("/v1/ping")));
    // The clock may move only after the request has reached the peer; otherwise it could advance
    // before the time-out was set.
    ASSERT_TRUE(waitUntil([&] { return peer.heldOpen() == 1; }));
    time->advance(14.9);
    // A few rounds of the event loop let a time-out that fired too early finish the task, so the
    // check below would notice it.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(pending.done());
    // 14.9 + 0.2 makes 15.1 seconds, just past the limit of 15.
    time->advance(0.2);
    try {
        pending.wait();
        ADD_FAILURE() << "a request without an answer succeeded";
    } catch (const BackendError& e) {
        EXPECT_EQ(e, BackendError::offline(QStringLiteral("The request timed out.")));
    }
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST_F(NorvaneClientPipeline, AnAnswerAfterItsSchedulerWasReplacedCancelsNoOtherTimer)
{
    // The peer is held by pointer because its deletion, halfway through the test, is what ends the
    // request.
    auto* held = new HttpPeer;
    held->route("GET", "/v1/ping", PeerAnswer::never());
    // The optional lets the request start inside the inner scope and outlive it.
    std::optional<Pending<QByteArray>> pending;
    {
        ScopedFakeTime earlier; // the request's time-out runs here
        pending.emplace(L::exchange(held->url(), "GET", QStringLiteral("/v1/ping")));
        ASSERT_TRUE(waitUntil([&] { return held->heldOpen() == 1; }));
    }
    int fired = 0;
    // These timers belong to the fixture's clock, which is in place again. If the ending request
    // cancelled its time-out there, one of them could be hit in its stead and fired would stay
    // below 3.
    for (int i = 0; i < 3; ++i)
        time->after(60, [&] { ++fired; });
    delete held; // the connection drops: the request ends now
    EXPECT_THROW(pending->wait(), BackendError);
    time->advance(60);
    EXPECT_EQ(fired, 3);
}

TEST_F(NorvaneClientPipeline, RequestsDoNotWaitForEachOther)
{
    peer.route("GET", "/v1/slow", PeerAnswer::never());
    peer.route("GET", "/v1/fast", PeerAnswer::json(200, QByteArray(R"({"name":"fast"})")).after(5));
    Pending<QByteArray> slow(L::exchange(peer.url(), "GET", QStringLiteral("/v1/slow")));
    ASSERT_TRUE(waitUntil([&] { return peer.heldOpen() == 1; }));
    EXPECT_EQ(await(L::send<Pong>(peer.url(), "GET", QStringLiteral("/v1/fast"))).name, QStringLiteral("fast"));
    EXPECT_FALSE(slow.done());
    // The fake clock has stood still so far, so exactly 15 seconds bring the slow request to its
    // time-out and let it end.
    time->advance(15);
    EXPECT_THROW(slow.wait(), BackendError);
}

TEST_F(NorvaneClientPipeline, TokensGoOnlyToHttpsOrLoopback)
{
    // Plain http is refused for a public name and for a private network address alike, and ftp is
    // refused even on loopback.
    const char* refused[] = {"http://api.example.com", "http://10.0.0.5:8080", "ftp://127.0.0.1"};
    for (const char* base : refused) {
        const auto error = failure<BackendError>(L::exchange(QUrl(QString::fromLatin1(base)), "GET", QStringLiteral("/v1/ping")));
        EXPECT_EQ(error, BackendError::offline(QStringLiteral("the address must use https"))) << base;
    }
    // The address is checked before the provider is asked, so a refused address does not even
    // cause a token to be fetched.
    EXPECT_EQ(tokens.asks, 0);

    peer.route("GET", "/v1/ping", PeerAnswer::json(200, QByteArray("{}")));
    QUrl localhost = peer.url();
    // Loopback given by name is accepted too, so this request goes out and is answered.
    localhost.setHost(QStringLiteral("localhost"));
    EXPECT_EQ(await(L::exchange(localhost, "GET", QStringLiteral("/v1/ping"))), "{}");
    EXPECT_EQ(peer.count(), 1);
}

} // namespace
} // namespace lumaret
