// Every endpoint of the backend client against the backend and coach-service stand-ins.
#include "foundation/AppSettings.h"
#include "foundation/BackendError.h"
#include "foundation/NorvaneClient.h"
#include "NorvaneClientLayers.h"
#include "peers/Await.h"
#include "peers/BackendPeer.h"
#include "peers/CoachServicePeer.h"
#include "peers/FakeTokenProvider.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumaret {

namespace {

using namespace lumaret::testing;
using Refresh = NorvaneClient::Refresh;

// Runs the client against two local peers. gtest builds a new fixture for each test, so the peers,
// their request logs and the token counters are not shared between tests. The settings are shared,
// which is why they are reset on both sides of a test and pointed at the peers in between.
class NorvaneClientEndpoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the two set() calls below, or it would wipe the peers'
        // addresses again.
        resetDefaults();
        systemLog().clear();
        AppSettings::set(backend.url(), AppSettings::kDefaultBackendURL, AppSettings::kBackendBaseURLKey);
        AppSettings::set(coach.url(), AppSettings::kDefaultNorvaneServiceURL, AppSettings::kNorvaneServiceURLKey);
    }
    // Settings outlast the fixture, and its peers are gone once it is destroyed. Without this
    // reset their dead addresses would stay behind.
    void TearDown() override { resetDefaults(); }

    // Builds a new client on each call. A client keeps the address it was built with, so this must
    // not be called before SetUp has stored the peer's.
    static NorvaneClient client() { return NorvaneClient::backend(); }

    ScopedFakeTime time;
    BackendPeer backend;
    CoachServicePeer coach;
    FakeTokenProvider tokens;
};

// All but the key is fixed, so two calls with the same key give equal records. The tests use that
// to compare a sent body with a second encoding of the same meeting.
MeetingRecord meeting(const QString& key)
{
    MeetingRecord m;
    m.meetingKey = key;
    m.source = QStringLiteral("google");
    m.startsAt = QStringLiteral("2026-03-03T10:00:00Z");
    m.endsAt = QStringLiteral("2026-03-03T10:30:00Z");
    m.attendees = {{QStringLiteral("Grace"), QStringLiteral("grace@example.org"), true, true}};
    m.customerCall = true;
    m.customerCallSource = QStringLiteral("rule");
    return m;
}

TEST_F(NorvaneClientEndpoints, EachEndpointSendsItsMethodPathAndBody)
{
    // The steps below run in order against one backend, and last() is the newest request, so each
    // group of checks must directly follow its own call.
    const BackendAccount account = await(client().me());
    EXPECT_EQ(account.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(backend.last().method, "GET");
    EXPECT_EQ(backend.last().target, "/v1/norvane/me");

    const CallList recent = await(client().recentCalls(10));
    EXPECT_EQ(recent.calls.size(), 2u);
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls?limit=10");

    const CallDetail detail = await(client().callDetail(QStringLiteral("call-1")));
    EXPECT_EQ(detail.call.title, QStringLiteral("Call call-1"));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1");

    // The answer travels as a boolean but comes back as a word: true is read back as "customer".
    const CallDetail typed = await(client().answerCallType(QStringLiteral("call-1"), true));
    EXPECT_EQ(backend.last().method, "PUT");
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/type");
    EXPECT_EQ(backend.last().body, R"({"customer":true})");
    ASSERT_TRUE(typed.call.typeQuestion);
    EXPECT_EQ(typed.call.typeQuestion->answer, QStringLiteral("customer"));
    await(client().answerCallType(QStringLiteral("call-1"), false));
    EXPECT_EQ(backend.last().body, R"({"customer":false})");

    const CallDetail shared = await(client().shareWithTeam(QStringLiteral("call-1")));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/visibility");
    EXPECT_EQ(backend.last().body, R"({"visibility":"org"})");
    EXPECT_EQ(shared.call.visibility, QStringLiteral("org"));

    NoteEdit edit;
    edit.summary = QStringLiteral("Pilot in April.");
    edit.interpretations = std::map<QString, QString>{{QStringLiteral("insightId"), QStringLiteral("keen")}};
    const CallDetail edited = await(client().editNote(QStringLiteral("call-1"), edit));
    EXPECT_EQ(backend.last().method, "PATCH");
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/note");
    // Bodies are compared byte for byte, so key order matters: "interpretations" comes before
    // "summary" although it was set second. "insightId" is a key of the caller's map, not a field
    // name, and must arrive in its own spelling.
    EXPECT_EQ(backend.last().body, R"({"interpretations":{"insightId":"keen"},"summary":"Pilot in April."})");
    EXPECT_EQ(edited.call.note->summary, QStringLiteral("Pilot in April."));

    const WriteGrant grant = await(client().newGrant(QStringLiteral("call-1")));
    EXPECT_EQ(backend.last().method, "POST");
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/grant");
    // A POST without a payload sends neither a body nor a Content-Type; the loop at the end checks
    // that pairing on every request.
    EXPECT_TRUE(backend.last().body.isEmpty());
    EXPECT_FALSE(backend.last().hasHeader("Content-Type"));
    EXPECT_EQ(grant.writeGrant, QStringLiteral("grant-renewed-call-1"));

    CreateCallRequest create;
    create.clientCallId = QStringLiteral("5f1c6a7e-0000-4000-8000-000000000001");
    create.participant = QStringLiteral("Grace Hopper");
    create.appVersion = QStringLiteral("0.1.0");
    const CallCreated created = await(client().createCall(create));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls");
    EXPECT_EQ(backend.last().body, Wire::encode(create));
    // role was never set and must be sent as an explicit null. Were the key left out, the type
    // here would be Undefined and not Null.
    EXPECT_EQ(backend.last().json()["role"].type(), QJsonValue::Null);
    EXPECT_EQ(created.callId, QStringLiteral("call-new-1"));

    const ReopenedCall reopened = await(client().reopenCall(QStringLiteral("call-1")));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/reopen");
    EXPECT_EQ(reopened.part, 2);

    const QUrl link = await(client().shareLink(QStringLiteral("call-1")));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/share");
    EXPECT_EQ(link, QUrl(QStringLiteral("https://app.veltrana.test/share/call-1")));

    await(client().sendFeedback(QStringLiteral("call-1"), CoachFeedbackRequest{QStringLiteral("up"), {}, std::nullopt}));
    EXPECT_EQ(backend.last().method, "PUT");
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1/feedback");
    // The two kinds of "nothing" differ: the empty list is sent as [], while the unset optional is
    // left out of the body, unlike role in the create request above.
    EXPECT_EQ(backend.last().body, R"({"rating":"up","reasons":[]})");

    const OrganisationAccess access = await(client().requestFullAccess());
    EXPECT_EQ(backend.last().target, "/v1/norvane/full-access-request");
    EXPECT_EQ(access.access, QStringLiteral("limited"));

    EXPECT_EQ(await(client().refreshMeetingContext(QStringLiteral("m/1"), true)), Refresh::started());
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings/context/refresh");
    // The key goes in the body and not in the path, so its slash needs no percent-encoding. The
    // "\/" is the JSON escape for a plain slash.
    EXPECT_EQ(backend.last().body, R"({"meeting_key":"m\/1","replace":true})");

    const auto contexts = await(client().meetingContexts({QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings/context");
    EXPECT_EQ(backend.last().body, R"({"meeting_keys":["m1","m2"]})");
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[1].meetingKey, QStringLiteral("m2"));

    await(client().saveMeetings({meeting(QStringLiteral("m1"))}));
    EXPECT_EQ(backend.last().method, "PUT");
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings");
    EXPECT_EQ(backend.last().body, Wire::encode(std::map<QString, std::vector<MeetingRecord>>{
                                       {QStringLiteral("meetings"), {meeting(QStringLiteral("m1"))}}}));
    // Looks at what the peer stored, so the meeting is known to have been understood and not just
    // sent.
    EXPECT_EQ(backend.meetings.size(), 1);

    // The vector type is spelled out because deleteMeetings is overloaded: a list of keys is
    // posted, a single string is taken as a source and sent with DELETE. A bare braced string
    // could pick the wrong one.
    await(client().deleteMeetings(std::vector<QString>{QStringLiteral("m1")}));
    EXPECT_EQ(backend.last().method, "POST");
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings/delete");
    EXPECT_EQ(backend.last().body, R"({"meeting_keys":["m1"]})");

    await(client().deleteMeetings(QStringLiteral("google")));
    EXPECT_EQ(backend.last().method, "DELETE");
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings?source=google");

    // Comes last because the earlier steps need call-1 to exist.
    await(client().deleteCall(QStringLiteral("call-1")));
    EXPECT_EQ(backend.last().method, "DELETE");
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/call-1");

    for (const PeerRequest& r : backend.requests()) {
        EXPECT_EQ(r.header("Authorization"), "Bearer token-1") << r.target.constData();
        // Compares two emptiness tests, so it fails both for a body without a Content-Type and for
        // a Content-Type without a body.
        EXPECT_EQ(r.header("Content-Type").isEmpty(), r.body.isEmpty()) << r.target.constData();
    }
    // None of the calls above may reach the other service.
    EXPECT_EQ(coach.count(), 0);
}

TEST_F(NorvaneClientEndpoints, CoachServiceEndpointsGoToTheCoachServiceWithTheBackendToken)
{
    CalendarClassifyRequest classify;
    classify.ownEmail = QStringLiteral("ada@example.com");
    classify.events = {{QStringLiteral("e1"), QStringLiteral("Pilot review"), QString(),
                        {{QStringLiteral("grace@example.org"), QString(), false}}, false, 1, 30}};
    // Tells the peer which name belongs to the address, so that the response has a name to check.
    coach.knownNames = {{QStringLiteral("grace@example.org"), QStringLiteral("Grace Hopper")}};
    // coachService() takes its address from the other setting but sends the same bearer token as
    // the backend client, as the loop below checks.
    const CalendarClassifyResponse verdicts = await(NorvaneClient::coachService().classify(classify));
    ASSERT_EQ(verdicts.events.size(), 1u);
    EXPECT_EQ(verdicts.events[0].customerP, 0.8);
    EXPECT_EQ(verdicts.names[0].name, QStringLiteral("Grace Hopper"));
    EXPECT_EQ(coach.last().target, "/v1/calendar/classify");
    EXPECT_EQ(coach.last().body, Wire::encode(classify));

    MeetingGoalsRequest goals;
    goals.objective = QStringLiteral("Close pilots");
    goals.meetings = {{QStringLiteral("m1"), QStringLiteral("Pilot review"), QString(), true, false, {}, std::nullopt}};
    const MeetingGoalsResponse written = await(NorvaneClient::coachService().meetingGoals(goals));
    EXPECT_EQ(coach.last().target, "/v1/calendar/goals");
    EXPECT_EQ(written.goals.at(0).goal, QStringLiteral("Find out what Pilot review needs"));

    for (const PeerRequest& r : coach.requests())
        EXPECT_EQ(r.header("Authorization"), "Bearer token-1");
    // Taken before the failing call, this shows that neither request touched the backend.
    EXPECT_EQ(backend.count(), 0);

    // The sign-out rule holds on the coach service too.
    coach.failFirst("POST", "/v1/calendar/goals", 2);
    EXPECT_EQ(failure<BackendError>(NorvaneClient::coachService().meetingGoals(goals)), BackendError::signInRequired());
    EXPECT_EQ(tokens.signOuts, 1);
    // Four requests in all: classify, the first goals call, and two tries of the failing one. The
    // client tries once more after the first failure, then signs out and gives up.
    EXPECT_EQ(coach.count(), 4);
}

TEST_F(NorvaneClientEndpoints, IdsAndSourceNamesTravelAsOneComponent)
{
    // Each odd character would damage a raw URL: "?" would start a query, "/" would split the
    // path, "#" would start a fragment, and the space and "é" are not allowed as they are. "é"
    // becomes its two UTF-8 bytes, %C3%A9.
    const QString id = QStringLiteral("a?b/c d#é");
    // Stored under the raw id, so the lookup succeeds only if the escaped path decodes to exactly
    // this string. The title still says call-1 because the detail is a copy of that call's.
    backend.details[id] = backend.detailOf(QStringLiteral("call-1"));

    EXPECT_EQ(await(client().callDetail(id)).call.title, QStringLiteral("Call call-1"));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/a%3Fb%2Fc%20d%23%C3%A9");
    await(client().answerCallType(id, true));
    EXPECT_EQ(backend.last().target, "/v1/norvane/calls/a%3Fb%2Fc%20d%23%C3%A9/type");

    await(client().deleteMeetings(QStringLiteral("google&source=mac x")));
    // Left raw, the "&source=mac x" part would read as a second source parameter. The space is
    // written %20, not "+".
    EXPECT_EQ(backend.last().target, "/v1/norvane/meetings?source=google%26source%3Dmac%20x");
}

TEST(NorvaneClientCursor, EncodesAllButLettersMarksAndDigits)
{
    // Escapes even "-" and ".", which a URL would allow. The plus of the zone offset matters most,
    // since a query reader may take a bare one for a space.
    EXPECT_EQ(NorvaneClientLayers::encodedCursor(QStringLiteral("2026-03-01T11:41:00.5+01:00")),
              QStringLiteral("2026%2D03%2D01T11%3A41%3A00%2E5%2B01%3A00"));
    // "é" and "ü" are letters and stay unescaped although they are not ASCII, while "_" and "~"
    // are escaped.
    EXPECT_EQ(NorvaneClientLayers::encodedCursor(QStringLiteral("é_~ ü")), QStringLiteral("é%5F%7E%20ü"));
    // The last character takes two UTF-16 units but is one code point, so it must give the four
    // bytes of that code point and not two separately encoded halves.
    EXPECT_EQ(NorvaneClientLayers::encodedCursor(QString::fromUtf8("x\xF0\x9F\x98\x80")), QStringLiteral("x%F0%9F%98%80"));
    // Half of a surrogate pair has no UTF-8 form, so there is no encoded cursor at all.
    EXPECT_EQ(NorvaneClientLayers::encodedCursor(QString(QChar(0xD800))), std::nullopt);
}

TEST_F(NorvaneClientEndpoints, RecentCallsWithACursorAndWithoutOne)
{
    backend.calls = BackendPeer::manyCalls(30);
    await(client().recentCalls(10, QStringLiteral("2026-03-01T11:41:00.000+01:00")));
    const QByteArray query = backend.last().query();
    EXPECT_TRUE(query.startsWith("limit=10&before=")) << query.constData();
    // Reserved characters stay escaped on the wire; the network layer may write escapes of
    // unreserved ones ("-", ".") as the characters themselves, which means the same.
    EXPECT_TRUE(query.contains("%3A41%3A00")) << query.constData();
    EXPECT_TRUE(query.contains("%2B01%3A00")) << query.constData();
    // "limit=10&before=" is 16 characters long; the rest is the cursor, and decoding it makes the
    // check hold whichever escapes the network layer kept.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(16)), QStringLiteral("2026-03-01T11:41:00.000+01:00"));

    // A cursor that cannot be encoded is dropped and the request is still made, so the caller gets
    // the newest calls and no error.
    await(client().recentCalls(10, QString(QChar(0xD800))));
    EXPECT_EQ(backend.last().query(), "limit=10");
}

TEST_F(NorvaneClientEndpoints, AllCallsPagesUntilAShortPage)
{
    backend.calls = BackendPeer::manyCalls(450);
    const auto all = await(client().allCalls());
    const auto& calls = all.calls;
    // 450 calls arrive as pages of 200, 200 and 50. The third is shorter than the limit, which
    // ends the reading and shows that nothing older is left.
    ASSERT_EQ(calls.size(), 450u);
    EXPECT_FALSE(all.olderLeftOut);
    EXPECT_EQ(calls.front().callId, QStringLiteral("call-0"));
    EXPECT_EQ(calls.back().callId, QStringLiteral("call-449"));
    const auto pages = backend.requests("GET", "/v1/norvane/calls");
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].query(), "limit=200");
    EXPECT_TRUE(pages[1].query().startsWith("limit=200&before="));
    // The cursor for the second page is the start time of the first page's last row, index 199.
    // The 17 skips "limit=200&before=".
    EXPECT_EQ(QUrl::fromPercentEncoding(pages[1].query().mid(17)), calls[199].startedAt.value());
}

TEST_F(NorvaneClientEndpoints, AllCallsStopsAtTheRules)
{
    struct Case {
        const char* name;
        QJsonArray page; // answered to every request
        int requests;
        size_t rows;
        bool olderLeftOut; // the reading stopped at a full page
    };
    // A full page whose last row, index 199, has no start time. There is then nothing to build the
    // next cursor from, so reading must stop after one request and report that older calls may be
    // left.
    QJsonArray undated = BackendPeer::manyCalls(200);
    QJsonObject last = undated.last().toObject();
    last.remove("started_at");
    undated.replace(199, last);
    // Reading stops at a page below 200 rows, at a last row without a date, or after 25 pages,
    // which is 25 x 200 = 5000 rows. The repeated page also shows that rows are not de-duplicated:
    // the same 200 calls are counted 25 times.
    const Case cases[] = {
        {"short page", BackendPeer::manyCalls(199), 1, 199, false},
        {"empty page", QJsonArray(), 1, 0, false},
        {"last row undated", undated, 1, 200, true},
        {"full pages forever", BackendPeer::manyCalls(200), 25, 5000, true},
        // A backend that does not page: what was asked for is kept, and no further page asked.
        {"a page longer than asked", BackendPeer::manyCalls(1000), 1, 200, true},
    };
    for (const Case& c : cases) {
        // Clears the log so that count() covers this case alone.
        backend.clearRequests();
        backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QJsonObject{{"calls", c.page}}));
        const auto all = await(client().allCalls());
        EXPECT_EQ(all.calls.size(), c.rows) << c.name;
        EXPECT_EQ(all.olderLeftOut, c.olderLeftOut) << c.name;
        EXPECT_EQ(backend.count(), c.requests) << c.name;
    }
    // The route of the last case is still in force and answers 1000 rows whatever the limit, so
    // recentCalls must cut the list to 10 itself.
    const CallList asked = await(client().recentCalls(10));
    ASSERT_EQ(asked.calls.size(), 10u);
    EXPECT_EQ(asked.calls.back().callId, QStringLiteral("call-9"));
}

TEST_F(NorvaneClientEndpoints, AllCallsIsAllOrNothing)
{
    backend.calls = BackendPeer::manyCalls(1000);
    backend.route("GET", "/v1/norvane/calls", [this](const PeerRequest& r) {
        // count() already includes the request being answered. The first two requests get rows 0
        // to 199 and 200 to 399, and the third fails.
        if (backend.count() == 3)
            return PeerAnswer::json(503, QByteArray(R"({"detail":"busy"})"));
        const QJsonArray all = backend.calls;
        QJsonArray page;
        const int from = (backend.count() - 1) * 200;
        for (int i = from; i < from + 200; ++i)
            page.append(all[i]);
        Q_UNUSED(r);
        return PeerAnswer::json(200, QJsonObject{{"calls", page}});
    });
    // The 400 rows already read are given up and the caller sees only the error. A partial list
    // would look like a complete one.
    EXPECT_EQ(failure<BackendError>(client().allCalls()), BackendError::http(503, QStringLiteral("busy")));
    // Exactly three requests, so the 503 was not tried again.
    EXPECT_EQ(backend.count(), 3);
}

TEST_F(NorvaneClientEndpoints, DeleteCallTakesAGoneCallAsDeleted)
{
    struct Case {
        PeerAnswer answer;
        std::optional<BackendError> error;
    };
    // 404 and 410 count as success because the call is gone either way, which makes it harmless to
    // repeat a delete. Other failures stay errors, and their text comes from "detail" or "error",
    // whichever the body has.
    const Case cases[] = {
        {PeerAnswer::status(204), std::nullopt},
        {PeerAnswer::json(200, QByteArray("{}")), std::nullopt},
        {PeerAnswer::json(404, QByteArray(R"({"detail":"Call not found"})")), std::nullopt},
        {PeerAnswer::json(410, QByteArray(R"({"detail":"Call deleted"})")), std::nullopt},
        {PeerAnswer::json(500, QByteArray(R"({"detail":"db down"})")), BackendError::http(500, QStringLiteral("db down"))},
        {PeerAnswer::json(409, QByteArray(R"({"error":"call is live"})")), BackendError::http(409, QStringLiteral("call is live"))},
    };
    for (const Case& c : cases) {
        backend.script("DELETE", "/v1/norvane/calls/*", {c.answer});
        // failure() gives an empty optional when nothing was thrown, so one comparison covers both
        // the successes and the errors.
        EXPECT_EQ(failure<BackendError>(client().deleteCall(QStringLiteral("call-1"))), c.error) << c.answer.statusCode;
    }
}

TEST_F(NorvaneClientEndpoints, RefreshMeetingContextJudgesItsOwnStatuses)
{
    struct Case {
        PeerAnswer answer;
        std::optional<Refresh> result;
        std::optional<BackendError> error;
    };
    // 409 and 429 are results here, not errors. A whole retry_after is raised to at least 1, so 0
    // and -5 both give 1; a missing, fractional, quoted or out-of-range one gives 60. 3000000000
    // does not fit a signed 32-bit integer, so the seconds need a wider type. A 410 stays a plain
    // HTTP error.
    const Case cases[] = {
        {PeerAnswer::json(202, QByteArray("{}")), Refresh::started(), {}},
        {PeerAnswer::status(204), Refresh::started(), {}},
        {PeerAnswer::json(409, QByteArray(R"({"detail":"user notes"})")), Refresh::refused(), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":30})")), Refresh::wait(30), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":3000000000})")), Refresh::wait(3000000000), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":0})")), Refresh::wait(1), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":-5})")), Refresh::wait(1), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":null})")), Refresh::wait(60), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":2.5})")), Refresh::wait(60), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":"30"})")), Refresh::wait(60), {}},
        {PeerAnswer::json(429, QByteArray(R"({"retry_after":1e30})")), Refresh::wait(60), {}},
        {PeerAnswer::json(429, QByteArray("{}")), Refresh::wait(60), {}},
        {PeerAnswer::text(429, "slow down", "text/plain"), Refresh::wait(60), {}},
        {PeerAnswer::status(429), Refresh::wait(60), {}},
        {PeerAnswer::json(404, QByteArray("{}")), {}, BackendError::notFound()},
        {PeerAnswer::json(410, QByteArray(R"({"detail":"gone"})")), {}, BackendError::http(410, QStringLiteral("gone"))},
        {PeerAnswer::json(500, QByteArray(R"({"error":"boom"})")), {}, BackendError::http(500, QStringLiteral("boom"))},
    };
    for (const Case& c : cases) {
        backend.script("POST", "/v1/norvane/meetings/context/refresh", {c.answer});
        // Many cases share status 429, so the body is needed to tell which one failed.
        const QByteArray label = QByteArray::number(c.answer.statusCode) + " " + c.answer.body;
        // Each case sets either result or error. A return where an error was due stops at the
        // ASSERT, and a throw where a result was due fails against the empty error, so neither
        // mix-up can pass.
        try {
            const Refresh r = await(client().refreshMeetingContext(QStringLiteral("m1"), false));
            ASSERT_TRUE(c.result) << label.constData();
            EXPECT_EQ(r, *c.result) << label.constData() << " gave " << r.seconds;
        } catch (const BackendError& e) {
            EXPECT_EQ(std::optional<BackendError>(e), c.error) << label.constData() << " " << e.what();
        }
    }
}

TEST_F(NorvaneClientEndpoints, ShareLinkNeedsAUrl)
{
    // The three answers are used up one per call, in this order: an empty link, a link with a
    // space in its host, and no link field at all.
    backend.script("POST", "/v1/norvane/calls/*/share",
                   {PeerAnswer::json(200, QByteArray(R"({"share_url":""})")),
                    PeerAnswer::json(200, QByteArray(R"({"share_url":"http://exa mple.com/x"})")),
                    PeerAnswer::json(200, QByteArray(R"({"other":1})"))});
    EXPECT_EQ(failure<BackendError>(client().shareLink(QStringLiteral("call-1"))),
              BackendError::badResponse(QStringLiteral("share_url")));
    EXPECT_EQ(failure<BackendError>(client().shareLink(QStringLiteral("call-1"))),
              BackendError::badResponse(QStringLiteral("share_url")));
    const auto missing = failure<BackendError>(client().shareLink(QStringLiteral("call-1")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), BackendError::Kind::badResponse);
    EXPECT_TRUE(missing->message().contains(QStringLiteral("shareUrl")) || missing->message().contains(QStringLiteral("share_url")))
        << missing->what();
    // A missing field fails while the body is decoded, and its message must differ from the bare
    // "share_url" given for a link that is present but unusable.
    EXPECT_NE(missing->message(), QStringLiteral("share_url"));
}

TEST_F(NorvaneClientEndpoints, SaveMeetingsNeedsAnIntegerCount)
{
    std::vector<MeetingRecord> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(meeting(QStringLiteral("m%1").arg(i)));
    struct Case {
        PeerAnswer answer;
        bool ok;
    };
    // Only the type of "saved" is judged, not its size: 0 is accepted although ten meetings were
    // sent. An empty body, a quoted number, a fraction or a missing count is a bad response in
    // spite of the 200.
    const Case cases[] = {
        {PeerAnswer::json(200, QByteArray(R"({"saved":0})")), true},
        {PeerAnswer::json(200, QByteArray(R"({"saved":10,"skipped":[]})")), true},
        {PeerAnswer::status(200), false},
        {PeerAnswer::json(200, QByteArray(R"({"saved":"10"})")), false},
        {PeerAnswer::json(200, QByteArray(R"({"saved":2.5})")), false},
        {PeerAnswer::json(200, QByteArray("{}")), false},
    };
    for (const Case& c : cases) {
        backend.script("PUT", "/v1/norvane/meetings", {c.answer});
        const auto error = failure<BackendError>(client().saveMeetings(ten));
        EXPECT_EQ(!error, c.ok) << c.answer.body.constData();
        if (error) {
            EXPECT_EQ(error->kind(), BackendError::Kind::badResponse) << c.answer.body.constData();
        }
    }
    // All ten meetings travel in a single request.
    EXPECT_EQ(backend.requests("PUT", "/v1/norvane/meetings")[0].json()["meetings"].toArray().size(), 10);
}

TEST_F(NorvaneClientEndpoints, MeetingDeletesHaveNoDeletedCase)
{
    backend.script("POST", "/v1/norvane/meetings/delete", {PeerAnswer::json(410, QByteArray(R"({"detail":"gone"})"))});
    // For calls a 410 can mean "deleted", but for meetings it stays an ordinary HTTP error
    // carrying the server's detail.
    EXPECT_EQ(failure<BackendError>(client().deleteMeetings(std::vector<QString>{QStringLiteral("m1")})),
              BackendError::http(410, QStringLiteral("gone")));
    backend.script("DELETE", "/v1/norvane/meetings", {PeerAnswer::json(410, QByteArray("{}")), PeerAnswer::json(404, QByteArray("{}"))});
    // The body "{}" has no detail or error to quote, so the raw body becomes the message. The 404
    // that follows still maps to notFound.
    EXPECT_EQ(failure<BackendError>(client().deleteMeetings(QStringLiteral("mac"))), BackendError::http(410, QStringLiteral("{}")));
    EXPECT_EQ(failure<BackendError>(client().deleteMeetings(QStringLiteral("mac"))), BackendError::notFound());
}

TEST_F(NorvaneClientEndpoints, ReadingEndpointsTellDeletedFromUnknown)
{
    // The peer now knows call-2 as deleted, whereas "nope" was never there. The client must keep
    // the two apart, and a write such as shareWithTeam reports an unknown call the same way as a
    // read.
    backend.deletedCalls.insert(QStringLiteral("call-2"));
    EXPECT_EQ(failure<BackendError>(client().callDetail(QStringLiteral("call-2"))), BackendError::deleted());
    EXPECT_EQ(failure<BackendError>(client().callDetail(QStringLiteral("nope"))), BackendError::notFound());
    EXPECT_EQ(failure<BackendError>(client().shareWithTeam(QStringLiteral("nope"))), BackendError::notFound());
}

TEST_F(NorvaneClientEndpoints, AChangedSettingTakesEffectAtTheNextClient)
{
    BackendPeer other;
    // Built before the setting changes but first used after it. Its request must still go to the
    // old backend, so the address is fixed when the client is made and not when it sends.
    const NorvaneClient before = client();
    AppSettings::set(other.url(), AppSettings::kDefaultBackendURL, AppSettings::kBackendBaseURLKey);
    await(before.me());
    await(client().me());
    EXPECT_EQ(backend.count(), 1);
    EXPECT_EQ(other.count(), 1);
}

TEST_F(NorvaneClientEndpoints, APlainHttpBackendGetsNoToken)
{
    AppSettings::set(QUrl(QStringLiteral("http://backend.example.com")), AppSettings::kDefaultBackendURL,
                     AppSettings::kBackendBaseURLKey);
    const auto error = failure<BackendError>(client().me());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Can't reach Veltrana (the address must use https)."));
    // The address is refused before a token is even asked for, so no token can leave over an
    // unencrypted connection.
    EXPECT_EQ(tokens.asks, 0);
}

} // namespace
} // namespace lumaret
