// One past call through the call history: its details, the user's note edits and their upload,
// the call-type answer with the meeting it marks, team sharing, deletion and shown questions.
#include "history/CallPage.h"
#include "history/HistoryKit.h"

namespace lumaret::testing {
namespace {

// Drives the call history against a scripted backend and checks what one past call goes through:
// reading, editing, answering its type, sharing and deleting. Each test starts with call c1
// listed, its details cached, and the requests, log and analytics events emptied, so counts in a
// test cover its own work. Edits go first into a queue stored in Defaults and are then uploaded in
// the background, so tests wait for the uploads before they look at the queue. The backend is
// scripted before the step that reaches it, and calling make() again plays the next launch,
// reading the stored queue back.
class CallActions : public HistoryTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first; the backend is filled before make() and refresh(), because
        // the refresh is what lists c1 and caches its details.
        HistoryTest::SetUp();
        backend.calls = QJsonArray{row("c1")};
        backend.details["c1"] = detail("complete");
        make();
        refresh(); // lists c1 and caches its details
        ASSERT_TRUE(history->records().contains("c1"));
        // Drops the traces of the setup refresh. Without this the detail read that cached c1 would
        // be counted in detailReads(), and a test expecting 0 or 1 reads would be off.
        backend.clearRequests();
        systemLog().clear();
        AnalyticsProbe::clear(Analytics::shared());
    }
};

TEST_F(CallActions, RecordOfACachedCallAsksNothingAndAnUnfinishedOneIsNotCached)
{
    // The backend now lists c1 as failed, but no refresh has told the history, so record() must
    // answer from the cached details without a single request.
    backend.calls = QJsonArray{row("c1", "failed")}; // listed otherwise, not yet refreshed
    EXPECT_TRUE(await(history->record("c1")));
    EXPECT_EQ(detailReads(), 0);

    // A call still in the state finalising is handed to the caller but leaves no mark: no record,
    // no ask-next question, no changed summary. That is why asking for it twice costs two reads,
    // where the cached c1 cost none.
    backend.details["c2"] = detail("finalising");
    const auto summariesBefore = history->summaries();
    const std::optional<CallDetail> d = await(history->record("c2"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->call.state, "finalising");
    EXPECT_FALSE(history->records().contains("c2"));
    EXPECT_FALSE(history->askNextQuestions().contains("c2"));
    EXPECT_EQ(history->summaries(), summariesBefore);
    await(history->record("c2"));
    EXPECT_EQ(detailReads(), 2);
}

TEST_F(CallActions, NewerDetailsNeverUndoATeamShareOrAnAnswer)
{
    // The cached copy holds a team share and an answered question, and the fresh one holds
    // neither, as when a read began before those changes were made. The merge must keep both from
    // the cached copy, or a late answer would undo them on screen.
    CallDetail cached = Wire::fromJson<CallDetail>(detail("complete", QJsonObject{{"visibility", "org"}}));
    cached.call.typeQuestion = TypeQuestion{"answered", "customer", "other"};
    CallDetail fresh = Wire::fromJson<CallDetail>(detail("complete"));
    fresh.call.typeQuestion = TypeQuestion{"open", "customer", std::nullopt};
    const CallDetail kept = CallHistory::newer(fresh, cached);
    EXPECT_EQ(kept.call.visibility, "org");
    EXPECT_EQ(kept.call.typeQuestion, cached.call.typeQuestion);
    // A fresh copy with no question at all is treated like one with an open question: the cached
    // answer stays.
    fresh.call.typeQuestion.reset();
    EXPECT_EQ(CallHistory::newer(fresh, cached).call.typeQuestion, cached.call.typeQuestion);
    // With nothing cached there is nothing to keep, so the fresh details come back unchanged.
    EXPECT_EQ(CallHistory::newer(fresh, std::nullopt), fresh);
}

TEST_F(CallActions, TwoQuickEditsUploadTwiceThenTheQueueIsEmpty)
{
    // Counts the change callbacks. The two edits must raise it to 2 before any upload is waited
    // for, so the callback runs within edit() itself.
    int changes = 0;
    history->onChange = [&] { ++changes; };
    const std::optional<CallDetail> first = history->edit("c1", summaryEdit("First"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->call.note->summary, "First");
    // This edit sets the goal alone. It is merged into the queued edit of the same call, so the
    // earlier summary stays both in the returned details and in the queue.
    NoteEdit goal;
    goal.goal = "Close the pilot";
    const std::optional<CallDetail> second = history->edit("c1", goal);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->call.note->summary, "First");
    EXPECT_EQ(second->call.goal, "Close the pilot");
    EXPECT_EQ(history->edits().at("c1").summary, "First");
    EXPECT_EQ(history->edits().at("c1").goal, "Close the pilot");
    // The queue is stored at each edit, not only after an upload, so edits survive if the program
    // ends first. It is one object keyed by call id and holds just the fields that were set.
    EXPECT_EQ(Defaults::shared().data("callNoteEdits"), QByteArray(R"({"c1":{"goal":"Close the pilot","summary":"First"}})"));
    EXPECT_EQ(changes, 2);

    // Waits for an empty sending() as well as for two requests, since a request that has reached
    // the backend may not have had its answer handled yet.
    ASSERT_TRUE(waitUntil([&] { return uploads() == 2 && history->edits().empty() && history->sending().isEmpty(); }));
    const auto sent = backend.requests("PATCH", "/v1/norvane/calls/*/note");
    // The first body holds the summary alone, and the second holds the whole merged edit rather
    // than just the goal. The queue empties only once what it holds has been sent in full.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"summary":"First"})"));
    EXPECT_EQ(sent[1].body, QByteArray(R"({"goal":"Close the pilot","summary":"First"})"));
    EXPECT_EQ(Defaults::shared().data("callNoteEdits"), QByteArray("{}"));
    EXPECT_TRUE(logged("note edits saved in Veltrana"));
    EXPECT_EQ(history->records().at("c1").call.versions->noteEditedAt, "2026-03-02T09:00:00Z");

    // The events name the fields of each single edit, not of the merged queue: the second says
    // "goal" although its upload carried the summary too.
    const auto edited = events("norvane_notes_edited");
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[0].value("fields").toString(), "summary");
    EXPECT_EQ(edited[1].value("fields").toString(), "goal");
    EXPECT_EQ(edited[1].value("call_id").toString(), "c1");
    // Its summary and ask-next question follow the edit at once.
    EXPECT_EQ(history->askNextQuestion("c1"), "Who signs off?");
}

TEST_F(CallActions, RefusedUploadsDropOnlyAnUnchangedQueueOtherFailuresKeepIt)
{
    // Each row pairs an upload answer with its effect on the queue. With 422 and 410 the edit is
    // dropped, while a 500 or a lost connection keeps it for later. The last log text stops at the
    // bracket, so the detail after it is left unchecked.
    const struct {
        const char* name;
        PeerAnswer answer;
        bool dropped;
        const char* log;
    } cases[] = {
        {"422", PeerAnswer::json(422, QByteArray(R"({"detail":"bad"})")), true, "note edits refused by Veltrana, dropped"},
        {"410", PeerAnswer::json(410, QByteArray(R"({"detail":"gone"})")), true, "note edits refused by Veltrana, dropped"},
        {"500", PeerAnswer::json(500, QByteArray(R"({"detail":"boom"})")), false,
         "note edits not saved yet: Veltrana answered 500: boom"},
        {"dropped connection", PeerAnswer::drop(), false, "note edits not saved yet: Can't reach Veltrana ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        // Only one answer is scripted. The next upload gets the backend's usual answer, which is
        // why the refresh further down can succeed.
        backend.script("PATCH", "/v1/norvane/calls/*/note", {c.answer});
        history->edit("c1", summaryEdit(QString::fromLatin1(c.name)));
        ASSERT_TRUE(uploadsDone());
        EXPECT_EQ(history->edits().contains("c1"), !c.dropped);
        EXPECT_TRUE(systemLog().contains(QString::fromLatin1(c.log))) << systemLog().lines().join('\n').toStdString();
        if (!c.dropped) {
            // The next refresh sends it again.
            const int before = uploads();
            refresh();
            ASSERT_TRUE(uploadsDone());
            // Exactly one more upload: the refresh resends the kept edit once, and its success
            // empties the queue before the next case starts.
            EXPECT_EQ(uploads(), before + 1);
            EXPECT_TRUE(history->edits().empty());
        }
    }

    // Edited again while a refused upload was in flight: the newer edit stays and goes next.
    backend.script("PATCH", "/v1/norvane/calls/*/note", {PeerAnswer::json(422, QByteArray("{}")).after(50)});
    history->edit("c1", summaryEdit("One"));
    ASSERT_TRUE(waitUntil([&] { return backend.count("PATCH", "/v1/norvane/calls/*/note") > 0 && uploads() >= 1; }));
    // Replaces the summary while "One" is the edit being refused. The refusal may clear the queue
    // only if it still holds what was sent; otherwise "Two" would be lost without ever reaching
    // the server.
    history->edit("c1", summaryEdit("Two"));
    ASSERT_TRUE(waitUntil([&] { return history->edits().empty() && history->sending().isEmpty(); }));
    EXPECT_EQ(backend.last().body, QByteArray(R"({"summary":"Two"})"));
}

// An answer that is not the call (a captive portal's page) proves nothing: the call is read again.
TEST_F(CallActions, AnUnreadableUploadAnswerIsCheckedByReadingTheCallAgain)
{
    // The status is 200, so the status alone would pass for a saved edit; only the body shows that
    // the answer did not come from the backend.
    const PeerAnswer portal = PeerAnswer::text(200, "<html>Sign in to the hotel Wi-Fi</html>");

    // The edit did not arrive: it stays queued.
    backend.script("PATCH", "/v1/norvane/calls/*/note", {portal});
    history->edit("c1", summaryEdit("Pilot in May"));
    ASSERT_TRUE(uploadsDone());
    // This single read is the check itself. The backend's copy of c1 still has the old summary, so
    // the edit is taken as not arrived and stays queued.
    EXPECT_EQ(detailReads(), 1);
    EXPECT_TRUE(history->edits().contains("c1"));
    EXPECT_TRUE(systemLog().contains("note edits not saved yet: Unexpected answer from Veltrana: "));
    // The cached record keeps the server's text while the edit waits. Unsent edits are laid over
    // the record when details are handed out, not written into it.
    EXPECT_EQ(history->records().at("c1").call.note->summary, "They want a pilot.");

    // It did arrive: saved, and the details read are kept.
    systemLog().clear();
    // QJsonObject hands out nested objects as copies, so the changed call has to be put back into
    // the details, and those back into the backend.
    QJsonObject saved = detail("complete");
    QJsonObject call = saved.value("call").toObject();
    call.insert("note", QJsonObject{{"summary", "Pilot in May"}});
    saved.insert("call", call);
    backend.details["c1"] = saved;
    backend.script("PATCH", "/v1/norvane/calls/*/note", {portal});
    // The refresh resends the edit and gets the same unreadable page. This time the call read back
    // has the summary "Pilot in May", so the edit counts as saved and leaves the queue.
    refresh();
    ASSERT_TRUE(uploadsDone());
    EXPECT_TRUE(history->edits().empty());
    EXPECT_TRUE(logged("note edits saved in Veltrana"));
    EXPECT_EQ(history->records().at("c1").call.note->summary, "Pilot in May");
}

TEST_F(CallActions, CarriesEveryFieldOfTheEdit)
{
    // The details hold the summary "They want a pilot." and one item, i1, with the interpretation
    // "Yes". An edit is carried only if every field it sets is found there, so fields left unset
    // do not count against it.
    CallDetail d = Wire::fromJson<CallDetail>(detail("complete", {}, {QJsonObject{{"id", "i1"}, {"kind", "finding"}, {"interpretation", "Yes"}}}));
    NoteEdit e = summaryEdit("They want a pilot.");
    EXPECT_TRUE(CallHistory::carries(d, e));
    e.interpretations = std::map<QString, QString>{{"i1", "Yes"}};
    EXPECT_TRUE(CallHistory::carries(d, e));
    // Interpretations are matched by item id: the same text under i2 does not count, because the
    // details have no such item.
    e.interpretations = std::map<QString, QString>{{"i2", "Yes"}};
    EXPECT_FALSE(CallHistory::carries(d, e));
    NoteEdit type;
    type.callType = "demo";
    EXPECT_FALSE(CallHistory::carries(d, type));
}

TEST_F(CallActions, AnEditOfACallWhoseDetailsWereDroppedIsStillSent)
{
    // No details of c9 are cached, so there is nothing to lay the edit over and edit() returns no
    // details. The edit is still queued, reported and sent, so an empty result does not mean it
    // was refused.
    const std::optional<CallDetail> details = history->edit("c9", summaryEdit("Still mine"));
    EXPECT_FALSE(details);
    EXPECT_EQ(history->edits().at("c9").summary, "Still mine");
    EXPECT_EQ(events("norvane_notes_edited").size(), 1u);
    ASSERT_TRUE(uploadsDone());
    EXPECT_EQ(backend.last().target, QByteArray("/v1/norvane/calls/c9/note"));
    // The peer does not know c9: 404 keeps it for the next refresh.
    EXPECT_TRUE(history->edits().contains("c9"));
    EXPECT_FALSE(history->askNextQuestions().contains("c9"));
}

TEST_F(CallActions, AFullQueueShedsOnlyTheEditsOfCallsThatAreGone)
{
    // 200 unsent edits: 150 of listed calls, 50 of calls no longer listed.
    QJsonArray rows{row("c1")};
    // Entries e0 to e149 belong to listed calls and e150 to e199 to calls missing from the list,
    // so e150 is the first that may be shed.
    std::map<QString, NoteEdit> queued;
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        queued[id] = summaryEdit("x");
        if (i < 150)
            rows.append(row(id));
    }
    // The queue is written together with its account before make(), which reads it at start. Edits
    // labelled with another account would be parked instead of sent.
    Defaults::shared().set("callNoteEdits", Plain::encode(queued));
    Defaults::shared().set("callNoteEditsAccount", kAda);
    backend.calls = rows;
    // Uploads fail for now, which keeps the queue as it is.
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    backend.route("GET", "/v1/norvane/calls/*", PeerAnswer::status(500));
    make();
    refresh();
    ASSERT_TRUE(uploadsDone());
    // The refresh alone sheds nothing, although 50 of the edits belong to unlisted calls by now.
    ASSERT_EQ(history->edits().size(), 200u);

    // Adding one more edit to the 200 triggers the shedding: 200 - 50 + 1 = 151. The new edit and
    // those of listed calls stay even though their uploads keep failing.
    history->edit("c1", summaryEdit("New"));
    EXPECT_EQ(history->edits().size(), 151u);
    EXPECT_TRUE(history->edits().contains("c1"));
    EXPECT_TRUE(history->edits().contains("e0"));
    EXPECT_FALSE(history->edits().contains("e150"));
    EXPECT_TRUE(logged("note edits of 50 deleted or unlisted calls dropped"));
    ASSERT_TRUE(uploadsDone());
}

TEST_F(CallActions, UnsentEditsWaitForTheirOwnAccount)
{
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    history->edit("c1", summaryEdit("Ada's edit"));
    ASSERT_TRUE(uploadsDone());
    ASSERT_TRUE(history->edits().contains("c1"));

    // The backend refuses the token twice: signed out locally; the next refresh forgets the
    // caches but parks the edit under Ada's label.
    backend.failFirst("GET", "/v1/norvane/calls", 2);
    refresh();
    EXPECT_EQ(AuthSession::shared().state(), AuthSession::State::signedOut);
    refresh();
    EXPECT_TRUE(history->edits().empty());
    // Parking removes the stored queue altogether, unlike a finished upload, which leaves an empty
    // object behind.
    EXPECT_FALSE(Defaults::shared().contains("callNoteEdits"));
    EXPECT_EQ(Defaults::shared().data("callNoteEditsByAccount"),
              QByteArray(R"({"ada@example.com":{"c1":{"summary":"Ada's edit"}}})"));

    // Another account neither sees nor sends it.
    backend.route("PATCH", "/v1/norvane/calls/*/note", [&](const PeerRequest&) { return PeerAnswer::json(200, backend.detailOf("c1")); });
    // Clears Ada's requests, so that a count of 0 below shows that nothing was sent under Grace's
    // sign-in.
    backend.clearRequests();
    signInAs(QStringLiteral("grace@example.com"));
    refresh();
    ASSERT_TRUE(uploadsDone());
    EXPECT_EQ(uploads(), 0);
    EXPECT_TRUE(history->edits().empty());

    // Ada again: her parked edit goes out.
    signInAs(kAda);
    refresh();
    // The parked edit joins the queue again and is sent by the same refresh, with no new edit
    // needed. Its parking entry is then removed, so it cannot be sent a second time.
    ASSERT_TRUE(waitUntil([&] { return uploads() == 1 && history->sending().isEmpty(); }));
    EXPECT_EQ(backend.requests("PATCH", "/v1/norvane/calls/*/note")[0].body, QByteArray(R"({"summary":"Ada's edit"})"));
    EXPECT_TRUE(history->edits().empty());
    EXPECT_FALSE(Defaults::shared().contains("callNoteEditsByAccount"));
}

// An edit of the wrong shape in a stored queue goes alone, with one log line; the other edits,
// queued and parked, stay and are sent.
TEST_F(CallActions, OneUnreadableQueuedEditCostsOnlyItsOwnEntry)
{
    // Only c1 can be read: c2 has a number for its summary and c3 is a list instead of an object.
    // That makes the 2 dropped entries in the log line.
    Defaults::shared().set("callNoteEdits", QByteArray(R"({"c1":{"summary":"Kept"},"c2":{"summary":3},"c3":[]})"));
    Defaults::shared().set("callNoteEditsAccount", kAda);
    // Two entries fail here as well: c4, whose goal is a number, and the whole entry of the second
    // account, which is no object. Ada's c5 must outlast both.
    Defaults::shared().set("callNoteEditsByAccount",
                           QByteArray(R"({"ada@example.com":{"c4":{"goal":7},"c5":{"goal":"Parked"}},"bob@example.com":5})"));
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    make();
    ASSERT_EQ(history->edits().size(), 1u);
    EXPECT_EQ(history->edits().at("c1").summary, "Kept");
    EXPECT_TRUE(logged("queued note edits: 2 unreadable entries dropped"));

    // Signed out and in again: Ada's parked edit that reads joins her queue.
    backend.failFirst("GET", "/v1/norvane/calls", 2);
    // The first refresh runs into the refusals and signs out; the second parks c1 beside c5, which
    // means reading the parked edits and dropping the unreadable ones.
    refresh();
    refresh();
    ASSERT_TRUE(uploadsDone());
    EXPECT_TRUE(logged("note edits kept for other accounts: 2 unreadable entries dropped"));
    signInAs(kAda);
    refresh();
    ASSERT_TRUE(uploadsDone());
    // c1 from the queue and c5 from the parked edits, now together in Ada's queue.
    EXPECT_EQ(history->edits().size(), 2u);
    EXPECT_EQ(history->edits().at("c5").goal, "Parked");
}

// The user's own words are never read back cut: a queued edit longer than any outside text may be
// survives a restart whole, queued or parked for its account, and reaches the server whole.
TEST_F(CallActions, ALongQueuedEditSurvivesARestartWholeAndIsSentWhole)
{
    // Builds at least 150000 characters, past the default bound of 100000 for outside texts. Each
    // word carries its own offset (word0, word6, ...), so a cut or a shifted piece cannot go
    // unnoticed in the comparison.
    QString words;
    while (words.size() < 150000)
        words += QStringLiteral("word%1 ").arg(words.size());
    NoteEdit edit;
    edit.summary = words;
    edit.goal = words.left(3000);
    edit.interpretations = std::map<QString, QString>{{"i1", words}};
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    history->edit("c1", edit);
    ASSERT_TRUE(uploadsDone());

    make(); // the next launch
    ASSERT_TRUE(history->edits().contains("c1"));
    // Compares the whole edit, so a cut in the goal or in an interpretation fails the test just as
    // one in the summary does.
    EXPECT_EQ(history->edits().at("c1"), edit);

    // Parked for its account by a sign-in of another, and read again at the next launch.
    signInAs(QStringLiteral("grace@example.com"));
    refresh();
    ASSERT_TRUE(uploadsDone());
    make();
    signInAs(kAda);
    // Uploads were refused with 503 up to here to keep the edit queued. From now on they are
    // answered with a readable call, so this one can complete.
    backend.route("PATCH", "/v1/norvane/calls/*/note", [&](const PeerRequest&) { return PeerAnswer::json(200, backend.detailOf("c1")); });
    backend.clearRequests();
    refresh();
    ASSERT_TRUE(waitUntil([&] { return uploads() == 1 && history->sending().isEmpty(); }));
    EXPECT_EQ(Wire::decode<NoteEdit>(backend.requests("PATCH", "/v1/norvane/calls/*/note")[0].body), edit);
}

TEST_F(CallActions, AnEditQueuedUnderAnotherSignInIsParkedNotSent)
{
    // Ada's queue is still there when Grace signs in without a refresh in between.
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    history->edit("c1", summaryEdit("Ada's edit"));
    ASSERT_TRUE(uploadsDone());
    signInAs(QStringLiteral("grace@example.com"));
    backend.clearRequests();
    // The refresh finds a queue labelled with an account other than the one signed in. It must
    // park that queue before sending anything, or Ada's words would be uploaded as Grace's.
    refresh();
    ASSERT_TRUE(uploadsDone());
    EXPECT_EQ(uploads(), 0);
    EXPECT_TRUE(history->edits().empty());
    EXPECT_TRUE(Defaults::shared().data("callNoteEditsByAccount")->contains("ada@example.com"));
}

TEST_F(CallActions, AnsweringTheCallTypeMarksTheMeetingOfItsSeries)
{
    QJsonObject d = detail("complete", QJsonObject{{"meeting_key", "evt-7|1772445600"},
                                                    {"type_question", QJsonObject{{"state", "open"}, {"before", "customer"}}}});
    backend.details["c1"] = d;
    // The question is put into the listed row as well as into the details, since the test later
    // looks for the answer in both the returned details and the recent list.
    QJsonObject listedRow = row("c1");
    listedRow.insert("type_question", QJsonObject{{"state", "open"}, {"before", "customer"}});
    backend.calls = QJsonArray{listedRow};
    history.reset();
    make();
    refresh();
    const QDateTime now = Clock::shared().now();
    // Builds a meeting of the series evt-7 at an offset in seconds from now. By default a rule,
    // not the user, made it a customer meeting, so the user's answer may still change it.
    const auto occurrence = [&](qint64 offset, QString source = QStringLiteral("rule"), bool customer = true) {
        CustomerCall m;
        m.start = now.addSecs(offset);
        m.key = CustomerCall::meetingKey(QStringLiteral("evt-7"), m.start);
        m.series = QStringLiteral("evt-7");
        m.participant = QStringLiteral("Ann Lee");
        m.isCustomer = customer;
        m.customerSource = std::move(source);
        return m;
    };
    calendar->upcomingCalls = {occurrence(86400 * 7), occurrence(3600)};
    calendar->endedCalls = {occurrence(-3600)};

    // Passing false answers "other". That differs from the earlier "customer", so a meeting of the
    // series has to be marked too.
    const std::optional<CallDetail> answered = await(history->answerType("c1", false));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->call.typeQuestion->state, "answered");
    EXPECT_EQ(history->recent()[0].typeQuestion->state, "answered");
    EXPECT_TRUE(logged("call type answered: other, its meeting marked so"));
    const auto sent = events("norvane_call_type_answered");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("call_id").toString(), "c1");
    EXPECT_EQ(sent[0].value("before").toString(), "customer");
    EXPECT_EQ(sent[0].value("answer").toString(), "other");
    EXPECT_TRUE(sent[0].value("series_marked").toBool());
    // The classifier holds the user's mark for the series.
    EXPECT_FALSE(classifier->apply({occurrence(3600)})[0].isCustomer);
}

TEST_F(CallActions, MeetingToMarkRules)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const auto m = [&](const QString& id, qint64 offset, const QString& participant = QStringLiteral("Ann"),
                       std::optional<QString> app = std::nullopt) {
        // The key is the series id, a bar and the start in seconds, the form that the series is
        // matched by.
        CustomerCall c;
        c.start = now.addSecs(offset);
        c.key = id + QLatin1Char('|') + QString::number(c.start.toSecsSinceEpoch());
        c.participant = participant;
        c.app = std::move(app);
        c.customerSource = QStringLiteral("rule");
        return c;
    };
    // A meeting the user has already marked as not a customer one. The answer tested below is also
    // "other", so there is nothing left to mark.
    CustomerCall userMarked = m("s", 60);
    userMarked.customerSource = "user";
    userMarked.isCustomer = false;
    // Deliberately out of time order, so taking the first match would fail. For the series s the
    // right choice is the meeting at +60, not the one at +7200; the meeting at +30 is nearer but
    // belongs to another series.
    const std::vector<CustomerCall> series{m("s", -7200), m("s", -3600), m("s", 7200), m("s", 60), m("other", 30)};
    // A missing startOffset means that no meeting may be chosen. The key "s|1" names a start that
    // none of the meetings has, so the cases show that the series decides and not the exact start.
    const struct {
        const char* name;
        std::optional<QString> key;
        std::optional<QString> before;
        std::vector<CustomerCall> meetings;
        std::optional<qint64> startOffset;
    } cases[] = {
        {"before absent", "s|1", std::nullopt, series, std::nullopt},
        {"before equals the answer", "s|1", "other", series, std::nullopt},
        {"earliest upcoming", "s|1", "customer", series, 60},
        {"else latest past", "s|1", "customer", {m("s", -7200), m("s", -3600)}, -3600},
        {"no bar", "s", "customer", series, std::nullopt},
        {"empty series", "|1", "customer", series, std::nullopt},
        {"absent key", std::nullopt, "customer", series, std::nullopt},
        {"noticed call without participant", "mic|zoom|1", "customer", {m("mic|zoom", 60, "", "us.zoom.xos")}, std::nullopt},
        {"noticed call with participant", "mic|zoom|1", "customer", {m("mic|zoom", 60, "Ann", "us.zoom.xos")}, 60},
        {"already marked so by the user", "s|1", "customer", {userMarked}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CustomerCall> chosen = CallHistory::meetingToMark(c.key, c.before, false, c.meetings, now);
        // Turns the chosen meeting back into its offset from now, so a wrong choice shows up as a
        // readable number, such as 7200 instead of 60.
        EXPECT_EQ(chosen ? std::optional<qint64>(now.secsTo(chosen->start)) : std::nullopt, c.startOffset);
    }
}

TEST_F(CallActions, NothingLeftToAnswerReadsTheCallAgain)
{
    // A 409 means the question was settled elsewhere. The history then reads the call once and
    // returns that, and the recent list takes over the answer found there.
    backend.script("PUT", "/v1/norvane/calls/*/type", {PeerAnswer::json(409, QByteArray(R"({"detail":"answered"})"))});
    QJsonObject d = detail("complete", QJsonObject{{"type_question", QJsonObject{{"state", "answered"}, {"answer", "customer"}}}});
    backend.details["c1"] = d;
    const std::optional<CallDetail> read = await(history->answerType("c1", true));
    ASSERT_TRUE(read);
    EXPECT_EQ(detailReads(), 1);
    EXPECT_EQ(history->recent()[0].typeQuestion, (TypeQuestion{"answered", std::nullopt, "customer"}));
    EXPECT_TRUE(logged("call type: nothing left to answer, read again"));
    // No event is sent, because this user's answer was not the one taken.
    EXPECT_TRUE(events("norvane_call_type_answered").empty());

    // An unreadable answer: the call as read again is taken as the answer.
    backend.script("PUT", "/v1/norvane/calls/*/type", {PeerAnswer::text(200, "<html>portal</html>")});
    ASSERT_TRUE(await(history->answerType("c1", false)));
    EXPECT_EQ(detailReads(), 2);
    EXPECT_TRUE(logged("call type answered: other"));
    // Counted over the whole test: the one event comes from the unreadable answer, none from the
    // 409.
    EXPECT_EQ(events("norvane_call_type_answered").size(), 1u);

    backend.script("PUT", "/v1/norvane/calls/*/type", {PeerAnswer::json(500, QByteArray(R"({"detail":"boom"})"))});
    EXPECT_FALSE(await(history->answerType("c1", true)));
    EXPECT_TRUE(logged("call type answer not saved: Veltrana answered 500: boom"));
}

TEST_F(CallActions, SharingWithTheTeam)
{
    // While cached as private the call is read again.
    EXPECT_TRUE(await(history->recheckShared("c1")));
    EXPECT_EQ(detailReads(), 1);
    // A call that is not cached gives false without a request, so the count of reads stays at 1.
    EXPECT_FALSE(await(history->recheckShared("unknown")));
    EXPECT_EQ(detailReads(), 1);

    // The result holds either the details or a problem text for the user, never both in the cases
    // here.
    const auto ok = await(history->shareWithTeam("c1"));
    ASSERT_TRUE(ok.details);
    EXPECT_FALSE(ok.problem);
    EXPECT_EQ(ok.details->call.visibility, "org");
    EXPECT_EQ(history->records().at("c1").call.visibility, "org");
    EXPECT_EQ(events("norvane_call_shared").size(), 1u);
    EXPECT_TRUE(logged("call shared with the team"));

    // The special text needs both the status 409 and the detail former_team. The other two rows
    // each have just one of them and get the general text.
    const struct {
        PeerAnswer answer;
        const char* text;
    } failures[] = {
        {PeerAnswer::json(409, QByteArray(R"({"detail":"former_team"})")),
         "This call was recorded in a team you’ve since left, so it can’t be shared."},
        {PeerAnswer::json(409, QByteArray(R"({"detail":"other"})")), "Couldn’t share this call. Try again."},
        {PeerAnswer::json(500, QByteArray(R"({"detail":"former_team"})")), "Couldn’t share this call. Try again."},
    };
    for (const auto& f : failures) {
        backend.script("PUT", "/v1/norvane/calls/*/visibility", {f.answer});
        const auto failed = await(history->shareWithTeam("c1"));
        EXPECT_FALSE(failed.details);
        // The texts contain a typographic apostrophe, so they are converted from UTF-8 explicitly
        // before the comparison.
        EXPECT_EQ(failed.problem, QString::fromUtf8(f.text));
    }
    EXPECT_TRUE(systemLog().contains("call not shared with the team: Veltrana answered 409: former_team"));
    // An error that did not come from the backend also gets the general text; its own message is
    // not shown to the user.
    EXPECT_EQ(CallPage::TeamShare::problem(std::runtime_error("x")), "Couldn’t share this call. Try again.");

    // A private call is read again only while cached as private.
    backend.clearRequests();
    // The cached copy has said "org" since the successful share, and the failed attempts after it
    // did not set it back.
    EXPECT_FALSE(await(history->recheckShared("c1")));
    EXPECT_EQ(detailReads(), 0);
}

TEST_F(CallActions, DeletingACallForgetsItEverywhere)
{
    history->edit("c1", summaryEdit("x"));
    ASSERT_TRUE(uploadsDone());
    backend.details["c2"] = detail("complete");
    // Holds back the answer for c2, so that the call can be deleted while its details are still
    // being read.
    backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::json(200, detail("complete")).after(200)});
    Pending<std::optional<CallDetail>> inFlight(history->record("c2"));
    // The deletion must not start before the read has reached the backend, or there would be no
    // read in flight to test.
    ASSERT_TRUE(waitUntil([&] { return detailReads() == 1; }));
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    // This edit stays in the queue because of the 503, so the deletion has an unsent edit to
    // remove as well.
    history->edit("c1", summaryEdit("unsent"));
    ASSERT_TRUE(uploadsDone());
    int changes = 0;
    history->onChange = [&] { ++changes; };

    await(history->remove("c2"));
    await(history->remove("c1"));
    // The details arrive after c2 was deleted and are thrown away. Otherwise a late answer would
    // bring the deleted call back.
    EXPECT_FALSE(inFlight.wait());
    EXPECT_TRUE(history->recent().empty());
    EXPECT_FALSE(history->records().contains("c1"));
    EXPECT_TRUE(history->edits().empty());
    EXPECT_FALSE(history->askNextQuestions().contains("c1"));
    EXPECT_FALSE(history->summaries().contains("c1"));
    // The stored copies are checked besides those in memory, since anything left in Defaults would
    // return at the next launch.
    EXPECT_EQ(Defaults::shared().data("callNoteEdits"), QByteArray("{}"));
    EXPECT_FALSE(Defaults::shared().map("callAskNext")->contains("c1"));
    EXPECT_FALSE(Defaults::shared().map("callSummaries6")->contains("c1"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(logged("call deleted from Recent calls"));
    EXPECT_EQ(events("norvane_call_deleted").size(), 2u);
    EXPECT_FALSE(await(history->record("c2")));

    // A failed deletion is passed on and changes nothing.
    backend.calls = QJsonArray{row("c3")};
    refresh();
    backend.script("DELETE", "/v1/norvane/calls/*", {PeerAnswer::json(500, QByteArray("{}"))});
    // The caller receives the error, and the row is still listed: a call is forgotten only once
    // the backend has deleted it.
    EXPECT_TRUE(failure<BackendError>(history->remove("c3")));
    EXPECT_EQ(history->recent().size(), 1u);
}

TEST_F(CallActions, AShownQuestionIsReportedOncePerCall)
{
    // Neither an answered question nor one whose earlier type is "maybe" is reported. They do not
    // use up the single report either, since the open question that follows still gets its event.
    history->typeShown("c1", TypeQuestion{"answered", "customer", "other"});
    history->typeShown("c1", TypeQuestion{"open", "maybe", std::nullopt});
    EXPECT_TRUE(events("norvane_call_type_asked").empty());
    history->typeShown("c1", TypeQuestion{"open", "customer", std::nullopt});
    history->typeShown("c1", TypeQuestion{"open", "customer", std::nullopt});
    const auto asked = events("norvane_call_type_asked");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("before").toString(), "customer");
    // The calls already reported are kept in Defaults, which is what stops the second showing from
    // sending another event.
    EXPECT_EQ(Defaults::shared().list("callTypeAsked"), QVariantList{"c1"});
}

} // namespace
} // namespace lumaret::testing

namespace lumaret::testing {
namespace {

// What the goal writer reads: the meeting's last call with its cached notes, edits applied.
TEST_F(CallActions, TheGoalWriterReadsTheLastCallWithItsEditedNotes)
{
    // Goes through the PastCallsHook interface, the view of the history that the goal writer gets.
    PastCallsHook& past = *history;
    CustomerCall meeting;
    meeting.key = "evt|1772445600";
    meeting.company = "Example Corp";
    EXPECT_TRUE(past.holdsDetails("c1"));
    EXPECT_FALSE(past.holdsDetails("c2"));
    // Keeps the edit unsent, so "Edited" can only come from the queue laid over the cached notes
    // and not from the server.
    backend.route("PATCH", "/v1/norvane/calls/*/note", PeerAnswer::status(503));
    history->edit("c1", summaryEdit("Edited"));
    ASSERT_TRUE(uploadsDone());
    const std::optional<PastCallsHook::LastCallNotes> last = past.lastCallNotes(meeting);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->call.callId, "c1");
    ASSERT_TRUE(last->notes);
    EXPECT_EQ(last->notes->call.note->summary, "Edited");
    EXPECT_EQ(past.askNextQuestion("c1"), "Who signs off?");
    // The last call is found by the meeting's company: the key is unchanged, and the other company
    // alone leaves no match.
    meeting.company = "Initech";
    EXPECT_FALSE(past.lastCallNotes(meeting));
}

} // namespace
} // namespace lumaret::testing
