/*
 * Pins the JSON sent to create a call, the size limit on its brief, and the reading of the answers
 * and errors that come back. Requests are compared with their exact encoded text, because the
 * brief is measured on those bytes: escapes and multi-byte letters count at their encoded length.
 * A brief that is too large is fitted in steps, first shortening the notes, then dropping people
 * from the end, and is given up if that does not suffice. The remaining tests check which answers
 * are refused with DecodeError and how records compare, hash and survive a round trip.
 */
#include "foundation/CallCreation.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// The role and flag are fixed, so people with names of equal length take the same number of bytes,
// which the fitting test relies on.
CallBrief::Person person(const QString& name)
{
    return {name, QStringLiteral("customer"), false};
}

TEST(CreateCallRequestJson, NullsAndOmissions)
{
    // Two kinds of unset field show here: company, goal, role and the like are written as null,
    // while brief, meeting_key and title are left out until they are set. The mode and the
    // protocol number are written without being given.
    CreateCallRequest request{.clientCallId = "0f8e-uuid", .participant = "Ann", .appVersion = "1.4"};
    EXPECT_EQ(Wire::encode(request),
              R"({"app_version":"1.4","client_call_id":"0f8e-uuid","company":null,"goal":null,"language":null,)"
              R"("mode":"full","objective":null,"participant":"Ann","product_id":null,"protocol":2,"role":null})");

    request.role = QString("VP");
    request.mode = CoachMode::questionsOnly;
    request.brief = CallBrief{.notes = "See https://x", .notesSource = "user"};
    request.meetingKey = QString("k1");
    request.title = QString("Demo");
    EXPECT_EQ(Wire::encode(request),
              R"({"app_version":"1.4","brief":{"notes":"See https:\/\/x","notes_source":"user"},)"
              R"("client_call_id":"0f8e-uuid","company":null,"goal":null,"language":null,"meeting_key":"k1",)"
              R"("mode":"questions_only","objective":null,"participant":"Ann","product_id":null,"protocol":2,)"
              R"("role":"VP","title":"Demo"})");
}

TEST(CallBriefSize, MeasuredOnTheWireForm)
{
    // {"notes":"…"} is 12 bytes around the text.
    EXPECT_EQ((CallBrief{.notes = QString(31476, 'a')}).bytes(), 31488);
    // A slash is escaped as \/ and takes two bytes: 15738 * 2 + 12 = 31488, the same as 31476
    // plain letters. The é takes two bytes in UTF-8, hence 12 + 2 = 14.
    EXPECT_EQ((CallBrief{.notes = QString(15738, '/')}).bytes(), 31488);
    EXPECT_EQ((CallBrief{.notes = QString("é")}).bytes(), 14);
    EXPECT_EQ((CallBrief{.people = std::vector{person("A")}}).bytes(),
              QByteArray(R"({"people":[{"from_email":false,"name":"A","role":"customer"}]})").size());

    // 31476 + 12 = 31488 is the largest size that passes unchanged. One more letter is one byte
    // too many, and exactly one letter is cut.
    const CallBrief fits{.notes = QString(31476, 'a'), .goalSource = std::nullopt};
    EXPECT_EQ(fits.fitted(), fits);
    const CallBrief oneOver{.notes = QString(31477, 'a')};
    EXPECT_EQ(oneOver.fitted(), (CallBrief{.notes = QString(31476, 'a')}));
    // Each "/" is two bytes on the wire, so the excess is counted in that form.
    const CallBrief slashes{.notes = QString(15739, '/')};
    // 15739 slashes measure 31490 bytes, 2 over. That excess is then taken off the plain text,
    // where a slash is one byte, so two slashes go and 15737 stay.
    EXPECT_EQ(slashes.fitted()->notes, QString(15737, '/'));
}

TEST(CallBriefCut, ShortensToABreak)
{
    struct Case {
        QString text;
        qint64 n;
        QString expected;
    };
    // At least n UTF-8 bytes go from the end, never splitting a character, and the text then falls
    // back to the last paragraph break, or failing that to the last line break. With n = 1, "Para
    // three." loses its full stop and then the rest of its paragraph. Without a break the cut
    // stays where it fell: 16 letters less 5 leave "no breaks a".
    const Case cases[] = {
        {"Para one.\n\nPara two.\n\nPara three.", 1, "Para one.\n\nPara two."},
        {"Line one\nline two\nline three", 3, "Line one\nline two"},
        {"abcdef  ", 4, "abcd"},
        {"no breaks at all", 5, "no breaks a"},
        {"abcdé", 1, "abcd"}, // the two-byte é goes whole
        {"abcdéf", 2, "abcd"},
        {QString("ab") + QString::fromUcs4(U"\U0001F600"), 1, "ab"},
        {"\n\nabc\ndef", 1, "\n\nabc"}, // a break at the very start does not count
        {"\n\nabcdef", 1, ""}, // ... while a later line break does, even right after it
        {"abc", 10, ""},
        {"", 3, ""},
    };
    // The result of the cut is trimmed, so the table can keep its leading line breaks to show
    // where the cut falls.
    for (const Case& c : cases)
        EXPECT_EQ(CallBrief::cut(c.text, c.n), c.expected.trimmed()) << c.text.toStdString() << " by " << c.n;
}

TEST(CallBriefFit, NotesThenPeopleThenNothing)
{
    // Notes cut to nothing take their source with them.
    const QString callNote(31460, 'c');
    // The letters alone make 31460 + 30 = 31490, over the limit before any key is counted. With
    // the keys and the source the excess is larger than the 30 letters the notes can give up, so
    // they go entirely. A source without notes would describe nothing.
    const CallBrief noisy{.callNote = callNote, .notes = QString(30, 'n'), .notesSource = "user"};
    EXPECT_EQ(noisy.fitted(), (CallBrief{.callNote = callNote}));

    // People go from the end, the rest keep their order.
    const qint64 withOne = (CallBrief{.callNote = "", .people = std::vector{person("P1")}}).bytes();
    const qint64 noteRoom = CallBrief::kMaxBytes - withOne; // a call note of this length fills the brief exactly
    const QString exact(noteRoom, 'c');
    // The call note leaves room for one person to the byte, so P2 and P3 both have to go, and
    // stopping one step early or late would show in the size.
    const CallBrief crowded{.callNote = exact, .people = std::vector{person("P1"), person("P2"), person("P3")}};
    const auto fitted = crowded.fitted();
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->people, std::vector{person("P1")});
    EXPECT_EQ(fitted->bytes(), CallBrief::kMaxBytes);

    // A list emptied this way is left out, not sent empty.
    const CallBrief tooCrowded{.callNote = QString(noteRoom + 1, 'c'), .people = std::vector{person("P1")}};
    // One letter more than the exact fit, so even the single person no longer fits beside the call
    // note.
    const auto emptied = tooCrowded.fitted();
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->people, std::nullopt);
    EXPECT_FALSE(Wire::encode(*emptied).contains("people"));

    // Nothing else is ever shortened.
    EXPECT_EQ((CallBrief{.callNote = QString(40000, 'c'), .notes = "n", .goalSource = "user"}).fitted(), std::nullopt);

    // A brief with nothing in it is never sent, also when cutting empties it.
    EXPECT_EQ(CallBrief{}.fitted(), std::nullopt);
    EXPECT_EQ((CallBrief{.notes = QString(7000, QChar(1)), .notesSource = "user"}).fitted(), std::nullopt);
    EXPECT_TRUE(CallBrief{}.isEmpty());
    // Empty means that no field is set. A source alone, or a list of people with nobody in it,
    // counts as content.
    EXPECT_FALSE((CallBrief{.goalSource = "user"}).isEmpty());
    EXPECT_FALSE((CallBrief{.people = std::vector<CallBrief::Person>{}}).isEmpty());
}

TEST(ServerErrorText, Descriptions)
{
    EXPECT_STREQ(ServerError::offline("Connection refused").what(), "Coach server is offline (Connection refused).");
    EXPECT_EQ(ServerError::http(500, "boom").errorDescription(), "Server error 500: boom");
    EXPECT_EQ(ServerError::badResponse("not HTTP").errorDescription(), "Unexpected server response: not HTTP");
    EXPECT_EQ(ServerError::objectiveRequired().errorDescription(), "A research objective is required.");
    EXPECT_EQ(ServerError::briefNotReady().errorDescription(), "This brief is not ready yet. No brief, no coaching.");
}

TEST(ServerErrorText, Refusals)
{
    // A refusal is recognised by status and code together: objective_required with 409,
    // brief_not_ready with 400. Swapped, they stay plain HTTP errors carrying the code as their
    // message. Without a text under "error" the raw body is the message, limited to 200 bytes:
    // after 199 letters that limit splits the two-byte é, and the half left over reads as the
    // replacement character U+FFFD.
    const std::tuple<int, QByteArray, ServerError> cases[] = {
        {409, R"({"error":"objective_required"})", ServerError::objectiveRequired()},
        {400, R"({"error":"brief_not_ready"})", ServerError::briefNotReady()},
        {409, R"({"error":"brief_not_ready"})", ServerError::http(409, "brief_not_ready")},
        {400, R"({"error":"objective_required"})", ServerError::http(400, "objective_required")},
        {500, R"({"error":"boom","detail":"x"})", ServerError::http(500, "boom")},
        {502, "Bad gateway", ServerError::http(502, "Bad gateway")},
        {500, R"({"error":5})", ServerError::http(500, R"({"error":5})")},
        {503, QByteArray(300, 'x'), ServerError::http(503, QString(200, 'x'))},
        {500, QByteArray(199, 'x') + "\xc3\xa9", ServerError::http(500, QString(199, 'x') + QChar(0xfffd))},
    };
    for (const auto& [status, body, expected] : cases) {
        const ServerError error = ServerError::refused(status, body);
        EXPECT_EQ(error, expected) << error.what();
    }
}

TEST(BackendAnswers, StrictReading)
{
    const auto created = Wire::decode<CallCreated>(R"({"call_id":"c","write_grant":"g","board_url":"https:\/\/b"})");
    EXPECT_EQ(created, (CallCreated{.callId = "c", .writeGrant = "g", .boardUrl = "https://b"}));
    const auto reopened = Wire::decode<ReopenedCall>(R"({"call_id":"c","state":"active","part":2,"write_grant":"g"})");
    EXPECT_EQ(reopened.part, 2);
    const auto account = Wire::decode<BackendAccount>(
        R"({"email":"a@b.c","organization_name":"Acme","organization_emails":["x@acme.com"],"access":"limited"})");
    EXPECT_EQ(account.organizationName, "Acme");
    EXPECT_EQ(account.organizationEmails, std::vector<QString>{"x@acme.com"});
    EXPECT_EQ(Wire::decode<OrganisationAccess>(R"({"full_access_requested_at":"2024"})"),
              (OrganisationAccess{std::nullopt, QString("2024")}));

    // The first two are read as CallCreated and the last two as ReopenedCall. They lack the grant,
    // or have a field of the wrong type; a part of 2.5 is refused, not truncated.
    const char* failing[] = {
        R"({"call_id":"c"})",
        R"({"call_id":"c","write_grant":"g","state":1})",
        R"({"call_id":"c","state":"active","part":2.5,"write_grant":"g"})",
        R"({"call_id":"c","state":"active","part":"2","write_grant":"g"})",
    };
    EXPECT_THROW(Wire::decode<CallCreated>(failing[0]), DecodeError);
    EXPECT_THROW(Wire::decode<CallCreated>(failing[1]), DecodeError);
    EXPECT_THROW(Wire::decode<ReopenedCall>(failing[2]), DecodeError);
    EXPECT_THROW(Wire::decode<ReopenedCall>(failing[3]), DecodeError);
    EXPECT_THROW(Wire::decode<WriteGrant>(R"({"write_grant_expires_at":"x"})"), DecodeError);
    EXPECT_THROW(Wire::decode<BackendAccount>(R"({"organization_emails":"x@acme.com"})"), DecodeError);
}

TEST(LocalServerRecords, Forms)
{
    // The provider names are map keys, so "deep_gram" keeps its underscore and "LLM" its capitals,
    // while the field names around them are converted.
    const auto health = Wire::decode<Health>(R"({"ok":true,"providers":{"deep_gram":true,"LLM":false},"objective_set":false})");
    EXPECT_EQ(health.providers, (std::map<QString, bool>{{"deep_gram", true}, {"LLM", false}}));
    EXPECT_THROW(Wire::decode<Health>(R"({"ok":true,"providers":{"x":"up"}})"), DecodeError);

    const auto list = Wire::decode<BriefList>(
        R"({"briefs":[{"id":"b1","title":"Demo","ready":true,"starts_at":"09:00","has_goal":false}]})");
    EXPECT_EQ(list.briefs.at(0), (Brief{"b1", "Demo", std::nullopt, std::nullopt, QString("09:00"), true, false}));
    EXPECT_THROW(Wire::decode<BriefList>(R"({"briefs":[{"id":"b1","title":"Demo"}]})"), DecodeError);
    // The set holds one item only if equal briefs also hash alike.
    const QSet<Brief> set{list.briefs.at(0), list.briefs.at(0)};
    EXPECT_EQ(set.size(), 1);
    Brief other = list.briefs.at(0);
    // A goal known to be missing (false) and one the server said nothing about (unset) have to
    // stay different briefs.
    other.hasGoal = std::nullopt;
    EXPECT_NE(other, list.briefs.at(0));

    EXPECT_EQ(Wire::encode(QuickBriefRequest{.title = "T", .participant = "P", .company = QString("Acme")}),
              R"({"colleague_present":false,"company":"Acme","objective":null,"participant":"P","role":null,"title":"T"})");
    EXPECT_EQ(Wire::encode(SessionRequest{.briefId = "b1", .mode = CoachMode::questionsOnly}),
              R"({"brief_id":"b1","mode":"questions_only"})");
    EXPECT_EQ(Wire::encode(ObjectiveRequest{"learn"}), R"({"objective":"learn"})");
    EXPECT_EQ(Wire::decode<SessionCreated>(R"({"session_id":"s","ws_url":"ws:\/\/127.0.0.1:9\/v1"})").wsUrl,
              "ws://127.0.0.1:9/v1");
    EXPECT_THROW(Wire::decode<ServerErrorBody>(R"({"detail":"x"})"), DecodeError);
}

TEST(PracticeRecords, Equality)
{
    const PracticePersona a{"p1", "Sam", "About", "S", "Goal", std::nullopt};
    PracticePersona b = a;
    EXPECT_EQ(a, b);
    // Equal personas must give equal hashes, or a hashed container would hold the same one twice.
    EXPECT_EQ(qHash(a), qHash(b));
    b.greeting = QString("Hi");
    EXPECT_NE(a, b);
    const PracticeNote note{.headline = "h", .findings = std::vector<PracticeNote::Finding>{{"q", "i"}}};
    EXPECT_EQ(Plain::decode<PracticeNote>(Plain::encode(note)), note);
}

} // namespace
