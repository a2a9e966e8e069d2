// The classifier asking the coach service: which meetings go, what the request says on the wire,
// and what each kind of answer or failure does to the next try, the log and the stores. The real
// backend client talks to the coach-service stand-in.
#include "calendar/CallClassifier.h"
#include "peers/CoachServicePeer.h"
#include "peers/FakeTokenProvider.h"

#include "ClassifierKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Each test builds a list of meetings, hands it to the classifier through the fixture, lets the
// coach peer answer from a script or by itself, then checks the request body, the learnt stores,
// the log and the time of the next try. Requests finish asynchronously, so a test waits until
// asking() turns false before it looks at results. Waits between tries run on the fixture's clock,
// which moves only when a test advances it, so next-try times can be compared exactly. State meant
// to exist before the classifier starts is written to Defaults first and picked up by restart().
const QByteArray kPath = "/v1/calendar/classify";

// The false flag makes her a guest without a proper name: "Una" travels as an empty name, and her
// address is one the classifier asks about.
const CustomerCall::Guest una = guest(QStringLiteral("una@client.io"), true, false, QStringLiteral("Una"));

CustomerCall lasting(CustomerCall call, qint64 seconds)
{
    // Negative seconds are allowed and give a call that ends before it starts.
    call.end = call.start.addSecs(seconds);
    return call;
}

// Both arrays belong in a good answer: one without names is treated as a failure, as the failure
// cases below show.
QJsonObject answer(const QJsonArray& events, const QJsonArray& names)
{
    return QJsonObject{{"events", events}, {"names", names}};
}

class ClassifyRequestTest : public ::testing::Test, public ClassifierFixture {
protected:
    // The peer is a fixture member, so it already exists here and its address can be stored before
    // a test sends anything.
    void SetUp() override { Defaults::shared().set(QStringLiteral("norvaneServiceURL"), coach.url().toString()); }

    CallClassifier& c() { return *classifier; }

    // Classifies and waits for the answer when a request went out; true when one did.
    bool classifyAndWait(const std::vector<CustomerCall>& calls, std::optional<QString> ownEmail = std::nullopt)
    {
        // Taken before classifying, so that requests from earlier in the same test don't count as
        // this one.
        const int before = coach.count("POST", kPath);
        c().classify(calls, ownEmail);
        // Relies on classify() raising asking() before it returns; if it is still false here,
        // nothing was sent and there is nothing to wait for.
        if (!c().asking())
            return false;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([&] { return !c().asking(); }));
        return coach.count("POST", kPath) > before;
    }

    // Event ids of one request in the order sent; a negative index means the latest. At least one
    // request must have arrived, since at() has no entry to return otherwise.
    QStringList sentIds(int request = -1) const
    {
        const auto sent = coach.requests("POST", kPath);
        QStringList ids;
        for (const QJsonValue& e : sent.at(request < 0 ? sent.size() - 1 : request).json().object().value("events").toArray())
            ids << e.toObject().value("id").toString();
        return ids;
    }

    // GoogleTest builds a new fixture for each test, so scripts, counts and recorded requests
    // never carry over.
    CoachServicePeer coach;
    FakeTokenProvider tokens;
};

} // namespace

TEST_F(ClassifyRequestTest, AGoodAnswerIsMergedAndTheRequestFollowsTheWireRules)
{
    // 1000 user-perceived characters, each two UTF-16 units: the first 400 travel.
    QString invite;
    for (int i = 0; i < 1000; ++i)
        invite += QStringLiteral("e\u0301");
    // Listing bob as a colleague is what turns his teammate flag true in the expected request.
    c().setOrganization(std::nullopt, QStringList{"bob@acme.com"});
    // Cleared after the setup call, so the later count of one covers the answer alone.
    changes = 0;

    CustomerCall pricing = lasting(meeting("s1", "Pricing", {ann, una, bob}), 90);
    pricing.notes = invite;
    pricing.repeats = true;
    // An empty id still has to yield a key of its own, under which the verdict is stored. The odd
    // 50 seconds show that minutes are cut, not rounded.
    const CustomerCall catchUp = lasting(meeting("", "Catch-up", {gus}), 30 * 60 + 50);
    const CustomerCall backwards = lasting(meeting("s3", "Review", {ann}), -600);
    const CustomerCall again = meeting("s3", "Review", {ann}, kNine.addDays(7)); // same key: not sent twice
    const QString k1 = c().key(pricing), k2 = c().key(catchUp), k3 = c().key(backwards);

    // The answer is uneven on purpose: an address in mixed case, a guest with no name field and an
    // unknown "model" field. The address must be stored in lower case, the missing name as an
    // empty string, and the extra field must do no harm.
    coach.script("POST", kPath,
                 {PeerAnswer::json(200, QJsonObject{{"events", QJsonArray{QJsonObject{{"id", k1}, {"customer_p", 0.8}},
                                                                          QJsonObject{{"id", k2}, {"customer_p", 0.3}},
                                                                          QJsonObject{{"id", k3}, {"customer_p", 0.6}}}},
                                                    {"names", QJsonArray{QJsonObject{{"email", "Una@Client.io"}, {"name", "Una Moss"}},
                                                                         QJsonObject{{"email", "gus@gmail.com"}}}},
                                                    {"model", "v9"}})});

    const QDateTime sentAt = time->now();
    bool askingInside = false;
    int sentInside = -1;
    // Calls classify() again from inside the notification. asking() must still be true at that
    // point, or the nested call could send a second request before the first is finished.
    c().onChange = [&] {
        ++changes;
        askingInside = c().asking();
        c().classify({pricing}, std::nullopt); // the watcher's refresh from within: sends nothing
        sentInside = coach.count("POST", kPath);
    };
    ASSERT_TRUE(classifyAndWait({pricing, catchUp, backwards, again}));

    ASSERT_EQ(coach.count("POST", kPath), 1);
    const PeerRequest& request = coach.last();
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    // Minutes are whole and at least 1: 90 s gives 1, 1850 s gives 30 and -600 s gives 1. The
    // third event has per_week 2 because two meetings in the list share its key, though only the
    // first is sent.
    const QJsonObject expected{
        {"own_email", ""},
        {"events",
         QJsonArray{
             QJsonObject{{"id", k1},
                         {"title", "Pricing"},
                         {"notes", invite.left(800)},
                         {"guests", QJsonArray{QJsonObject{{"email", "ann@client.io"}, {"name", "Ann Lee"}, {"teammate", false}},
                                               QJsonObject{{"email", "una@client.io"}, {"name", ""}, {"teammate", false}},
                                               QJsonObject{{"email", "bob@acme.com"}, {"name", "bob"}, {"teammate", true}}}},
                         {"repeats", true},
                         {"per_week", 1},
                         {"minutes", 1}},
             QJsonObject{{"id", k2},
                         {"title", "Catch-up"},
                         {"notes", ""},
                         {"guests", QJsonArray{QJsonObject{{"email", "gus@gmail.com"}, {"name", "Gus"}, {"teammate", false}}}},
                         {"repeats", false},
                         {"per_week", 1},
                         {"minutes", 30}},
             QJsonObject{{"id", k3},
                         {"title", "Review"},
                         {"notes", ""},
                         {"guests", QJsonArray{QJsonObject{{"email", "ann@client.io"}, {"name", "Ann Lee"}, {"teammate", false}}}},
                         {"repeats", false},
                         {"per_week", 2},
                         {"minutes", 1}},
         }},
    };
    // Compares the whole object, so an extra or missing field fails as well, and so does a
    // different order of events or guests.
    EXPECT_EQ(request.json().object(), expected);

    EXPECT_EQ(c().verdicts(), (std::map<QString, double>{{k1, 0.8}, {k2, 0.3}, {k3, 0.6}}));
    // An empty name is kept as an entry: it records that the guest has none, which differs from
    // not having been asked.
    EXPECT_EQ(c().names(), (std::map<QString, QString>{{"una@client.io", "Una Moss"}, {"gus@gmail.com", ""}}));
    EXPECT_EQ(Defaults::shared().map(CallClassifier::kVerdictsKey)->value(k2).toDouble(), 0.3);
    EXPECT_EQ(Defaults::shared().map(CallClassifier::kNamesKey)->value("gus@gmail.com").toString(), "");
    EXPECT_TRUE(systemLog().lines().contains("calendar: 3 meeting(s) classified, 2 name(s)"));
    // Only una lacked a proper name. Gus had one, so he doesn't count as asked even though the
    // answer mentions him.
    EXPECT_EQ(c().asked(), QSet<QString>{"una@client.io"});
    // A complete answer leaves the 60 s wait, counted from the moment of sending.
    EXPECT_EQ(c().nextTry(), sentAt.addSecs(60));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(askingInside);
    EXPECT_EQ(sentInside, 1);
    EXPECT_FALSE(c().asking());

    // The stored probability decides: 0.8 makes the meeting a customer call credited to the
    // classifier, 0.3 does not. The learnt name replaces the one on the guest.
    const auto applied = c().apply({pricing, catchUp});
    EXPECT_EQ(applied[0].customerSource, "classifier");
    EXPECT_EQ(applied[0].guests[1].name, "Una Moss");
    EXPECT_FALSE(applied[1].isCustomer);

    // Decided and named: nothing is asked again, however long we wait.
    time->advance(60);
    // The 60 s are over, so only the lack of anything left to ask can hold the request back.
    EXPECT_FALSE(classifyAndWait({pricing, catchUp, backwards}));
    EXPECT_EQ(coach.count("POST", kPath), 1);
}

TEST_F(ClassifyRequestTest, EventsWithoutAProbabilityWaitFiveMinutes)
{
    std::vector<CustomerCall> calls;
    QJsonArray events;
    // Event 3 carries a null probability and event 7 none at all; both must count as unanswered,
    // which leaves 8 verdicts out of 10.
    for (int i = 0; i < 10; ++i) {
        calls.push_back(meeting(QStringLiteral("s%1").arg(i), QStringLiteral("Call %1").arg(i), {ann}));
        QJsonObject event{{"id", c().key(calls.back())}};
        if (i == 3)
            event.insert("customer_p", QJsonValue::Null);
        else if (i != 7)
            event.insert("customer_p", 0.9);
        events.append(event);
    }
    // None of these addresses is a guest of the meetings, yet all three are stored, the null name
    // as an empty one.
    const QJsonArray names{QJsonObject{{"email", "a@x.io"}, {"name", "A"}}, QJsonObject{{"email", "b@x.io"}, {"name", QJsonValue::Null}},
                           QJsonObject{{"email", "c@x.io"}, {"name", "C"}}};
    coach.script("POST", kPath, {PeerAnswer::json(200, answer(events, names))});

    const QDateTime sentAt = time->now();
    ASSERT_TRUE(classifyAndWait(calls));
    EXPECT_TRUE(systemLog().lines().contains("calendar: 8 meeting(s) classified, 3 name(s)"));
    EXPECT_EQ(c().verdicts().size(), 8u);
    EXPECT_FALSE(c().verdicts().count(c().key(calls[3])));
    EXPECT_EQ(c().names().at("b@x.io"), "");
    // One unanswered meeting is enough to stretch the wait from 60 to 300 s, although the rest of
    // the answer is merged.
    EXPECT_EQ(c().nextTry(), sentAt.addSecs(300));
    EXPECT_EQ(changes, 1);

    // Not at 60 s; at 300 s the two unanswered meetings go again.
    time->advance(60);
    EXPECT_FALSE(classifyAndWait(calls));
    // 60 + 240 reaches 300 s exactly, so a try is allowed at the limit itself and not only after
    // it.
    time->advance(240);
    ASSERT_TRUE(classifyAndWait(calls));
    EXPECT_EQ(sentIds(), (QStringList{c().key(calls[3]), c().key(calls[7])}));
}

TEST_F(ClassifyRequestTest, FailuresLogAndWaitWithoutTouchingTheStores)
{
    struct Case {
        const char* what;
        std::vector<PeerAnswer> answers;
        QString log; // the line, or its beginning when it ends in "…"
        int requests;
    };
    // The refused token is the one case with two requests: the call is repeated once after the
    // first refusal, and the second refusal ends it. Each case must script as many answers as it
    // expects requests.
    const std::vector<Case> cases = {
        {"a dropped connection", {PeerAnswer::drop()}, "calendar: classifying failed: Can't reach Veltrana (…", 1},
        {"an answer without names", {PeerAnswer::json(200, QJsonObject{{"events", QJsonArray{}}})},
         "calendar: classifying failed: Unexpected answer from Veltrana: …", 1},
        {"a server error", {PeerAnswer::json(500, QJsonObject{{"detail", "boom"}})},
         "calendar: classifying failed: Veltrana answered 500: boom", 1},
        {"two refusals of the token", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()},
         "calendar: classifying failed: Sign in to Veltrana to start a call.", 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Seeded before restart() so that the new classifier loads them; the checks below then
        // prove that a failure neither changes nor drops old entries.
        Defaults::shared().set(CallClassifier::kVerdictsKey, QVariantMap{{"old", 0.4}});
        Defaults::shared().set(CallClassifier::kNamesKey, QVariantMap{{"x@client.io", "X"}});
        restart();
        changes = 0;
        systemLog().clear();
        coach.clearRequests();
        const CustomerCall call = meeting("s", "Pricing", {ann, una});
        coach.script("POST", kPath, test.answers);

        const QDateTime sentAt = time->now();
        c().classify({call}, QStringLiteral("me@acme.com"));
        ASSERT_TRUE(waitUntil([&] { return !c().asking(); }));

        EXPECT_EQ(coach.count("POST", kPath), test.requests);
        // The first request is checked because the refused-token case sends two.
        EXPECT_EQ(coach.requests().first().json().object().value("own_email"), "me@acme.com");
        const QStringList lines = systemLog().lines();
        // Looks only at the classifier's own lines; value(0) gives an empty string when there is
        // none, so the check fails instead of reading past the list.
        const QString logged = lines.filter("calendar: ").value(0);
        if (test.log.endsWith(QStringLiteral("…")))
            EXPECT_TRUE(logged.startsWith(test.log.chopped(1))) << logged.toStdString();
        else
            EXPECT_EQ(logged, test.log);
        EXPECT_EQ(c().nextTry(), sentAt.addSecs(300));
        EXPECT_EQ(c().verdicts(), (std::map<QString, double>{{"old", 0.4}}));
        EXPECT_EQ(c().names(), (std::map<QString, QString>{{"x@client.io", "X"}}));
        EXPECT_EQ(changes, 0);
        // Guests count as asked once the request goes out, even if it fails.
        EXPECT_EQ(c().asked(), QSet<QString>{"una@client.io"});

        time->advance(300); // the next cycle: each case starts when the one before may send
    }
}

TEST_F(ClassifyRequestTest, ChoosesUndecidedAndUnnamedMeetingsOncePerKeyUpToTwentyFive)
{
    // Has a verdict but still goes, because una's name is unknown. The next meeting stays behind:
    // it has a verdict, and kim's empty entry settles her name.
    const CustomerCall decided = meeting("decided", "Decided", {ann, una});
    const CustomerCall nameKnown = meeting("known", "Known", {ann, guest("kim@client.io", true, false)});
    Defaults::shared().set(CallClassifier::kVerdictsKey,
                           QVariantMap{{c().key(decided), 0.9}, {c().key(nameKnown), 0.1}});
    Defaults::shared().set(CallClassifier::kNamesKey, QVariantMap{{"kim@client.io", ""}}); // known to have none
    // Plain ids work as keys here, since a meeting with an id is keyed by it. A mark replaces the
    // need for a verdict whether it is true or false, so only an unnamed guest can still send a
    // marked meeting.
    Defaults::shared().set(CallClassifier::kOverridesKey, QVariantMap{{"marked", true}, {"marked-named", false}});
    restart();

    // A call noticed from a running app is not sent, even with an unnamed guest on it.
    CustomerCall noticed = CustomerCall::detected(QStringLiteral("us.zoom.xos"), kNine);
    noticed.guests = {una};
    const CustomerCall undecided = meeting("undecided", "Undecided", {ann});
    const std::vector<CustomerCall> head{
        noticed,
        meeting("empty", "Nobody", {}),
        meeting("internal", "Planning", {bob}),
        meeting("internal-unnamed", "Planning", {colleague("cy@acme.com"), guest("dee@acme.com", false, false)}),
        undecided,
        meeting("marked-named", "Marked", {ann}),
        meeting("marked", "Marked", {ann, una}),
        decided,
        nameKnown,
        meeting("undecided", "Undecided", {ann}, kNine.addDays(7)),
    };
    std::vector<CustomerCall> calls = head;
    for (int i = 0; i < 30; ++i)
        calls.push_back(meeting(QStringLiteral("more%1").arg(i), QStringLiteral("More"), {guest(QStringLiteral("m%1@client.io").arg(i), true, false)}));

    ASSERT_TRUE(classifyAndWait(calls));
    // Four of the head meetings qualify, so 21 of the 30 extra ones fill the request up to 25, in
    // the order of the list.
    QStringList expected{c().key(head[3]), c().key(undecided), c().key(head[6]), c().key(decided)};
    for (int i = 0; i < 21; ++i)
        expected << c().key(calls[head.size() + i]);
    EXPECT_EQ(sentIds(), expected);
    // Everyone without a proper name on the 25 meetings sent.
    QSet<QString> asked{"dee@acme.com", "una@client.io"};
    for (int i = 0; i < 21; ++i)
        asked.insert(QStringLiteral("m%1@client.io").arg(i));
    // The guests of the nine meetings left out must not be marked as asked, or their names would
    // not be requested when their turn comes.
    EXPECT_EQ(c().asked(), asked);
}

TEST_F(ClassifyRequestTest, NothingGoesOutSignedOutInFlightOrTooSoon)
{
    const CustomerCall call = meeting("s", "Pricing", {ann, una});
    const std::vector<CustomerCall> weekly{meeting("w", "Standup", {bob}), meeting("w", "Standup", {bob}, kNine.addDays(1)),
                                           meeting("w", "Standup", {bob}, kNine.addDays(2))};

    // Signed out, classify() must not even start asking, although this call needs both a verdict
    // and a name.
    signInAs(std::nullopt);
    c().classify({call}, std::nullopt);
    EXPECT_FALSE(c().asking());
    signInAs(QStringLiteral("me@acme.com"));

    // Held open: a second classify while it is in flight still learns but sends nothing.
    coach.script("POST", kPath, {PeerAnswer::never()});
    const QDateTime sentAt = time->now();
    c().classify({call}, std::nullopt);
    ASSERT_TRUE(c().asking());
    // The wait is set on sending, before any answer; the outcome may then lengthen it.
    EXPECT_EQ(c().nextTry(), sentAt.addSecs(60));
    // Makes sure the request has reached the peer before the clock moves; otherwise the timeout
    // could strike first and the count below would be off.
    ASSERT_TRUE(waitUntil([&] { return coach.heldOpen() == 1; }));
    std::vector<CustomerCall> more = weekly;
    more.push_back(call);
    c().classify(more, std::nullopt);
    EXPECT_TRUE(c().teammates().contains("bob@acme.com"));
    EXPECT_EQ(c().perWeek().at("w"), 3);

    // The client gives up after 15 s: a failure, retried after 300 s.
    time->advance(15);
    ASSERT_TRUE(waitUntil([&] { return !c().asking(); }));
    EXPECT_TRUE(systemLog().contains("calendar: classifying failed: Can't reach Veltrana (The request timed out.)."));
    // The 300 s run from the failure, not from the sending: 15 + 300 = 315.
    EXPECT_EQ(c().nextTry(), sentAt.addSecs(315));
    EXPECT_EQ(coach.count("POST", kPath), 1);

    // 15 + 284 = 299 s after sending is still too soon; 16 more make the 315 at which a try is
    // allowed.
    time->advance(284);
    EXPECT_FALSE(classifyAndWait({call}));
    time->advance(16);
    ASSERT_TRUE(classifyAndWait({call}));
    EXPECT_EQ(coach.count("POST", kPath), 2);
}

TEST_F(ClassifyRequestTest, NamesAskedBeforeAFailureAreNotAskedAgainUntilRestart)
{
    // Marked by the user: asked about only for the unnamed guest.
    const CustomerCall call = meeting("s", "Pricing", {ann, una});
    // With the mark in place no verdict is needed, so once una has been asked about nothing
    // remains to send.
    c().set(call, true);
    coach.script("POST", kPath, {PeerAnswer::status(500)});
    ASSERT_TRUE(classifyAndWait({call}));

    time->advance(300);
    // The wait is over, so the refusal comes from una being in the asked set, which outlives the
    // failure.
    EXPECT_FALSE(classifyAndWait({call}));
    EXPECT_EQ(coach.count("POST", kPath), 1);

    // The asked set lives only as long as the classifier, so a new one may ask for una again.
    restart();
    coach.knownNames = {{"una@client.io", "Una Moss"}};
    ASSERT_TRUE(classifyAndWait({call}));
    EXPECT_EQ(coach.count("POST", kPath), 2);
    EXPECT_EQ(c().names().at("una@client.io"), "Una Moss");
}

TEST_F(ClassifyRequestTest, LearntStoresPastTheirBoundsAreEmptiedWhole)
{
    QVariantMap verdicts, names;
    // Fills both stores exactly to their bounds, 1000 verdicts and 2000 names, so that one new
    // entry in each goes over.
    for (int i = 0; i < 1000; ++i)
        verdicts.insert(QStringLiteral("v%1").arg(i), 0.5);
    for (int i = 0; i < 2000; ++i)
        names.insert(QStringLiteral("n%1@x.io").arg(i), "N");
    Defaults::shared().set(CallClassifier::kVerdictsKey, verdicts);
    Defaults::shared().set(CallClassifier::kNamesKey, names);
    restart();

    coach.knownNames = {{"una@client.io", "Una Moss"}};
    ASSERT_TRUE(classifyAndWait({meeting("s", "Pricing", {ann, una})}));
    // The answer's own verdict and name go with the rest; they are learnt again.
    EXPECT_TRUE(c().verdicts().empty());
    EXPECT_TRUE(c().names().empty());
    // The emptied maps are also written back, so a restart doesn't bring the old entries back.
    EXPECT_EQ(Defaults::shared().map(CallClassifier::kVerdictsKey)->size(), 0);
    EXPECT_EQ(Defaults::shared().map(CallClassifier::kNamesKey)->size(), 0);
    // The log counts what the answer brought, even though the stores were emptied afterwards.
    EXPECT_TRUE(systemLog().lines().contains("calendar: 1 meeting(s) classified, 1 name(s)"));
    EXPECT_EQ(changes, 1);

    // At the bound exactly nothing is emptied.
    verdicts.remove("v0");
    Defaults::shared().set(CallClassifier::kVerdictsKey, verdicts);
    restart();
    time->advance(60);
    ASSERT_TRUE(classifyAndWait({meeting("s", "Pricing", {ann, una})}));
    EXPECT_EQ(c().verdicts().size(), 1000u);
}
