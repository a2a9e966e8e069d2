// After a coached call: the end report, the watch for the call's notes against the backend
// stand-in, and the saving of the coach feedback with its retries.
#include "session/ControllerFixture.h"

#include <QTcpServer>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

using Phase = CoachController::Phase;

QJsonObject row(const QString& id, const QString& state, std::optional<QString> board = std::nullopt)
{
    QJsonObject call{{"call_id", id}, {"state", state}};
    if (board)
        call.insert("board_url", *board);
    return call;
}

QJsonObject list(const QJsonArray& calls)
{
    return QJsonObject{{"calls", calls}};
}

class AfterCallTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        coach.defaultPlan = StreamPlan::hold();
    }
    // A backend call that ended with the analyzing notice and the watch started with `board`.
    void endCall(std::optional<QString> board = QStringLiteral("https://app.veltrana.test/ended"))
    {
        startPilot();
        probe().receive(ServerMessage::SessionEnded{std::nullopt, std::move(board)});
        ASSERT_EQ(model.notice(), Notice::analyzing());
    }
    // One poll of the watch: 4 s on, then until it has taken the answer.
    void poll()
    {
        advance(CoachController::kNotePoll);
        ASSERT_TRUE(waitUntil([&] { return probe().noteWatchIdle(); }));
    }
    void scriptLists(const std::vector<QJsonArray>& answers)
    {
        std::vector<PeerAnswer> scripted;
        for (const QJsonArray& calls : answers)
            scripted.push_back(PeerAnswer::json(200, list(calls)));
        backend.script("GET", "/v1/norvane/calls", scripted);
    }
    int polls() const { return backend.count("GET", "/v1/norvane/calls"); }
    // The last upload, and every one before it, is over or waits for its next attempt.
    bool uploadsSettled()
    {
        return waitUntil([&] { return probe().uploadIdle(); });
    }
};

// ---- end report

TEST_F(AfterCallTest, TheEndReportSumsUpTheSession)
{
    startPilot();
    ServerMessage::SessionReady ready;
    ready.mode = CoachMode::questionsOnly;
    probe().receive(ready);
    const auto item = [](const char* id, const char* status, bool pinned) {
        return HistoryItem{QString::fromLatin1(id), QStringLiteral("Q"), std::nullopt, std::nullopt,
                           QString::fromLatin1(status), pinned};
    };
    probe().receive(std::vector<HistoryItem>{item("1", "asked", true), item("2", "asked", false),
                                             item("3", "skipped", true), item("4", "not asked", false),
                                             item("5", "not shown", false), item("6", "waiting", false)});
    advance(59.9);
    probe().receive(StatusMessage{QStringLiteral("stopped"), std::nullopt, std::nullopt});
    auto ended = events(QStringLiteral("norvane_coaching_ended"));
    ASSERT_EQ(ended.size(), 1u);
    const QJsonObject p = ended[0].properties;
    EXPECT_EQ(p.value("duration_s").toInteger(), 59);
    EXPECT_EQ(p.value("ended").toString(), QStringLiteral("ended_by_problem"));
    EXPECT_EQ(p.value("end_reason").toString(), QStringLiteral("server stopped the session"));
    EXPECT_EQ(p.value("questions").toInteger(), 6);
    EXPECT_EQ(p.value("asked").toInteger(), 2);
    EXPECT_EQ(p.value("skipped").toInteger(), 1);
    EXPECT_EQ(p.value("not_asked").toInteger(), 1);
    EXPECT_EQ(p.value("not_shown").toInteger(), 1);
    EXPECT_EQ(p.value("pinned").toInteger(), 2);
    EXPECT_EQ(p.value("mode").toString(), QStringLiteral("questions_only"));
    EXPECT_EQ(p.value("call_id").toString(), QStringLiteral("call-1"));

    // The user's stop, confirmed: "stopped" with no reason; the ender wins when there is one.
    startLocal();
    model.setConnection(Connection::online);
    controller->stop();
    probe().receive(ServerMessage::SessionEnded{});
    startLocal();
    controller->stop(QStringLiteral("meeting_ended"));
    ended = events(QStringLiteral("norvane_coaching_ended"));
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[1].properties.value("ended").toString(), QStringLiteral("stopped"));
    EXPECT_EQ(ended[1].properties.value("end_reason").toString(), QString());
    EXPECT_EQ(ended[1].properties.value("mode").toString(), QStringLiteral("full"));
    EXPECT_EQ(ended[1].properties.value("questions").toInteger(), 0);
    EXPECT_FALSE(ended[1].properties.contains("call_id"));
    EXPECT_EQ(ended[2].properties.value("ended").toString(), QStringLiteral("meeting_ended"));
}

// ---- note watch

TEST_F(AfterCallTest, TheCallsLengthIsTimedOnUptime)
{
    // The call's length is what the machine lived through: never negative, no sleep in it.
    for (const auto& c : lumaret::testing::clockJumps()) {
        SCOPED_TRACE(c.name);
        startPilot();
        advance(20);
        c.apply(*time);
        advance(25.5);
        probe().receive(StatusMessage{QStringLiteral("stopped"), std::nullopt, std::nullopt});
        const auto ended = events(QStringLiteral("norvane_coaching_ended"));
        ASSERT_FALSE(ended.empty());
        EXPECT_EQ(ended.back().properties.value("duration_s").toInteger(), 45);
    }
}

TEST_F(AfterCallTest, ACompleteCallShowsItsBoardOrTheOneTheServiceGave)
{
    struct Case {
        const char* name;
        std::optional<QString> callBoard;
        QUrl shown;
    };
    for (const Case& c : {Case{"the call's board", QStringLiteral("https://app.veltrana.test/calls/call-1"),
                               QUrl("https://app.veltrana.test/calls/call-1")},
                          Case{"none on the call", std::nullopt, QUrl("https://app.veltrana.test/ended")},
                          Case{"an unsafe one on the call", QStringLiteral("http://evil.example/x"),
                               QUrl("https://app.veltrana.test/ended")}}) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        scriptLists({{row("other", "complete"), row("call-1", "complete", c.callBoard)}});
        endCall();
        const int before = changes;
        advance(3.9);
        EXPECT_EQ(polls(), 0);
        ASSERT_NO_FATAL_FAILURE(poll());
        EXPECT_EQ(polls(), 1);
        EXPECT_EQ(backend.requests("GET", "/v1/norvane/calls")[0].target, "/v1/norvane/calls?limit=10");
        EXPECT_EQ(model.notice(), Notice::callSaved(c.shown));
        EXPECT_EQ(changes, before + 1);
        EXPECT_FALSE(probe().noteWatchRunning());
    }
}

TEST_F(AfterCallTest, AFailedCallShowsWhyItHasNoNote)
{
    struct Case {
        const char* name;
        PeerAnswer detail;
        NoNote reason;
    };
    const auto detail = [](const char* noteError) {
        return PeerAnswer::json(200, QJsonObject{{"call", QJsonObject{{"state", "failed"}, {"note_error", noteError}}}});
    };
    for (const Case& c : {Case{"too little speech", detail("no customer speech heard"), NoNote::tooShort},
                          Case{"not transcribed", detail("audio not transcribed"), NoNote::notTranscribed},
                          Case{"no reason", PeerAnswer::json(200, QJsonObject{{"call", QJsonObject{}}}), NoNote::failed},
                          Case{"detail fails", PeerAnswer::json(500, QByteArray("{}")), NoNote::failed}}) {
        SCOPED_TRACE(c.name);
        scriptLists({{row("call-1", "finalising")}, {row("call-1", "failed")}});
        backend.script("GET", "/v1/norvane/calls/*", {c.detail});
        endCall();
        ASSERT_NO_FATAL_FAILURE(poll());
        EXPECT_EQ(model.notice(), Notice::analyzing());
        ASSERT_NO_FATAL_FAILURE(poll());
        EXPECT_EQ(model.notice(), Notice::noNote(c.reason));
    }
}

TEST_F(AfterCallTest, AMissingCallCountsAsDeletedOnlyWhenTheBackendSaysSo)
{
    // In the list no more, but the backend still has it, its notes unfinished: the watch goes on.
    scriptLists({{row("newer", "complete")}, {row("call-1", "complete")}});
    backend.details[QStringLiteral("call-1")] = QJsonObject{{"call", QJsonObject{{"state", "finalising"}}}};
    endCall();
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::analyzing());
    EXPECT_EQ(backend.requests("GET", "/v1/norvane/calls/*").last().target, "/v1/norvane/calls/call-1");
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::callSaved(QUrl("https://app.veltrana.test/ended")));

    // A failing detail is no proof either.
    scriptLists({QJsonArray()});
    backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::json(503, QByteArray("{}"))});
    endCall();
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::analyzing());

    // Not found, or deleted: the card is done, the notice goes and nothing is offered to resume.
    for (int status : {404, 410}) {
        SCOPED_TRACE(status);
        scriptLists({QJsonArray()});
        backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::json(status, QByteArray("{}"))});
        endCall();
        ASSERT_TRUE(model.feedback());
        ASSERT_TRUE(controller->lastCall());
        ASSERT_NO_FATAL_FAILURE(poll());
        EXPECT_FALSE(model.notice());
        ASSERT_TRUE(model.feedback());
        EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::done);
        EXPECT_FALSE(controller->lastCall());
        EXPECT_FALSE(model.canResume());
    }

    // A deleted state in the list says the same.
    scriptLists({{row("call-1", "deleted")}});
    endCall();
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_FALSE(model.notice());
}

// A call that never enters the recent list ends the watch by its details, as a listed call would:
// at the first poll, not at the deadline, and a failed one is never shown as saved.
TEST_F(AfterCallTest, ACallOutsideTheRecentListEndsTheWatchByItsDetails)
{
    struct Case {
        const char* name;
        QJsonObject call;
        Notice shown;
    };
    const Case cases[] = {
        {"complete, with its board", {{"state", "complete"}, {"board_url", "https://app.veltrana.test/calls/call-1"}},
         Notice::callSaved(QUrl("https://app.veltrana.test/calls/call-1"))},
        {"complete, without a board", {{"state", "complete"}}, Notice::callSaved(QUrl("https://app.veltrana.test/ended"))},
        {"failed, too little speech", {{"state", "failed"}, {"note_error", "too little speech"}}, Notice::noNote(NoNote::tooShort)},
        {"failed, no reason", {{"state", "failed"}}, Notice::noNote(NoNote::failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        scriptLists({{row("newer", "complete")}});
        backend.details[QStringLiteral("call-1")] = QJsonObject{{"call", c.call}};
        endCall();
        ASSERT_NO_FATAL_FAILURE(poll());
        EXPECT_EQ(model.notice(), c.shown);
        EXPECT_FALSE(probe().noteWatchRunning());
        EXPECT_EQ(polls(), 1);
        // The details already read give the reason; they are not read twice.
        EXPECT_EQ(backend.count("GET", "/v1/norvane/calls/*"), 1);
    }
}

TEST_F(AfterCallTest, AWatchEndsQuietlyWhenTheNoticeWasDismissedOrANewSessionStarted)
{
    scriptLists({{row("call-1", "complete")}});
    endCall();
    model.setNotice(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(polls(), 1);
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(probe().noteWatchRunning());

    // A new session cancels the watch at once; its notice is never touched.
    endCall();
    startPilot();
    EXPECT_FALSE(probe().noteWatchRunning());
    model.setNotice(Notice::analyzing());
    advance(2 * CoachController::kNotePoll);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(model.notice(), Notice::analyzing());
}

TEST_F(AfterCallTest, AnUnreachableBackendShowsTheCallSavedAtTheDeadline)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    Defaults::shared().set(AppSettings::kBackendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(port));

    endCall();
    for (int i = 0; i < 59; ++i)
        ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::analyzing());
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::callSaved(QUrl("https://app.veltrana.test/ended")));

    // After a stop the service never confirmed, there is no board to show.
    startPilot();
    controller->stop();
    advance(CoachController::kBackendStopTimeout);
    for (int i = 0; i < 60; ++i)
        ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(model.notice(), Notice::callSaved());
}

// ---- feedback

TEST_F(AfterCallTest, RatingAndSendingUploadInOrderEachAfterThePreviousAndItsRetries)
{
    backend.script("PUT", "/v1/norvane/calls/*/feedback",
                   {PeerAnswer::json(503, QByteArray("{}")), PeerAnswer::json(503, QByteArray("{}"))});
    startPilot();
    controller->stop();
    const CoachFeedback shown = *model.feedback();
    model.rateCoach(CoachFeedback::Rating::up);
    model.toggleFeedbackReason(QStringLiteral("good_questions"));
    model.setFeedbackText(QStringLiteral("  nice  "));
    model.sendFeedback();
    const CoachFeedback card = *model.feedback();
    EXPECT_EQ(card.phase, CoachFeedback::Phase::sent);

    // Both events at once, with the card's properties.
    const auto rated = events(QStringLiteral("norvane_coach_rated"));
    const auto sent = events(QStringLiteral("norvane_coach_feedback_sent"));
    ASSERT_EQ(rated.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(rated[0].properties.value("rating").toString(), QStringLiteral("up"));
    EXPECT_EQ(rated[0].properties.value("call_id").toString(), QStringLiteral("call-1"));
    EXPECT_EQ(sent[0].properties.value("text").toString(), QStringLiteral("nice"));

    // The rating is tried three times, 2 s and then 4 s apart; the sent card only after it.
    ASSERT_TRUE(waitUntil([&] { return backend.count("PUT", "/v1/norvane/calls/*/feedback") == 1; }));
    ASSERT_TRUE(uploadsSettled());
    advance(1.9);
    EXPECT_EQ(backend.count("PUT", "/v1/norvane/calls/*/feedback"), 1);
    advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return backend.count("PUT", "/v1/norvane/calls/*/feedback") == 2; }));
    ASSERT_TRUE(uploadsSettled());
    advance(3.9);
    EXPECT_EQ(backend.count("PUT", "/v1/norvane/calls/*/feedback"), 2);
    advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return probe().uploadOver(); }));
    const auto puts = backend.requests("PUT", "/v1/norvane/calls/*/feedback");
    ASSERT_EQ(puts.size(), 4);
    EXPECT_EQ(puts[0].target, "/v1/norvane/calls/call-1/feedback");
    EXPECT_EQ(puts[2].body, R"({"rating":"up","reasons":[]})");
    EXPECT_EQ(puts[3].body, R"({"rating":"up","reasons":["good_questions"],"text":"nice"})");
    EXPECT_FALSE(systemLog().contains(QStringLiteral("coach feedback not saved")));
    EXPECT_EQ(shown.phase, CoachFeedback::Phase::asking);
}

TEST_F(AfterCallTest, AnUploadGivesUpAtOnceOnARefusalAndAfterThreeAttemptsOffline)
{
    struct Case {
        const char* name;
        std::vector<PeerAnswer> answers;
        int attempts;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"refused", {PeerAnswer::json(400, QByteArray(R"({"detail":"bad rating"})"))}, 1,
         "coach feedback not saved: Veltrana answered 400: bad rating"},
        {"server errors", {PeerAnswer::json(500, QByteArray("{}")), PeerAnswer::json(502, QByteArray("{}")),
                           PeerAnswer::json(503, QByteArray(R"({"detail":"still down"})"))}, 3,
         "coach feedback not saved: Veltrana answered 503: still down"},
        {"gone", {PeerAnswer::json(410, QByteArray("{}"))}, 1,
         "coach feedback not saved: This call was deleted in Veltrana."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        backend.clearRequests();
        backend.script("PUT", "/v1/norvane/calls/*/feedback", c.answers);
        CoachFeedback card = CoachFeedback::forCall(QStringLiteral("call-7"));
        card.rate(CoachFeedback::Rating::down);
        probe().saveFeedback(card);
        for (int attempt = 1; attempt < c.attempts; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return backend.count("PUT", "/v1/norvane/calls/*/feedback") == attempt; }));
            ASSERT_TRUE(uploadsSettled());
            advance(attempt * CoachController::kFeedbackBackoff);
        }
        ASSERT_TRUE(waitUntil([&] { return probe().uploadOver(); }));
        EXPECT_EQ(backend.count("PUT", "/v1/norvane/calls/*/feedback"), c.attempts);
        EXPECT_EQ(backend.requests("PUT", "/v1/norvane/calls/*/feedback")[0].target,
                  "/v1/norvane/calls/call-7/feedback");
        EXPECT_EQ(logCount(c.logged), 1);
    }

    // Unreachable: three attempts, then the line.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    Defaults::shared().set(AppSettings::kBackendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
    systemLog().clear();
    CoachFeedback card = CoachFeedback::forCall(QStringLiteral("call-8"));
    card.rate(CoachFeedback::Rating::up);
    probe().saveFeedback(card);
    for (int attempt = 1; attempt < 3; ++attempt) {
        ASSERT_TRUE(uploadsSettled());
        advance(attempt * CoachController::kFeedbackBackoff);
    }
    ASSERT_TRUE(waitUntil([&] { return probe().uploadOver(); }));
    EXPECT_EQ(logCount(QStringLiteral("coach feedback not saved: Can't reach Veltrana (")), 1);

    // A card without a rating sends nothing at all.
    const size_t rated = events(QStringLiteral("norvane_coach_rated")).size();
    probe().saveFeedback(CoachFeedback::forCall(QStringLiteral("call-9")));
    EXPECT_EQ(events(QStringLiteral("norvane_coach_rated")).size(), rated);
    EXPECT_TRUE(probe().uploadOver());
}

} // namespace
