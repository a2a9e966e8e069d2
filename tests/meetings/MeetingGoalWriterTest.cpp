// The goal writer against the coach-service stand-in: which meetings are asked about, what the
// request says, what each answer or failure stores, logs and announces.
#include "meetings/MeetingGoalWriter.h"

#include "calendar/CallClassifier.h"
#include "calendar/MeetingGoals.h"
#include "peers/CoachServicePeer.h"
#include "peers/FakeTokenProvider.h"
#include "support/FakeMeetingServices.h"
#include "support/FakePastCalls.h"

#include "MeetingsKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

const QByteArray kGoals = "/v1/calendar/goals";

// In the request an outside guest goes as a customer with the meeting's company unless the
// classifier has another role; others go as coworkers with an empty company.
CustomerCall::Guest guest(const QString& email, bool outside, const QString& name)
{
    return CustomerCall::Guest{email, name, true, outside};
}

// The writer runs against a local coach service, with fakes for the other meeting services and the
// past calls. Tests change what the fakes return, call write and then look at the request, the
// store, the log and changes.
class MeetingGoalWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        systemLog().clear();
        Defaults::shared().set(QStringLiteral("norvaneServiceURL"), coach.url().toString());
        signInAs(QStringLiteral("me@acme.com"));
        classifier = std::make_unique<CallClassifier>();
        writer = std::make_unique<MeetingGoalWriter>(Defaults::shared(), classifier.get());
        writer->onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // The writer was given a plain pointer to the classifier, so it has to go first.
        writer.reset();
        classifier.reset();
        // Empties the shared hooks before signing out, so none that this test left behind runs
        // against objects already destroyed.
        SignOutHooks::shared() = SignOutHooks{};
        signInAs(std::nullopt);
    }

    // A meeting that qualifies as it is: within reach, with an outside guest and a company. Each
    // test then spoils or changes one thing.
    CustomerCall customer(const QString& id, qint64 startsIn = 3600)
    {
        CustomerCall call = meetingAt(id, Clock::shared().now().addSecs(startsIn));
        call.guests = {guest("ann@client.io", true, "Ann Lee"), guest("bob@acme.com", false, "Bob")};
        call.isCustomer = true;
        call.company = "Client Co";
        return call;
    }

    // Writes and waits for the answer; true when a request went out.
    bool writeAndWait(const std::vector<CustomerCall>& calls)
    {
        // Counted before the write, so the result tells about this call and not about earlier
        // requests.
        const int before = coach.count("POST", kGoals);
        writer->write(calls);
        // write marks itself as asking before it returns when there is something to ask, so there
        // is no need to wait for a request that will not come.
        if (!writer->asking())
            return false;
        EXPECT_TRUE(waitUntil([&] { return !writer->asking(); }));
        return coach.count("POST", kGoals) > before;
    }
    // The ids of the latest request, in the order sent.
    QStringList sentIds() const
    {
        QStringList ids;
        for (const QJsonValue& m : coach.last().json().object().value("meetings").toArray())
            ids << m.toObject().value("id").toString();
        return ids;
    }
    QDateTime now() const { return Clock::shared().now(); }

    ScopedFakeTime time;
    CoachServicePeer coach;
    FakeTokenProvider tokens;
    ScopedFakeMeetingServices services;
    ScopedFakePastCalls calls;
    std::unique_ptr<CallClassifier> classifier;
    std::unique_ptr<MeetingGoalWriter> writer;
    int changes = 0;
};

} // namespace

TEST_F(MeetingGoalWriterTest, WhichMeetingsAreAskedAbout)
{
    // 71 hours ahead is asked about, 73 is not.
    CustomerCall in71 = customer("in71", 71 * 3600);
    CustomerCall in73 = customer("in73", 73 * 3600);
    // A start two hours ago does not rule a meeting out.
    CustomerCall started = customer("started", -7200);
    CustomerCall ownGoal = customer("own");
    // A goal the user has set, or one that came with the pre-call notes as below, leaves nothing
    // to write.
    MeetingGoals::set("my goal", ownGoal.key);
    CustomerCall notesGoal = customer("notes");
    services->contexts.goals[notesGoal.key] = "from the notes";
    CustomerCall noticed = customer("noticed");
    // A call noticed in an app and without a participant is skipped. The calendar meeting below
    // has no participant either but no app, and is asked about.
    noticed.app = "us.zoom.xos";
    noticed.participant.clear();
    CustomerCall unnamedCalendar = customer("unnamed");
    unnamedCalendar.participant.clear();
    CustomerCall alone = customer("alone");
    // With no guests there is nobody to write a goal for.
    alone.guests.clear();

    ASSERT_TRUE(writeAndWait({in71, in73, started, ownGoal, notesGoal, noticed, unnamedCalendar, alone}));
    EXPECT_EQ(sentIds(), (QStringList{in71.key, started.key, unnamedCalendar.key}));
    EXPECT_EQ(coach.last().header("Authorization"), "Bearer token-1");

    // Written once, asked again only when what it was written from changes.
    EXPECT_FALSE(writeAndWait({in71, started, unnamedCalendar}));
    // The title is one of the inputs stored with the goal, so the changed meeting is asked about
    // again while the other two stay as they are.
    in71.title = "Renamed";
    ASSERT_TRUE(writeAndWait({in71, started, unnamedCalendar}));
    EXPECT_EQ(sentIds(), QStringList{in71.key});
}

TEST_F(MeetingGoalWriterTest, TheRequestOnTheWire)
{
    Defaults::shared().set("standingObjective", QStringLiteral("Learn pricing"));
    QString invite;
    // Each turn adds two UTF-16 units, a letter and a combining accent, 1000 in all. The cut to
    // 800 counts units and not visible letters, so 400 accented letters are sent.
    for (int i = 0; i < 500; ++i)
        invite += QStringLiteral("e\u0301");
    CustomerCall call = customer("wire");
    call.notes = invite;
    call.repeats = true;
    call.guests.push_back(guest("cy@client.io", true, "Cy"));
    // The role set here wins over the customer role an outside guest would get.
    classifier->setRole(call.guests[2], PersonRole::prospect, call);

    CallList::Call last;
    last.callId = "c1";
    last.startedAt = "2026-02-20T10:00:00Z";
    // A name made of blanks counts as none, which gives "them" in the note below.
    last.participant = "  ";
    CallDetail detail;
    detail.call.goal = "Old goal";
    detail.call.note = CallDetail::Note{};
    detail.call.note->strongestEvidence = "They pay";
    detail.call.note->biggestMissedThread = "Budget";
    // The question stored for the call comes before this one, so it must not appear in the
    // request.
    detail.call.note->nextCallQuestion = "From the note?";
    calls->lastCalls[call.key] = last;
    calls->details["c1"] = detail;
    calls->questions["c1"] = "Who signs?";

    ASSERT_TRUE(writeAndWait({call}));
    const QJsonObject body = coach.last().json().object();
    // The whole body is compared, so an extra or missing field fails too. "when" is the date part
    // of the last call's start.
    const QJsonObject expected{
        {"objective", "Learn pricing"},
        {"meetings", QJsonArray{QJsonObject{
                         {"id", call.key},
                         {"title", call.title},
                         {"notes", invite.left(800)},
                         {"customer_call", true},
                         {"repeats", true},
                         {"people", QJsonArray{QJsonObject{{"name", "Ann Lee"}, {"role", "customer"}, {"company", "Client Co"}},
                                               QJsonObject{{"name", "Bob"}, {"role", "coworker"}, {"company", ""}},
                                               QJsonObject{{"name", "Cy"}, {"role", "prospect"}, {"company", "Client Co"}}}},
                         {"last_call", QJsonObject{{"when", "2026-02-20"},
                                                   {"goal", "Old goal"},
                                                   {"strongest_evidence", "They pay"},
                                                   {"missed_thread", "Budget"},
                                                   {"ask_next", "Who signs?"}}}}}}};
    EXPECT_EQ(body, expected);

    const auto& entry = writer->written().at(call.key);
    EXPECT_EQ(entry.at("goal"), "Find out what " + call.title + " needs");
    EXPECT_EQ(entry.at("note"), "Written by Norvane from the invite and your last call with them.");
    // The inputs join what decides whether to ask again: the title, the cut invite, the last
    // call's details and each guest with name and role. A new role for one guest is therefore
    // enough for a new request. The objective is not among them.
    EXPECT_EQ(entry.at("inputs"), call.title + "|" + invite.left(800) + "|c|c1|Old goal|They pay|Budget|Who signs?|"
                                      + "ann@client.io=Ann Lee=customer|bob@acme.com=Bob=coworker|cy@client.io=Cy=prospect");
    const auto goal = writer->goal(call);
    ASSERT_TRUE(goal);
    EXPECT_EQ(goal->note, entry.at("note"));

    // Without an ask-next question the note's own question goes; the note names the company.
    calls->questions.clear();
    calls->lastCalls[call.key].company = "Client Co";
    EXPECT_EQ(writer->lastCall(call)->second.askNext, "From the note?");
    // The note is worked out afresh from the last call: its trimmed participant first, then its
    // company, then "them". The entry stored above keeps the note it was written with.
    EXPECT_EQ(writer->note(call), "Written by Norvane from the invite and your last call with Client Co.");
    calls->lastCalls[call.key].participant = " Ann \t";
    EXPECT_EQ(writer->note(call), "Written by Norvane from the invite and your last call with Ann.");
    calls->lastCalls.clear();
    EXPECT_EQ(writer->note(call), "Written by Norvane from the invite.");
    // With no last call the note names the invite alone, and there are no details to send.
    EXPECT_EQ(writer->lastCall(call), std::nullopt);
}

TEST_F(MeetingGoalWriterTest, ALastCallWithoutItsDetailsWaitsForThem)
{
    const CustomerCall waiting = customer("waiting");
    const CustomerCall ready = customer("ready");
    CallList::Call last;
    last.callId = "c9";
    // The last call is known, but its details are not there yet.
    calls->lastCalls[waiting.key] = last;

    ASSERT_TRUE(writeAndWait({waiting, ready}));
    // The meeting that has to wait does not hold up the other one.
    EXPECT_EQ(sentIds(), QStringList{ready.key});
    ASSERT_EQ(calls->prepared.size(), 1u);
    // The writer asks for the missing details itself, naming the meeting they are for, so a later
    // write can go ahead.
    EXPECT_EQ(calls->prepared[0], QStringList{waiting.key});

    // Empty details are enough: what counts is that they have arrived.
    calls->details["c9"] = CallDetail{};
    ASSERT_TRUE(writeAndWait({waiting, ready}));
    // The other meeting has its goal already, so it is not sent again.
    EXPECT_EQ(sentIds(), QStringList{waiting.key});
    EXPECT_EQ(writer->written().at(waiting.key).at("note"), "Written by Norvane from the invite and your last call with them.");
}

TEST_F(MeetingGoalWriterTest, FiveAtATimeInCalendarOrder)
{
    std::vector<CustomerCall> seven;
    QStringList keys;
    for (int i = 0; i < 7; ++i) {
        // Starts one second apart give the meetings a clear calendar order.
        seven.push_back(customer(QStringLiteral("m%1").arg(i), 3600 + i));
        keys << seven.back().key;
    }
    writer->write(seven);
    EXPECT_TRUE(writer->asking());
    writer->write(seven); // while asking: nothing more
    EXPECT_TRUE(waitUntil([&] { return !writer->asking(); }));
    // Five meetings fit in one request, and the second write was ignored rather than queued.
    EXPECT_EQ(coach.count("POST", kGoals), 1);
    EXPECT_EQ(sentIds(), keys.mid(0, 5));
    // onChange comes once for the answer, not once for each of its five goals.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(systemLog().contains("meeting goals: 5 of 5 written"));
    // The two left over go with the next write, with no pause after a full answer.
    ASSERT_TRUE(writeAndWait(seven));
    EXPECT_EQ(sentIds(), keys.mid(5));
}

TEST_F(MeetingGoalWriterTest, PartialEmptyAndFailedAnswers)
{
    std::vector<CustomerCall> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(customer(QStringLiteral("p%1").arg(i)));
    // Builds one goal as the service sends it.
    auto goal = [](const QString& id, const QString& text) { return QJsonObject{{"id", id}, {"goal", text}}; };

    // Three of five, one twice (the later wins), one for a meeting not asked about.
    coach.script("POST", kGoals, {PeerAnswer::json(200, QJsonObject{{"goals", QJsonArray{goal(five[0].key, "first"), goal(five[1].key, ""),
                                                                                         goal("stranger|1", "x"), goal(five[2].key, "a"),
                                                                                         goal(five[0].key, " again ")}}})});
    ASSERT_TRUE(writeAndWait(five));
    // The log counts usable answers and not meetings: "first", the empty one, "a" and " again "
    // make four, as the stranger does not count. They fill three entries, since two share a key.
    EXPECT_TRUE(systemLog().contains("meeting goals: 4 of 5 written"));
    EXPECT_EQ(writer->written().size(), 3u);
    // The text is stored as it came, spaces included.
    EXPECT_EQ(writer->written().at(five[0].key).at("goal"), " again ");
    EXPECT_EQ(writer->written().count("stranger|1"), 0u);
    // Two meetings got no answer, so the writer waits 300 s before it asks about them.
    EXPECT_EQ(writer->nextTry(), now().addSecs(300));
    EXPECT_EQ(changes, 1);
    // An empty goal is stored, gives no goal, and is not asked again while its inputs stay.
    EXPECT_EQ(writer->goal(five[1]), std::nullopt);

    // One second short of the pause nothing is sent; the next second ends it.
    time->advance(299);
    EXPECT_FALSE(writeAndWait(five));
    time->advance(1);
    coach.script("POST", kGoals, {PeerAnswer::json(200, QJsonObject{{"goals", QJsonArray{}}})});
    ASSERT_TRUE(writeAndWait(five));
    // The meeting with the empty goal is not in the request: an empty answer still counts as
    // written.
    EXPECT_EQ(sentIds(), (QStringList{five[3].key, five[4].key}));
    EXPECT_TRUE(systemLog().contains("meeting goals: 0 of 2 written"));
    // Nothing was stored, so nothing is announced.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(writer->nextTry(), now().addSecs(300));

    // Failures: nothing stored, tried again after 300 s.
    const auto stored = writer->written();
    struct Case {
        PeerAnswer answer;
        QString log;
    };
    // The third answer has an id but no goal text, which makes the whole answer unusable. The last
    // one drops the connection.
    const std::vector<Case> failures{
        {PeerAnswer::json(500, QJsonObject{{"detail", "busy"}}), "meeting goals failed: Veltrana answered 500: busy"},
        {PeerAnswer::json(200, QJsonObject{{"items", QJsonArray{}}}), "meeting goals failed: Unexpected answer from Veltrana"},
        {PeerAnswer::json(200, QJsonObject{{"goals", QJsonArray{QJsonObject{{"id", five[3].key}}}}}), "meeting goals failed: Unexpected answer"},
        {PeerAnswer::drop(), "meeting goals failed: Can't reach Veltrana"},
    };
    for (const Case& c : failures) {
        // Each failure sets a new pause, so the clock has to pass it or the next write would send
        // nothing.
        time->advance(300);
        coach.script("POST", kGoals, {c.answer});
        ASSERT_TRUE(writeAndWait(five));
        EXPECT_TRUE(systemLog().contains(c.log)) << c.log.toStdString();
        EXPECT_EQ(writer->written(), stored);
        EXPECT_EQ(writer->nextTry(), now().addSecs(300));
    }
    // Two refusals of the token: the sign-in is gone, logged like any failure.
    time->advance(300);
    coach.failFirst("POST", kGoals, 2);
    ASSERT_TRUE(writeAndWait(five));
    EXPECT_TRUE(systemLog().contains("meeting goals failed: Sign in to Veltrana"));
    EXPECT_EQ(writer->written(), stored);
    EXPECT_EQ(changes, 1);

    // Signed out: nothing is asked.
    time->advance(300);
    signInAs(std::nullopt);
    // The pause is over and two meetings still have no goal, so the missing sign-in is the reason
    // nothing goes out.
    EXPECT_FALSE(writeAndWait(five));
}

TEST_F(MeetingGoalWriterTest, AStoredGoalPastItsBoundIsCutOnceAndWrittenBack)
{
    const QString huge(300000, QChar('g'));
    // The inputs must come back whole: they are compared with fresh ones, and a cut copy would
    // never match, so the meeting would be asked about again.
    const QString inputs(5000, QChar('i')); // what the goal was written from may be longer than a line
    Defaults::shared().set("meetingGoalsWritten", QVariantMap{{"k|1", QVariantMap{{"goal", huge}, {"inputs", inputs}}}});
    MeetingGoalWriter restarted(Defaults::shared(), classifier.get());
    // The ellipsis is part of the bound, so kLine - 1 characters of the goal stay.
    const QString line = QString(TextBound::kLine - 1, QChar('g')) + QStringLiteral("\u2026");
    CustomerCall call = customer("k");
    // The stored entry is found by its key, so the meeting takes the one used above.
    call.key = "k|1";
    ASSERT_TRUE(restarted.goal(call));
    EXPECT_EQ(restarted.goal(call)->goal, line);
    // Read from Defaults and not from the writer, to show that the cut goal was saved while the
    // inputs kept their length.
    const QVariantMap stored = Defaults::shared().map("meetingGoalsWritten")->value("k|1").toMap();
    EXPECT_EQ(stored.value("goal").toString(), line);
    EXPECT_EQ(stored.value("inputs").toString(), inputs);
}

TEST_F(MeetingGoalWriterTest, TheStoreItsShapesAndItsBound)
{
    // 300 stored entries; the 301st keeps only the meetings of that request.
    QVariantMap stored;
    for (int i = 0; i < 300; ++i)
        stored.insert(QStringLiteral("old%1|1").arg(i), QVariantMap{{"goal", "g"}, {"inputs", "x"}});
    Defaults::shared().set("meetingGoalsWritten", stored);
    MeetingGoalWriter restarted(Defaults::shared(), classifier.get());
    // 300 entries are still within the bound, so loading drops none.
    EXPECT_EQ(restarted.written().size(), 300u);
    CustomerCall old = customer("old0");
    old.key = "old0|1";
    const auto g = restarted.goal(old);
    ASSERT_TRUE(g);
    // The stored entry has no note of its own, so the plain sentence stands in for it.
    EXPECT_EQ(g->note, "Written by Norvane.");

    const CustomerCall fresh = customer("fresh");
    restarted.write({fresh});
    ASSERT_TRUE(waitUntil([&] { return !restarted.asking(); }));
    // 300 + 1 is over the bound. The old entries go together, not one by one from the oldest,
    // because none of them was in this request.
    EXPECT_EQ(restarted.written().size(), 1u);
    EXPECT_EQ(Defaults::shared().map("meetingGoalsWritten")->keys(), QStringList{fresh.key});

    // Another shape reads as nothing written.
    Defaults::shared().set("meetingGoalsWritten", QVariantMap{{"k|1", QVariantMap{{"goal", 3}}}});
    // The goal is a number where text belongs, so the stored value is not used. Plain text in
    // place of the map, below, is treated the same way.
    EXPECT_TRUE(MeetingGoalWriter(Defaults::shared(), classifier.get()).written().empty());
    Defaults::shared().set("meetingGoalsWritten", QStringLiteral("text"));
    EXPECT_TRUE(MeetingGoalWriter(Defaults::shared(), classifier.get()).written().empty());
}
