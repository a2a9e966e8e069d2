// The meeting-record sync against the backend's stand-in: full and changed passes, batches, the
// order of deletions and uploads, refusals and failures with their back-off, cancelled meetings,
// the owner, a disconnected calendar, the delayed sync, sign-out and the stored state.
#include "meetings/MeetingSync.h"

#include "calendar/MeetingNotes.h"
#include "foundation/Analytics.h"
#include "meetings/MeetingLedger.h"
#include "meetings/MeetingRecords.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"
#include "support/FakeMeetingServices.h"
#include "platform/BundleInfo.h"

#include "MeetingsKit.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Both uploads (PUT) and deletions by source (DELETE) use this path, so a count of requests has to
// name the method as well.
const QByteArray kMeetings = "/v1/norvane/meetings";
const QByteArray kDelete = "/v1/norvane/meetings/delete";
// Equal to the default account of FakeMeetingSources. Tests that store an owner or a deletion
// queue under it get a sync that sees its own account.
const QString kMe = QStringLiteral("me@acme.com");

class SyncTest : public MeetingsBackendTest {
protected:
    void SetUp() override
    {
        // The base empties the user defaults, so it has to come before anything is stored in them
        // here.
        MeetingsBackendTest::SetUp();
        // Emptied before Analytics is constructed below; TearDown puts the bundle info back.
        bundle_.set([](BundleInfo& info) { info.analyticsKey.clear(); });
        // Thirty days before the fake now, as seconds since the epoch, and in place before the
        // ledger is constructed.
        Defaults::shared().set(MeetingLedger::kSinceKey, double(now().addDays(-30).toSecsSinceEpoch()));
        analytics = std::make_unique<Analytics>();
        ledger = std::make_unique<MeetingLedger>(Defaults::shared(), *analytics, calendars.sources());
        make();
    }
    void TearDown() override
    {
        // Reverse order of construction: the sync was given the ledger and the ledger the
        // analytics, so the users go before what they use.
        sync.reset();
        ledger.reset();
        analytics.reset();
        bundle_.restore();
    }

    // Stands for a relaunch: a new sync over the same defaults, ledger and sources. Whatever it
    // reports before its first run must have come from the stored state. Tests that seed the
    // defaults by hand have to call it afterwards.
    void make() { sync = std::make_unique<MeetingSync>(Defaults::shared(), *ledger, calendars.sources()); }
    // Moves the wall clock only: no timer fires in between.
    void at(const QDateTime& moment) { time->setWallClock(moment); }

    // One sync and its run to the end.
    void run()
    {
        // A sync that has nothing to send, or may not start yet, also passes the wait. The
        // assertion is fatal to this helper alone; after a timeout the calling test carries on.
        sync->sync();
        ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    }

    // The meeting keys of each upload, in order.
    std::vector<QStringList> uploads() const
    {
        // Built from the requests received since the last clearRequests, whatever their answers
        // were, so refused batches and repeats count too.
        std::vector<QStringList> batches;
        for (const PeerRequest& r : backend.requests("PUT", kMeetings)) {
            QStringList keys;
            for (const QJsonValue& m : r.json().object().value("meetings").toArray())
                keys << m.toObject().value("meeting_key").toString();
            batches.push_back(keys);
        }
        return batches;
    }
    QStringList sentKeys() const
    {
        // Comes out in the container's key order, not in start order; comparisons have to sort the
        // expected keys to match.
        QStringList keys;
        for (const auto& [key, record] : sync->sent())
            keys << key;
        return keys;
    }
    QStringList methods() const
    {
        // The path leaves out the query, so a deletion by source shows as a plain DELETE; its
        // source has to be read from the request's target.
        QStringList list;
        for (const PeerRequest& r : backend.requests())
            list << QString::fromLatin1(r.method + " " + r.path());
        return list;
    }

    // The sources' callbacks point into this object and read it at call time, so an edit reaches
    // the next sync without a rebuild. It is declared before the ledger and the sync because they
    // depend on it.
    FakeMeetingSources calendars;
    std::unique_ptr<Analytics> analytics;
    std::unique_ptr<MeetingLedger> ledger;
    std::unique_ptr<MeetingSync> sync;
    BundleInfoOverride bundle_;
};

// `count` meetings an hour apart from an hour from now, in a shuffled order.
std::vector<CustomerCall> meetings(int count, const QDateTime& from, const QString& prefix = QStringLiteral("ev"))
{
    // Meeting i starts 3600 * (i + 1) seconds after `from`: ev0 after one hour, ev119 after 120
    // hours. No two share a start, which leaves one possible start order.
    std::vector<CustomerCall> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(meetingAt(prefix + QString::number(i), from.addSecs(3600 * (i + 1))));
    // The fixed seed repeats the same shuffle on each run. An index into the result says nothing
    // about the start order: element 5 need not be ev5.
    std::shuffle(calls.begin(), calls.end(), std::mt19937(7));
    return calls;
}

// Takes the meetings by value, so sorting them leaves the caller's shuffled list as it was.
QStringList keysInStartOrder(std::vector<CustomerCall> calls)
{
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return keysOf(calls);
}

} // namespace

TEST_F(SyncTest, FirstSyncIsFullInStartOrderThenOnlyWhatChanged)
{
    // With 50 records to an upload, 120 meetings make batches of 50, 50 and 20.
    calendars.upcoming = meetings(120, now());
    // Kept because the clock is moved later, while both the last full pass and the next one are
    // measured from this moment.
    const QDateTime started = now();
    run();
    const auto batches = uploads();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0] + batches[1] + batches[2], keysInStartOrder(calendars.upcoming));
    EXPECT_EQ(batches[2].size(), 20);
    EXPECT_EQ(sync->lastFull(), started);
    EXPECT_EQ(sync->sent().size(), 120u);
    EXPECT_EQ(sync->owner(), kMe);
    EXPECT_TRUE(systemLog().contains("meeting records: 120 saved, 0 refused, 0 deleted"));
    EXPECT_EQ(backend.requests("PUT", kMeetings).at(0).header("Authorization"), "Bearer token-1");

    backend.clearRequests();
    // One minute is well within the day between full passes, so this run compares with the sent
    // records, finds no difference and makes no request at all.
    at(now().addSecs(60));
    run();
    EXPECT_EQ(backend.count(), 0);

    // The key stays the same and the title differs from the sent record, which is enough for that
    // one meeting to go again.
    calendars.upcoming[5].title = "Renamed";
    run();
    ASSERT_EQ(uploads(), (std::vector<QStringList>{{calendars.upcoming[5].key}}));
    EXPECT_EQ(backend.requests("PUT", kMeetings).at(0).json().object().value("meetings")[0]["title"], "Renamed");

    // A day after the last full pass everything goes again.
    backend.clearRequests();
    // Meetings ev0 to ev22 have ended by now, which leaves 97 that have not. Three batches need
    // more than 100 records, so a full pass also sends ended meetings the calendar still lists.
    at(started.addSecs(86401));
    run();
    EXPECT_EQ(uploads().size(), 3u);
    EXPECT_EQ(sync->lastFull(), started.addSecs(86401));
}

TEST_F(SyncTest, OnlyMeetingsOfCalendarsThatAreReadWithUsableKeysAreUploaded)
{
    const QDateTime start = now().addSecs(3600);
    CustomerCall mac = meetingAt("mac", start);
    CustomerCall google = meetingAt("google", start);
    google.calendar = "google";
    // Built from an app's identifier instead of a calendar meeting. It is listed with the others
    // but must not be uploaded.
    CustomerCall noticed = CustomerCall::detected("us.zoom.xos", start);
    CustomerCall longKey = meetingAt("x", start);
    // One byte over the longest key that is still sent.
    longKey.key = QString(1025, 'k');
    CustomerCall fullKey = meetingAt("y", start);
    // The length is that of the UTF-8 form: 1022 one-byte letters and one letter of two bytes. The
    // limit itself is allowed, so this key goes.
    fullKey.key = QString(1022, 'k') + QStringLiteral("\u00e9"); // 1024 bytes
    calendars.upcoming = {mac, google, noticed, longKey, fullKey};
    calendars.googleConnected = false;
    run();
    ASSERT_EQ(uploads().size(), 1u);
    // Both meetings start at the same moment, so their order within the batch is not part of the
    // check.
    QStringList sent = uploads()[0];
    sent.sort();
    EXPECT_EQ(sent, (QStringList{fullKey.key, mac.key}));

    backend.clearRequests();
    calendars.googleConnected = true;
    // The two mac meetings are still in the list, yet only the Google one goes: its calendar is
    // now connected and its record was not sent before.
    calendars.macGranted = false;
    run();
    EXPECT_EQ(uploads(), (std::vector<QStringList>{{google.key}}));
}

TEST_F(SyncTest, DeletionsByKeyGoFirstAHundredARequestThenCalendarsThenUploads)
{
    std::vector<CustomerCall> all = meetings(150, now());
    // The one Google meeting is to leave by its source, while the 150 mac meetings leave by their
    // keys.
    CustomerCall google = meetingAt("g", now().addSecs(600));
    google.calendar = "google";
    all.push_back(google);
    calendars.upcoming = all;
    run();
    ASSERT_EQ(sync->sent().size(), 151u);
    backend.clearRequests();
    systemLog().clear();

    // The 150 vanished from the calendar before they ended; Google was disconnected.
    const CustomerCall fresh = meetingAt("fresh", now().addSecs(900));
    calendars.upcoming = {fresh};
    calendars.googleConnected = false;
    // Starts a sync by itself, so the test waits for the end instead of calling run(). The Google
    // record is covered by the queued source and does not appear among the deleted keys.
    sync->calendarDisconnected("google");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    EXPECT_EQ(methods(), (QStringList{"POST /v1/norvane/meetings/delete", "POST /v1/norvane/meetings/delete",
                                      "DELETE /v1/norvane/meetings", "PUT /v1/norvane/meetings"}));
    const auto requests = backend.requests();
    // Deletions have their own batch size of 100 keys, against 50 records for uploads: 150 keys
    // make requests of 100 and 50.
    EXPECT_EQ(requests[0].json().object().value("meeting_keys").toArray().size(), 100);
    EXPECT_EQ(requests[1].json().object().value("meeting_keys").toArray().size(), 50);
    EXPECT_EQ(requests[2].target, "/v1/norvane/meetings?source=google");
    EXPECT_EQ(backend.deletedMeetingKeys.size(), 150);
    EXPECT_TRUE(sync->deletes().empty());
    EXPECT_EQ(sentKeys(), QStringList{fresh.key});
    // A deleted source counts as one: 150 keys and one source make 151.
    EXPECT_TRUE(systemLog().contains("meeting records: 1 saved, 0 refused, 151 deleted"));
}

TEST_F(SyncTest, CancelledMeetingsAreDeletedOnlyWhenTheirCalendarWasRead)
{
    const CustomerCall mac = meetingAt("mac", now().addSecs(3600));
    CustomerCall google = meetingAt("google", now().addSecs(3600));
    google.calendar = "google";
    // Given to the ledger below, and that entry is what keeps its record once the calendar no
    // longer lists it.
    const CustomerCall started = meetingAt("started", now().addSecs(30));
    // Started 1000 seconds ago and lasted 900, so it ended 100 seconds ago. A meeting that is over
    // and leaves the list was not cancelled.
    const CustomerCall ended = meetingAt("ended", now().addSecs(-1000), 900);
    calendars.upcoming = {mac, google, started, ended};
    ledger->track({started});
    run();
    ASSERT_EQ(sync->sent().size(), 4u);
    backend.clearRequests();

    // All four left the list; Google has not been read since it was connected.
    calendars.upcoming.clear();
    // Until Google has been read, a missing Google meeting proves nothing, so its record has to
    // stay. The mac meeting, with its calendar read, is the one taken as cancelled.
    calendars.googleHasRead = false;
    run();
    EXPECT_EQ(backend.deletedMeetingKeys, QStringList{mac.key});
    QStringList kept = sentKeys();
    kept.sort();
    // The started meeting has a ledger entry; the ended one has ended.
    QStringList expected{google.key, started.key, ended.key};
    expected.sort();
    EXPECT_EQ(kept, expected);
}

TEST_F(SyncTest, TheLedgersOutcomeOfAStartedMeetingIsSentWithItsOldRecord)
{
    const CustomerCall call = meetingAt("a", now().addSecs(30));
    calendars.upcoming = {call};
    ledger->track({call});
    // From here on a change in the ledger starts a sync. That is why the test calls offered() and
    // answered() and then just waits.
    ledger->onChange = [&] { sync->sync(); };
    run();
    ledger->offered(call, "calendar");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    // One upload came from the run, the other from the offer the ledger recorded.
    ASSERT_EQ(uploads().size(), 2u);
    backend.clearRequests();

    at(call.start.addSecs(60));
    // The calendar can no longer supply the meeting, so the fields that do not come from the
    // ledger have to be taken from the record sent before.
    calendars.upcoming.clear();
    ledger->answered(call.key, "coach");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    ASSERT_EQ(uploads(), (std::vector<QStringList>{{call.key}}));
    const QJsonObject record = backend.requests("PUT", kMeetings).at(0).json().object().value("meetings")[0].toObject();
    EXPECT_EQ(record.value("offer_answer"), "coach");
    EXPECT_EQ(record.value("offer_via"), "calendar");
    // The offer was made while the clock still stood 30 seconds before the start; the answer 60
    // seconds after the start must not move that time.
    EXPECT_EQ(record.value("offered_at"), MeetingRecords::formatTime(call.start.addSecs(-30)));
    EXPECT_EQ(record.value("title"), call.title);
}

TEST_F(SyncTest, ABatchRefusedWithUnprocessableIsSentAgainRecordByRecord)
{
    // Exactly one batch, so every further upload in this test comes from splitting it.
    calendars.upcoming = meetings(50, now());
    const QStringList order = keysInStartOrder(calendars.upcoming);
    backend.refusedMeetings = {order[2]};
    // A pending reset rides on the refused record: it is settled as well.
    Defaults::shared().set(MeetingNotes::kResetKey, QVariantMap{{order[2], QStringLiteral("Service notes")}});
    run();
    const auto batches = uploads();
    // The whole batch once, then its 50 records one at a time: 1 + 50.
    ASSERT_EQ(batches.size(), 51u);
    EXPECT_EQ(batches[0].size(), 50);
    // Upload 0 is the whole batch, so the third record, order[2], is alone in upload 3. The
    // records after it still go.
    EXPECT_EQ(batches[3], QStringList{order[2]});
    // The refused record is kept among the sent ones too, so it does not count as changed on the
    // next run; 49 saved and 1 refused make 50.
    EXPECT_EQ(sync->sent().size(), 50u);
    EXPECT_TRUE(MeetingNotes::pendingResets().isEmpty());
    EXPECT_TRUE(systemLog().contains("meeting records: 49 saved, 1 refused, 0 deleted"));
    EXPECT_LE(sync->nextTry(), now()); // no back-off
}

TEST_F(SyncTest, ASingleRecordRefusedOtherwiseStopsTheRunAndKeepsNoneOfItsBatch)
{
    calendars.upcoming = meetings(100, now());
    // Answers in order: the first batch is saved, the second is refused as a whole and split, its
    // first record is saved alone, and its second gets a 400, which ends the run.
    backend.script("PUT", kMeetings,
                   {PeerAnswer::json(200, QJsonObject{{"saved", 50}}), PeerAnswer::json(422, QJsonObject()),
                    PeerAnswer::json(200, QJsonObject{{"saved", 1}}), PeerAnswer::json(400, QJsonObject())});
    run();
    EXPECT_EQ(uploads().size(), 4u);
    // Record 51 was saved by the backend but is not kept, because its batch did not finish; it
    // will go again. The expected keys are sorted to match sentKeys(), where ev10 comes before
    // ev2.
    EXPECT_EQ(sentKeys(), [&] {
        QStringList first = keysInStartOrder(calendars.upcoming).mid(0, 50);
        first.sort();
        return first;
    }());
    EXPECT_EQ(sync->nextTry(), now().addSecs(86400));
    EXPECT_TRUE(systemLog().contains("meeting records refused: 400"));
    // The log counts what the backend saved, 50 + 1, and so differs from the 50 records kept.
    EXPECT_TRUE(systemLog().contains("meeting records: 51 saved, 0 refused, 0 deleted"));
    EXPECT_EQ(sync->lastFull().toSecsSinceEpoch(), 0); // the full pass did not complete

    // Nothing before the next try, not even a sync for later.
    backend.clearRequests();
    // One second before the wait is over. The sync is dropped outright: it neither starts nor
    // leaves a repeat behind.
    at(now().addSecs(86399));
    sync->sync();
    EXPECT_FALSE(sync->syncing() || sync->again());
    EXPECT_EQ(backend.count(), 0);
    // 86399 + 1 seconds is exactly the next try, and that moment already counts as allowed.
    at(now().addSecs(1));
    run();
    // The unfinished full pass starts over, so the 50 records already kept go again with the rest:
    // two batches for 100 meetings.
    EXPECT_EQ(uploads().size(), 2u); // the full pass again
}

TEST_F(SyncTest, AFailedUploadBacksOffAndKeepsTheQueue)
{
    struct Case {
        const char* name;
        PeerAnswer answer;
        // Seconds until the next try: a day when the backend refuses the request or doesn't know
        // the route, five minutes for failures that may pass.
        qint64 wait;
        const char* line;
    };
    // A 200 is a success only with a whole number in "saved"; without one, or with 1.5, the run
    // fails like any unexpected answer.
    const Case cases[] = {
        {"refused", PeerAnswer::json(400, QJsonObject()), 86400, "meeting records refused: 400"},
        {"notFound", PeerAnswer::json(404, QJsonObject()), 86400, "meeting records: Veltrana doesn't take them yet"},
        {"rateLimit", PeerAnswer::json(429, QJsonObject()), 300, "meeting records failed: 429"},
        {"timeout", PeerAnswer::json(408, QJsonObject()), 300, "meeting records failed: 408"},
        {"server", PeerAnswer::json(500, QJsonObject()), 300, "meeting records failed: 500"},
        {"gone", PeerAnswer::json(410, QJsonObject()), 300, "meeting records failed: unexpected answer"},
        {"dropped", PeerAnswer::drop(), 300, "meeting records failed: offline"},
        {"noCount", PeerAnswer::json(200, QJsonObject()), 300, "meeting records failed: unexpected answer"},
        {"realCount", PeerAnswer::json(200, QByteArray(R"({"saved": 1.5})")), 300,
         "meeting records failed: unexpected answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh start. The defaults hold the backend's address as well, so it is
        // set again after they are emptied, and the new sync comes last so that it carries over no
        // back-off or sent records.
        resetDefaults();
        useBackend();
        make();
        systemLog().clear();
        backend.clearRequests();
        calendars.upcoming = meetings(3, now());
        backend.script("PUT", kMeetings, {c.answer});
        run();
        EXPECT_EQ(sync->nextTry(), now().addSecs(c.wait));
        EXPECT_TRUE(systemLog().contains(c.line)) << systemLog().lines().join("\n").toStdString();
        // Nothing is marked as sent, so the three meetings still count as wanted at the next try.
        EXPECT_TRUE(sync->sent().empty());
        // A run that stops before anything was saved logs its failure without a summary line.
        EXPECT_FALSE(systemLog().contains(" saved, "));
    }
}

TEST_F(SyncTest, DeletionsRefusedForGoodLeaveTheQueueRateLimitsAndFailuresStay)
{
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray pattern;
        PeerAnswer answer;
        // Whether the entry that got the answer is still queued after the run.
        bool stays;
        qint64 wait; // 0: no back-off
        const char* line;
    };
    // A 409 or 410 settles the entry, and the run goes on to upload the meeting. Its summary
    // counts the refused entry among the deleted ones too: two entries left the queue, hence "1
    // refused, 2 deleted". The other answers stop the run and keep the entry.
    const Case cases[] = {
        {"conflict", "POST", kDelete, PeerAnswer::json(409, QJsonObject()), false, 0,
         "meeting records: 1 saved, 1 refused, 2 deleted"},
        {"sourceGone", "DELETE", kMeetings, PeerAnswer::json(410, QJsonObject()), false, 0,
         "meeting records: 1 saved, 1 refused, 2 deleted"},
        {"notFound", "POST", kDelete, PeerAnswer::json(404, QJsonObject()), true, 86400,
         "meeting records: Veltrana doesn't take them yet"},
        {"rateLimit", "POST", kDelete, PeerAnswer::json(429, QJsonObject()), true, 300, "meeting records failed: 429"},
        {"timeout", "POST", kDelete, PeerAnswer::json(408, QJsonObject()), true, 300, "meeting records failed: 408"},
        {"sourceRateLimit", "DELETE", kMeetings, PeerAnswer::json(429, QJsonObject()), true, 300,
         "meeting records failed: 429"},
        {"offline", "POST", kDelete, PeerAnswer::drop(), true, 300, "meeting records failed: offline"},
    };
    // The two kinds of entry: a meeting key, and "source:" followed by a calendar whose records
    // are all to go.
    const QStringList queue{"gone|1", "source:google"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetDefaults();
        useBackend();
        Defaults::shared().set(MeetingSync::kDeletesKey, QVariantMap{{kMe, queue}});
        // Stored along with the queue before make(), so the run continues for a known owner
        // instead of starting afresh for a new account.
        Defaults::shared().set(MeetingSync::kOwnerKey, kMe);
        make();
        systemLog().clear();
        backend.clearRequests();
        calendars.upcoming = meetings(1, now());
        backend.script(c.method, c.pattern, {c.answer});
        run();
        EXPECT_TRUE(systemLog().contains(c.line)) << systemLog().lines().join("\n").toStdString();
        if (c.stays) {
            // Keys go before sources. When the source's DELETE fails, the key is already settled
            // and gone; when the POST for the key fails, the source has not been tried and both
            // remain.
            EXPECT_EQ(sync->deletes().at(kMe), c.method == "DELETE" ? QStringList{"source:google"} : queue);
            EXPECT_EQ(sync->nextTry(), now().addSecs(c.wait));
        } else {
            EXPECT_TRUE(sync->deletes().empty());
            EXPECT_LE(sync->nextTry(), now());
        }
        // Stored as it stands.
        make();
        // An account whose queue is empty has no entry at all in the stored map, rather than an
        // empty list.
        EXPECT_EQ(sync->deletes().count(kMe), c.stays ? 1u : 0u);
    }
}

TEST_F(SyncTest, ASecondRefusedTokenIsASignedOutFailureThatSignsOutNothingItself)
{
    calendars.upcoming = meetings(1, now());
    // Two failures in a row, so that the repeat after the first refused token is refused as well.
    backend.failFirst("PUT", kMeetings, 2);
    run();
    EXPECT_TRUE(systemLog().contains("meeting records failed: signed out"));
    // Handled as a passing failure with the short wait, not as a refusal that waits a day.
    EXPECT_EQ(sync->nextTry(), now().addSecs(300));
    EXPECT_EQ(tokens.signOuts, 1); // the client's own sign-out, once
}

TEST_F(SyncTest, OldSentRecordsArePrunedTwoDaysAfterTheirEnd)
{
    const QDateTime started = now();
    // Meetings last 1800 seconds by default, so this one ended exactly 172800 seconds ago and is
    // pruned. The next ended 172799 seconds ago and stays: the limit itself counts as old.
    MeetingRecord old = MeetingRecords::make(meetingAt("old", started.addSecs(-172800 - 1800)), std::nullopt);
    MeetingRecord recent = MeetingRecords::make(meetingAt("recent", started.addSecs(-172799 - 1800)), std::nullopt);
    MeetingRecord unreadable = recent;
    unreadable.meetingKey = "bad|1";
    // An end that cannot be read as a time gives no age to measure; such a record is pruned as
    // well.
    unreadable.endsAt = "soon";
    Defaults::shared().set(MeetingSync::kSentKey,
                           Plain::encode(std::map<QString, MeetingRecord>{
                               {old.meetingKey, old}, {recent.meetingKey, recent}, {"bad|1", unreadable}}));
    Defaults::shared().set(MeetingSync::kOwnerKey, kMe);
    make();
    run();
    EXPECT_EQ(sentKeys(), QStringList{recent.meetingKey});
    // Pruning is local. Neither the pruned records nor the recent one, which is missing from the
    // calendar but has ended, leads to a deletion at the backend.
    EXPECT_EQ(backend.count(), 0);
    make();
    EXPECT_EQ(sentKeys(), QStringList{recent.meetingKey}); // saved
}

TEST_F(SyncTest, AnotherAccountStartsAfreshAndTheFirstOnesDeletionsWaitForIt)
{
    // Queued deletions are stored per account, which lets them outlast a time when someone else is
    // signed in.
    Defaults::shared().set(MeetingSync::kDeletesKey, QVariantMap{{kMe, QStringList{"gone|1"}}});
    make();
    calendars.upcoming = meetings(2, now());
    calendars.account = QStringLiteral("bo@acme.com");
    run();
    EXPECT_EQ(sync->owner(), "bo@acme.com");
    EXPECT_EQ(backend.count("POST", kDelete), 0);
    EXPECT_EQ(sync->deletes().at(kMe), QStringList{"gone|1"});
    EXPECT_EQ(sync->generation(), 1);

    // Back to the first account: everything is uploaded again for it, and its deletion goes.
    backend.clearRequests();
    calendars.account = kMe;
    run();
    // The records sent under the other account do not count for this one, so both meetings go
    // again although nothing about them changed.
    EXPECT_EQ(methods(), (QStringList{"POST /v1/norvane/meetings/delete", "PUT /v1/norvane/meetings"}));
    EXPECT_EQ(uploads()[0].size(), 2);
    EXPECT_TRUE(sync->deletes().empty());

    // A run of an account that was left while it was in flight records nothing.
    backend.clearRequests();
    calendars.upcoming.push_back(meetingAt("new", now().addSecs(7200)));
    sync->sync();
    ASSERT_TRUE(sync->syncing());
    // Changed while the upload is on its way. The request still reaches the backend, but its
    // answer belongs to an account that is no longer current, so the new meeting is not marked as
    // sent.
    calendars.account = QStringLiteral("bo@acme.com");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    EXPECT_EQ(backend.count("PUT", kMeetings), 1);
    EXPECT_EQ(sync->sent().count(calendars.upcoming.back().key), 0u);
}

TEST_F(SyncTest, DisconnectingGoogleQueuesItOnceAndKeepsCoachedRecords)
{
    CustomerCall coached = meetingAt("coached", now().addSecs(30));
    CustomerCall open = meetingAt("open", now().addSecs(3600));
    for (CustomerCall* c : {&coached, &open})
        c->calendar = "google";
    const CustomerCall mac = meetingAt("mac", now().addSecs(3600));
    calendars.upcoming = {coached, open, mac};
    ledger->track(calendars.upcoming);
    // Ties the meeting to a call. This sets it apart from `open`, which the disconnection removes
    // from both the ledger and the sent records.
    ledger->coached(coached.key, "call-1");
    run();
    backend.clearRequests();

    calendars.googleConnected = false;
    // The failure keeps the source in the queue, so the second disconnection below meets an entry
    // that is already there.
    backend.script("DELETE", kMeetings, {PeerAnswer::json(500, QJsonObject())});
    const int generation = sync->generation();
    sync->calendarDisconnected("google");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    EXPECT_EQ(sync->generation(), generation + 1);
    EXPECT_EQ(sync->deletes().at(kMe), QStringList{"source:google"});
    EXPECT_FALSE(ledger->entries().count(open.key)); // forgotten by the ledger
    QStringList kept = sentKeys();
    kept.sort();
    QStringList expected{coached.key, mac.key};
    expected.sort();
    // The record of `open` is dropped here even though the backend's deletion failed; the queued
    // source takes care of the backend's copy later.
    EXPECT_EQ(kept, expected);

    // Ends the back-off of the failed DELETE; a sync before that would not start.
    at(now().addSecs(300));
    sync->calendarDisconnected("google");
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing(); }));
    // One DELETE in the failed run and one in this run. Had the source been queued twice, this run
    // would have sent two.
    EXPECT_EQ(backend.count("DELETE", kMeetings), 2); // once per run
    EXPECT_EQ(backend.deletedSources, QStringList{"google"});
    EXPECT_TRUE(sync->deletes().empty());
    EXPECT_TRUE(sync->sent().count(coached.key));
}

TEST_F(SyncTest, BurstsFoldIntoOneDelayedSyncAndASyncDuringARunRunsOnceMore)
{
    int reads = 0;
    MeetingSources counted = calendars.sources();
    // Counts how often the calendar is asked. The sync is built by hand below because make() would
    // hand it the uncounted sources; the ledger keeps its own.
    counted.upcoming = [&] {
        ++reads;
        return calendars.upcoming;
    };
    sync = std::make_unique<MeetingSync>(Defaults::shared(), *ledger, counted);
    // The calls fall at 0, 0.5, 1, 1.5 and 2 seconds, with no step after the last one.
    for (int i = 0; i < 5; ++i) {
        sync->syncSoon();
        if (i < 4)
            time->advance(0.5);
    }
    // Reaches 4.9 seconds. The first call alone would have been due at 3, so no read by now shows
    // that each call restarts the three-second delay.
    time->advance(2.9);
    EXPECT_EQ(reads, 0);
    time->advance(0.1);
    EXPECT_EQ(reads, 2); // one sync: the cancelled check and the wanted records
    time->advance(10);
    EXPECT_EQ(reads, 2);

    calendars.upcoming = {meetingAt("a", now().addSecs(3600))};
    sync->sync();
    ASSERT_TRUE(sync->syncing());
    // Changed after the first upload was put together, so only a second run that reads the
    // calendar again can send the new title.
    calendars.upcoming[0].title = "Changed";
    sync->sync();
    // Two requests during one run leave a single repeat, which makes two uploads in total, not
    // three.
    sync->sync();
    EXPECT_TRUE(sync->again());
    ASSERT_TRUE(waitUntil([&] { return !sync->syncing() && backend.count("PUT", kMeetings) == 2; }));
    // Gives a further run, if one were queued, the chance to start before the count is checked
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.count("PUT", kMeetings), 2);
    EXPECT_EQ(backend.requests("PUT", kMeetings).at(1).json().object().value("meetings")[0]["title"], "Changed");
}

TEST_F(SyncTest, SignOutBlanksTheNotesOfSentRecordsAndNothingElse)
{
    const CustomerCall call = meetingAt("a", now().addSecs(3600));
    calendars.upcoming = {call};
    Defaults::shared().set(MeetingNotes::kNotesKey, QVariantMap{{call.key, QStringLiteral("Ask about the pilot")}});
    // A queue of another account, there to show that clearing the notes leaves it alone.
    Defaults::shared().set(MeetingSync::kDeletesKey, QVariantMap{{QStringLiteral("old@acme.com"), QStringList{"x|1"}}});
    make();
    run();
    ASSERT_EQ(sync->sent().at(call.key).notes, "Ask about the pilot");
    const auto owner = sync->owner();
    const auto lastFull = sync->lastFull();
    const int generation = sync->generation();
    const auto deletes = sync->deletes();

    sync->clearSentNotes();
    Defaults::shared().remove(MeetingNotes::kNotesKey); // what the sign-out does itself
    // Built after the notes were removed, so it has none. The whole record is compared, which also
    // shows that no field but the notes was touched.
    MeetingRecord expected = MeetingRecords::make(call, std::nullopt);
    EXPECT_EQ(sync->sent().at(call.key), expected);
    EXPECT_EQ(sync->owner(), owner);
    EXPECT_EQ(sync->lastFull(), lastFull);
    EXPECT_EQ(sync->generation(), generation);
    EXPECT_EQ(sync->deletes(), deletes);
    make();
    EXPECT_EQ(sync->sent().at(call.key), expected);

    // Signed out, a sync only looks for cancelled meetings; signed in again, nothing changed.
    backend.clearRequests();
    calendars.signedIn = false;
    run();
    calendars.signedIn = true;
    // The wanted record now has no notes and equals the sent one. Had the sent copy kept its
    // notes, the two would differ and the meeting would be uploaded again.
    run();
    EXPECT_EQ(backend.count(), 0);
}

TEST_F(SyncTest, StoredStateAndWhatCannotBeRead)
{
    calendars.upcoming = meetings(2, now());
    run();
    const auto sent = sync->sent();
    make();
    EXPECT_EQ(sync->sent(), sent);
    EXPECT_EQ(sync->owner(), kMe);
    EXPECT_EQ(Defaults::shared().real(MeetingSync::kLastFullKey), double(now().toSecsSinceEpoch()));
    const QJsonObject stored = QJsonDocument::fromJson(Defaults::shared().data(MeetingSync::kSentKey).value()).object();
    // The stored form has its own field names, such as "customerCallSource", unlike the
    // underscored names of the upload.
    EXPECT_TRUE(stored.value(calendars.upcoming[0].key).toObject().contains("customerCallSource"));

    // Valid JSON, but the record lacks its other fields, so it cannot be read as a sent record.
    Defaults::shared().set(MeetingSync::kSentKey, QByteArray("{\"k|1\": {\"meetingKey\": \"k|1\"}}"));
    // A deletion that cannot be read goes alone; the others stay queued.
    Defaults::shared().set(MeetingSync::kDeletesKey,
                           QVariantMap{{kMe, QVariantList{QStringLiteral("a|1"), 3, QStringLiteral("source:google")}},
                                       {QStringLiteral("old@acme.com"), 5}});
    // A number where an account belongs, and text below where a time belongs. Both are read as
    // absent: no owner, and a last full pass at zero.
    Defaults::shared().set(MeetingSync::kOwnerKey, 7);
    Defaults::shared().set(MeetingSync::kLastFullKey, QStringLiteral("yesterday"));
    systemLog().clear();
    make();
    EXPECT_TRUE(sync->sent().empty());
    EXPECT_EQ(sync->deletes(), (std::map<QString, QStringList>{{kMe, QStringList{"a|1", "source:google"}}}));
    // The two are the 3 inside the first account's list and the 5 that stands in place of the
    // other account's list.
    EXPECT_TRUE(systemLog().lines().contains(QStringLiteral("queued meeting deletions: 2 unreadable entries dropped")));
    Defaults::shared().remove(MeetingSync::kDeletesKey);
    make();
    EXPECT_FALSE(sync->owner());
    EXPECT_EQ(sync->lastFull().toSecsSinceEpoch(), 0);
    backend.clearRequests();
    run();
    // With no sent records and no last full pass, the run is a full one, and both meetings fit
    // into one batch.
    EXPECT_EQ(uploads().size(), 1u); // everything wanted goes again
}
