// Creating a backend call from the start-session model against the backend stand-in: the body
// read back from the peer's records, the brief's rules, failures and retries, and the hand-over.

#include "StartSessionKit.h"

#include "foundation/TextLength.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace lumaret {
namespace {

using namespace lumaret::testing;

// One run of the model's onStarted callback: its arguments, plus the model's state read while the
// callback runs. The state has to be copied then, because it moves on: busy is true inside the
// callback but false once the start has finished.
struct Handover {
    SessionTarget target;
    AudioSource source;
    CoachMode mode;
    bool userPicked;
    std::optional<QString> sentMeetingKey;
    // The model as the receiver finds it.
    std::optional<QString> clientCallID;
    std::optional<QString> lastAudioSource;
    bool busy;
};

// Tests may build several models through model(); they all append to the one handovers list. Sizes
// therefore count hand-overs across the whole test, and the latest start is found at the back.
class CallCreation : public StartSessionFixture {
protected:
    // A signed-in model listening to Zoom, recording what it hands over.
    StartSessionModel& model()
    {
        StartSessionModel& m = newModel();
        m.refreshSources({source(kChrome), source(kZoom, true)});
        // The callback keeps references to both the fixture and this model, so neither may go away
        // while a start is still running.
        m.onStarted = [this, &m](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                                 const std::optional<QString>& key) {
            // The last-used source is read from the stored defaults rather than from the model,
            // which shows that it was already written when the receiver was called.
            handovers.push_back(Handover{target, source, mode, picked, key, m.clientCallID,
                                         Defaults::shared().string(StartSessionModel::kLastAudioSourceKey), m.busy()});
        };
        return m;
    }

    // Starts and returns the body of the create-call request it sent.
    QJsonObject start(StartSessionModel& m)
    {
        // Counted relative to what was sent before, so a test can start many times. Exactly one
        // new request is expected, so starts that send none or ask again must await m.start()
        // directly.
        const int before = backend.count("POST", "/v1/norvane/calls");
        await(m.start());
        EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), before + 1);
        return backend.requests("POST", "/v1/norvane/calls").last().json().object();
    }

    // Needs at least one hand-over whose target is a pilot call; both are dereferenced unchecked,
    // so look at the result of a start that succeeded.
    const PilotCall& handedCall() const { return *handovers.back().target.pilotCall(); }

    // The full meeting of the golden body: a customer with a name, one with a name made from the
    // address, a coworker, the invite's goal and the service's notes.
    CustomerCall fullMeeting() const
    {
        // The third argument of guest() tells outside people from coworkers, and the fourth tells
        // a real name from one made from the address. Kim is thus sent as a coworker, and bob with
        // from_email true.
        CustomerCall call = meeting(kStart, {guest(QStringLiteral("Ann Lee"), QStringLiteral("ann@ext.com")),
                                             guest(QStringLiteral("Kim Park"), QStringLiteral("kim@acme.com"), false),
                                             guest(QStringLiteral("bob"), QStringLiteral("bob@ext.com"), true, false)});
        call.company = QStringLiteral("Ext");
        call.goal = QStringLiteral("Learn how they plan releases");
        call.goalSource = QStringLiteral("invite");
        return call;
    }

    // As Unix seconds this is 1772442300, the number after the bar in the golden body's meeting
    // key. Changing the date means changing that text, and the key-length test counts on its ten
    // digits.
    const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(9, 5), Qt::UTC);
    std::vector<Handover> handovers;
};

// Compares the raw bytes of the body, so an added field, a changed order or different escaping
// fails here even where a parsed comparison would pass.
TEST_F(CallCreation, AFullMeetingSendsItsWholeBrief)
{
    const CustomerCall call = fullMeeting();
    // Blanks at both ends are trimmed while the inner line break stays, as the expected notes
    // show.
    notes.byKey[call.key] = {QStringLiteral("  Met in May.\nThey use Jira/Linear.\n"), QStringLiteral("norvane")};
    StartSessionModel& m = model();
    m.prefill(call);
    m.setRole(QStringLiteral(" Head of Product "));
    // Turns the sent mode into questions_only; the tests that leave this out get full.
    m.setColleaguePresent(true);
    // This fills the body's objective, while setObjective fills its goal. The trailing blank must
    // be gone both from the body and from the saved standing objective.
    m.setPilotObjective(QStringLiteral("Learn how teams plan "));
    ASSERT_TRUE(m.canStart());

    start(m);
    ASSERT_EQ(handovers.size(), 1u);
    const QByteArray body = backend.requests("POST", "/v1/norvane/calls").last().body;
    // Keys sorted, "/" escaped, as the backend's records are written.
    QByteArray expected =
        R"({"app_version":"VERSION","brief":{"call_note":"The interviewer's coworkers on this call: Kim Park. They)"
        R"( are heard on the customer's side of the audio; what they say is not the customer's.",)"
        R"("goal_source":"invite","notes":"Met in May.\nThey use Jira\/Linear.","notes_source":"norvane",)"
        R"("people":[{"from_email":false,"name":"Ann Lee","role":"customer"},)"
        R"({"from_email":false,"name":"Kim Park","role":"coworker"},{"from_email":true,"name":"bob","role":"customer"}]},)"
        R"("client_call_id":"ID","company":"Ext","goal":"Learn how they plan releases","language":"en",)"
        R"("meeting_key":"evt-1|1772442300","mode":"questions_only","objective":"Learn how teams plan",)"
        R"("participant":"Ann Lee, bob","product_id":null,"protocol":2,"role":"Head of Product","title":"Discovery call"})";
    const QJsonObject sent = backend.requests("POST", "/v1/norvane/calls").last().json().object();
    // The identifier differs on each run, so it is taken from the sent body itself. The byte
    // comparison therefore proves nothing about it, which is why its form is checked separately
    // below.
    expected.replace("\"ID\"", "\"" + sent["client_call_id"].toString().toUtf8() + "\"");
    expected.replace("VERSION", AppSettings::appVersion().toUtf8());
    EXPECT_EQ(body, expected);
    // The notes were looked up exactly once, by the meeting's own key.
    EXPECT_EQ(notes.asked, QStringList{call.key});

    // A lower-case UUID.
    const QString id = sent["client_call_id"].toString();
    EXPECT_EQ(id, id.toLower());
    // QUuid::fromString gives a null UUID for malformed text, so this rejects anything that merely
    // happens to be lower case.
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(AppSettings::standingObjective(), QStringLiteral("Learn how teams plan"));
}

// Three starts from three models: a calendar meeting, a noticed call and a bare name. They differ
// in which key reaches the call, which key was sent, and whether the source counts as picked.
TEST_F(CallCreation, WhatIsHandedOver)
{
    const CustomerCall call = fullMeeting();
    StartSessionModel& m = model();
    m.prefill(call);
    m.selectSource(kZoom);
    // Replaces the goal that came with the meeting; the call is handed over with the trimmed text,
    // "Budget".
    m.setObjective(QStringLiteral(" Budget \n"));

    start(m);
    ASSERT_EQ(handovers.size(), 1u);
    // A reference into a vector that grows with each later hand-over, so it must not be used after
    // the next start.
    const Handover& h = handovers[0];
    ASSERT_TRUE(h.target.isPilot());
    PilotCall expected;
    // The call's identifier and its grant come from the backend's answer; the fields below them
    // come from the model.
    expected.callId = QStringLiteral("call-new-1");
    expected.writeGrant = QStringLiteral("grant-call-new-1");
    expected.participant = QStringLiteral("Ann Lee, bob");
    expected.goal = QStringLiteral("Budget");
    expected.key = call.key;
    expected.created = true;
    EXPECT_EQ(handedCall(), expected);
    EXPECT_EQ(h.source, source(kZoom, true));
    EXPECT_EQ(h.mode, CoachMode::full);
    EXPECT_TRUE(h.userPicked);
    EXPECT_EQ(h.sentMeetingKey, call.key);
    // In order: the identifier cleared and the source remembered before the hand-over, busy after.
    EXPECT_FALSE(h.clientCallID);
    EXPECT_EQ(h.lastAudioSource, kZoom);
    EXPECT_TRUE(h.busy);
    // The same flag that was true in the snapshot: it drops only after the hand-over has returned.
    EXPECT_FALSE(m.busy());
    EXPECT_FALSE(m.error());
    // The account's label is fetched once signed in.
    EXPECT_TRUE(waitUntil([&] { return backend.count("GET", "/v1/norvane/me") == 1; }));

    // A noticed call: its key travels with the call, but nothing was sent for the ledger.
    StartSessionModel& noticed = model();
    noticed.prefill(CustomerCall::detected(kZoom, kStart));
    const QJsonObject body = start(noticed);
    EXPECT_FALSE(body.contains("meeting_key"));
    EXPECT_FALSE(body.contains("title"));
    // The call carries the key the model made for the noticed call, though the body had no
    // meeting_key and the hand-over reports none as sent.
    EXPECT_EQ(handedCall().key, noticed.noticedKey);
    EXPECT_FALSE(handovers.back().sentMeetingKey);
    // No source was selected here: taking up a noticed Zoom call counts as a pick too, whereas the
    // plain model below, with just a name typed, does not.
    EXPECT_TRUE(handovers.back().userPicked);

    // Nothing named: no key at all.
    StartSessionModel& plain = model();
    plain.setWho(QStringLiteral("Ann"));
    start(plain);
    EXPECT_FALSE(handedCall().key);
    EXPECT_FALSE(handovers.back().userPicked);
}

TEST_F(CallCreation, BodyFieldsAndTheirEdges)
{
    // Without anything typed: absent optionals null, no brief, no meeting.
    {
        StartSessionModel& m = model();
        // An empty language is sent as null; left alone, the model sends "en", as the golden body
        // shows.
        m.setLanguage(QString());
        const QJsonObject body = start(m);
        for (const char* key : {"role", "company", "goal", "objective", "language", "product_id"})
            EXPECT_EQ(body[key].type(), QJsonValue::Null) << key;
        // Unlike the optional fields, an empty participant is sent as an empty string and not as
        // null.
        EXPECT_EQ(body["participant"], QStringLiteral(""));
        EXPECT_EQ(body["mode"], QStringLiteral("full"));
        EXPECT_EQ(body["protocol"], 2);
        EXPECT_FALSE(body.contains("brief"));
        EXPECT_FALSE(body.contains("meeting_key"));
        EXPECT_FALSE(body.contains("title"));
        EXPECT_FALSE(AppSettings::standingObjective());
    }
    // A goal the user typed: a brief of its source alone.
    {
        StartSessionModel& m = model();
        m.setObjective(QStringLiteral("  Ask about pricing "));
        const QJsonObject body = start(m);
        EXPECT_EQ(body["goal"], QStringLiteral("Ask about pricing"));
        // Compares the whole object, so a stray empty people list or blank note in the brief would
        // fail.
        EXPECT_EQ(body["brief"].toObject(), (QJsonObject{{"goal_source", "user"}}));
    }
    // Twenty long names are folded into a count; the call keeps the same text.
    {
        std::vector<CustomerCall::Guest> guests;
        // Joined by commas these names take 608 characters (ten of 28, ten of 29, and nineteen
        // separators of two), about three times the limit of 200.
        for (int i = 0; i < 20; ++i)
            guests.push_back(guest(QStringLiteral("Maximiliana Oppenheimer-Ng %1").arg(i),
                                   QStringLiteral("p%1@ext.com").arg(i)));
        StartSessionModel& m = model();
        m.prefill(meeting(kStart, guests));
        const QString participant = start(m)["participant"].toString();
        // The limit is counted in user-perceived characters, not in UTF-16 units or bytes.
        EXPECT_LE(graphemeCount(participant), 200);
        EXPECT_TRUE(participant.contains(QStringLiteral(" +"))) << participant.toStdString();
        EXPECT_EQ(handedCall().participant, participant);
    }
}

// Notes are trimmed, cut to 8000 characters and sent with their source; blank notes send neither
// key. An empty optional in a case means that the key must be absent.
TEST_F(CallCreation, NotesAreTrimmedAndCut)
{
    const QString accent = QStringLiteral("e\u0301"); // one user-perceived character
    struct Case {
        const char* name;
        std::optional<PreCallNotes::Notes> notes;
        std::optional<QString> sent;
        std::optional<QString> source;
    };
    // The accent case tells characters from code units: 9000 accents are 18000 UTF-16 units, and
    // 8000 whole accents must survive, where a cut at 8000 units would leave 4000. The last case
    // shows the source "calendar" being sent as "user".
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"blank", PreCallNotes::Notes{QStringLiteral(" \n\t "), QStringLiteral("norvane")}, std::nullopt, std::nullopt},
        {"9000 long", PreCallNotes::Notes{QString(9000, QLatin1Char('x')), QStringLiteral("norvane")},
         QString(8000, QLatin1Char('x')), QStringLiteral("norvane")},
        {"by characters", PreCallNotes::Notes{accent.repeated(9000), QStringLiteral("user")}, accent.repeated(8000),
         QStringLiteral("user")},
        {"other source", PreCallNotes::Notes{QStringLiteral(" Mine "), QStringLiteral("calendar")}, QStringLiteral("Mine"),
         QStringLiteral("user")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CustomerCall call = meeting(kStart, {}); // no guests: the brief holds notes only
        // The cases share one meeting key, so a case without notes would otherwise find those of
        // an earlier one.
        notes.byKey.clear();
        if (c.notes)
            notes.byKey[call.key] = *c.notes;
        StartSessionModel& m = model();
        m.prefill(call);
        const QJsonObject brief = start(m)["brief"].toObject();
        // Reading a missing key as text gives an empty string, so absence has to be checked apart
        // from the value.
        EXPECT_EQ(brief.contains("notes"), c.sent.has_value());
        EXPECT_EQ(brief["notes"].toString(), c.sent.value_or(QString()));
        EXPECT_EQ(brief["notes_source"].toString(), c.source.value_or(QString()));
    }
}

TEST_F(CallCreation, PeopleOnTheMeeting)
{
    // Two nameless guests come before thirty-one named ones. They must be dropped before the list
    // is cut to thirty: otherwise they would use up two places and Guest 29 would not be the last
    // one sent.
    std::vector<CustomerCall::Guest> guests{guest(QStringLiteral("   "), QStringLiteral("blank@ext.com")),
                                            guest(QString(), QStringLiteral("empty@ext.com"))};
    for (int i = 0; i < 31; ++i)
        guests.push_back(guest(QStringLiteral(" Guest %1 ").arg(i), QStringLiteral("g%1@ext.com").arg(i)));
    // This is Guest 0, the first with a name. Trimming has to come before the cut to 200, or the
    // two leading blanks would take the place of two letters.
    guests[2].name = QStringLiteral("  ") + QString(250, QLatin1Char('n')) + QStringLiteral(" ");
    StartSessionModel& m = model();
    m.prefill(meeting(kStart, guests));
    const QJsonArray people = start(m)["brief"].toObject()["people"].toArray();
    ASSERT_EQ(people.size(), 30);
    EXPECT_EQ(people[0].toObject()["name"], QString(200, QLatin1Char('n')));
    EXPECT_EQ(people[1].toObject()["name"], QStringLiteral("Guest 1"));
    EXPECT_EQ(people[29].toObject()["name"], QStringLiteral("Guest 29"));

    // Roles: the user's first, then inside, teammates and colleagues, then the meeting's kind.
    calendar->roles[QStringLiteral("inside-other@acme.com")] = PersonRole::other;
    // A role set by the user wins over what the address suggests: the guest inside the company
    // stays "other", and this one stays "prospect" even when the meeting is not with a customer.
    calendar->roles[QStringLiteral("prospect@ext.com")] = PersonRole::prospect;
    // An outside address known to be on the user's own side makes its guest a coworker.
    calendar->ownSide << QStringLiteral("mate@gmail.com");
    // A name the user typed no longer counts as made from the address, so this guest is sent with
    // from_email false although the meeting says otherwise.
    calendar->typedNames << QStringLiteral("typed@ext.com");
    CustomerCall call = meeting(kStart, {guest(QStringLiteral("Io"), QStringLiteral("inside-other@acme.com"), false),
                                         guest(QStringLiteral("Pat"), QStringLiteral("prospect@ext.com")),
                                         guest(QStringLiteral("Max"), QStringLiteral("mate@gmail.com")),
                                         guest(QStringLiteral("Kay"), QStringLiteral("kay@acme.com"), false),
                                         guest(QStringLiteral("Cy"), QStringLiteral("cy@ext.com"), true, false),
                                         guest(QStringLiteral("Ty"), QStringLiteral("typed@ext.com"), true, false)});
    struct Expect {
        QString role;
        bool fromEmail;
    };
    // Only the last two guests have neither a role nor a side of their own, so only they change
    // with the meeting's kind, from customer to other.
    for (const bool isCustomer : {true, false}) {
        SCOPED_TRACE(isCustomer);
        call.isCustomer = isCustomer;
        const QString outside = isCustomer ? QStringLiteral("customer") : QStringLiteral("other");
        const std::vector<Expect> expected{{QStringLiteral("other"), false},    {QStringLiteral("prospect"), false},
                                           {QStringLiteral("coworker"), false}, {QStringLiteral("coworker"), false},
                                           {outside, true},                     {outside, false}};
        StartSessionModel& each = model();
        each.prefill(call);
        const QJsonArray sent = start(each)["brief"].toObject()["people"].toArray();
        ASSERT_EQ(sent.size(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(sent[i].toObject()["role"], expected[i].role) << i;
            EXPECT_EQ(sent[i].toObject()["from_email"], expected[i].fromEmail) << i;
        }
    }
}

// The note has two wordings: one when all the guests are coworkers, and one naming the coworkers
// when others are present. Without any coworker there is no note.
TEST_F(CallCreation, TheCoworkerNote)
{
    const QString internal = QStringLiteral(
        "An internal meeting: everyone on it is the interviewer's coworker (Kay, Lu). The transcript marks them "
        "CUSTOMER because they are heard on that side of the audio; nobody on this call is a customer.");
    // Marking an inside guest as other takes them out of the coworkers, so that case ends without
    // a note although the address is the company's own.
    calendar->roles[QStringLiteral("other@acme.com")] = PersonRole::other;
    calendar->roles[QStringLiteral("cw@ext.com")] = PersonRole::coworker;
    calendar->ownSide << QStringLiteral("colleague@ext.com");
    struct Case {
        const char* name;
        std::vector<CustomerCall::Guest> guests;
        std::optional<QString> note;
    };
    // The empty meeting must not pass as all internal just because it has no outsider. In the last
    // case Col counts through the calendar and Cw through the user's role, and Ann's presence
    // keeps the internal wording away.
    const Case cases[] = {
        {"no guests", {}, std::nullopt},
        {"all internal",
         {guest(QStringLiteral("Kay"), QStringLiteral("kay@acme.com"), false),
          guest(QStringLiteral("Lu"), QStringLiteral("lu@acme.com"), false)},
         internal},
        {"one of each",
         {guest(QStringLiteral("Kay"), QStringLiteral("kay@acme.com"), false),
          guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))},
         QStringLiteral("The interviewer's coworkers on this call: Kay. They are heard on the customer's side of the "
                        "audio; what they say is not the customer's.")},
        {"marked other inside",
         {guest(QStringLiteral("Oz"), QStringLiteral("other@acme.com"), false),
          guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))},
         std::nullopt},
        {"outside colleague and a marked coworker",
         {guest(QStringLiteral("Col"), QStringLiteral("colleague@ext.com")),
          guest(QStringLiteral("Cw"), QStringLiteral("cw@ext.com")), guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))},
         QStringLiteral("The interviewer's coworkers on this call: Col, Cw. They are heard on the customer's side of "
                        "the audio; what they say is not the customer's.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSessionModel& m = model();
        m.prefill(meeting(kStart, c.guests));
        const QJsonObject brief = start(m)["brief"].toObject();
        EXPECT_EQ(brief.contains("call_note"), c.note.has_value());
        EXPECT_EQ(brief["call_note"].toString(), c.note.value_or(QString()));
    }
}

// The goal keeps the meeting's source while its text, blanks aside, is still the meeting's.
// Changed text counts as the user's, and an empty goal has no source.
TEST_F(CallCreation, WhereTheGoalCameFrom)
{
    const CustomerCall call = fullMeeting(); // the invite's goal
    struct Case {
        const char* name;
        QString objective;
        bool userGoalStored;
        std::optional<QString> source;
    };
    const Case cases[] = {
        {"copied unchanged", call.goal.value(), false, QStringLiteral("invite")},
        {"copied with blanks", QStringLiteral(" ") + *call.goal + QStringLiteral("\n"), false, QStringLiteral("invite")},
        {"edited", *call.goal + QStringLiteral(" soon"), false, QStringLiteral("user")},
        {"the user's own goal", call.goal.value(), true, QStringLiteral("user")},
        {"empty", QStringLiteral("  "), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one call and so one key; a goal stored by one case would change the
        // source in the next.
        calendar->userGoals.clear();
        if (c.userGoalStored)
            calendar->userGoals[call.key] = *call.goal;
        StartSessionModel& m = model();
        m.prefill(call);
        // Set after prefill, which itself brings in the meeting's goal.
        m.setObjective(c.objective);
        const QJsonObject brief = start(m)["brief"].toObject();
        EXPECT_EQ(brief["goal_source"].toString(), c.source.value_or(QString()));
        EXPECT_EQ(brief.contains("goal_source"), c.source.has_value());
    }

    // A meeting whose goal has no source of its own sends none for it.
    CustomerCall unsourced = call;
    // The goal text is still the meeting's own, so the missing source must not be filled in as
    // "user".
    unsourced.goalSource.reset();
    StartSessionModel& m = model();
    m.prefill(unsourced);
    EXPECT_FALSE(start(m)["brief"].toObject().contains("goal_source"));
}

// Typing over who the call is with cuts its tie to the meeting: key, title, notes and people are
// all left out. The coworker note and the goal's source stay.
TEST_F(CallCreation, AnEditedWhoNamesNoMeeting)
{
    CustomerCall call = fullMeeting();
    // Notes do exist for this meeting, so their absence from the brief shows that they were not
    // looked up, not that there were none.
    notes.byKey[call.key] = {QStringLiteral("Notes"), QStringLiteral("user")};
    StartSessionModel& m = model();
    m.prefill(call);
    m.setWho(QStringLiteral("Ann Lee, Ext Inc"));
    const QJsonObject body = start(m);
    EXPECT_FALSE(body.contains("meeting_key"));
    EXPECT_FALSE(body.contains("title"));
    // The part after the comma in the typed text becomes the company, in place of the meeting's
    // "Ext".
    EXPECT_EQ(body["company"], QStringLiteral("Ext Inc"));
    const QJsonObject brief = body["brief"].toObject();
    EXPECT_FALSE(brief.contains("notes"));
    EXPECT_FALSE(brief.contains("people"));
    EXPECT_TRUE(brief["call_note"].toString().startsWith(QStringLiteral("The interviewer's coworkers on this call: Kim Park.")));
    EXPECT_EQ(brief["goal_source"], QStringLiteral("invite"));
    EXPECT_FALSE(handedCall().key);
    EXPECT_TRUE(notes.asked.isEmpty());
}

TEST_F(CallCreation, AMeetingKeyPastItsLimitIsKeptByTheCallOnly)
{
    // The limit is 1024 bytes of UTF-8, not characters: because of the two-byte letter, the
    // 1025-byte key has just 1024 characters and would pass a limit counted in characters.
    for (const int bytes : {1024, 1025}) {
        SCOPED_TRACE(bytes);
        // "é" is two bytes; the key ends in "|" and ten digits.
        const QString id = QString(bytes - 11 - 2, QLatin1Char('k')) + QStringLiteral("é");
        // For 1024 bytes the identifier is 1011 letters plus the two-byte one, 1013 bytes, and the
        // bar with ten digits adds the remaining 11.
        CustomerCall call = meeting(kStart, {guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))}, id);
        call.title = QStringLiteral("  \n");
        ASSERT_EQ(call.key.toUtf8().size(), bytes);
        notes.byKey[call.key] = {QStringLiteral("Notes"), QStringLiteral("user")};
        StartSessionModel& m = model();
        m.prefill(call);
        const QJsonObject body = start(m);
        EXPECT_EQ(body.contains("meeting_key"), bytes == 1024);
        EXPECT_FALSE(body.contains("title")); // blank
        EXPECT_EQ(body["brief"].toObject()["notes"], QStringLiteral("Notes")); // looked up by the full key
        EXPECT_EQ(handedCall().key, call.key);
        // The hand-over reports the key as sent exactly when the body contained it, while the call
        // above keeps the long key either way.
        EXPECT_EQ(handovers.back().sentMeetingKey.has_value(), bytes == 1024);
    }
}

TEST_F(CallCreation, ABriefThatCannotFitIsLeftOut)
{
    std::vector<CustomerCall::Guest> guests;
    // Each name is 400 characters of three UTF-8 bytes, so thirty of them make 12000 characters or
    // 36000 bytes. The differing code points keep the names distinct.
    for (int i = 0; i < 30; ++i)
        guests.push_back(guest(QString(400, QChar(0x4E00 + i)), QStringLiteral("g%1@acme.com").arg(i), false));
    CustomerCall call = meeting(kStart, guests);
    StartSessionModel& m = model();
    m.prefill(call);
    // The coworker note alone names all thirty in full, far past what a brief may hold.
    const QJsonObject body = start(m);
    // The brief is dropped as a whole instead of being shortened, and the start still succeeds
    // without it.
    EXPECT_FALSE(body.contains("brief"));
    EXPECT_EQ(handovers.size(), 1u);
}

TEST_F(CallCreation, ARetryKeepsItsIdentifierUntilASuccess)
{
    // One scripted failure; the next request gets the backend's ordinary answer, so the second
    // start succeeds.
    backend.script("POST", "/v1/norvane/calls", {PeerAnswer::json(500, QByteArray(R"({"detail": "Database busy"})"))});
    // Stored beforehand so that a failed start can be seen to leave it alone: Zoom may replace it
    // only on success.
    Defaults::shared().set(StartSessionModel::kLastAudioSourceKey, kSlack);
    StartSessionModel& m = model();
    m.setWho(QStringLiteral("Ann, Acme"));
    m.setObjective(QStringLiteral("Pricing"));

    const QString first = start(m)["client_call_id"].toString();
    EXPECT_EQ(m.error(), QStringLiteral("Veltrana answered 500: Database busy"));
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(handovers.empty());
    EXPECT_EQ(m.clientCallID, first);
    EXPECT_EQ(m.who(), QStringLiteral("Ann, Acme"));
    EXPECT_EQ(m.objective(), QStringLiteral("Pricing"));
    EXPECT_EQ(Defaults::shared().string(StartSessionModel::kLastAudioSourceKey), kSlack);

    // The same identifier goes out again because the failed start kept it; success then clears it,
    // and the third start makes a new one.
    EXPECT_EQ(start(m)["client_call_id"].toString(), first);
    EXPECT_FALSE(m.error());
    EXPECT_EQ(handovers.size(), 1u);
    EXPECT_FALSE(m.clientCallID);

    const QString third = start(m)["client_call_id"].toString();
    EXPECT_NE(third, first);
    EXPECT_FALSE(model().clientCallID); // a new model starts without one
}

TEST_F(CallCreation, FailuresShowTheirTextAndHandNothingOver)
{
    struct Case {
        const char* name;
        std::vector<PeerAnswer> answers;
        // Two for the refusals: after a first unauthorized answer the request is sent once more,
        // and the second refusal ends the start.
        int requests;
        QString text; // exact, or the beginning when it ends in "*"
    };
    const Case cases[] = {
        {"dropped", {PeerAnswer::drop()}, 1, QStringLiteral("Can't reach Veltrana (*")},
        {"two refusals", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()}, 2,
         QStringLiteral("Sign in to Veltrana to start a call.")},
        {"undecodable", {PeerAnswer::json(200, QByteArray(R"({"call":1})"))}, 1,
         QStringLiteral("Unexpected answer from Veltrana: *")},
        {"not JSON", {PeerAnswer::text(201, "<html>ok</html>")}, 1, QStringLiteral("Unexpected answer from Veltrana: *")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the count below start from zero in each case.
        backend.clearRequests();
        backend.script("POST", "/v1/norvane/calls", c.answers);
        StartSessionModel& m = model();
        m.setWho(QStringLiteral("Ann"));
        // Awaited directly, because the start() helper expects one request and the refusals case
        // sends two.
        await(m.start());
        EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), c.requests);
        ASSERT_TRUE(m.error());
        if (c.text.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(m.error()->startsWith(c.text.chopped(1))) << m.error()->toStdString();
        else
            EXPECT_EQ(m.error(), c.text);
        // The list is never emptied between cases, so this covers the earlier ones as well.
        EXPECT_TRUE(handovers.empty());
        EXPECT_FALSE(m.busy());
        // The identifier is kept after these failures too, ready for the next try.
        EXPECT_TRUE(m.clientCallID);
        EXPECT_EQ(m.who(), QStringLiteral("Ann"));
        EXPECT_FALSE(Defaults::shared().contains(StartSessionModel::kLastAudioSourceKey));
    }
}

// The service's stream address is known before the call is made: one that would carry the call
// unencrypted to another computer fails the start, naming its host, and no call is created.
TEST_F(CallCreation, AnUnsafeStreamAddressFailsTheStartBeforeTheCallIsMade)
{
    // Plain http on another host, so neither condition in the message is met. The message names
    // the host without its port.
    Defaults::shared().set(AppSettings::kNorvaneServiceURLKey, QStringLiteral("http://coach.example:8080"));
    StartSessionModel& m = model();
    m.setWho(QStringLiteral("Ann"));
    await(m.start());
    EXPECT_EQ(m.error(), QStringLiteral("Coaching can't start: the stream address on coach.example is neither secure "
                                        "(wss) nor on this computer."));
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), 0);
    EXPECT_TRUE(handovers.empty());
    EXPECT_FALSE(m.busy());
}

// A start is the user's own action: a keyring whose unlock the user cancelled earlier may ask
// again for it, and only for it.
TEST_F(CallCreation, AStartTellsTheSignInThatTheUserNeedsIt)
{
    StartSessionModel& m = model();
    m.setWho(QStringLiteral("Ann"));
    // Building the model and typing a name must not count as asking; the start alone raises it to
    // one.
    EXPECT_EQ(tokens.userAsks, 0);
    start(m);
    EXPECT_EQ(tokens.userAsks, 1);
    ASSERT_EQ(handovers.size(), 1u);
}

TEST_F(CallCreation, TheStandingObjectiveIsSavedEvenOffline)
{
    // An older value, so the test shows the objective being replaced and not merely written for
    // the first time.
    AppSettings::setStandingObjective(QStringLiteral("Old"));
    // A local port where nothing is expected to listen, so the request fails to connect.
    AppSettings::set(QUrl(QStringLiteral("http://127.0.0.1:1")), AppSettings::kDefaultBackendURL,
                     AppSettings::kBackendBaseURLKey);
    signInAs(QStringLiteral("me@acme.com"));
    StartSessionModel& m = model();
    m.setPilotObjective(QStringLiteral("  Learn how teams plan\n"));
    await(m.start());
    // Saved although the call could not be created: storing the objective does not depend on the
    // backend's answer.
    EXPECT_EQ(AppSettings::standingObjective(), QStringLiteral("Learn how teams plan"));
    ASSERT_TRUE(m.error());
    EXPECT_TRUE(m.error()->startsWith(QStringLiteral("Can't reach Veltrana ("))) << m.error()->toStdString();

    // A blank objective removes the stored one; it is not kept as an empty string.
    m.setPilotObjective(QStringLiteral(" "));
    await(m.start());
    EXPECT_FALSE(AppSettings::standingObjective());
}

TEST_F(CallCreation, ASecondStartWhileCreatingDoesNothing)
{
    backend.script("POST", "/v1/norvane/calls", {PeerAnswer::never()});
    StartSessionModel& m = model();
    // Holds the first start without waiting for it, so that the test can act while the request is
    // unanswered.
    Pending<void> first(m.start());
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", "/v1/norvane/calls") == 1; }));
    EXPECT_TRUE(m.busy());
    EXPECT_FALSE(m.canStart());
    EXPECT_FALSE(m.canStartQuietly());

    // Returns although the first start is still pending, and the unchanged count shows that it
    // sent nothing.
    await(m.start());
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), 1);

    // The first start can finish only once the test's clock has moved past the client's time
    // limit; waiting for it before this would never end.
    time->advance(15); // the client gives up
    first.wait();
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(m.error());
    EXPECT_TRUE(handovers.empty());
    EXPECT_TRUE(m.canStart());
}

// Two starts, each lacking one condition: first signed out with sources present, then signed in
// without sources.
TEST_F(CallCreation, NothingStartsWithoutLeave)
{
    signInAs(std::nullopt);
    StartSessionModel& m = model();
    await(m.start());
    // Emptied before signing in, so that the model never has both conditions met.
    m.refreshSources({});
    signInAs(QStringLiteral("me@acme.com"));
    await(m.start());
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), 0);
    // A start that is not allowed makes no identifier at all, unlike one that fails on the way,
    // which keeps its own.
    EXPECT_FALSE(m.clientCallID);
    EXPECT_FALSE(Defaults::shared().contains(AppSettings::kStandingObjectiveKey));
}

} // namespace
} // namespace lumaret
