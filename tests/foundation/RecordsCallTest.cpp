/*
 * Pins how call records are read from JSON and what is worked out from them once read. Text goes
 * through Wire, which maps snake_case keys to camelCase fields and throws DecodeError when a
 * record can't be read; the small helpers below wrap a fragment in the least JSON that still
 * decodes. The reading tests separate defects that fail the whole answer from those that blank one
 * field, and check the bounds on texts and lists. The rule tests then call functions on decoded or
 * hand-made values. The system log is shared, so the test that compares its lines clears it before
 * each reading.
 */
#include "foundation/CallRecords.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// Lets DecodeError pass through, which is why the failure tables can call it directly inside
// EXPECT_THROW.
CallDetail detail(const QByteArray& text)
{
    return Wire::decode<CallDetail>(text);
}

// Takes the text of exactly one JSON object, since it is spliced into the array as it stands. The
// empty "call" has to be there: a detail without one does not decode at all, so a field check
// would fail for the wrong reason.
CallDetail::Insight insight(const QByteArray& json)
{
    const CallDetail d = detail(R"({"call":{},"insights":[)" + json + "]}");
    return d.insights->at(0);
}

// Long texts in every field of a call: what the views lay out and what the store keeps stays
// within the bound of its kind; the texts the user edits on the call page are their own words and
// come whole, so an edit never sends back a cut one.
TEST(CallDetailRead, LongTextsAreCutByKindButTheUsersOwnComeWhole)
{
    const QString huge(300000, QChar('m')); // past every bound
    const QString ellipsis = QStringLiteral("\u2026");
    // The ellipsis counts towards the bound: a bound of 10 would leave nine letters and the
    // ellipsis, ten characters in all. A cut that added the ellipsis after the full bound would
    // come out one too long and fail here.
    const auto cutTo = [&](qsizetype limit) { return QString(limit - 1, QChar('m')) + ellipsis; };
    const QJsonObject call{{"title", huge}, {"participant", huge}, {"goal", huge},
                           {"note", QJsonObject{{"summary", huge}, {"next_call_question", huge}, {"call_type", huge},
                                                {"biggest_missed_thread", huge}, {"strongest_evidence", huge},
                                                {"goal_from_call", huge}, {"coach_review", huge}}},
                           {"type_question", QJsonObject{{"state", huge}}}};
    const QJsonArray insights{QJsonObject{{"kind", "finding"}, {"quote", huge}, {"interpretation", huge},
                                          {"details", QJsonObject{{"headline", huge}, {"question", huge}}}}};
    const QJsonArray turns{QJsonObject{{"text", huge}}};
    const CallDetail d = Wire::decode<CallDetail>(
        QJsonDocument(QJsonObject{{"call", call}, {"insights", insights}, {"turns", turns}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(d.call.title, cutTo(TextBound::kLine));
    EXPECT_EQ(d.call.participant, cutTo(TextBound::kLine));
    EXPECT_EQ(d.call.typeQuestion->state, cutTo(TextBound::kName));
    EXPECT_EQ(d.call.note->coachReview, cutTo(TextBound::kNotes));
    EXPECT_EQ(d.insights->at(0).quote, cutTo(TextBound::kNotes));
    // These are the fields an edit can send back, spread over the call, its note and an insight,
    // so pointers to them let one loop check them all. A field that came back unset fails too,
    // because an empty optional never equals a string.
    for (const std::optional<QString>* own :
         {&d.call.goal, &d.call.note->summary, &d.call.note->nextCallQuestion, &d.call.note->callType,
          &d.call.note->biggestMissedThread, &d.call.note->strongestEvidence, &d.call.note->goalFromCall,
          &d.insights->at(0).interpretation})
        EXPECT_EQ(*own, huge);
    EXPECT_EQ(d.insights->at(0).headline, cutTo(TextBound::kLine));
    EXPECT_EQ(d.insights->at(0).question, cutTo(TextBound::kLine));
    EXPECT_EQ(d.turns->at(0).text, cutTo(TextBound::kNotes));

    // A row of the list is decoded as its own record, apart from the detail, so its title needs a
    // separate check that the same line bound holds there.
    const CallList list = Wire::decode<CallList>(
        QJsonDocument(QJsonObject{{"calls", QJsonArray{QJsonObject{{"call_id", "c"}, {"state", "complete"}, {"title", huge}}}}})
            .toJson(QJsonDocument::Compact));
    EXPECT_EQ(list.calls.at(0).title, cutTo(TextBound::kLine));
}

TEST(CallListRead, StrictRows)
{
    // Unknown keys such as "extra" are passed over, and a null reads as an unset field. The second
    // row spells its key "callId" and still has an id, while a row without any id fails below.
    const auto list = Wire::decode<CallList>(
        R"({"calls":[{"call_id":"c1","state":"complete","paused_s":12,"board_url":null,"one_sided":true,"extra":1},)"
        R"({"callId":"c2","state":"failed","type_question":7}]})");
    ASSERT_EQ(list.calls.size(), 2u);
    EXPECT_EQ(list.calls[0].id(), "c1");
    EXPECT_EQ(list.calls[0].pausedS, 12.0);
    EXPECT_EQ(list.calls[0].boardUrl, std::nullopt);
    EXPECT_EQ(list.calls[0].oneSided, true);
    // A type question of any shape reads, with an empty state.
    EXPECT_EQ(list.calls[1].typeQuestion, TypeQuestion{});

    // Unlike the fields of an insight, a row has no field-by-field mercy: a number sent as "12" or
    // a flag sent as 1 fails it. One bad row also fails the whole list, as with the good "c1"
    // followed by a bare string. A missing or null "calls" is a failure and not an empty list.
    const char* failing[] = {
        R"({"calls":[{"state":"complete"}]})",
        R"({"calls":[{"call_id":"c1"}]})",
        R"({"calls":[{"call_id":"c1","state":"complete","paused_s":"12"}]})",
        R"({"calls":[{"call_id":"c1","state":"complete","one_sided":1}]})",
        R"({"calls":[{"call_id":"c1","state":"complete"},"c2"]})",
        R"({"calls":null})",
        R"({})",
    };
    for (const char* text : failing)
        EXPECT_THROW(Wire::decode<CallList>(text), DecodeError) << text;
}

TEST(CallListRead, TypeQuestionIsTotal)
{
    // Reading a type question has no failing input. A state that is not a string becomes the empty
    // string, and a "before" or "answer" of the wrong type becomes unset, without touching its
    // neighbours: {"state":5,"before":"other"} keeps "other". Text, numbers and arrays in place of
    // the object give the default value, so a malformed question can't cost the user the call it
    // belongs to.
    const std::pair<const char*, TypeQuestion> cases[] = {
        {R"({"state":"open","before":"customer","answer":null})", {"open", QString("customer"), std::nullopt}},
        {R"({"state":5,"before":"other"})", {"", QString("other"), std::nullopt}},
        {R"({"before":["x"],"answer":"other"})", {"", std::nullopt, QString("other")}},
        {R"("open")", {}},
        {R"(12)", {}},
        {R"([])", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Wire::decode<TypeQuestion>(text), expected) << text;
}

TEST(CallDetailRead, InsightsAreReadFieldByField)
{
    // The values nested under "details" land directly on the insight, and "type" there is read as
    // feedbackType. A confirmed of false must stay apart from an unset one, so the check is
    // against false and not just for a missing true.
    auto a = insight(
        R"({"id":"i1","kind":"finding","quote":"q","turn_ids":["t1","t2"],)"
        R"("details":{"stance":"for","minute":12.9,"key":true,"type":"bug","start_s":61.5,"confirmed":false}})");
    EXPECT_EQ(a.id, "i1");
    EXPECT_EQ(a.turnIds, (std::vector<QString>{"t1", "t2"}));
    EXPECT_EQ(a.minute, 12);
    EXPECT_TRUE(a.key);
    EXPECT_EQ(a.feedbackType, "bug");
    EXPECT_EQ(a.startS, 61.5);
    EXPECT_EQ(a.confirmed, false);

    // Minutes are truncated towards zero: 7.9 gives 7 and -2.5 gives -2, where rounding down would
    // give -3. A number in quotes is not converted, and 1e300, far outside any integer type, comes
    // out unset instead of as an overflowed value.
    EXPECT_EQ(insight(R"({"kind":"x","details":{"minute":7.9}})").minute, 7);
    EXPECT_EQ(insight(R"({"kind":"x","details":{"minute":-2.5}})").minute, -2);
    EXPECT_EQ(insight(R"({"kind":"x","details":{"minute":"7"}})").minute, std::nullopt);
    EXPECT_EQ(insight(R"({"kind":"x","details":{"minute":1e300}})").minute, std::nullopt);

    // Defects blank only their own field.
    auto b = insight(R"({"kind":"chapter","id":5,"turn_ids":null,"quote":["x"],"details":"loose"})");
    EXPECT_EQ(b, (CallDetail::Insight{.kind = "chapter"}));
    // The list of turn ids is taken whole or not at all: the 1 in ["a",1] empties it, so "a" is
    // lost as well. The flag key falls back to false for "yes", while the valid "who" beside it is
    // still read.
    auto c = insight(R"({"kind":"chapter","turn_ids":["a",1],"details":{"key":"yes","who":"Ann","headline":3}})");
    EXPECT_TRUE(c.turnIds.empty());
    EXPECT_FALSE(c.key);
    EXPECT_EQ(c.who, "Ann");
    EXPECT_EQ(c.headline, std::nullopt);
}

TEST(CallDetailRead, EventsAndTurns)
{
    // A sequence number must be whole: 2.5 reads as unset, whereas an insight's minute would be
    // truncated. Events are more lenient than insights about their kind, so
    // {"kind":7,"details":[1]} becomes an empty event that keeps its place in the list, and the
    // count stays at two.
    const auto d = detail(
        R"({"call":{"state":"complete"},)"
        R"("events":[{"kind":"gap","details":{"reason":"transcriber_error","channel":"customer_side","start_s":10,"end_s":40}},)"
        R"({"kind":7,"details":[1]}],)"
        R"("turns":[{"id":"t1","seq":2.5,"channel":"you","start_s":1,"text":"hi","speaker":null},{"seq":3,"text":4}]})");
    ASSERT_EQ(d.events->size(), 2u);
    EXPECT_EQ(d.events->at(0).endS, 40.0);
    EXPECT_EQ(d.events->at(1), CallDetail::Event{});
    EXPECT_EQ(d.turns->at(0).seq, std::nullopt);
    EXPECT_EQ(d.turns->at(0).text, "hi");
    EXPECT_EQ(d.turns->at(1).seq, 3);
    EXPECT_EQ(d.turns->at(1).text, std::nullopt);
}

TEST(CallDetailRead, WholeDetailFailures)
{
    // These defects reject the detail as a whole. An insight needs a string for its kind, list
    // items have to be objects, and a list can't be replaced by an object. The fields of the call
    // itself, its note and its versions are strict about type, so "paused_s":"3" fails although a
    // wrong type inside an insight's details would merely blank that field.
    const char* failing[] = {
        R"({"insights":[]})",
        R"({"call":{},"insights":[{"id":"i"}]})",
        R"({"call":{},"insights":[{"kind":null}]})",
        R"({"call":{},"insights":[{"kind":3}]})",
        R"({"call":{},"insights":["finding"]})",
        R"({"call":{},"events":["gap"]})",
        R"({"call":{},"turns":[null]})",
        R"({"call":{},"events":{}})",
        R"({"call":{"paused_s":"3"}})",
        R"({"call":{"note":{"summary":5}}})",
        R"({"call":{"versions":{"note_edited_at":1}}})",
        R"({"call":"c1"})",
    };
    for (const char* text : failing)
        EXPECT_THROW(detail(text), DecodeError) << text;
}

TEST(CallDetailRead, SavedBriefCountsPeople)
{
    // The brief is reduced to a number: how many items "people" holds, whatever their type, so
    // [1,"a",{}] counts 3. Anything but an array counts 0, and a brief that is a bare string still
    // exists with 0 people. Just null, or no brief at all, leaves it unset.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {R"({"people":[1,"a",{}]})", 3},
        {R"({"people":[]})", 0},
        {R"({"people":"Ann"})", 0},
        {R"({"people":null})", 0},
        {R"({})", 0},
        {R"("brief")", 0},
        {R"(null)", std::nullopt},
    };
    for (const auto& [brief, people] : cases) {
        const auto d = detail(QByteArray(R"({"call":{"brief":)") + brief + "}}");
        // Mapped to an optional so that a call without a brief can't pass for one whose brief
        // names nobody.
        EXPECT_EQ(d.call.brief ? std::optional<qint64>(d.call.brief->people) : std::nullopt, people) << brief;
    }
    EXPECT_EQ(detail(R"({"call":{}})").call.brief, std::nullopt);
    // The count survives a round trip through either coder.
    const auto d = detail(R"({"call":{"brief":{"people":[{},{}]}}})");
    // The items themselves are dropped on reading, so what is written has to stand for the number
    // 2 and lead the same reader back to it. Comparing whole details also catches any other field
    // that changes on the way.
    EXPECT_EQ(Wire::decode<CallDetail>(Wire::encode(d)), d);
    EXPECT_EQ(Plain::decode<CallDetail>(Plain::encode(d)), d);
}

TEST(TypeQuestionRule, IsOpen)
{
    // Open needs the state "open" and a "before" that is spelled exactly "customer" or "other";
    // "Customer" with a capital does not pass. An answer that is already filled in does not close
    // the question: the state decides that.
    EXPECT_TRUE((TypeQuestion{"open", QString("customer"), std::nullopt}.isOpen()));
    EXPECT_TRUE((TypeQuestion{"open", QString("other"), QString("x")}.isOpen()));
    EXPECT_FALSE((TypeQuestion{"open", QString("Customer"), std::nullopt}.isOpen()));
    EXPECT_FALSE((TypeQuestion{"open", std::nullopt, std::nullopt}.isOpen()));
    EXPECT_FALSE((TypeQuestion{"answered", QString("customer"), std::nullopt}.isOpen()));
}

TEST(NoteEditRule, MergingFieldsAndLines)
{
    // A field set in the newer edit replaces the older one, and a field it leaves unset keeps the
    // older value. Interpretations are merged by insight id instead of being replaced as a block:
    // "x" takes its new text and "y" joins it. Replacing the map whole would lose older lines for
    // insights the newer edit does not mention.
    const NoteEdit older{.summary = "old summary", .interpretations = std::map<QString, QString>{{"x", "old x"}}};
    const NoteEdit newer{.callType = "demo", .interpretations = std::map<QString, QString>{{"x", "new x"}, {"y", "y"}}};
    const NoteEdit merged = older.merging(newer);
    EXPECT_EQ(merged.summary, "old summary");
    EXPECT_EQ(merged.callType, "demo");
    EXPECT_EQ(merged.interpretations, (std::map<QString, QString>{{"x", "new x"}, {"y", "y"}}));
    EXPECT_EQ((NoteEdit{.goal = "a"}).merging(NoteEdit{.goal = "b"}).goal, "b");
    EXPECT_EQ((NoteEdit{.goal = "a"}).merging(NoteEdit{}).interpretations, std::nullopt);
    // An empty map counts as no interpretations and comes out unset, so two edits that change no
    // line merge to the same value whichever way that was expressed.
    EXPECT_EQ((NoteEdit{.interpretations = std::map<QString, QString>{}}).merging(NoteEdit{}).interpretations,
              std::nullopt);

    // The names are the snake_case wire names in a fixed order, which does not follow the order in
    // which the edit was filled in. Interpretations appear as one name, however many lines they
    // hold.
    EXPECT_EQ((NoteEdit{.summary = "s", .interpretations = std::map<QString, QString>{{"x", "i"}}}).editedFields(),
              "summary,interpretations");
    // A field set to empty text is still an edit, as when the user clears it, so call_type is
    // listed. Testing for empty text instead of for an unset field would lose such a change.
    EXPECT_EQ((NoteEdit{.goal = "g", .callType = "", .nextCallQuestion = "q"}).editedFields(),
              "goal,call_type,next_call_question");
    EXPECT_EQ(NoteEdit{}.editedFields(), "");
    // The goal is missing here because it belongs to the call and not to the note. The cleared
    // call type stays in as an empty line, ahead of the summary.
    EXPECT_EQ((NoteEdit{.goal = "g", .callType = "", .summary = "s"}).noteLines(), (std::vector<QString>{"", "s"}));
}

TEST(NoteEditRule, WireAndStoredForms)
{
    // The mixed spelling of "insight_Id" is deliberate input: the coders rename fields, but the
    // keys of the map are ids and have to pass through both untouched. Converting them would leave
    // the edit pointing at an insight that does not exist. Fields that are unset are left out,
    // which is why an empty edit is written as {}.
    const NoteEdit edit{.callType = "demo/intro", .interpretations = std::map<QString, QString>{{"insight_Id", "t"}}};
    EXPECT_EQ(Wire::encode(edit), R"({"call_type":"demo\/intro","interpretations":{"insight_Id":"t"}})");
    EXPECT_EQ(Plain::encode(edit), R"({"callType":"demo\/intro","interpretations":{"insight_Id":"t"}})");
    EXPECT_EQ(Wire::decode<NoteEdit>(Wire::encode(edit)), edit);
    EXPECT_EQ(Plain::decode<NoteEdit>(Plain::encode(edit)), edit);
    EXPECT_EQ(Wire::encode(NoteEdit{}), "{}");
}

TEST(CallDetailRule, Applying)
{
    const auto withNote = detail(
        R"({"call":{"goal":"g","note":{"summary":"s","goal_from_call":"gc","one_sided":true},)"
        R"("versions":{"note_edited_at":"2024-01-01T00:00:00Z"}},)"
        R"("insights":[{"id":"x","kind":"finding","interpretation":"old"},{"kind":"finding","interpretation":"keep"},)"
        R"({"id":"z","kind":"finding"}]})");
    // Of the two ids, "x" matches the first insight and "w" matches none, so its text is dropped
    // without adding an insight. The second insight has no id and can't be addressed, and "z" is
    // not in the edit; both stay as they were.
    const NoteEdit edit{.goal = "new goal",
                        .summary = "new summary",
                        .interpretations = std::map<QString, QString>{{"x", "new"}, {"w", "none"}}};
    const auto applied = withNote.applying(edit);
    // Applying returns a changed copy. What the edit does not carry, such as goalFromCall,
    // oneSided and the versions, has to come through unchanged; the edit time in the versions does
    // not move by applying.
    EXPECT_EQ(applied.call.goal, "new goal");
    EXPECT_EQ(applied.call.note->summary, "new summary");
    EXPECT_EQ(applied.call.note->goalFromCall, "gc");
    EXPECT_EQ(applied.call.note->oneSided, true);
    EXPECT_EQ(applied.insights->at(0).interpretation, "new");
    EXPECT_EQ(applied.insights->at(1).interpretation, "keep");
    EXPECT_EQ(applied.insights->at(2).interpretation, std::nullopt);
    EXPECT_EQ(applied.call.versions, withNote.call.versions);

    // Without a note: one is made only from note lines.
    const auto bare = detail(R"({"call":{}})");
    // The goal lives on the call, so setting it gives no reason to create a note. The line for "x"
    // has no list of insights to go into, and none is made for it.
    const auto goalOnly = bare.applying(NoteEdit{.goal = "g2", .interpretations = std::map<QString, QString>{{"x", "y"}}});
    EXPECT_EQ(goalOnly.call.goal, "g2");
    EXPECT_EQ(goalOnly.call.note, std::nullopt);
    EXPECT_EQ(goalOnly.insights, std::nullopt);
    const auto made = bare.applying(NoteEdit{.strongestEvidence = "e"});
    EXPECT_EQ(made.call.note, (CallDetail::Note{.strongestEvidence = "e"}));
}

TEST(CallDetailRule, AskNext)
{
    // The note's question is used whenever it is set; otherwise the first insight of kind
    // follow_up_question decides alone. If that first one has no question, the result is empty and
    // a later "Q2" is not tried. A question on an insight of another kind is ignored. The result
    // is trimmed, so "  Why now?\n" becomes "Why now?".
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {R"({"call":{"note":{"next_call_question":"  Why now?\n"}}})", QString("Why now?")},
        // A blank question of the note wins over any insight.
        {R"({"call":{"note":{"next_call_question":" \n"}},"insights":[{"kind":"follow_up_question","details":{"question":"Q"}}]})",
         std::nullopt},
        {R"({"call":{"note":{}},"insights":[{"kind":"finding","details":{"question":"no"}},)"
         R"({"kind":"follow_up_question","details":{"question":" Q1 "}},{"kind":"follow_up_question","details":{"question":"Q2"}}]})",
         QString("Q1")},
        {R"({"call":{},"insights":[{"kind":"follow_up_question"},{"kind":"follow_up_question","details":{"question":"Q2"}}]})",
         std::nullopt},
        {R"({"call":{}})", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(detail(text).askNext(), expected) << text;
}

TEST(CallDetailRule, NoNoteReason)
{
    const auto gap = [](double start, double end) {
        return QByteArray(R"({"kind":"gap","details":{"reason":"transcriber_error","channel":"customer_side","start_s":)")
            + QByteArray::number(start) + R"(,"end_s":)" + QByteArray::number(end) + "}}";
    };
    // The error is spliced between quotes without escaping, so it must not contain a quote or a
    // backslash. The events may be empty, which gives an empty array.
    const auto make = [](const char* error, const QByteArray& events) {
        return detail(QByteArray(R"({"call":{"note_error":")") + error + R"("},"events":[)" + events + "]}");
    };
    EXPECT_EQ(detail(R"({"call":{}})").noNoteReason(), "");
    // The match is on part of the error text and respects case: "call not transcribed" is
    // recognised, "Not Transcribed" is not and gives no reason.
    EXPECT_EQ(make("call not transcribed", "").noNoteReason(), "not transcribed");
    EXPECT_EQ(make("Not Transcribed", "").noNoteReason(), "");
    // Gaps are added up before they are compared with 60 seconds: two of 30 reach it, a single one
    // of 59.9 does not. From 60 on, lost transcription explains the missing speech; below that,
    // the call itself was too short.
    EXPECT_EQ(make("too little speech", gap(0, 30) + "," + gap(100, 130)).noNoteReason(), "not transcribed");
    EXPECT_EQ(make("too little speech", gap(0, 59.9)).noNoteReason(), "too short");
    EXPECT_EQ(make("no customer speech", gap(0, 60)).noNoteReason(), "not transcribed");
    // Only customer-side transcriber gaps count, and a backwards gap counts nothing.
    const QByteArray others = R"({"kind":"gap","details":{"reason":"transcriber_error","channel":"you","start_s":0,"end_s":99}},)"
                              R"({"kind":"gap","details":{"reason":"silence","channel":"customer_side","start_s":0,"end_s":99}},)"
                              + gap(90, 10);
    // Summed without the filters, these would make 99 + 99 - 80 = 118 seconds and turn the reason
    // into "not transcribed". The backwards gap must add 0, not -80, or it would cancel real gaps
    // elsewhere in the call.
    EXPECT_EQ(make("too little", others).untranscribedSeconds(), 0);
    EXPECT_EQ(make("too little", others).noNoteReason(), "too short");
}

TEST(CallNameRule, TitleAndPeople)
{
    struct Case {
        std::optional<QString> title, participant, company;
        QString expectedTitle;
        std::optional<QString> expectedPeople;
    };
    // The people line joins participant and company with a comma, leaving out blank ones. When the
    // title says the same as that line apart from case, the people's spelling becomes the title
    // and the line is dropped, so "ANN, ACME" shows once, as "Ann, Acme". A blank title is
    // replaced by the people in the same way, and "Call" is the last resort.
    const Case cases[] = {
        {"  Weekly sync \n", "Ann", std::nullopt, "Weekly sync", "Ann"},
        {"ann lee", " Ann Lee ", std::nullopt, "Ann Lee", std::nullopt},
        {"Demo", "Ann", "Acme", "Demo", "Ann, Acme"},
        {"ANN, ACME", "Ann", "Acme", "Ann, Acme", std::nullopt},
        {" ", " ", "Acme", "Acme", std::nullopt},
        {"Demo", std::nullopt, "  ", "Demo", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, "Call", std::nullopt},
    };
    for (const Case& c : cases) {
        const CallName name(c.title, c.participant, c.company);
        EXPECT_EQ(name.title, c.expectedTitle);
        EXPECT_EQ(name.people, c.expectedPeople);
    }
}

TEST(CallMinutesRule, Lengths)
{
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Whole minutes are counted and the rest is dropped: 659 seconds give 10, where rounding would
    // give 11. The third argument is taken off in seconds, so 600 - 300 gives 5. If it exceeds the
    // length, as in 600 - 900, the result is held at 1.
    EXPECT_EQ(callMinutes(start, start.addSecs(90), std::nullopt), 1);
    EXPECT_EQ(callMinutes(start, start.addSecs(600), 300), 5);
    EXPECT_EQ(callMinutes(start, start.addSecs(659), std::nullopt), 10);
    EXPECT_EQ(callMinutes(start, start.addSecs(600), 900), 1);
    // The floor of one minute does not apply here: an end at or before the start, or a missing
    // time, means there is no length to show.
    EXPECT_EQ(callMinutes(start, start, std::nullopt), std::nullopt);
    EXPECT_EQ(callMinutes(start, start.addSecs(-60), std::nullopt), std::nullopt);
    EXPECT_EQ(callMinutes(std::nullopt, start, std::nullopt), std::nullopt);
    EXPECT_EQ(callMinutes(start, std::nullopt, std::nullopt), std::nullopt);
}

// One answer under the size limit can carry hundreds of thousands of list items; the detail
// keeps the first ones of each list up to its bound, with one log line per kind of list cut, so
// no page of the call walks the rest.
TEST(CallDetailRead, LongListsAreCutToTheirBounds)
{
    using lumaret::testing::systemLog;
    const auto numbered = [](int count, const auto& make) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(make(i));
        return list;
    };
    // Every insight carries the same list of turn ids, so one argument sets the length of that
    // inner list throughout.
    const auto answer = [&](int insights, int turnIds, int events, int turns) {
        QJsonArray ids = numbered(turnIds, [](int i) { return QStringLiteral("t%1").arg(i); });
        const QJsonObject root{
            {"call", QJsonObject{{"state", "complete"}}},
            {"insights", numbered(insights, [&](int i) {
                 return QJsonObject{{"id", QString::number(i)}, {"kind", "finding"}, {"quote", "Q"}, {"turn_ids", ids}};
             })},
            {"events", numbered(events, [](int i) { return QJsonObject{{"kind", QStringLiteral("gap%1").arg(i)}}; })},
            {"turns", numbered(turns, [](int i) { return QJsonObject{{"id", QStringLiteral("t%1").arg(i)}, {"seq", i}}; })}};
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    };
    const int insights = int(CallDetail::kInsightLimit), ids = int(CallDetail::kTurnIdLimit),
              events = int(CallDetail::kEventLimit), turns = int(CallDetail::kTurnLimit);

    systemLog().clear();
    // Every list goes past its bound by a different route: the turn ids by five in each of the
    // 1000 insights, the events by a single item. Since numbering starts at 0, the last item kept
    // has the number of the bound less one.
    const CallDetail cut = detail(answer(1000, ids + 5, events + 1, turns + 2000));
    ASSERT_EQ(cut.insights->size(), std::size_t(CallDetail::kInsightLimit));
    EXPECT_EQ(cut.insights->front().id, QStringLiteral("0")); // the first ones, in the order sent
    EXPECT_EQ(cut.insights->back().id, QString::number(insights - 1));
    EXPECT_EQ(cut.insights->back().turnIds.size(), std::size_t(CallDetail::kTurnIdLimit));
    EXPECT_EQ(cut.insights->back().turnIds.back(), QStringLiteral("t%1").arg(ids - 1));
    ASSERT_EQ(cut.events->size(), std::size_t(CallDetail::kEventLimit));
    EXPECT_EQ(cut.events->back().kind, QStringLiteral("gap%1").arg(events - 1));
    ASSERT_EQ(cut.turns->size(), std::size_t(CallDetail::kTurnLimit));
    EXPECT_EQ(cut.turns->back().seq, turns - 1);
    const auto line = [](const char* list, int sent, int kept) {
        return QStringLiteral("cut an outside list (%1) of %2 items to %3; later cuts of it are not logged")
            .arg(QLatin1String(list))
            .arg(sent)
            .arg(kept);
    };
    // Sorted because the order in which the lists are cut is not part of the rule. In the sorted
    // order "insights)" comes before "insights.turnIds)", as a closing bracket sorts before a dot.
    // The turn ids were too long in many insights, yet one line is expected for them.
    QStringList logged = systemLog().lines();
    logged.sort();
    EXPECT_EQ(logged, (QStringList{line("events", events + 1, events), line("insights", 1000, insights),
                                   line("insights.turnIds", ids + 5, ids), line("turns", turns + 2000, turns)}));

    // At the bounds everything stays and nothing is logged.
    systemLog().clear();
    const CallDetail whole = detail(answer(insights, ids, events, turns));
    EXPECT_EQ(whole.insights->size(), std::size_t(CallDetail::kInsightLimit));
    EXPECT_EQ(whole.insights->back().turnIds.size(), std::size_t(CallDetail::kTurnIdLimit));
    EXPECT_EQ(whole.events->size(), std::size_t(CallDetail::kEventLimit));
    EXPECT_EQ(whole.turns->size(), std::size_t(CallDetail::kTurnLimit));
    EXPECT_TRUE(systemLog().lines().isEmpty()) << systemLog().lines().join('\n').toStdString();
}

// The items past a list's bound are skipped while the text is read, never built: a detail of
// 50 000 turns and 50 000 insights, more values than any answer may build, reads as its first
// ones, and says it was cut.
TEST(CallDetailRead, ItemsPastTheBoundsAreNeverBuilt)
{
    QByteArray text = R"({"call":{"state":"complete"},"insights":[)";
    for (int i = 0; i < 50000; ++i)
        text += (i ? "," : "") + QStringLiteral(R"({"id":"i%1","kind":"finding","quote":"q","interpretation":"w",)"
                                                R"("turn_ids":["t1","t2"],"details":{"minute":1,"start_s":2,"key":true}})")
                                     .arg(i)
                                     .toUtf8();
    text += R"(],"turns":[)";
    // One call of arg fills both places marked %1, so the id and the sequence number of a turn
    // agree.
    for (int i = 0; i < 50000; ++i)
        text += (i ? "," : "") + QStringLiteral(R"({"id":"t%1","seq":%1,"channel":"you","start_s":1.5,"text":"hello",)"
                                                R"("speaker":"Ann"})")
                                     .arg(i)
                                     .toUtf8();
    text += "]}";
    // Guards the premise of the test. If the limit on values were raised above what this text
    // holds, the reading below would succeed without skipping anything and prove nothing.
    ASSERT_GT(json::valueCount(text, json::kMaxValues), json::kMaxValues) << "more than may be built";

    // Unlike decode, read also hands back the number of cuts, which is how a caller can tell a
    // shortened answer from a complete one.
    const json::Decoded<CallDetail> read = Wire::read<CallDetail>(text);
    ASSERT_EQ(read.value.insights->size(), std::size_t(CallDetail::kInsightLimit));
    EXPECT_EQ(read.value.insights->back().id, QStringLiteral("i%1").arg(CallDetail::kInsightLimit - 1));
    ASSERT_EQ(read.value.turns->size(), std::size_t(CallDetail::kTurnLimit));
    EXPECT_EQ(read.value.turns->back().text, QStringLiteral("hello"));
    // The two are insights and turns; the turn ids, two per insight, are within their bound and
    // add nothing.
    EXPECT_EQ(read.cuts.lists, 2);
    EXPECT_EQ(read.cuts.texts, 0);
}

} // namespace
