// The local coach server's client and the start-session model's local operations against the
// local server stand-in: errors, loading, rechecking, quick briefs and local sessions.

#include "StartSessionKit.h"

#include "platform/Defaults.h"
#include "shell/ServerClient.h"
#include "shell/StartSessionView.h"

namespace lumaret {
namespace {

using namespace lumaret::testing;

class LocalServer : public LocalDevelopmentFixture {
protected:
    // Makes a model whose hand-over is recorded instead of coached. Local development has to be on
    // by the time it is called, which the check on pilot confirms.
    StartSessionModel& localModel()
    {
        StartSessionModel& model = newModel();
        EXPECT_FALSE(model.pilot);
        model.onStarted = [this](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                                 const std::optional<QString>&) {
            started.push_back({target, source, mode, picked});
        };
        return model;
    }

    struct Started {
        SessionTarget target;
        AudioSource source;
        CoachMode mode;
        bool picked;
    };
    // Shared by all models of one test, so a loop that counts sessions for each row must clear it
    // first.
    std::vector<Started> started;
};

TEST_F(LocalServer, RequestsCarryTheirHeadersAndRefusalsBecomeTexts)
{
    const Health health = await(ServerClient::current().send<Health>("GET", QStringLiteral("/v1/health")));
    EXPECT_TRUE(health.ok);
    const PeerRequest& request = server.last();
    EXPECT_EQ(request.target, "/v1/health");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // A request without a body must not claim a content type; the PUT below has a body and does.
    EXPECT_FALSE(request.hasHeader("Content-Type"));

    // A base with a path of its own keeps it; the objective's answer is never read.
    Defaults::shared().set(AppSettings::kServerBaseURLKey, server.url().toString() + QStringLiteral("/coach"));
    // The answer is a success that is not JSON. The call must still succeed, which shows that
    // EmptyBody skips decoding.
    server.route("PUT", "/coach/v1/settings/objective", PeerAnswer::text(200, "not json"));
    await(ServerClient::current().send<ServerClient::EmptyBody, ObjectiveRequest>(
        "PUT", QStringLiteral("/v1/settings/objective"), ObjectiveRequest{QStringLiteral("Learn")}));
    EXPECT_EQ(server.last().target, "/coach/v1/settings/objective");
    EXPECT_EQ(server.last().header("Content-Type"), "application/json");
    EXPECT_EQ(server.last().body, R"({"objective":"Learn"})");
    // The cases below are scripted for the path without "/coach", so the plain base has to come
    // back first.
    Defaults::shared().set(AppSettings::kServerBaseURLKey, server.url().toString());

    const QByteArray long300(300, 'x');
    struct Case {
        PeerAnswer answer;
        QString text;
    };
    // A known error code gets its own sentence only together with its status: objective_required
    // does so with 409, but with 400 it falls back to "Server error 400: objective_required". A
    // body that is not JSON is quoted up to 200 characters, so 300 are cut to 200. An empty text
    // here means that only the failure itself is checked in the loop.
    const Case cases[] = {
        {PeerAnswer::json(400, QByteArray(R"({"error":"brief_not_ready"})")),
         QStringLiteral("This brief is not ready yet. No brief, no coaching.")},
        {PeerAnswer::json(409, QByteArray(R"({"error":"objective_required"})")),
         QStringLiteral("A research objective is required.")},
        {PeerAnswer::json(409, QByteArray(R"({"error":"busy"})")), QStringLiteral("Server error 409: busy")},
        {PeerAnswer::json(400, QByteArray(R"({"error":"objective_required"})")),
         QStringLiteral("Server error 400: objective_required")},
        {PeerAnswer::text(500, "oops", "text/plain"), QStringLiteral("Server error 500: oops")},
        {PeerAnswer::text(502, long300, "text/plain"), QStringLiteral("Server error 502: ") + QString(200, 'x')},
        {PeerAnswer::json(200, QJsonObject{{"providers", QJsonObject{}}}), QString()}, // decoding error
        {PeerAnswer::drop(), QString()},
    };
    for (const Case& c : cases) {
        server.script("GET", "/v1/health", {c.answer});
        const auto error = failure<ServerError>(ServerClient::current().send<Health>("GET", QStringLiteral("/v1/health")));
        ASSERT_TRUE(error);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(error->errorDescription(), c.text);
        }
    }
    // The loop left this answer's text unchecked. Only its opening is fixed here, since the rest
    // depends on the decoding error. The health answer fails because it lacks a field, although
    // its status is 200.
    server.script("GET", "/v1/health", {PeerAnswer::json(200, QJsonObject{{"providers", QJsonObject{}}})});
    auto bad = failure<ServerError>(ServerClient::current().send<Health>("GET", QStringLiteral("/v1/health")));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->kind(), ServerError::Kind::badResponse);
    EXPECT_TRUE(bad->errorDescription().startsWith(QStringLiteral("Unexpected server response: ")));

    server.stop();
    auto offline = failure<ServerError>(ServerClient::current().send<Health>("GET", QStringLiteral("/v1/health")));
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->kind(), ServerError::Kind::offline);
    EXPECT_TRUE(offline->errorDescription().startsWith(QStringLiteral("Coach server is offline (")));
    // The start and the end are checked apart because the reason in the brackets comes from the
    // network layer and may differ between systems.
    EXPECT_TRUE(offline->errorDescription().endsWith(QStringLiteral(").")));
}

TEST_F(LocalServer, ASilentServerTimesOutAfterFifteenSeconds)
{
    server.script("GET", "/v1/health", {PeerAnswer::never()});
    Pending<Health> pending(ServerClient::current().send<Health>("GET", QStringLiteral("/v1/health")));
    // The request must have reached the server before the clock is moved; otherwise the time would
    // pass before the time-out had begun to count.
    ASSERT_TRUE(waitUntil([&] { return server.heldOpen() == 1; }));
    time->advance(14.9);
    EXPECT_FALSE(pending.done());
    // 14.9 and 0.2 make 15.1 seconds, just past the limit. The pair brackets the limit without
    // depending on what happens at exactly 15.
    time->advance(0.2);
    try {
        pending.wait();
        FAIL() << "no time-out";
    } catch (const ServerError& error) {
        // Silence is reported as the same kind of error as a server that cannot be reached.
        EXPECT_EQ(error.kind(), ServerError::Kind::offline);
    }
}

TEST_F(LocalServer, LoadReadsHealthThenBriefsAndKeepsThemOnFailure)
{
    server.briefs = {LocalServerPeer::brief("b0", "Not yet", false), LocalServerPeer::brief("b1", "Acme discovery"),
                     LocalServerPeer::brief("b2", "Globex")};
    StartSessionModel& model = localModel();
    // No value yet: the server has not been asked, so it is neither online nor offline.
    EXPECT_FALSE(model.serverOnline());
    await(model.load());
    // One load makes two requests, and health goes first.
    ASSERT_EQ(server.count(), 2);
    EXPECT_EQ(server.requests()[0].target, "/v1/health");
    EXPECT_EQ(server.requests()[1].target, "/v1/briefs");
    EXPECT_EQ(model.serverOnline(), true);
    EXPECT_EQ(model.briefs().size(), 3u);
    EXPECT_EQ(model.selectedBriefID(), QStringLiteral("b1")); // the first ready one
    EXPECT_EQ(model.briefSource(), StartSessionModel::BriefSource::prepared);
    EXPECT_FALSE(model.loadingBriefs());
    EXPECT_EQ(model.sources().size(), 1u);

    // A chosen brief stays chosen.
    model.setSelectedBriefID(QStringLiteral("b2"));
    await(model.load());
    EXPECT_EQ(model.selectedBriefID(), QStringLiteral("b2"));

    // A malformed list: offline, the text, the old briefs kept.
    server.script("GET", "/v1/briefs", {PeerAnswer::json(200, QJsonObject{{"items", QJsonArray{}}})});
    await(model.load());
    // Health was answered well in this load; the unreadable list alone turns the state to offline.
    EXPECT_EQ(model.serverOnline(), false);
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith(QStringLiteral("Unexpected server response: ")));
    EXPECT_EQ(model.briefs().size(), 3u);
    EXPECT_FALSE(model.loadingBriefs());

    // No ready brief leaves the choice empty; an empty list switches to a quick brief.
    server.briefs = {LocalServerPeer::brief("b0", "Not yet", false)};
    // A new model is needed here, because the first one already has a chosen brief and would not
    // show the empty choice.
    StartSessionModel& second = localModel();
    await(second.load());
    EXPECT_FALSE(second.selectedBriefID());
    EXPECT_EQ(second.briefSource(), StartSessionModel::BriefSource::prepared);
    EXPECT_FALSE(second.error());
    server.briefs = {};
    await(second.load());
    EXPECT_EQ(second.briefSource(), StartSessionModel::BriefSource::quick);

    // Outside local development only the sources are read.
    Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, false);
    server.clearRequests();
    StartSessionModel& pilot = newModel();
    await(pilot.load());
    await(pilot.recheckServer());
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(pilot.sources().size(), 1u);
}

TEST_F(LocalServer, RecheckReloadsOnlyWhenTheServerCameBackAndReportsALossOnce)
{
    server.briefs = {LocalServerPeer::brief("b1", "Acme discovery")};
    StartSessionModel& model = localModel();

    // Unknown -> up: a whole load.
    await(model.recheckServer());
    EXPECT_EQ(server.count("GET", "/v1/briefs"), 1);
    EXPECT_EQ(model.serverOnline(), true);

    // Up and known up: only the health check.
    await(model.recheckServer());
    EXPECT_EQ(server.count("GET", "/v1/health"), 3);
    EXPECT_EQ(server.count("GET", "/v1/briefs"), 1);

    server.stop();
    await(model.recheckServer());
    EXPECT_EQ(model.serverOnline(), false);
    EXPECT_EQ(model.error(), QStringLiteral("Coach server is offline."));
    // The text is replaced to make a repeat visible: a second failed check that reported the loss
    // again would overwrite it.
    model.setError(QStringLiteral("something else"));
    await(model.recheckServer());
    EXPECT_EQ(model.error(), QStringLiteral("something else")); // not repeated
    EXPECT_EQ(model.briefs().size(), 1u);

    ASSERT_TRUE(server.resume());
    await(model.recheckServer());
    EXPECT_EQ(model.serverOnline(), true);
    // The reload clears the error, even one that has nothing to do with the server, and reads the
    // briefs for the second time.
    EXPECT_FALSE(model.error());
    EXPECT_EQ(server.count("GET", "/v1/briefs"), 2);
}

TEST_F(LocalServer, AQuickBriefStartsASessionAndRemembersTheSource)
{
    StartSessionModel& model = localModel();
    await(model.load());
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    // Texts are trimmed, and those that hold only blanks count as not given: the role is sent as
    // null and the language is left out of the session request.
    model.setParticipant(QStringLiteral("  Ann Lee "));
    model.setRole(QStringLiteral("  "));
    model.setCompany(QStringLiteral(" Acme "));
    model.setLanguage(QStringLiteral("  "));
    // With a colleague present the session runs as questions_only; the prepared briefs further
    // down, where this is not set, start as full.
    model.setColleaguePresent(true);
    ASSERT_TRUE(model.canStart());
    await(model.start());

    // No standing objective was asked for, so none is sent ahead of the brief.
    EXPECT_EQ(server.count("PUT", "/v1/settings/objective"), 0);
    ASSERT_EQ(server.count("POST", "/v1/briefs/quick"), 1);
    // Parsed documents are compared, so the order of the keys does not matter. The title is made
    // from the trimmed participant.
    EXPECT_EQ(server.requests("POST", "/v1/briefs/quick")[0].json(),
              QJsonDocument::fromJson(R"({"title":"Call with Ann Lee","participant":"Ann Lee","role":null,)"
                                      R"("company":"Acme","objective":null,"colleague_present":true})"));
    ASSERT_EQ(server.count("POST", "/v1/sessions"), 1);
    // The brief is created first, because the session needs the id "quick-1" from its answer.
    EXPECT_EQ(server.requests("POST", "/v1/sessions")[0].json(),
              QJsonDocument::fromJson(R"({"brief_id":"quick-1","mode":"questions_only"})"));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_TRUE(started[0].target.localSession());
    EXPECT_EQ(started[0].target.localSession()->wsUrl, server.streamUrl);
    EXPECT_EQ(started[0].source.bundleID, kZoom);
    EXPECT_EQ(started[0].mode, CoachMode::questionsOnly);
    // The source is stored by its bundle id once the session has started, so a later start can
    // offer it again.
    EXPECT_EQ(Defaults::shared().string(StartSessionModel::kLastAudioSourceKey), kZoom);
    EXPECT_FALSE(model.busy());
}

// A session whose stream would leave this computer unencrypted is a failed start, shown with its
// host, and nothing is handed over to be coached.
TEST_F(LocalServer, AnUnsafeStreamAddressIsAFailedStartNamingItsHost)
{
    struct Case {
        const char* address;
        std::optional<QString> error;
    };
    // The rule looks at scheme and host together: wss passes for any host in these rows, ws only
    // for this computer. The hand-over is merely recorded, so no row needs a listener at its
    // address.
    const Case cases[] = {
        {"ws://192.0.2.7:9/v1/stream", QStringLiteral("Coaching can't start: the stream address on 192.0.2.7 is "
                                                      "neither secure (wss) nor on this computer.")},
        {"wss://coach.example/v1/stream", std::nullopt},
        {"ws://localhost:9/v1/stream", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The list is shared by the three models of this loop; without this, the expected counts
        // of 0 and 1 would add up.
        started.clear();
        server.streamUrl = QString::fromLatin1(c.address);
        StartSessionModel& model = localModel();
        await(model.load());
        model.setBriefSource(StartSessionModel::BriefSource::quick);
        model.setParticipant(QStringLiteral("Ann Lee"));
        await(model.start());
        EXPECT_EQ(model.error(), c.error);
        // An error and a hand-over exclude each other: a row with an error expects no session, a
        // row without one expects exactly one.
        EXPECT_EQ(started.size(), c.error ? 0u : 1u);
        EXPECT_FALSE(model.busy());
    }
}

// The server's own address already says where its sessions would stream: one whose stream would
// leave this computer unencrypted is never asked anything, neither by the start window's reads
// (at its opening and every recheck) nor by a start, so no plain http request goes there and no
// session is left behind on it. (0.0.0.0 reaches the stand-in on this computer, but is no
// loopback address: the program must not count on it being one.)
TEST_F(LocalServer, AServerWhoseStreamWouldBeUnsafeIsNeverAsked)
{
    StartSessionModel& model = localModel();
    // Changed after the model was made, so the refusal also shows that the address is read at each
    // load and not kept from the start.
    Defaults::shared().set(AppSettings::kServerBaseURLKey,
                           QStringLiteral("http://0.0.0.0:%1").arg(server.url().port()));
    const QString refusal = QStringLiteral("Coaching can't start: the stream address on 0.0.0.0 is neither secure "
                                           "(wss) nor on this computer.");
    await(model.load());
    EXPECT_EQ(model.error(), refusal);
    // It stays unknown and does not become offline, since nobody asked the server.
    EXPECT_EQ(model.serverOnline(), std::nullopt);
    EXPECT_FALSE(model.loadingBriefs());
    // An unknown server normally makes a recheck run a full load, so each of these rounds would
    // leave requests in the log if the refusal did not come first.
    for (int check = 0; check < 3; ++check)
        await(model.recheckServer());
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    model.setParticipant(QStringLiteral("Ann Lee"));
    // The form itself is complete; the refusal comes from start(), before its first request.
    ASSERT_TRUE(model.canStart());
    await(model.start());
    EXPECT_EQ(model.error(), refusal);
    // One count covers the load, the three rechecks and the start.
    EXPECT_EQ(server.count(), 0);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(model.busy());
}

TEST_F(LocalServer, AMissingObjectiveIsAskedForAndSentFirstNextTime)
{
    StartSessionModel& model = localModel();
    await(model.load());
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    model.setParticipant(QStringLiteral("Ann"));
    // The goal of this one call, which travels inside the quick brief. The standing objective set
    // further down belongs to the server and goes out in a request of its own.
    model.setObjective(QStringLiteral(" pricing "));
    server.script("POST", "/v1/sessions", {PeerAnswer::json(409, QByteArray(R"({"error":"objective_required"})"))});
    await(model.start());
    EXPECT_TRUE(model.needsStandingObjective());
    EXPECT_EQ(model.error(),
              QStringLiteral("The server has no research objective yet. Enter it below, then start again."));
    // After the refusal the form is held back until a standing objective has been typed, although
    // everything else is filled in.
    EXPECT_FALSE(model.canStart());
    EXPECT_TRUE(started.empty());

    model.setStandingObjective(QStringLiteral("  Learn how teams plan \n"));
    ASSERT_TRUE(model.canStart());
    server.clearRequests();
    await(model.start());
    // Three requests in a fixed order: the objective, the quick brief, the session. The objective
    // has to come first, because without it the server would refuse the session again. The second
    // carries "pricing", so the two texts are not mixed up.
    ASSERT_EQ(server.count(), 3);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].body, R"({"objective":"Learn how teams plan"})");
    EXPECT_EQ(server.requests()[1].json().object().value("objective").toString(), QStringLiteral("pricing"));
    EXPECT_FALSE(model.needsStandingObjective());
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(LocalServer, APreparedBriefSendsTheGoalOnlyWhenItHasNone)
{
    // The last argument tells whether the brief has a goal of its own: yes, no, or not said at
    // all. Only a clear no makes the model ask for one, so a brief that says nothing counts as
    // complete.
    server.briefs = {LocalServerPeer::brief("own", "Has goal", true, true),
                     LocalServerPeer::brief("none", "Needs goal", true, false),
                     LocalServerPeer::brief("unsaid", "Says nothing")};
    StartSessionModel& model = localModel();
    await(model.load());
    // Set once for all rows, so a goal that is absent from a request was held back by the model
    // and not merely left empty.
    model.setGoal(QStringLiteral(" pricing "));
    model.setLanguage(QStringLiteral(" de "));
    struct Case {
        QString brief;
        bool needsGoal;
        QByteArray body;
    };
    const Case cases[] = {
        {QStringLiteral("own"), false, R"({"brief_id":"own","mode":"full","language":"de"})"},
        {QStringLiteral("none"), true, R"({"brief_id":"none","mode":"full","language":"de","goal":"pricing"})"},
        {QStringLiteral("unsaid"), false, R"({"brief_id":"unsaid","mode":"full","language":"de"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brief.toStdString());
        model.setSelectedBriefID(c.brief);
        EXPECT_EQ(model.selectedBriefNeedsGoal(), c.needsGoal);
        await(model.start());
        // A prepared brief needs no request before the session, and the session request is the
        // last one either way.
        EXPECT_EQ(server.last().json(), QJsonDocument::fromJson(c.body));
    }
    EXPECT_EQ(started.size(), 3u);
    // The chosen brief still lacks a goal, but with a quick brief as the source that choice plays
    // no part.
    model.setSelectedBriefID(QStringLiteral("none"));
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    EXPECT_FALSE(model.selectedBriefNeedsGoal());

    // A refused start shows the server's text and hands nothing over.
    model.setBriefSource(StartSessionModel::BriefSource::prepared);
    server.script("POST", "/v1/sessions", {PeerAnswer::json(400, QByteArray(R"({"error":"brief_not_ready"})"))});
    await(model.start());
    EXPECT_EQ(model.error(), QStringLiteral("This brief is not ready yet. No brief, no coaching."));
    EXPECT_EQ(started.size(), 3u);
    EXPECT_FALSE(model.busy());
}

TEST(BriefSubtitle, JoinsWhatIsKnown)
{
    const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-12-14T10:30:00Z"), Qt::ISODate);
    // Formatted by the same locale and time zone as the program under test, so the expected text
    // holds on any computer.
    const QString when = QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        std::optional<QString> participant, company, startsAt;
        bool ready;
        QString subtitle;
    };
    // Empty and absent parts are both dropped together with their dot. 11:30 at +01:00 is 10:30 in
    // UTC, so the first two rows show the same time. A start time with fractions of a second, one
    // without a zone and a plain word are left out without an error; "not ready" always comes
    // last, and a ready brief with nothing known gives an empty text.
    const Case cases[] = {
        {QStringLiteral("Ann"), QStringLiteral("Acme"), QStringLiteral("2026-12-14T10:30:00Z"), true,
         QStringLiteral("Ann") + dot + QStringLiteral("Acme") + dot + when},
        {QString(), QStringLiteral("Acme"), QStringLiteral("2026-12-14T11:30:00+01:00"), false,
         QStringLiteral("Acme") + dot + when + dot + QStringLiteral("not ready")},
        {QStringLiteral("Ann"), std::nullopt, QStringLiteral("2026-12-14T10:30:00.5Z"), true, QStringLiteral("Ann")},
        {std::nullopt, std::nullopt, QStringLiteral("tomorrow"), false, QStringLiteral("not ready")},
        {std::nullopt, std::nullopt, QStringLiteral("2026-12-14T10:30:00"), true, QString()},
    };
    for (const Case& c : cases) {
        Brief brief;
        brief.id = QStringLiteral("b");
        brief.participant = c.participant;
        brief.company = c.company;
        brief.startsAt = c.startsAt;
        brief.ready = c.ready;
        EXPECT_EQ(StartSessionView::briefSubtitle(brief), c.subtitle) << c.startsAt.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace lumaret
