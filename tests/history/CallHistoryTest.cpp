// The call history store: what it reads and removes at creation, the refresh of the list, what
// a signed-out refresh forgets, stale cached data, summaries, last calls of meetings and the
// background fetch of ask-next questions.
#include "history/HistoryKit.h"

#include "platform/Keychain.h"

namespace lumaret::testing {
namespace {

// Every store is filled before make(), because creation is the moment they are read. The same
// creation removes the summary keys without a number and those numbered 2 to 5, and the last loop
// checks each of them.
TEST_F(HistoryTest, CreationReadsTheStoresAndRemovesOlderSummaries)
{
    Defaults& d = Defaults::shared();
    d.set("callTypeAsked", QVariantList{"a", "b"});
    d.set("callAskNext", QVariantMap{{"a", "Who pays?"}, {"b", ""}});
    d.set("callNoteEdits", QByteArray(R"({"a":{"summary":"New"}})"));
    // The letter before the bar tells the kind of summary: "h" is a headline, which may be empty,
    // and "x" is the reason why a call has no note. "d" has the tag "q", which is neither, so that
    // entry is left out while the other three are read.
    d.set("callSummaries6", QVariantMap{{"a", "h|Pilot agreed"}, {"b", "h|"}, {"c", "x|too short"}, {"d", "q|old"}});
    for (const char* old : {"callSummaries", "callSummaries2", "callSummaries3", "callSummaries4", "callSummaries5"})
        d.set(old, QVariantMap{{"a", "old"}});

    CallHistory& h = make();
    EXPECT_EQ(h.typeAsked(), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(h.askNextQuestion("a"), "Who pays?");
    // An empty stored question means the call was read and had nothing to ask. askNextQuestion
    // gives no question for it, while askNext gives the empty text, so the two together tell
    // "known to be empty" from a real question.
    EXPECT_EQ(h.askNextQuestion("b"), std::nullopt);
    EXPECT_EQ(h.askNext("b"), "");
    ASSERT_EQ(h.edits().size(), 1u);
    EXPECT_EQ(h.edits().at("a").summary, "New");
    const CallHistory::Summaries expected{{"a", CallHistory::Summary::headline("Pilot agreed")},
                                          {"b", CallHistory::Summary::headline("")},
                                          {"c", CallHistory::Summary::noNote("too short")}};
    EXPECT_EQ(h.summaries(), expected);
    for (const char* old : {"callSummaries", "callSummaries2", "callSummaries3", "callSummaries4", "callSummaries5"})
        EXPECT_FALSE(d.contains(old)) << old;
}

TEST_F(HistoryTest, StoredValuesOfAnotherShapeReadAsAbsent)
{
    Defaults& d = Defaults::shared();
    // A single element of the wrong type rejects the whole list: "a" is not kept although it is
    // valid text by itself.
    d.set("callTypeAsked", QVariantList{"a", 3});
    d.set("callAskNext", QVariantMap{{"a", 1}});
    d.set("callNoteEdits", QByteArray("not json"));
    // Plain text where a map is expected counts as no summaries at all, even though the text
    // itself looks like a valid headline entry.
    d.set("callSummaries6", "h|text");
    CallHistory& h = make();
    EXPECT_TRUE(h.typeAsked().isEmpty());
    EXPECT_TRUE(h.askNextQuestions().empty());
    EXPECT_TRUE(h.edits().empty());
    EXPECT_TRUE(h.summaries().empty());
}

// An earlier version kept a call's texts whole, however long; every launch replayed them.
// Headlines past a line are cut; a question to ask next, which the user may have written and
// which a meeting takes as its goal, is never kept cut: a long one is not kept at all.
TEST_F(HistoryTest, StoredTextsPastTheirBoundAreCutOrDroppedOnceAndWrittenBack)
{
    const QString huge(300000, QChar('h'));
    // The expected result of a cut is kLine characters in total, the ellipsis included: with the
    // bound of 2000 from the log line below, 1999 letters and one "…".
    const QString line = QString(TextBound::kLine - 1, QChar('h')) + QStringLiteral("\u2026");
    Defaults& d = Defaults::shared();
    d.set("callAskNext", QVariantMap{{"a", huge}, {"b", "Who pays?"}});
    d.set("callSummaries6", QVariantMap{{"a", "h|" + huge}, {"c", "x|too short"}});
    systemLog().clear();
    CallHistory& h = make();
    EXPECT_EQ(h.askNextQuestion("a"), std::nullopt);
    EXPECT_EQ(h.askNextQuestion("b"), "Who pays?");
    // The bound covers the stored text with its tag. "h|" and 300000 letters are 300002
    // characters, cut to 2000; without the two characters of the tag 1998 remain, which are 1997
    // letters and the ellipsis. That is what mid(2) of the expected line gives.
    EXPECT_EQ(h.summaries().at("a"), CallHistory::Summary::headline(line.mid(2)));
    EXPECT_EQ(h.summaries().at("c"), CallHistory::Summary::noNote("too short"));
    // Stored so, and the next launch reads them as they are.
    EXPECT_FALSE(d.map("callAskNext")->contains("a"));
    EXPECT_EQ(d.map("callAskNext")->value("b").toString(), "Who pays?");
    // The stored value is again tag plus text and exactly 2000 characters long, so it is within
    // the bound when it is read next time.
    EXPECT_EQ(d.map("callSummaries6")->value("a").toString(), "h|" + line.mid(2));
    EXPECT_EQ(d.map("callSummaries6")->value("c").toString(), "x|too short");
    EXPECT_TRUE(systemLog().contains("cut an outside text (stored callSummaries6) of 300002 characters to 2000"));
}

TEST_F(HistoryTest, RefreshListsCallsWithoutDeletedOnesAndTellsTheWatcher)
{
    backend.calls = QJsonArray{row("c3"), row("c2", "deleted"), row("c1")};
    CallHistory& h = make();
    int changes = 0;
    h.onChange = [&] { ++changes; };
    // The spies are attached before the first refresh, so they count its signals from the start.
    QSignalSpy recentSpy(&h, &CallHistory::recentChanged);
    QSignalSpy loadedSpy(&h, &CallHistory::loadedChanged);

    refresh();
    ASSERT_EQ(h.recent().size(), 2u);
    EXPECT_EQ(h.recent()[0].callId, "c3");
    EXPECT_EQ(h.recent()[1].callId, "c1");
    EXPECT_TRUE(h.loaded());
    EXPECT_FALSE(h.refreshing());
    // The list and the loaded flag both changed, yet the watcher is called once for the whole
    // refresh, not once per change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(recentSpy.count(), 1);
    EXPECT_EQ(loadedSpy.count(), 1);

    // A call deleted through the store stays away even while the backend still lists it.
    await(h.remove("c3"));
    refresh();
    ASSERT_EQ(h.recent().size(), 1u);
    EXPECT_EQ(h.recent()[0].callId, "c1");
}

TEST_F(HistoryTest, RefreshReadsEveryPageAndAFailingPageChangesNothing)
{
    backend.calls = BackendPeer::manyCalls(450);
    CallHistory& h = make();
    refresh();
    EXPECT_EQ(h.recent().size(), 450u);
    // Calls come in pages of 200, so 450 calls take three reads: 200, 200 and 50. A short page
    // ends the reading.
    EXPECT_EQ(backend.count("GET", "/v1/norvane/calls"), 3);

    // The first page answers, the second fails: the list stays as it was, marked as not loaded.
    QJsonArray page;
    // The page is copied out of the long list before the next statement replaces that list. It has
    // to be full, with 200 calls, or the store would have no reason to ask for the second page
    // that fails.
    for (int i = 0; i < 200; ++i)
        page.append(backend.calls[i]);
    backend.calls = BackendPeer::manyCalls(300);
    backend.script("GET", "/v1/norvane/calls",
                   {PeerAnswer::json(200, QJsonObject{{"calls", page}}), PeerAnswer::json(500, QByteArray(R"({"detail":"boom"})"))});
    backend.clearRequests();
    // New spies after the good refresh, so that the counts below belong to the failing one alone.
    QSignalSpy recentSpy(&h, &CallHistory::recentChanged);
    QSignalSpy loadedSpy(&h, &CallHistory::loadedChanged);
    refresh();
    EXPECT_EQ(backend.count("GET", "/v1/norvane/calls"), 2);
    // The sizes tell the possible outcomes apart: 450 is the old list left whole, 200 would be the
    // first page taken over by itself, and 300 the list the backend now holds.
    EXPECT_EQ(h.recent().size(), 450u);
    EXPECT_TRUE(h.loaded());
    EXPECT_TRUE(h.loadFailed());
    EXPECT_FALSE(h.refreshing());
    EXPECT_EQ(recentSpy.count(), 0);
    // loaded() was true and stays true, so this one signal stands for the change of loadFailed().
    // The two flags share loadedChanged, and a user of the list has to read both when it arrives.
    EXPECT_EQ(loadedSpy.count(), 1);
}

// A list that cannot be loaded looks like the list before it, but the log says why.
TEST_F(HistoryTest, AFailedLoadIsLoggedWithItsReason)
{
    struct Case {
        const char* name;
        PeerAnswer answer;
        QString line;
    };
    // The JSON escape in the first answer decodes to a real line break. The log shows it as a
    // backslash and an "n", so text from the backend cannot start a log line of its own. The
    // second answer of 64 MiB is over the bound of 16 MiB and is reported by that bound.
    // Neighbouring cases need different reasons, since the same refusal twice in a row is logged
    // once.
    const Case cases[] = {
        {"refused", PeerAnswer::json(500, QByteArray(R"({"detail":"boom\nforged: line"})")),
         QStringLiteral("call list not loaded: Veltrana answered 500: boom\\nforged: line")},
        {"far too large", PeerAnswer::large(200, 64 * 1024 * 1024, true),
         QStringLiteral("call list not loaded: Unexpected answer from Veltrana: an answer larger than 16 MiB")},
    };
    backend.calls = QJsonArray{row("c1")};
    CallHistory& h = make();
    refresh();
    ASSERT_EQ(h.recent().size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog().clear();
        backend.script("GET", "/v1/norvane/calls", {c.answer});
        refresh();
        // The list from the good refresh outlives each failure; an error must not empty what the
        // user already sees.
        EXPECT_EQ(h.recent().size(), 1u);
        EXPECT_TRUE(h.loaded());
        EXPECT_TRUE(systemLog().lines().contains(c.line)) << systemLog().lines().join(QLatin1Char('|')).toStdString();
    }
}

// A refresh runs at every return of the focus and every 20 s: an answer refused again is logged
// once, and said again only once the answer changed (another refusal, or a list in between). The
// list that could not be loaded is marked so until one loads.
TEST_F(HistoryTest, ARefusedAnswerIsLoggedOnceUntilTheAnswerChanges)
{
    // The log is read anew at each call and is not cleared in this test, so the numbers checked
    // below add up: one line, then two, then three.
    const auto notLoaded = [] { return systemLog().lines().filter(QStringLiteral("call list not loaded")); };
    const QString numbers = QStringLiteral("call list not loaded: Unexpected answer from Veltrana: calls[0]: expected an object, found a number");
    CallHistory& h = make();
    // The answer is valid JSON with a status of 200, but its elements are not objects. It counts
    // as a refusal just as an error status does, and the reason names the first wrong element,
    // calls[0].
    backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":[1,2,3]})")));
    for (int i = 0; i < 3; ++i)
        refresh();
    EXPECT_EQ(notLoaded(), QStringList{numbers});
    // No list has loaded yet, so both flags say so. Further down, after a good list, the same
    // refusal leaves loaded() alone and sets loadFailed() only.
    EXPECT_FALSE(h.loaded());
    EXPECT_TRUE(h.loadFailed());

    backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":["a"]})")));
    refresh();
    refresh();
    ASSERT_EQ(notLoaded().size(), 2);
    EXPECT_TRUE(notLoaded()[1].endsWith(QStringLiteral("calls[0]: expected an object, found text")))
        << notLoaded()[1].toStdString();

    QSignalSpy loadedSpy(&h, &CallHistory::loadedChanged);
    // An empty list is a proper answer: it sets loaded() and clears loadFailed(). Both flags turn
    // over here, with one signal for the two.
    backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":[]})")));
    refresh();
    EXPECT_TRUE(h.loaded());
    EXPECT_FALSE(h.loadFailed());
    EXPECT_EQ(loadedSpy.count(), 1);

    // After a list, the first refusal is news again; it leaves the list it had marked as not loaded.
    backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":[1,2,3]})")));
    refresh();
    refresh();
    EXPECT_EQ(notLoaded().size(), 3);
    EXPECT_EQ(notLoaded().last(), numbers);
    EXPECT_TRUE(h.loadFailed());
    // Two refusals followed the good list, but only the first changed a flag, so the count goes
    // from 1 to 2 and not to 3.
    EXPECT_EQ(loadedSpy.count(), 2);
}

// After the user cancelled the keyring's unlock, every return of the focus refreshes the list
// (twice: the program and its window come to the front). The user is signed in; what stops the
// list is the locked keyring, and the log says that once, asking nothing.
TEST_F(HistoryTest, AfterACancelledUnlockTheLogSaysOnceThatTheKeyringIsLocked)
{
    backend.calls = QJsonArray{row("c1")};
    CallHistory& h = make();
    // The cast is unchecked: it holds only while the shared keychain of the test program is a
    // MemoryKeychain.
    auto& keychain = static_cast<MemoryKeychain&>(Keychain::shared());
    keychain.put(QByteArray("tokens"), AuthSession::backendKey());
    keychain.setLocked(true);
    // The keychain is shared, so its count may not start at zero; the check below is made against
    // this number.
    const int prompts = keychain.prompts();
    // From here the tokens come from the real session, which has to read the locked keychain. The
    // provider is a static setting, so the fixture's own tokens must be put back before the test
    // ends.
    NorvaneClient::setTokenProvider(&AuthSession::shared());
    for (int focus = 0; focus < 3; ++focus) {
        refresh();
        refresh();
    }
    EXPECT_TRUE(AuthSession::shared().unlockCancelled());
    // Three returns of the focus with two refreshes each make six refreshes, and together they ask
    // for the unlock once.
    EXPECT_EQ(keychain.prompts(), prompts + 1);
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("call list not loaded")),
              QStringList{QStringLiteral("call list not loaded: the keyring is locked")});
    // The refresh stops while getting its token, so no request reaches the backend.
    EXPECT_EQ(backend.count("GET", "/v1/norvane/calls"), 0);
    EXPECT_FALSE(h.loaded());

    // The user acts and unlocks: the list loads, and a later cancel is said again.
    keychain.setLocked(false);
    NorvaneClient::setTokenProvider(&tokens);
    AuthSession::shared().userNeedsSignIn();
    refresh();
    EXPECT_TRUE(h.loaded());
    keychain.setLocked(true);
    NorvaneClient::setTokenProvider(&AuthSession::shared());
    refresh();
    // The list that loaded in between makes the second lock news again, which gives one more line
    // for the same reason.
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("call list not loaded")).size(), 2);
    // The keychain, the session and the token provider outlive this test. Each is set back so that
    // the next test does not start with a locked keyring or leftover tokens.
    keychain.setLocked(false);
    keychain.erase(AuthSession::backendKey());
    AuthSession::shared().userNeedsSignIn();
    NorvaneClient::setTokenProvider(&tokens);
}

TEST_F(HistoryTest, ASecondRefreshReturnsAtOnceAndARefreshRunsUntilItsSummaryPassEnds)
{
    backend.calls = QJsonArray{row("c1")};
    backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::never()}); // the summary pass's read hangs
    CallHistory& h = make();
    // The refresh is started without waiting for it, so that the test can look at the store while
    // the refresh is still running.
    Pending<void> first(h.refresh());
    refresh(); // returns at once
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(h.refreshing());
    // The clock may move only once the read of the details is really open; time advanced earlier
    // would pass before there was a timeout to run out.
    ASSERT_TRUE(waitUntil([&] { return backend.heldOpen() == 1; }));
    EXPECT_TRUE(h.refreshing());
    EXPECT_TRUE(h.summarizing());
    EXPECT_FALSE(first.done());
    time->advance(15); // the read times out
    first.wait();
    EXPECT_FALSE(h.refreshing());
    EXPECT_FALSE(h.summarizing());
    // The second refresh returned without asking for the list. The one read counted here is that
    // of the first.
    EXPECT_EQ(backend.count("GET", "/v1/norvane/calls"), 1);
    // A read that timed out marks its call as failed, yet the refresh itself still ends in the
    // normal way.
    EXPECT_TRUE(h.failed().contains("c1"));
}

TEST_F(HistoryTest, SignedOutRefreshEmptiesTheListAndForgetsTheStores)
{
    backend.calls = QJsonArray{row("c1")};
    CallHistory& h = make();
    refresh();
    ASSERT_TRUE(h.loaded());
    // Puts an entry into the store of asked types, so that the sign-out below has something to
    // forget there as well.
    h.typeShown("c1", TypeQuestion{"open", "customer", std::nullopt});
    Defaults::shared().set("unrelated", true);

    signInAs(std::nullopt);
    refresh();
    EXPECT_TRUE(h.recent().empty());
    EXPECT_FALSE(h.loaded());
    EXPECT_TRUE(h.summaries().empty());
    EXPECT_TRUE(h.records().empty());
    EXPECT_TRUE(h.typeAsked().isEmpty());
    for (const char* key : {"callAskNext", "callSummaries6", "callNoteEdits", "callTypeAsked"})
        EXPECT_FALSE(Defaults::shared().contains(key)) << key;

    // With nothing stored, nothing is removed (a key written meanwhile by someone else stays).
    Defaults::shared().set("callAskNext", QVariantMap{{"x", "y"}});
    refresh();
    EXPECT_TRUE(Defaults::shared().contains("callAskNext"));
    EXPECT_TRUE(Defaults::shared().contains("unrelated"));
}

TEST_F(HistoryTest, StaleCachedDetailsAndSummariesGoWhenTheListedStateChanges)
{
    backend.calls = QJsonArray{row("c1"), row("c2", "failed")};
    backend.details["c1"] = detail("complete");
    backend.details["c2"] = detail("failed", QJsonObject{{"note_error", "too little speech"}});
    CallHistory& h = make();
    refresh();
    // The details of c2 are read explicitly, so that both calls have a cached record before their
    // listed states change.
    await(h.record("c2"));
    ASSERT_TRUE(h.records().contains("c1"));
    ASSERT_TRUE(h.records().contains("c2"));
    // The backend's reason "too little speech" is kept as the short text "too short".
    EXPECT_EQ(h.summaries().at("c2"), CallHistory::Summary::noNote("too short"));

    // Same state: the record takes the row's type question. Another state: dropped, and a
    // summary of the wrong kind goes with it.
    backend.details["c2"] = detail("complete");
    QJsonObject c1 = row("c1");
    c1.insert("type_question", QJsonObject{{"state", "open"}, {"before", "other"}});
    backend.calls = QJsonArray{c1, row("c2", "complete")};
    refresh();
    ASSERT_TRUE(h.records().contains("c1"));
    EXPECT_EQ(h.records().at("c1").call.typeQuestion, (TypeQuestion{"open", "other", std::nullopt}));
    // Both good outcomes pass: the record is gone, or the summary pass of the same refresh has
    // already read it again as complete. Only the old failed record must not remain.
    EXPECT_FALSE(h.records().contains("c2") && h.records().at("c2").call.state == "failed");
    EXPECT_EQ(Defaults::shared().map("callSummaries6")->value("c2").toString().left(2), "h|");

    // The other way round: a headline goes when its call is listed as failed.
    backend.calls = QJsonArray{row("c1", "failed"), row("c2", "complete")};
    // Both possible reads of details fail, so the summary pass cannot bring back a record or a
    // summary for c1 and hide whether the old ones were dropped.
    backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::status(500), PeerAnswer::status(500)});
    refresh();
    EXPECT_FALSE(h.summaries().contains("c1"));
    EXPECT_FALSE(h.records().contains("c1"));
}

TEST_F(HistoryTest, SummaryRules)
{
    // Without a headline the insight gets no "details" at all, which differs from a headline that
    // is there but blank.
    const auto insight = [](const QString& kind, std::optional<QString> headline = std::nullopt) {
        QJsonObject i{{"kind", kind}};
        if (headline)
            i.insert("details", QJsonObject{{"headline", *headline}});
        return i;
    };
    // A failed call gives its reason, whatever insights it has. Otherwise the first insight that
    // has a headline decides, trimmed, so "  \nShort \n" gives "Short" and a longer one after it
    // is ignored. A blank headline also decides and gives an empty text, not "1 insight". With no
    // headline at all the findings are counted, other kinds left out: a finding and a chapter make
    // "1 insight", and no finding gives an empty text.
    const struct {
        const char* name;
        QJsonObject detail;
        CallHistory::Summary summary;
    } cases[] = {
        {"failed with headlines", detail("failed", QJsonObject{{"note_error", "not transcribed"}}, {insight("finding", "Big")}),
         CallHistory::Summary::noNote("not transcribed")},
        {"failed without reason", detail("failed"), CallHistory::Summary::noNote("")},
        {"first present headline, trimmed", detail("complete", {}, {insight("finding"), insight("finding", "  \nShort \n"), insight("x", "Much longer one")}),
         CallHistory::Summary::headline("Short")},
        {"blank headline", detail("complete", {}, {insight("finding", "   ")}), CallHistory::Summary::headline("")},
        {"one finding", detail("complete", {}, {insight("finding"), insight("chapter")}), CallHistory::Summary::headline("1 insight")},
        {"two findings", detail("complete", {}, {insight("finding"), insight("finding")}), CallHistory::Summary::headline("2 insights")},
        {"no findings", detail("complete", {}, {insight("chapter")}), CallHistory::Summary::headline("")},
        {"no insights", detail("complete"), CallHistory::Summary::headline("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallHistory::summary(Wire::fromJson<CallDetail>(c.detail)), c.summary);
    }
}

// Every meeting made here has the same key, so the tests tell meetings apart by company and guests
// alone.
CustomerCall meeting(std::optional<QString> company, std::vector<CustomerCall::Guest> guests = {})
{
    CustomerCall m;
    m.key = "evt|1772445600";
    m.company = std::move(company);
    m.guests = std::move(guests);
    return m;
}

// The state defaults to complete because calls in another state are not considered as the last
// call of a meeting.
QJsonObject pastCall(const QString& id, const QString& participant, const QString& company,
                     const QString& state = QStringLiteral("complete"))
{
    return QJsonObject{{"call_id", id}, {"state", state}, {"participant", participant}, {"company", company}};
}

TEST_F(HistoryTest, LastCallMatchesCompaniesThenOutsideGuests)
{
    // The last flag of a guest is what separates the two: Ann is from outside and takes part in
    // the match, Bob is from inside and does not.
    const CustomerCall::Guest outsideAnn{"ann@globex.com", "Ann", true, true};
    const CustomerCall::Guest insideBob{"bob@acme.com", "Bob Stone", true, false};
    // Names are compared without case, spaces and punctuation, and one must begin with the other:
    // "GLOBEX, Inc." and "globex inc" both become "globexinc". For companies the shorter needs 3
    // characters, so "Glo" matches and "Gl" does not. The participant needs 3 as well, but a
    // guest's name may have 2: "Al" finds "Al Smith". A name with nothing left is skipped, since
    // an empty text begins every other.
    const struct {
        const char* name;
        QJsonArray calls;
        CustomerCall meeting;
        std::optional<QString> found;
    } cases[] = {
        {"case, spaces and punctuation", {pastCall("c1", "", "GLOBEX, Inc.")}, meeting("globex inc"), "c1"},
        {"shorter of 3 is a prefix", {pastCall("c1", "", "Glo")}, meeting("Globex"), "c1"},
        {"shorter of 2 fails", {pastCall("c1", "", "Gl")}, meeting("Globex"), std::nullopt},
        {"letters beyond the basic plane count", {pastCall("c1", "", "𝔸𝔹ℂ Labs")}, meeting("𝔸𝔹ℂ"), "c1"},
        {"participant begins with a guest's name", {pastCall("c1", "Ann Lee", "")}, meeting(std::nullopt, {outsideAnn}), "c1"},
        {"participant is a prefix of a guest's name",
         {pastCall("c1", "Ann", "")},
         meeting(std::nullopt, {CustomerCall::Guest{"a@x.com", "Ann Lee", true, true}}),
         "c1"},
        {"participant of 2 never matches", {pastCall("c1", "An", "")}, meeting(std::nullopt, {outsideAnn}), std::nullopt},
        {"a short outside name may match", {pastCall("c1", "Al Smith", "")},
         meeting(std::nullopt, {CustomerCall::Guest{"al@x.com", "Al", true, true}}), "c1"},
        {"inside guests take no part", {pastCall("c1", "Bob Stone", "")}, meeting(std::nullopt, {insideBob}), std::nullopt},
        {"names that squash to nothing take no part", {pastCall("c1", "---", "")},
         meeting(std::nullopt, {CustomerCall::Guest{"q@x.com", "!!", true, true}}), std::nullopt},
        {"company fails, people match", {pastCall("c1", "Ann Lee", "Initech")}, meeting("Globex", {outsideAnn}), "c1"},
        {"only complete calls, first in order",
         {pastCall("c1", "", "Globex", "failed"), pastCall("c2", "", "Globex"), pastCall("c3", "", "Globex")},
         meeting("Globex"),
         "c2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.calls = c.calls;
        backend.route("GET", "/v1/norvane/calls/*", PeerAnswer::status(500)); // no summaries needed
        // Each case starts with a new store, so a list loaded for the case before cannot supply
        // the call found here.
        history.reset();
        make();
        refresh();
        const std::optional<CallList::Call> call = history->lastCall(c.meeting);
        EXPECT_EQ(call ? std::optional<QString>(call->callId) : std::nullopt, c.found);
    }
}

TEST_F(HistoryTest, AnAskNextQuestionLongerThanALineIsNeverKeptCut)
{
    const QString huge(300000, QChar('q'));
    backend.calls = QJsonArray{pastCall("c1", "", "Globex")};
    backend.details["c1"] = detail("complete", QJsonObject{{"note", QJsonObject{{"next_call_question", huge}}}});
    CallHistory& h = make();
    refresh();
    h.prepare({meeting("Globex")});
    // The fetch runs in the background and has to be waited for. If the refresh's summary pass has
    // already read this single call, nothing is left to fetch and the wait ends at once.
    ASSERT_TRUE(waitUntil([&] { return h.fetching().isEmpty(); }));
    EXPECT_EQ(h.askNextQuestion("c1"), std::nullopt);
    // Accepts a missing entry as well as an empty one; what must not be stored is any part of the
    // long text.
    EXPECT_TRUE(Defaults::shared().map("callAskNext")->value("c1").toString().isEmpty());

    // Exactly kLine characters still fit: the bound itself is allowed and the question comes back
    // whole.
    const QString longest(TextBound::kLine, QChar('q'));
    backend.details["c1"] = detail("complete", QJsonObject{{"note", QJsonObject{{"next_call_question", longest}}}});
    // Removed before make(), because the new store reads this key at creation and an entry for c1
    // would count as known, so the longer question would not be fetched.
    Defaults::shared().remove("callAskNext");
    CallHistory& again = make();
    refresh();
    again.prepare({meeting("Globex")});
    ASSERT_TRUE(waitUntil([&] { return again.fetching().isEmpty(); }));
    EXPECT_EQ(again.askNextQuestion("c1"), longest);
}

TEST_F(HistoryTest, PrepareLearnsAskNextQuestionsOnceAndRetriesFailuresAfter300Seconds)
{
    // Five newer calls take the refresh's summary pass; the meetings' calls come after them.
    backend.calls = QJsonArray{};
    for (int i = 0; i < 5; ++i)
        backend.calls.append(pastCall(QStringLiteral("f%1").arg(i), "", QStringLiteral("Filler %1").arg(i)));
    for (const QJsonObject& c : {pastCall("c1", "", "Globex"), pastCall("c2", "", "Initech"), pastCall("c3", "", "Umbrella")})
        backend.calls.append(c);
    backend.details["c1"] = detail("complete");
    // A note without the question is a complete answer, stored as empty. The details of c3 below
    // say "active" although the list says complete, and that counts as a failure to be tried
    // again.
    backend.details["c2"] = detail("complete", QJsonObject{{"note", QJsonObject{}}});
    backend.details["c3"] = detail("active");
    CallHistory& h = make();
    refresh();
    // Drops the reads made by the refresh, so that detailReads() counts those of prepare() alone.
    backend.clearRequests();
    int changes = 0;
    h.onChange = [&] { ++changes; };

    const std::vector<CustomerCall> meetings{meeting("Globex"), meeting("Initech"), meeting("Umbrella"), meeting("Nobody")};
    h.prepare(meetings);
    // The calls are marked as being fetched before prepare() returns, which is what keeps the
    // second prepare() from reading them twice. "Nobody" matches no call and adds nothing.
    EXPECT_EQ(h.fetching(), (QSet<QString>{"c1", "c2", "c3"}));
    h.prepare(meetings); // being fetched: nothing more
    ASSERT_TRUE(waitUntil([&] { return h.fetching().isEmpty(); }));
    EXPECT_EQ(detailReads(), 3);
    // The three fetches are announced together, with one call of the watcher at their end.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(h.askNextQuestion("c1"), "Who signs off?");
    EXPECT_EQ(h.askNext("c2"), ""); // known, empty
    EXPECT_TRUE(h.failed().contains("c3")); // unfinished: nothing stored
    EXPECT_EQ(Defaults::shared().map("callAskNext")->value("c1").toString(), "Who signs off?");

    // Known questions (even empty) are not read again; the unfinished call waits 300 s.
    h.prepare(meetings);
    EXPECT_TRUE(h.fetching().isEmpty());
    time->advance(299);
    h.prepare(meetings);
    EXPECT_TRUE(h.fetching().isEmpty());
    // 299 and 2 make 301 seconds since the failure, just past the wait of 300. Only c3 is read
    // again, which brings the reads from 3 to 4.
    time->advance(2);
    h.prepare(meetings);
    EXPECT_EQ(h.fetching(), QSet<QString>{"c3"});
    ASSERT_TRUE(waitUntil([&] { return h.fetching().isEmpty(); }));
    EXPECT_EQ(detailReads(), 4);
}

TEST_F(HistoryTest, TheNewEntryPastTwoHundredRestartsItsStore)
{
    QVariantMap asks;
    QVariantMap summaries;
    // 200 entries fill each store up to its limit without passing it, so that the next new call is
    // the one that goes over.
    for (int i = 0; i < 200; ++i) {
        asks.insert(QStringLiteral("old-%1").arg(i), "q");
        summaries.insert(QStringLiteral("old-%1").arg(i), "h|s");
    }
    Defaults::shared().set("callAskNext", asks);
    Defaults::shared().set("callSummaries6", summaries);
    backend.calls = QJsonArray{row("c1")};
    CallHistory& h = make();
    // One read of the details adds an entry to both stores. Each would then hold 201, so each
    // starts afresh with just the new one, in memory and in the stored map; the oldest entries are
    // not dropped one at a time.
    ASSERT_TRUE(await(h.record("c1")));
    EXPECT_EQ(h.askNextQuestions().size(), 1u);
    EXPECT_EQ(h.summaries().size(), 1u);
    EXPECT_EQ(Defaults::shared().map("callAskNext")->keys(), QStringList{"c1"});
    EXPECT_EQ(Defaults::shared().map("callSummaries6")->keys(), QStringList{"c1"});
}

} // namespace
} // namespace lumaret::testing
