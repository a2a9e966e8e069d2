// The screen of one past call against the backend's stand-in, through the real call history and
// backend client, on fake time: loading, polling while the notes are written, the page it builds,
// and its actions with their analytics events.
#include "history/HistoryKit.h"
#include "support/RecordingUrlOpener.h"

#include <QSignalSpy>

namespace lumaret::testing {
namespace {

using Kind = CallPage::State::Kind;

// Wraps a ready answer as the task a resume action must return: no value means coaching resumed, a
// text is the reason it did not. The parameter is taken by value, so it lives in the coroutine
// itself and the caller's variable may change or go away meanwhile.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> answer)
{
    co_return answer;
}

// The steps the tests share. show() brings a screen past its first read, nextPass() runs one
// polling wait to its end, and pass() lets time run on where a test expects no more reads. Fake
// time moves only when a test advances it, so the read counts are exact.
class CallScreenTest : public CallScreenFixture {
protected:
    // Lays the extra fields over the standard row and decodes the result as a listed call. A null
    // value takes the field out altogether, so a test can have a row without a participant;
    // detail() differs and stores the null.
    static CallList::Call listed(const QString& id, const QString& state, const QJsonObject& extra = {})
    {
        QJsonObject r = row(id, state);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            if (it.value().isNull())
                r.remove(it.key());
            else
                r.insert(it.key(), it.value());
        return Wire::fromJson<CallList::Call>(r);
    }

    // The screen of a call, on screen and through its first read.
    CallScreen& show(const QString& id, std::optional<CallList::Call> row, CallScreen::ResumeAction resume = {})
    {
        create(id, std::move(row), std::move(resume));
        screen->start();
        EXPECT_TRUE(waitUntil([this] { return screen->loaded(); }));
        settle();
        return *screen;
    }

    // Lets the answers in flight arrive.
    void settle() { waitUntil([] { return false; }, 30); }

    // Time goes by a step at a time, so a request it starts (an analytics batch, say) is under way
    // before its own time-out falls due.
    void pass(double seconds)
    {
        // Whole steps of 5 s: pass(60) makes 12 of them, and a length between two multiples of 5
        // is rounded up.
        for (double gone = 0; gone < seconds; gone += 5) {
            time->advance(5);
            settle();
        }
    }

    // The 5 s wait ends; the read it starts finishes.
    void nextPass()
    {
        // Taken before time moves, so a page change that comes early in the wait still counts as
        // new.
        const int before = changes;
        time->advance(CallScreen::kPollEvery);
        EXPECT_TRUE(waitUntil([&] { return changes > before; }));
    }

    // Counts since the last clearRequests(), for this call alone; detailReads() in the base
    // fixture counts the reads of all calls.
    int reads(const QString& id) const { return backend.count("GET", "/v1/norvane/calls/" + id.toUtf8()); }
    Kind kind() const { return screen->page().state.kind; }
};

TEST_F(CallScreenTest, AnAnalysedCallTurnsReadyWhenTheBackendFinishesAndPollingStops)
{
    const QJsonObject question{{"type_question", QJsonObject{{"state", "open"}, {"before", "customer"}}}};
    const QJsonObject writing = detail("finalising", question);
    // Scripted answers are used up in order, and after them the peer answers from details. So
    // reads one to three give finalising, a 502 and finalising, and the fourth finds the complete
    // record set below.
    backend.script("GET", "/v1/norvane/calls/*",
                   {PeerAnswer::json(200, writing), PeerAnswer::json(502, QByteArray("{}")), PeerAnswer::json(200, writing)});
    backend.details["c1"] = detail("complete", question);

    create("c1", listed("c1", "finalising"));
    // Nothing is cached and start() has not run, so the page has only the row to go by.
    EXPECT_EQ(kind(), Kind::loading);
    EXPECT_EQ(screen->page().title, "Call c1"); // the row's fields meanwhile
    screen->start();
    ASSERT_TRUE(waitUntil([&] { return screen->loaded(); }));
    settle();
    EXPECT_EQ(kind(), Kind::analyzing);
    nextPass();
    EXPECT_TRUE(screen->record()); // a failed read keeps the record shown
    nextPass();
    EXPECT_EQ(kind(), Kind::analyzing);
    EXPECT_TRUE(events("norvane_call_type_asked").empty()); // asked only of a complete call
    EXPECT_TRUE(screen->polling());

    nextPass();
    EXPECT_EQ(kind(), Kind::ready);
    EXPECT_EQ(screen->page().state.notes.summary, "They want a pilot.");
    // This has three outcomes: true for an open question whose "before" is "customer", false when
    // it is "other", and no value when there is nothing to ask, as after an answer.
    EXPECT_EQ(screen->page().askType, true);
    EXPECT_FALSE(screen->polling());
    // One read from start() and one from each of the three passes.
    EXPECT_EQ(reads("c1"), 4);
    ASSERT_EQ(events("norvane_call_type_asked").size(), 1u);
    EXPECT_EQ(events("norvane_call_type_asked")[0]["before"], "customer");

    // Twelve polling intervals go by; a wait left running would show up as a fifth read.
    pass(60);
    EXPECT_EQ(reads("c1"), 4);
}

TEST_F(CallScreenTest, AFirstReadThatFailsOnACompleteRowEndsWithTheCouldNotLoadText)
{
    struct Case {
        const char* name;
        std::optional<PeerAnswer> answer; // none: the peer knows no such call (404)
    } cases[] = {{"server error", PeerAnswer::json(500, QByteArray("{}"))},
                 {"dropped", PeerAnswer::drop()},
                 {"unknown call", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts its own reads, so the expected number is 1 every time and not a running
        // total.
        backend.clearRequests();
        backend.details.clear();
        if (c.answer)
            backend.script("GET", "/v1/norvane/calls/*", {*c.answer});
        show("c1", listed("c1", "complete"));
        // With a complete row there is nothing to wait for, so one failed read settles the page.
        // On a finalising row, as in the test above, a failed read is followed by another pass.
        EXPECT_EQ(screen->page().state, CallPage::State::none("Couldn’t load this call’s notes just now."));
        EXPECT_FALSE(screen->polling());
        pass(30);
        EXPECT_EQ(reads("c1"), 1);
    }

    // The row's question changes: the record is read once more, and now it comes.
    backend.details["c1"] = detail("complete");
    // The screen is the one left by the last case, whose row had no question, so an open one
    // counts as a change. Its failed read was the first, which makes this the second.
    screen->setListed(listed("c1", "complete", {{"type_question", QJsonObject{{"state", "open"}, {"before", "other"}}}}));
    EXPECT_TRUE(waitUntil([&] { return kind() == Kind::ready; }));
    EXPECT_EQ(reads("c1"), 2);
    // A row with the same question reads nothing.
    screen->setListed(listed("c1", "complete", {{"type_question", QJsonObject{{"state", "open"}, {"before", "other"}}}}));
    // A read that should not happen gives nothing to wait for, so the test allows time for a wrong
    // one to reach the peer before counting.
    settle();
    EXPECT_EQ(reads("c1"), 2);
}

TEST_F(CallScreenTest, ADeletedCallIsReadOnce)
{
    backend.details["c1"] = detail("deleted");
    // The row still says finalising while the record says deleted; the record decides, or polling
    // would go on.
    show("c1", listed("c1", "finalising"));
    EXPECT_FALSE(screen->polling());
    pass(30);
    EXPECT_EQ(reads("c1"), 1);
}

TEST_F(CallScreenTest, ACallThatNeverFinishesIsRead120TimesThenNoMore)
{
    backend.details["c1"] = detail("finalising");
    show("c1", listed("c1", "finalising"));
    // Starts at 1 because show() already made the first pass: 1 + 119 = 120 reads. The loop
    // variable hides the method pass() only inside the loop, so the call further down still
    // reaches the method.
    for (int pass = 1; pass < CallScreen::kPasses; ++pass)
        nextPass();
    EXPECT_EQ(reads("c1"), 120);
    EXPECT_FALSE(screen->polling());
    pass(60);
    EXPECT_EQ(reads("c1"), 120);
}

TEST_F(CallScreenTest, LeavingOrShowingAnotherCallDuringAWaitStopsItsPolling)
{
    backend.details["c1"] = detail("finalising");
    backend.details["c2"] = detail("finalising");
    show("c1", listed("c1", "finalising"));

    // No row comes with the new call, so the page has neither row nor record until the read ends.
    screen->setCallId("c2", std::nullopt);
    EXPECT_EQ(screen->callId(), "c2");
    EXPECT_EQ(kind(), Kind::loading); // afresh
    EXPECT_TRUE(waitUntil([&] { return screen->loaded(); }));
    settle();
    nextPass();
    // The 5 s just passed would also have ended the first call's wait; its count staying at 1
    // shows that wait was dropped. The second call has its first read and one pass.
    EXPECT_EQ(reads("c1"), 1);
    EXPECT_EQ(reads("c2"), 2);

    // Compared as a difference, since timers other than the screen's may be pending too.
    const size_t waiting = time->pendingTimers();
    screen.reset();
    EXPECT_EQ(time->pendingTimers(), waiting - 1); // its wait ended with it
    pass(60);
    EXPECT_EQ(reads("c2"), 2);
}

TEST_F(CallScreenTest, TheFirstPassReadsAPrivateCachedCallAgainForItsSharing)
{
    backend.calls = QJsonArray{row("c1")};
    backend.details["c1"] = detail("complete");
    refresh();
    ASSERT_TRUE(history->records().contains("c1"));
    // Drops the detail read that refresh() made to fill the cache, so the count below is the
    // screen's own.
    backend.clearRequests();
    // Changed only after caching: the cached copy still says only_me, so a shared page can come
    // from nothing but a new read.
    backend.details["c1"] = detail("complete", {{"visibility", "org"}});

    show("c1", listed("c1", "complete"));
    // The cached record shows at once; the read for its sharing comes after, in the same pass,
    // and the pass of a complete call is its last.
    ASSERT_TRUE(waitUntil([this] { return !screen->polling(); }, kAwaitLimitMs));
    EXPECT_EQ(reads("c1"), 1);
    EXPECT_EQ(screen->page().shared, true);
}

TEST_F(CallScreenTest, TheBoardOpensAfterItsEventEvenWhenTheOpenerRefuses)
{
    RecordingUrlOpener browser;
    size_t eventsAtOpen = 0;
    // Runs at the moment an address is opened, so a count of 1 there proves the event was recorded
    // before the opening.
    browser.onOpen = [&](const QUrl&) { eventsAtOpen = events("norvane_board_opened").size(); };
    backend.details["c1"] = detail("complete", {{"board_url", "https://app.veltrana.test/b/c1"}});
    show("c1", listed("c1", "complete"));
    ASSERT_TRUE(screen->page().boardURL);

    screen->page().onOpen(*screen->page().boardURL);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://app.veltrana.test/b/c1")});
    EXPECT_EQ(eventsAtOpen, 1u);
    // The file address is not opened and the list stays at one, yet its event is recorded, which
    // makes two.
    screen->open(QUrl("file:///etc/passwd"));
    EXPECT_EQ(browser.opened.size(), 1);
    const auto sent = events("norvane_board_opened");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["from"], "call_page");
    EXPECT_EQ(sent[0]["call_id"], "c1");
}

TEST_F(CallScreenTest, TheShareLinkIsAnHttpsAddressOrNothingAndItsEventGoesFirst)
{
    backend.details["c1"] = detail("complete");
    show("c1", listed("c1", "complete"));
    ASSERT_TRUE(screen->page().onShareLink);
    EXPECT_EQ(await(screen->page().onShareLink()), QUrl("https://app.veltrana.test/share/c1"));

    size_t eventsAtRequest = 0;
    // Builds a handler that notes how many events exist when the request arrives. shareUrl is
    // captured by copy because the parameter is gone by the time the handler runs; the counter is
    // the test's own variable.
    const auto answer = [&](QJsonValue shareUrl) {
        return [&, shareUrl](const PeerRequest&) {
            eventsAtRequest = events("norvane_share_link_copied").size();
            return PeerAnswer::json(200, QJsonObject{{"share_url", shareUrl}});
        };
    };
    struct Case {
        const char* name;
        PeerHandler handler;
    } refused[] = {
        {"server error", [&](const PeerRequest&) { eventsAtRequest = events("norvane_share_link_copied").size();
                                                   return PeerAnswer::json(500, QByteArray("{}")); }},
        {"plain http", answer("http://app.veltrana.test/share/c1")},
        {"script", answer("javascript:alert(1)")},
        {"not a link", answer(42)},
    };
    // The successful link above already sent one event, so the four refused cases expect 2, 3, 4
    // and 5 at the time of their requests.
    size_t expected = 1;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        backend.route("POST", "/v1/norvane/calls/*/share", c.handler);
        EXPECT_EQ(await(screen->page().onShareLink()), std::nullopt);
        ++expected;
        EXPECT_EQ(eventsAtRequest, expected);
    }
    EXPECT_EQ(events("norvane_share_link_copied").back()["call_id"], "c1");

    // Views hear the outcome through the signal: nothing made gives an empty address.
    QSignalSpy made(screen.get(), &CallScreen::shareLinkFinished);
    // The route of the last case, which answers with a number, is still in place, so this request
    // makes no link either.
    screen->shareLink();
    ASSERT_TRUE(waitUntil([&] { return made.size() == 1; }));
    EXPECT_EQ(made.at(0).at(0).toUrl(), QUrl());
}

TEST_F(CallScreenTest, ResumeHandsTheWindowTheCallAndLeavesOnlyWhenCoachingResumed)
{
    // The user's own goal goes on whole, however long.
    const QString longGoal = QString(2528, QChar('g')) + QStringLiteral("!");
    struct Case {
        const char* name;
        QJsonObject recordExtra;
        QJsonObject rowExtra;
        ResumableCall expected;
    } cases[] = {
        {"the record's participant, goal and meeting",
         {{"participant", "Maria"}, {"meeting_key", "evt|1772445600"}},
         {{"participant", "Row person"}},
         {"c1", "Maria", "Learn what they need", QStringLiteral("evt|1772445600")}},
        {"the row's participant", {}, {{"participant", "Row person"}}, {"c1", "Row person", "Learn what they need", {}}},
        {"nobody", {{"goal", QJsonValue::Null}}, {{"participant", QJsonValue::Null}}, {"c1", "", "", {}}},
        {"a long goal", {{"goal", longGoal}}, {{"participant", "Row person"}}, {"c1", "Row person", longGoal, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.details["c1"] = detail("failed", c.recordExtra);
        // The screen refers to the history, so the old screen must be gone before the history is
        // replaced; the reset at the end of each round sees to that. A new history also keeps one
        // case's record from showing in the next.
        history = std::make_unique<CallHistory>(*classifier); // nothing cached
        std::vector<ResumableCall> asked;
        std::optional<QString> answer = QStringLiteral("Already coaching another call.");
        // The action reads answer afresh at each call, so the same screen is first refused and
        // then, after answer.reset(), resumed. It refers to variables of this round, another
        // reason to drop the screen before the round ends.
        show("c1", listed("c1", "failed", c.rowExtra), [&](ResumableCall call) {
            asked.push_back(call);
            return answerWith(answer);
        });
        ASSERT_TRUE(screen->page().onResume);
        EXPECT_EQ(await(screen->page().onResume()), answer);
        EXPECT_EQ(backs, 0);
        answer.reset();
        QSignalSpy resumed(screen.get(), &CallScreen::resumeFinished);
        screen->resume();
        ASSERT_TRUE(waitUntil([&] { return resumed.size() == 1; }));
        EXPECT_TRUE(resumed.at(0).at(0).isNull());
        EXPECT_EQ(backs, 1);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], c.expected);
        // The counter belongs to the fixture and would otherwise carry over into the next case's
        // check for 0.
        backs = 0;
        screen.reset();
    }

    // A window without a resume action: the page offers none.
    backend.details["c1"] = detail("failed");
    show("c1", listed("c1", "failed"));
    EXPECT_FALSE(screen->page().onResume);
}

TEST_F(CallScreenTest, AnsweringTheTypeQuestionTakesTheBackendsRecord)
{
    backend.details["c1"] = detail("complete", {{"type_question", QJsonObject{{"state", "open"}, {"before", "other"}}}});
    show("c1", listed("c1", "complete"));
    EXPECT_EQ(screen->page().askType, false);

    // Only the first answer is scripted to fail; the second attempt reaches the peer's normal
    // handling, which records the answer.
    backend.script("PUT", "/v1/norvane/calls/*/type", {PeerAnswer::json(500, QByteArray("{}"))});
    EXPECT_FALSE(await(screen->page().onAnswerType(true)));
    EXPECT_EQ(screen->page().askType, false);

    QSignalSpy answered(screen.get(), &CallScreen::typeAnswerFinished);
    screen->answerType(true);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 1; }));
    EXPECT_EQ(answered.at(0), (QList<QVariant>{true, true}));
    EXPECT_EQ(screen->page().askType, std::nullopt);
    ASSERT_TRUE(screen->record()->call.typeQuestion);
    EXPECT_EQ(screen->record()->call.typeQuestion->state, "answered");
}

TEST_F(CallScreenTest, SharingWithTheTeamShowsTheSharedRecordOrTheReason)
{
    backend.details["c1"] = detail("complete");
    show("c1", listed("c1", "complete"));
    EXPECT_EQ(screen->page().shared, false);

    backend.script("PUT", "/v1/norvane/calls/*/visibility",
                   {PeerAnswer::json(409, QByteArray(R"({"detail":"former_team"})"))});
    // The 409's detail text becomes a reason the page can show, and the call stays private. The
    // next attempt finds the script used up and succeeds, which is reported as no reason at all.
    EXPECT_EQ(await(screen->page().onShare()), CallPage::TeamShare::kFormerTeam);
    EXPECT_EQ(screen->page().shared, false);

    EXPECT_EQ(await(screen->page().onShare()), std::nullopt);
    EXPECT_EQ(screen->page().shared, true);
}

TEST_F(CallScreenTest, AnEditStaysOnScreenAlsoWhenTheHistoryHasNoDetailsToApplyItTo)
{
    backend.calls = QJsonArray{row("c1")};
    backend.details["c1"] = detail("complete");
    show("c1", listed("c1", "complete"));
    screen->page().onEdit(summaryEdit("Cached and edited"));
    EXPECT_EQ(screen->page().state.notes.summary, "Cached and edited");

    // Signed out, the history forgets its details; the edit is queued all the same, and the page
    // keeps what was typed.
    signInAs(std::nullopt);
    refresh();
    ASSERT_FALSE(history->records().contains("c1"));
    // The summary here is a number, not text, so it is left out and the earlier typed summary
    // stays on the page, while the goal is taken.
    screen->edit(QVariantMap{{"goal", "Close the pilot"}, {"interpretations", QVariantMap{{"f1", "Meant"}}},
                             {"summary", 7}});
    EXPECT_EQ(screen->page().goal, "Close the pilot");
    EXPECT_EQ(screen->page().state.notes.summary, "Cached and edited");
    EXPECT_EQ(history->edits().at("c1").goal, "Close the pilot");
}

TEST_F(CallScreenTest, BackAndDeleteAreTheWindows)
{
    backend.details["c1"] = detail("complete");
    show("c1", listed("c1", "complete"));
    screen->page().onBack();
    screen->page().onDelete();
    // The page's callback and the screen's own method end in the same window action, hence two
    // deletes.
    screen->deleteCall();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(deletes, 2);

    // An active call: no notes, delete but no resume, and nothing about sharing.
    backend.details["c2"] = detail("active", {{"visibility", "org"}});
    // A resume action is given here on purpose: the missing onResume then comes from the call
    // being active. Likewise the record says org, yet the page gives no value for sharing.
    show("c2", listed("c2", "active"), [](ResumableCall) { return answerWith(std::nullopt); });
    EXPECT_EQ(screen->page().state, CallPage::State::none("No notes."));
    EXPECT_TRUE(screen->page().onDelete);
    EXPECT_FALSE(screen->page().onResume);
    EXPECT_EQ(screen->page().shared, std::nullopt);
}

} // namespace
} // namespace lumaret::testing
