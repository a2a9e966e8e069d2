// The pre-call notes store: what is due, batches against the backend stand-in, applying and
// keeping contexts, refreshing and polling, the meeting page's operations and sign-out.
#include "meetings/MeetingContexts.h"

#include "calendar/MeetingNotes.h"
#include "meetings/ContextsPreCallNotes.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"

#include "MeetingsKit.h"

#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

class MeetingContextsTest : public MeetingsBackendTest {
protected:
    void SetUp() override
    {
        // The store reads its saved entries while it is being constructed, so the base set-up and
        // the sign-in have to be done before it is made.
        MeetingsBackendTest::SetUp();
        signInAs(QStringLiteral("me@acme.com"));
        store = std::make_unique<MeetingContexts>(Defaults::shared());
        store->onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // The store goes before the sign-out, so nothing in it can react to the account change,
        // and its hook, which captures the fixture, is gone with it.
        store.reset();
        signInAs(std::nullopt);
    }

    // Blocks until the coroutine has finished, so a test can check request counts and entries on
    // the very next line.
    void fetch(std::vector<QString> keys) { QCoro::waitFor(store->fetch(std::move(keys))); }
    // Keys of one POST in the order they were sent. Requests count from 0, starting over after
    // clearRequests.
    QStringList sentKeys(int request) const
    {
        QStringList keys;
        for (const QJsonValue& k : backend.requests("POST", kContexts).at(request).json().object().value("meeting_keys").toArray())
            keys << k.toString();
        return keys;
    }

    std::unique_ptr<MeetingContexts> store;
    int changes = 0;
};

// Keys one second apart: keysNumbered(120) runs from ev0|1800000000 to ev119|1800000119. The store
// takes the number after the bar as the meeting's start, so a higher index is a later meeting.
std::vector<QString> keysNumbered(int count, qint64 firstStart = 1800000000)
{
    std::vector<QString> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(QStringLiteral("ev%1|%2").arg(i).arg(firstStart + i));
    return keys;
}

} // namespace

// due works from its arguments alone: the meetings, the time now and the times of the last day and
// soon batches. That lets every boundary be tried without a store or a clock.
TEST(MeetingContextsDue, CadencesAndCandidates)
{
    const QDateTime now = QDateTime::fromString("2026-03-02T09:00:00Z", Qt::ISODate);
    // Started an hour ago and lasting two, so it is still running and belongs to both batches.
    CustomerCall running = meetingAt("run", now.addSecs(-3600), 7200);
    // Ended one second ago, which is enough to leave it out.
    CustomerCall ended = meetingAt("ended", now.addSecs(-1801), 1800);
    // The soon batch takes starts less than 1200 s away: 1199 is in, while 1200 on the next line
    // is left to the day batch.
    CustomerCall soon = meetingAt("soon", now.addSecs(1199));
    CustomerCall later = meetingAt("later", now.addSecs(1200));
    // Exactly 86400 s ahead is already outside the day batch, so the far end of that window is
    // exclusive too.
    CustomerCall tomorrow = meetingAt("tomorrow", now.addSecs(86400));
    // A detected call without a participant is not asked about. The copy below differs in its key
    // and its name, and is.
    CustomerCall noticed = CustomerCall::detected("us.zoom.xos", now);
    noticed.end = now.addSecs(600);
    CustomerCall noticedNamed = noticed;
    noticedNamed.key = "mic|named|1";
    noticedNamed.participant = "Ann";
    CustomerCall longKey = meetingAt("x", now.addSecs(60));
    // One byte over the longest key that is sent.
    longKey.key = QString(1025, 'k');
    CustomerCall exactKey = meetingAt("y", now.addSecs(60));
    // The é takes two bytes in UTF-8, so these 1023 characters come to 1022 + 2 = 1024 bytes, the
    // longest key that still goes out.
    exactKey.key = QString(1022, 'k') + QStringLiteral("\u00e9"); // 1024 bytes
    const std::vector<CustomerCall> all{running, ended, soon, later, tomorrow, noticed, noticedNamed, longKey, exactKey};

    // The first day of year 1 stands for "never asked", so both cadences have run out long ago.
    const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    auto day = MeetingContexts::due(all, now, past, past);
    EXPECT_TRUE(day.day && day.soon);
    // The keys keep the order of the meetings passed in.
    EXPECT_EQ(day.keys, (std::vector<QString>{running.key, soon.key, later.key, noticedNamed.key, exactKey.key}));

    struct Case {
        qint64 sinceDay, sinceSoon;
        bool day, soon;
    };
    // The day batch is due after 300 s and the soon batch after 120 s. In the first case soon was
    // asked 0 s ago, yet its flag is set, because a day batch covers the soon meetings as well.
    // 299 and 119 are each one second short.
    for (const Case& c : {Case{300, 0, true, true}, Case{299, 299, false, true}, Case{299, 120, false, true},
                          Case{299, 119, false, false}}) {
        const auto d = MeetingContexts::due(all, now, now.addSecs(-c.sinceDay), now.addSecs(-c.sinceSoon));
        EXPECT_EQ(d.day, c.day) << c.sinceDay << " " << c.sinceSoon;
        EXPECT_EQ(d.soon, c.soon) << c.sinceDay << " " << c.sinceSoon;
        // With the soon batch alone, the meeting 1200 s away drops out, though the day batch above
        // had it.
        if (c.soon && !c.day) {
            EXPECT_EQ(d.keys, (std::vector<QString>{running.key, soon.key, noticedNamed.key, exactKey.key}));
        }
        if (!c.soon) {
            EXPECT_TRUE(d.keys.empty());
        }
    }
    // Both flags also when nothing qualifies.
    const auto none = MeetingContexts::due({ended}, now, past, past);
    // The flags report that the cadence has run out, not that there is something to ask.
    EXPECT_TRUE(none.keys.empty() && none.day && none.soon);
}

TEST_F(MeetingContextsTest, FetchDueChoosesBatchesOnItsCadenceWhileSignedIn)
{
    // Ten minutes ahead, so the call falls in the day batch now and in the soon batch two minutes
    // later.
    const CustomerCall call = meetingAt("a", now().addSecs(600));
    // fetchDue does not hand back anything to wait on, so the test watches for the entry to
    // arrive.
    store->fetchDue({call}, now());
    ASSERT_TRUE(waitUntil([&] { return store->entries().count(call.key) == 1; }));
    EXPECT_EQ(backend.count("POST", kContexts), 1);
    // A day batch stamps both times, which puts the next soon batch 120 s away.
    EXPECT_EQ(store->lastDay(), now());
    EXPECT_EQ(store->lastSoon(), now());

    // After 119 s the soon batch is one second short; the next second makes it due, while the day
    // batch still has 180 s to go.
    time->advance(119);
    store->fetchDue({call}, now());
    time->advance(1);
    store->fetchDue({call}, now());
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", kContexts) == 2; }));
    // The second request was a soon batch, so the day stamp stays where the first one left it.
    EXPECT_EQ(store->lastDay(), now().addSecs(-120));

    signInAs(std::nullopt);
    // 600 s is past both cadences, so the missing sign-in is what holds the request back.
    time->advance(600);
    store->fetchDue({call}, now());
    // Lets anything already queued run, so a request sent by mistake would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.count("POST", kContexts), 2);
}

TEST_F(MeetingContextsTest, BatchesOfFiftyAndANotFoundStopsForAnHour)
{
    // 120 keys split into batches of 50, 50 and 20.
    const auto keys = keysNumbered(120);
    fetch(keys);
    ASSERT_EQ(backend.count("POST", kContexts), 3);
    EXPECT_EQ(sentKeys(0).size(), 50);
    EXPECT_EQ(sentKeys(1).size(), 50);
    EXPECT_EQ(sentKeys(2).size(), 20);
    // The batches keep the order of the keys, so the last key closes the last batch.
    EXPECT_EQ(sentKeys(2).constLast(), keys.back());
    EXPECT_EQ(store->entries().size(), 120u);
    EXPECT_EQ(backend.requests("POST", kContexts).at(0).header("Authorization"), "Bearer token-1");

    backend.clearRequests();
    // The first batch gets an answer with no contexts, the second a 404. The 404 ends the round,
    // so the third batch is not sent.
    backend.script("POST", kContexts, {PeerAnswer::json(200, QJsonObject{{"contexts", QJsonArray{}}}),
                                       PeerAnswer::json(404, QJsonObject{{"detail", "no"}})});
    fetch(keys);
    EXPECT_EQ(backend.count("POST", kContexts), 2);
    // An answer that leaves out asked keys does not remove them, so keys 0 to 49 stay. The 404
    // drops its own batch and the unsent one behind it: 120 - 50 - 20 = 50.
    EXPECT_EQ(store->entries().size(), 50u);
    EXPECT_EQ(store->entries().count(keys[49]), 1u);
    EXPECT_EQ(store->entries().count(keys[50]), 0u);
    EXPECT_TRUE(systemLog().contains("meeting notes: Veltrana doesn't have them yet"));
    EXPECT_EQ(store->nextTry(), now().addSecs(3600));

    // During the hour: no request, the asked meetings' contexts dropped.
    time->advance(3599);
    // This meeting starts in a minute and would be due, but fetchDue respects the pause as well.
    store->fetchDue({meetingAt("b", now().addSecs(60))}, now());
    fetch({keys[0]});
    EXPECT_EQ(backend.count("POST", kContexts), 2);
    EXPECT_EQ(store->entries().count(keys[0]), 0u);
    // Second 3600 ends the pause: the bound itself already allows a request.
    time->advance(1);
    fetch({keys[0]});
    EXPECT_EQ(backend.count("POST", kContexts), 3);
}

TEST_F(MeetingContextsTest, FailedOrMalformedAnswersLeaveTheStoreAsItWas)
{
    const QString key = "ev|1800000000";
    backend.contexts = QJsonArray{context(key, "ready", serviceNotes("# Notes", "2026-03-02T08:00:00Z", "Learn"))};
    fetch({key});
    // Both the entries in memory and the saved bytes are kept for comparison, since a failure must
    // touch neither.
    const auto stored = store->entries();
    const auto bytes = Defaults::shared().data("meetingContexts");
    ASSERT_EQ(stored.size(), 1u);
    backend.contexts.reset();

    struct Case {
        PeerAnswer answer;
        QString log;
    };
    // One context lacks its key, one its state, one answer lacks the list and one is not JSON:
    // each spoils the whole answer. The 500 with a detail is logged by its number, the 410 with an
    // empty body as an unexpected answer.
    const std::vector<Case> cases{
        {PeerAnswer::json(200, QJsonObject{{"contexts", QJsonArray{QJsonObject{{"state", "none"}}}}}), "meeting notes failed: unexpected answer"},
        {PeerAnswer::json(200, QJsonObject{{"contexts", QJsonArray{QJsonObject{{"meeting_key", key}}}}}), "meeting notes failed: unexpected answer"},
        {PeerAnswer::json(200, QJsonObject{{"items", QJsonArray{}}}), "meeting notes failed: unexpected answer"},
        {PeerAnswer::text(200, "<html>oops</html>"), "meeting notes failed: unexpected answer"},
        {PeerAnswer::json(500, QJsonObject{{"detail", "down"}}), "meeting notes failed: 500"},
        {PeerAnswer::json(410, QJsonObject{}), "meeting notes failed: unexpected answer"},
        {PeerAnswer::drop(), "meeting notes failed: offline"},
    };
    for (const Case& c : cases) {
        systemLog().clear();
        backend.script("POST", kContexts, {c.answer});
        // The second key has no entry, so the comparison below also shows that a failure does not
        // add one.
        fetch({key, "other|1"});
        EXPECT_TRUE(systemLog().contains(c.log)) << c.log.toStdString() << " / " << systemLog().lines().join(";").toStdString();
        EXPECT_EQ(store->entries(), stored);
        EXPECT_EQ(Defaults::shared().data("meetingContexts"), bytes);
        // The time of the next try has not moved from "never": none of these failures starts the
        // hour's pause that a 404 does.
        EXPECT_EQ(store->nextTry(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    }
    // The one change is the goal "Learn" from the first fetch.
    EXPECT_EQ(changes, 1);

    // Two refusals of the token: signed out, logged as such.
    systemLog().clear();
    backend.failFirst("POST", kContexts, 2);
    fetch({key});
    EXPECT_TRUE(systemLog().contains("meeting notes failed: signed out"));
    EXPECT_EQ(store->entries(), stored);
}

TEST_F(MeetingContextsTest, AnswersAfterASignOutOrAnotherAccountAreDropped)
{
    backend.contexts = QJsonArray{context("a|1", "ready", serviceNotes("n", "2026-03-02T08:00:00Z"))};
    auto pending = store->fetch({"a|1"});
    signInAs(QStringLiteral("someone@else.com"));
    QCoro::waitFor(std::move(pending));
    // The request did go out; it is the answer that gets dropped.
    EXPECT_EQ(backend.count("POST", kContexts), 1);
    EXPECT_TRUE(store->entries().empty());

    signInAs(QStringLiteral("me@acme.com"));
    // The same with nobody signed in at the end instead of another account.
    auto second = store->fetch({"a|1"});
    signInAs(std::nullopt);
    QCoro::waitFor(std::move(second));
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(MeetingContextsTest, UpdateKeepsTheServiceTextByItsRules)
{
    const QString key = "m|1800000000";
    // Applies one context through the wire decoding and returns a copy of the entry, so an earlier
    // e does not follow later updates.
    auto apply = [&](const QString& state, const QJsonObject& more) {
        store->update({Wire::fromJson<MeetingContext>(context(key, state, more))});
        return store->entries().at(key);
    };
    auto e = apply("ready", serviceNotes("  first  ", "2026-03-02T08:00:00Z", "Goal A"));
    // The service text is kept with its spaces, unlike the goal, which is compared trimmed.
    EXPECT_EQ(e.norvane, QString("  first  "));
    EXPECT_EQ(e.norvaneAt, QString("2026-03-02T08:00:00Z"));
    EXPECT_EQ(changes, 1);
    // The copy mark is the written time of the service text at that moment, so it tells which
    // version was copied.
    store->copied(key);
    EXPECT_EQ(store->entries().at(key).copiedAt, QString("2026-03-02T08:00:00Z"));

    // Same goal, new notes: no change hook.
    e = apply("ready", serviceNotes("second", "2026-03-02T08:30:00Z", " Goal A\n"));
    EXPECT_EQ(e.norvane, QString("second"));
    // " Goal A\n" trimmed is the goal already there, so onChange stays quiet although the notes
    // are new.
    EXPECT_EQ(changes, 1);

    // Edited, blank or the user's notes leave the service text as it was.
    QJsonObject edited = serviceNotes("edited", "2026-03-02T09:00:00Z", "Goal A");
    // The flag says the text is no longer the service's own, so it must not replace the copy kept
    // in norvane.
    edited.insert("edited", true);
    EXPECT_EQ(apply("ready", edited).norvane, QString("second"));
    EXPECT_EQ(apply("ready", serviceNotes(" \n", "x", "Goal A")).norvane, QString("second"));
    EXPECT_EQ(apply("ready", QJsonObject{{"notes", "mine"}, {"notes_source", "user"}, {"goal", "Goal A"}}).norvane, QString("second"));
    EXPECT_EQ(changes, 1);

    // "none" and "disabled" clear it, the copy mark stays; the goal went away.
    e = apply("disabled", QJsonObject{});
    EXPECT_EQ(e.norvane, std::nullopt);
    EXPECT_EQ(e.norvaneAt, std::nullopt);
    // The mark outlives the text it was made for; a refresh with replace is what removes it.
    EXPECT_EQ(e.copiedAt, QString("2026-03-02T08:00:00Z"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store->goal(key), std::nullopt);

    // Contexts of keys nobody asked for are kept too; stored in the plain form, without nulls.
    store->update({Wire::fromJson<MeetingContext>(context("unasked|5", "none"))});
    // The saved JSON is read directly to pin its form: names are in camel case, unlike the wire's
    // meeting_key, and absent values are left out.
    const QJsonObject stored = QJsonDocument::fromJson(*Defaults::shared().data("meetingContexts")).object();
    EXPECT_EQ(stored.value("unasked|5").toObject(),
              (QJsonObject{{"context", QJsonObject{{"meetingKey", "unasked|5"}, {"state", "none"}}}}));
    EXPECT_TRUE(stored.value(key).toObject().contains("copiedAt"));

    // A restart reads them back; a stored value that does not decode counts as none.
    MeetingContexts again(Defaults::shared());
    // A second store over the same Defaults stands in for the restart.
    EXPECT_EQ(again.entries(), store->entries());
    // The context here has neither key nor state, so decoding fails and the store starts empty.
    Defaults::shared().set("meetingContexts", QByteArray("{\"k\": {\"context\": {}}}"));
    EXPECT_TRUE(MeetingContexts(Defaults::shared()).entries().empty());
}

TEST_F(MeetingContextsTest, StoredTextsPastTheirBoundAreCutOnceAndWrittenBack)
{
    const QString huge(300000, QChar('n')); // past every bound
    // Three oversized texts under two bounds: notes and norvane are held to kNotes, the headline
    // to kLine.
    const QJsonObject entry{{"context", QJsonObject{{"meetingKey", "k|1"}, {"state", "ready"}, {"notes", huge}, {"headline", huge}}},
                           {"norvane", huge}};
    Defaults::shared().set("meetingContexts", QJsonDocument(QJsonObject{{"k|1", entry}}).toJson(QJsonDocument::Compact));
    MeetingContexts again(Defaults::shared());
    // The ellipsis counts towards the bound, so one character less of the text is kept.
    const QString notes = QString(TextBound::kNotes - 1, QChar('n')) + QStringLiteral("\u2026");
    const QString line = QString(TextBound::kLine - 1, QChar('n')) + QStringLiteral("\u2026");
    const MeetingContexts::Entry& read = again.entries().at("k|1");
    EXPECT_EQ(read.context.notes, notes);
    EXPECT_EQ(read.context.headline, line);
    EXPECT_EQ(read.norvane, notes);
    // Written back cut: a later launch reads what this one kept.
    const QByteArray stored = *Defaults::shared().data("meetingContexts");
    // Uncut, the three texts alone would take 900,000 bytes, more than three times kNotes, so this
    // fails if the long form were still saved.
    EXPECT_LT(stored.size(), 3 * TextBound::kNotes);
    EXPECT_EQ(MeetingContexts(Defaults::shared()).entries(), again.entries());
}

TEST_F(MeetingContextsTest, ThreeHundredLatestStartsStay)
{
    std::vector<MeetingContext> contexts;
    // Starts run from 1000 to 1297, all later than the 0 that the odd keys below count as.
    for (const QString& key : keysNumbered(298, 1000))
        contexts.push_back(Wire::fromJson<MeetingContext>(context(key, "none")));
    store->update(contexts);
    // Keys from the backend whose start is no finite number count as starting at 0.
    store->update({Wire::fromJson<MeetingContext>(context("weird|nan", "none")),
                   Wire::fromJson<MeetingContext>(context("weird|inf", "none")),
                   Wire::fromJson<MeetingContext>(context("weird|-inf", "none"))});
    // 298 + 3 makes 301, so one entry has to go.
    EXPECT_EQ(store->entries().size(), 300u);
    // The three tie at start 0. The test checks that one of them went, not which.
    EXPECT_EQ(store->entries().count("weird|nan") + store->entries().count("weird|inf") + store->entries().count("weird|-inf"), 2u);
    EXPECT_EQ(MeetingContexts::startOf("weird|inf"), 0);
    // The user's notes read a start from a key by the same rule as the store.
    EXPECT_EQ(MeetingNotes::start("weird|inf"), 0);
    // Without a bar the key also counts as starting at 0. It ties with the two odd keys left, and
    // is the one dropped.
    store->update({Wire::fromJson<MeetingContext>(context("nonumber", "none"))});
    EXPECT_EQ(store->entries().size(), 300u);
    EXPECT_EQ(store->entries().count("nonumber"), 0u);
    // The earliest real start is still there: entries at 0 go before it.
    EXPECT_EQ(store->entries().count("ev0|1000"), 1u);
}

TEST_F(MeetingContextsTest, RefreshOutcomes)
{
    const QString key = "m|1800000000";
    // The parts of this test build on each other: each starts from the entry, the marks and the
    // account the one before left behind.
    backend.contexts = QJsonArray{context(key, "ready", serviceNotes("n", "2026-03-02T08:00:00Z"))};
    fetch({key});
    store->copied(key);
    MeetingNotes::set("my notes", key);
    // From here the backend says the notes are being written, which keeps the polls going.
    backend.contexts = QJsonArray{context(key, "writing")};
    backend.clearRequests();

    // Started with replace: the user's notes and the copy mark go, the entry is writing, polls run.
    EXPECT_TRUE(QCoro::waitFor(store->refresh(key, true)));
    EXPECT_EQ(backend.requests("POST", kRefresh).at(0).json().object(), (QJsonObject{{"meeting_key", key}, {"replace", true}}));
    EXPECT_EQ(store->refreshed().at(key), now());
    EXPECT_FALSE(MeetingNotes::notes().contains(key));
    EXPECT_EQ(store->entries().at(key).context.state, "writing");
    EXPECT_EQ(store->entries().at(key).copiedAt, std::nullopt);
    EXPECT_TRUE(store->polling().contains(key));
    // A second accepted refresh does not start a second poll.
    EXPECT_TRUE(QCoro::waitFor(store->refresh(key, false)));
    // entriesChanged comes with each applied answer, while onChange follows the goal, so it is the
    // signal that shows a poll has landed.
    int updates = 0;
    QObject::connect(store.get(), &MeetingContexts::entriesChanged, [&] { ++updates; });
    // One poll every 5 s: each answer is applied before the clock moves on.
    for (int i = 1; i <= 30; ++i) {
        const int before = updates;
        time->advance(5);
        // Polling gives up after 24 rounds, 24 × 5 s = 120 s. The last six turns move the clock
        // without waiting, as no answer is due.
        if (i <= 24) {
            ASSERT_TRUE(waitUntil([&] { return updates > before; })) << i;
        }
    }
    QCoreApplication::processEvents();
    // Two polls side by side would have sent more than 24 requests, so this also proves that the
    // second refresh joined the running one.
    EXPECT_EQ(backend.count("POST", kContexts), 24);
    EXPECT_FALSE(store->polling().contains(key));

    // A poll stops once the notes are no longer being written.
    backend.contexts = QJsonArray{context(key, "writing")};
    backend.clearRequests();
    EXPECT_TRUE(QCoro::waitFor(store->refresh(key, false)));
    int before = updates;
    // The first poll still finds "writing", so another follows; the second finds "ready" and is
    // the last.
    time->advance(5);
    ASSERT_TRUE(waitUntil([&] { return updates > before; }));
    backend.contexts = QJsonArray{context(key, "ready", serviceNotes("new", "2026-03-02T09:10:00Z"))};
    before = updates;
    time->advance(5);
    ASSERT_TRUE(waitUntil([&] { return updates > before; }));
    EXPECT_FALSE(store->polling().contains(key));
    // A minute would hold twelve more polls; the count stays at two.
    time->advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.count("POST", kContexts), 2);

    // 409: disabled locally, not saved until the next save.
    const QByteArray saved = *Defaults::shared().data("meetingContexts");
    backend.script("POST", kRefresh, {PeerAnswer::json(409, QJsonObject{})});
    EXPECT_FALSE(QCoro::waitFor(store->refresh(key, false)));
    EXPECT_EQ(store->entries().at(key).context.state, "disabled");
    // The disabled state is in memory alone, so the saved bytes are the same as before the
    // refresh.
    EXPECT_EQ(*Defaults::shared().data("meetingContexts"), saved);

    // 429: wait the answer's seconds, at least 1.
    backend.script("POST", kRefresh, {PeerAnswer::json(429, QJsonObject{{"retry_after", 0}})});
    EXPECT_FALSE(QCoro::waitFor(store->refresh(key, false)));
    // The answer said 0 seconds, which is raised to 1. The clock does not move before the next
    // refresh and that request still goes out, so refresh itself does not hold to this time.
    EXPECT_EQ(store->waitUntil().at(key), now().addSecs(1));

    // 404: refused, logged, one fetch of the key.
    backend.clearRequests();
    backend.script("POST", kRefresh, {PeerAnswer::json(404, QJsonObject{})});
    EXPECT_FALSE(QCoro::waitFor(store->refresh(key, false)));
    EXPECT_TRUE(store->refused().contains(key));
    EXPECT_TRUE(systemLog().contains("meeting notes refresh: 404"));
    // The refusal is followed by a fetch, so the entry shows what the backend has for the meeting
    // now.
    EXPECT_EQ(backend.count("POST", kContexts), 1);

    backend.script("POST", kRefresh, {PeerAnswer::json(500, QJsonObject{})});
    EXPECT_FALSE(QCoro::waitFor(store->refresh(key, false)));
    EXPECT_TRUE(systemLog().contains("meeting notes refresh failed: 500"));

    signInAs(std::nullopt);
    backend.clearRequests();
    EXPECT_FALSE(QCoro::waitFor(store->refresh(key, false)));
    // No path is named here: signed out, refresh sends nothing at all.
    EXPECT_EQ(backend.count(), 0);
}

TEST_F(MeetingContextsTest, OpenedRefreshesStaleNotesOnceFromTwentyFiveMinutesBefore)
{
    // 26 minutes ahead, one minute too early for the automatic refresh. Opening the meeting still
    // fetches its context.
    const CustomerCall call = meetingAt("s", now().addSecs(26 * 60));
    backend.contexts = QJsonArray{context(call.key, "stale", serviceNotes("old", "2026-03-01T08:00:00Z"))};
    QCoro::waitFor(store->opened(call));
    EXPECT_EQ(backend.count("POST", kContexts), 1);
    EXPECT_EQ(backend.count("POST", kRefresh), 0);

    // Now exactly 25 minutes before the start, which already counts.
    time->advance(60);
    QCoro::waitFor(store->opened(call));
    EXPECT_EQ(backend.count("POST", kRefresh), 1);
    // The key is remembered as asked, so opening the page again does not send a second refresh,
    // even with the notes still stale.
    EXPECT_TRUE(store->asked().contains(call.key));
    QCoro::waitFor(store->opened(call));
    EXPECT_EQ(backend.count("POST", kRefresh), 1);
    // Let the poll the accepted refresh started run out.
    backend.contexts = QJsonArray{context(call.key, "ready")};
    time->advance(5);
    // "ready" ends the poll at its first round, so none is left running when the fixture is taken
    // down.
    ASSERT_TRUE(waitUntil([&] { return store->polling().isEmpty(); }));
}

TEST_F(MeetingContextsTest, ResetNotesAndSignOut)
{
    const QString key = "m|1800000000";
    backend.contexts = QJsonArray{context(key, "ready", serviceNotes("service", "2026-03-02T08:00:00Z", "Goal"))};
    fetch({key});
    // The call start reads the same notes through its hook.
    ContextsPreCallNotes shellNotes(*store);
    // The hook reads through the store each time, so the user's notes set below show up in it
    // without another step.
    EXPECT_EQ(shellNotes.notes(key), (PreCallNotes::Notes{"service", "norvane"}));
    EXPECT_EQ(shellNotes.notes("other|1"), std::nullopt);
    MeetingNotes::set("mine", key);
    // The user's notes win over the service text, and the source says which one is shown.
    EXPECT_EQ(store->notes(key), (NotesSection::Shown{"mine", "user"}));
    EXPECT_EQ(shellNotes.notes(key), (PreCallNotes::Notes{"mine", "user"}));

    store->reset(key);
    EXPECT_EQ(store->notes(key), (NotesSection::Shown{"service", "norvane"}));
    // Reset removes the user's notes and keeps the service text that took their place as a pending
    // reset for that key.
    EXPECT_EQ(MeetingNotes::pendingResets().value(key).toString(), "service");

    // A newer version the user has not seen: no reset.
    store->update({Wire::fromJson<MeetingContext>(context(key, "ready", QJsonObject{{"notes", "edited"}, {"notes_source", "norvane"}, {"edited", true}, {"goal", "Goal"}, {"written_at", "2026-03-02T09:00:00Z"}}))});
    MeetingNotes::set("mine again", key);
    // The context now carries "edited", but norvane still holds "service", since edited text is
    // not taken over. As the two differ, reset leaves the user's notes alone.
    store->reset(key);
    EXPECT_EQ(store->notes(key), (NotesSection::Shown{"mine again", "user"}));

    store->expand(key, true);
    EXPECT_TRUE(store->expanded().contains(key));
    // Counting starts over, so the check at the end sees the sign-out by itself.
    changes = 0;
    SignOutHooks::shared().forgetMeetingContexts = [this] { store->forgetAll(); };
    SignOutHooks::shared().meetingContexts();
    // The hooks are shared by the whole process and this one captures the fixture, so it is taken
    // out again as soon as it has run.
    SignOutHooks::shared().forgetMeetingContexts = nullptr;
    EXPECT_TRUE(store->entries().empty());
    EXPECT_TRUE(store->expanded().isEmpty());
    // The saved value goes as well; otherwise the next store would read the old account's contexts
    // back.
    EXPECT_FALSE(Defaults::shared().contains("meetingContexts"));
    EXPECT_EQ(changes, 1); // the goal went away
}
