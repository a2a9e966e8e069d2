// The page of one past call as a value: which fields come from the record and which from the row,
// what the body shows, which actions the state offers, the time line, team sharing and the
// call-type question, and the notes and transcript lines made from a record. Time zone and locale
// are pinned, so the texts are exact.
#include "foundation/Wire.h"
#include "history/CallPage.h"
#include "support/FakeTime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace lumaret::testing {
namespace {

// A record from its JSON; a fixture without a call part gets an empty one.
CallDetail detail(const char* json)
{
    // Text that does not parse gives an empty object and so an empty record, which means a typo in
    // a fixture appears as missing fields rather than as a parse error.
    QJsonObject o = QJsonDocument::fromJson(QByteArray(json)).object();
    if (!o.contains("call"))
        o.insert("call", QJsonObject());
    return Wire::fromJson<CallDetail>(o);
}

CallList::Call row(const char* json)
{
    // Decoded as written, with nothing filled in, so each fixture here names its own call_id and
    // state.
    return Wire::decode<CallList::Call>(QByteArray(json));
}

// A value from its JSON; none without.
template <class T>
std::optional<T> decoded(const std::optional<QByteArray>& json)
{
    // Goes straight to the decoder and does not add the empty call part that detail() does, so the
    // record fixtures passed through here carry their own.
    return json ? std::optional<T>(Wire::decode<T>(*json)) : std::nullopt;
}

QCoro::Task<std::optional<QUrl>> noLink()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> noProblem()
{
    co_return std::nullopt;
}

QCoro::Task<bool> taken()
{
    co_return true;
}

// Every action present, none of them doing anything.
CallPage::Actions everyAction()
{
    // The page tests look at whether an action is set and don't run it, so empty bodies are
    // enough.
    CallPage::Actions a;
    a.onBack = [] { };
    a.onOpen = [](const QUrl&) { };
    a.onShareLink = [] { return noLink(); };
    a.onDelete = [] { };
    a.onEdit = [](const NoteEdit&) { };
    a.onResume = [] { return noProblem(); };
    a.onAnswerType = [](bool) { return taken(); };
    a.onShare = [] { return noProblem(); };
    return a;
}

class CallPageRules : public ::testing::Test {
protected:
    // The old values are saved before anything is changed, and tzset() makes the C library take up
    // the new TZ. Without the pinned zone and locale, texts such as "Tue 3 Dec · 23:40" would
    // depend on the machine.
    void SetUp() override
    {
        // Berlin, and days and months in British English.
        savedTz_ = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override
    {
        QLocale::setDefault(savedLocale_);
        // A null array means TZ was not set at all, which differs from set but empty, so it is
        // removed rather than restored as an empty value.
        if (savedTz_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz_);
        ::tzset();
    }

    // "Today" in the expected time lines is judged against this date, so moving the fake start
    // would change those texts.
    ScopedFakeTime time; // 2026-03-02 09:00 UTC, 10:00 in Berlin

private:
    QByteArray savedTz_;
    QLocale savedLocale_;
};

TEST_F(CallPageRules, EachFieldFromTheRecordWhenItHasOneElseFromTheRow)
{
    // The record leaves out people, end, pause and board address, so those must come from the row.
    // Title, state and start are in both with different values, which shows who wins.
    const CallDetail record = detail(R"({"call": {"state": "complete", "title": "Pricing", "goal": " Learn ",
        "started_at": "2026-03-02T13:05:00Z", "note": {"goal_from_call": "Close", "call_type": "Demo"},
        "visibility": "org"}})");
    const CallList::Call listed = row(R"({"call_id": "c1", "state": "failed", "title": "Row title",
        "participant": "Ben", "company": "Acme", "started_at": "2026-03-02T08:00:00Z",
        "ended_at": "2026-03-02T13:47:00Z", "paused_s": 240, "board_url": "https://app.veltrana.test/b/c1"})");

    const CallPage page(record, listed, true, everyAction());
    EXPECT_EQ(page.title, "Pricing");
    EXPECT_EQ(page.people, "Ben, Acme");
    // 14:05 to 14:47 is 42 minutes, less the 240 s pause leaves 38.
    EXPECT_EQ(page.when, "Today · 14:05 – 14:47 · 38 min"); // the record's start, the row's end and pause
    EXPECT_EQ(page.goal, " Learn "); // as held, untrimmed
    EXPECT_EQ(page.goalFromCall, "Close");
    EXPECT_EQ(page.callType, "Demo");
    EXPECT_EQ(page.state.kind, CallPage::State::Kind::ready); // the record's state wins over "failed"
    EXPECT_EQ(page.boardURL, QUrl("https://app.veltrana.test/b/c1"));
    EXPECT_EQ(page.shared, true);

    // Without a record: the row's fields, and nothing the record alone holds.
    const CallPage rowOnly(std::nullopt, listed, true, everyAction());
    EXPECT_EQ(rowOnly.title, "Row title");
    EXPECT_EQ(rowOnly.people, "Ben, Acme");
    // Now the row's own start counts: 09:00 to 14:47 is 347 minutes, less 4 paused gives 343.
    EXPECT_EQ(rowOnly.when, "Today · 09:00 – 14:47 · 343 min");
    EXPECT_EQ(rowOnly.goal, std::nullopt);
    EXPECT_EQ(rowOnly.callType, std::nullopt);
    // None rather than false: without a record it is unknown whether the call is shared.
    EXPECT_EQ(rowOnly.shared, std::nullopt);
    EXPECT_TRUE(rowOnly.transcript.empty());

    // Neither: the state is "", "Call" is the title.
    const CallPage nothing(std::nullopt, std::nullopt, false);
    EXPECT_EQ(nothing.title, "Call");
    EXPECT_EQ(nothing.people, std::nullopt);
    EXPECT_EQ(nothing.when, "");
    EXPECT_EQ(CallPage::stateOf(std::nullopt, std::nullopt), "");
}

// The record's state decides first, and the row's fills in when the record has none. A state that
// settles nothing shows loading while there is neither a record nor an ended fetch, and analyzing
// once there is either. A complete row whose fetch ended without a record gives a reason instead,
// because no notes arrived to show.
TEST_F(CallPageRules, TheBodyFollowsTheStateTheRecordAndWhetherAFetchEnded)
{
    using Kind = CallPage::State::Kind;
    // Just the "events" member, without the outer braces, so it can be joined to a record's text.
    // The span from 10 to 100 s is 90 s, or 1.5 minutes, and is shown as 2 min.
    const char* gap90 = R"("events": [{"kind": "gap", "details": {"reason": "transcriber_error",
        "channel": "customer_side", "start_s": 10, "end_s": 100}}])";
    // Lost transcription outweighs the note error once the gap is long enough: 90 s and 150 s
    // replace the reason with 2 and 3 min, while 30 s leaves "too little was said". The span from
    // -1e308 to 1e308 overflows a double to infinity and must count as nothing lost. In a "not
    // transcribed: " error the cause is all that follows the first such marker, so a second one
    // stays in the text.
    struct Case {
        const char* name;
        std::optional<QByteArray> record;
        const char* rowState; // nullptr: no row
        // Whether the fetch of the record has ended, with or without a result.
        bool loaded;
        Kind kind;
        QString reason;
    } cases[] = {
        {"complete with empty notes", QByteArray(R"({"call": {"state": "complete"}})"), nullptr, false, Kind::ready, ""},
        {"complete row, fetch ended", std::nullopt, "complete", true, Kind::none, "Couldn’t load this call’s notes just now."},
        {"complete row, no fetch yet", std::nullopt, "complete", false, Kind::loading, ""},
        {"failed, too little, 90 s lost",
         QByteArray(R"({"call": {"state": "failed", "note_error": "too little speech"}, )") + gap90 + "}", nullptr,
         true, Kind::none, "No notes: the call wasn’t transcribed (transcription failed for 2 min of it)."},
        {"failed, no customer speech, 150 s lost (2.5 rounds up)",
         R"({"call": {"state": "failed", "note_error": "no customer speech"}, "events": [{"kind": "gap",
             "details": {"reason": "transcriber_error", "channel": "customer_side", "start_s": 0, "end_s": 150}}]})",
         nullptr, true, Kind::none, "No notes: the call wasn’t transcribed (transcription failed for 3 min of it)."},
        {"failed, too little, 30 s lost",
         R"({"call": {"state": "failed", "note_error": "too little"}, "events": [{"kind": "gap", "details":
             {"reason": "transcriber_error", "channel": "customer_side", "start_s": 0, "end_s": 30}}]})",
         nullptr, true, Kind::none, "No notes: too little was said for notes."},
        {"failed, a span beyond any number counts as no minutes",
         R"({"call": {"state": "failed", "note_error": "too little"}, "events": [{"kind": "gap", "details":
             {"reason": "transcriber_error", "channel": "customer_side", "start_s": -1e308, "end_s": 1e308}}]})",
         nullptr, true, Kind::none, "No notes: too little was said for notes."},
        {"failed, not transcribed with a cause",
         R"({"call": {"state": "failed", "note_error": "x not transcribed: audio lost: not transcribed: twice"}})",
         nullptr, true, Kind::none, "No notes: the call wasn’t transcribed (audio lost: not transcribed: twice)."},
        {"failed, no customer speech", R"({"call": {"state": "failed", "note_error": "no customer speech"}})",
         nullptr, true, Kind::none, "No notes: nothing the customer said was recorded."},
        {"failed, other error", R"({"call": {"state": "failed", "note_error": "boom"}})", nullptr, true, Kind::none,
         "No notes could be written for this call."},
        {"failed row, no record", std::nullopt, "failed", true, Kind::none, "No notes could be written for this call."},
        {"active", std::nullopt, "active", false, Kind::none, "No notes."},
        {"interrupted", R"({"call": {"state": "interrupted"}})", nullptr, true, Kind::none, "No notes."},
        {"finalising with a record", R"({"call": {"state": "finalising"}})", nullptr, false, Kind::analyzing, ""},
        {"record without a state uses the row", R"({"call": {}})", "complete", false, Kind::ready, ""},
        {"record without a state and no row", R"({"call": {}})", nullptr, false, Kind::analyzing, ""},
        {"nothing, no fetch yet", std::nullopt, nullptr, false, Kind::loading, ""},
        {"nothing, fetch ended", std::nullopt, nullptr, true, Kind::analyzing, ""},
        {"unknown state, fetch ended", std::nullopt, "queued", true, Kind::analyzing, ""},
        {"case matters", std::nullopt, "Complete", false, Kind::loading, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CallDetail> record = decoded<CallDetail>(c.record);
        std::optional<CallList::Call> listed;
        if (c.rowState) {
            listed = row(R"({"call_id": "c1", "state": ""})");
            // Set on the decoded row instead of in the JSON, so the state reaches the page exactly
            // as the table spells it, capital letter included.
            listed->state = QString::fromUtf8(c.rowState);
        }
        const CallPage page(record, listed, c.loaded);
        EXPECT_EQ(page.state.kind, c.kind);
        EXPECT_EQ(page.state.reason, c.reason);
        // None of the ready cases has a note or insights. Complete with empty notes therefore
        // still counts as ready and is not turned into a "no notes" reason.
        if (c.kind == Kind::ready) {
            EXPECT_TRUE(page.state.notes.isEmpty());
        }
    }
}

TEST_F(CallPageRules, TheStateDecidesWhichActionsAreOffered)
{
    // Each right has its own set of states. A failed call can be edited but has no link to share,
    // an interrupted one can be resumed but not edited, and a finalising one can be resumed but
    // not deleted.
    struct Case {
        const char* state;
        bool shareLinkAndBoard, canDelete, canResume, editable;
    } cases[] = {
        {"complete", true, true, true, true},  {"failed", false, true, true, true},
        {"active", false, true, false, false}, {"interrupted", false, true, true, false},
        {"finalising", false, false, true, false}, {"deleted", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The board address and the edit marker are in the record for every state, so any
        // difference between the cases comes from the state alone.
        CallDetail record = detail(R"({"call": {"board_url": "https://app.veltrana.test/b/c1",
            "versions": {"note_edited_at": "2026-03-01T10:00:00Z"}}})");
        record.call.state = QString::fromUtf8(c.state);
        const CallPage page(record, std::nullopt, true, everyAction());
        // An action that is not offered is an empty function, so callers must test it before
        // calling.
        EXPECT_EQ(bool(page.onShareLink), c.shareLinkAndBoard);
        EXPECT_EQ(page.boardURL.has_value(), c.shareLinkAndBoard);
        EXPECT_EQ(bool(page.onDelete), c.canDelete);
        EXPECT_EQ(bool(page.onResume), c.canResume);
        EXPECT_EQ(page.editable, c.editable);
        // The marker alone is not enough: a failed call that carries it is editable, yet its notes
        // don't count as edited.
        EXPECT_EQ(page.notesEdited, QByteArray(c.state) == "complete");
        // Kept whatever the state; their controls decide from editable, shared and askType.
        EXPECT_TRUE(page.onEdit && page.onShare && page.onAnswerType && page.onBack && page.onOpen);
    }

    // Without a record nothing is editable; an unreadable board address is no board; without
    // a resume action of the owner there is none to offer; no edit marker, no edited notes.
    const CallPage rowOnly(std::nullopt, row(R"({"call_id": "c1", "state": "complete", "board_url": "not a url"})"),
                           true, everyAction());
    // The row says complete, which would allow editing if a record were there.
    EXPECT_FALSE(rowOnly.editable);
    EXPECT_EQ(rowOnly.boardURL, std::nullopt);
    CallPage::Actions noResume = everyAction();
    noResume.onResume = nullptr;
    const CallPage plain(detail(R"({"call": {"state": "complete"}})"), std::nullopt, true, noResume);
    // State and owner must both agree: complete permits resuming, but the owner supplied no action
    // for it.
    EXPECT_FALSE(plain.onResume);
    EXPECT_FALSE(plain.notesEdited);
}

TEST_F(CallPageRules, TimeLine)
{
    // Goes through the page's own date reader, so the table checks reading and formatting
    // together. Unreadable text gives no date.
    const auto at = [](const char* text) { return CallPage::date(QString::fromUtf8(text)); };
    // The end repeats the day only when it falls on another one: 22:40 UTC is 23:40 in Berlin, and
    // 40 minutes later it is Wed 4 Dec. An end at or before the start is dropped together with the
    // length. From 14:05:00.12 to 14:05:59.9 is just under 60 s and shows as 1 min. Without a
    // readable start the whole line is empty, even when the end is known, and a time without a
    // zone counts as unreadable.
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        // In seconds, and taken off the length only; the times shown stay as they were.
        std::optional<double> paused;
        const char* line;
    } cases[] = {
        {"today, paused 4 min", "2026-03-02T13:05:00Z", "2026-03-02T13:47:00Z", 240, "Today · 14:05 – 14:47 · 38 min"},
        {"over midnight", "2024-12-03T22:40:00Z", "2024-12-03T23:20:00Z", std::nullopt,
         "Tue 3 Dec · 23:40 – Wed 4 Dec 00:20 · 40 min"},
        {"no end", "2026-03-02T13:05:00Z", nullptr, std::nullopt, "Today · 14:05"},
        {"end at the start", "2026-03-02T13:05:00Z", "2026-03-02T13:05:00Z", std::nullopt, "Today · 14:05"},
        {"end before the start", "2026-03-02T13:05:00Z", "2026-03-02T12:00:00Z", std::nullopt, "Today · 14:05"},
        {"fractional seconds and an offset", "2026-03-01T14:05:00.123456+01:00", "2026-03-01T14:05:59.9+01:00",
         std::nullopt, "Sun 1 Mar · 14:05 – 14:05 · 1 min"},
        {"lower-case separators", "2026-03-02t13:05:00z", nullptr, std::nullopt, "Today · 14:05"},
        {"no start", nullptr, "2026-03-02T13:47:00Z", std::nullopt, ""},
        {"unreadable start", "2 March", "2026-03-02T13:47:00Z", std::nullopt, ""},
        {"start without a zone", "2026-03-02T13:05:00", nullptr, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer in the table means the date is missing, so it is passed on as none
        // instead of being parsed.
        EXPECT_EQ(CallPage::whenOf(c.start ? at(c.start) : std::nullopt, c.end ? at(c.end) : std::nullopt, c.paused),
                  QString::fromUtf8(c.line));
    }
    // Fractions are kept to the millisecond, although the time line shows minutes only.
    EXPECT_EQ(at("2026-03-02T13:05:00.250Z"), QDateTime(QDate(2026, 3, 2), QTime(13, 5, 0, 250), Qt::UTC));
}

TEST_F(CallPageRules, TeamShareAndTheTypeQuestion)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> record;
        std::optional<QByteArray> listed;
        // Three answers: true for "org", false for "only_me", and none when the question doesn't
        // arise, as for an active call, an unknown visibility or no record.
        std::optional<bool> shared;
        // True when the call was taken for a customer call, false for another kind, none when
        // nothing is to be asked. It takes an open question with a `before` on a complete call.
        // The row's question counts only without a record; a record that has none settles the
        // matter, even if the row still shows one.
        std::optional<bool> askType;
    } cases[] = {
        {"private", R"({"call": {"state": "complete", "visibility": "only_me"}})", std::nullopt, false, std::nullopt},
        {"shared", R"({"call": {"state": "complete", "visibility": "org"}})", std::nullopt, true, std::nullopt},
        {"unknown visibility", R"({"call": {"state": "complete", "visibility": "team"}})", std::nullopt, std::nullopt,
         std::nullopt},
        {"active, whatever its visibility", R"({"call": {"state": "active", "visibility": "org"}})", std::nullopt,
         std::nullopt, std::nullopt},
        {"active by the row", R"({"call": {"visibility": "org"}})", R"({"call_id": "c1", "state": "active"})",
         std::nullopt, std::nullopt},
        {"no record", std::nullopt, R"({"call_id": "c1", "state": "complete"})", std::nullopt, std::nullopt},
        {"open question, taken for a customer call",
         R"({"call": {"state": "complete", "type_question": {"state": "open", "before": "customer"}}})",
         std::nullopt, std::nullopt, true},
        {"open question about an other call",
         R"({"call": {"state": "complete", "type_question": {"state": "open", "before": "other"}}})", std::nullopt,
         std::nullopt, false},
        {"answered question", R"({"call": {"state": "complete", "type_question": {"state": "answered",
             "before": "customer"}}})", std::nullopt, std::nullopt, std::nullopt},
        {"open without a before", R"({"call": {"state": "complete", "type_question": {"state": "open"}}})",
         std::nullopt, std::nullopt, std::nullopt},
        {"not complete", R"({"call": {"state": "failed", "type_question": {"state": "open", "before": "other"}}})",
         std::nullopt, std::nullopt, std::nullopt},
        {"the row's question without a record", std::nullopt,
         R"({"call_id": "c1", "state": "complete", "type_question": {"state": "open", "before": "customer"}})",
         std::nullopt, true},
        {"a record without a question outweighs the row's", R"({"call": {"state": "complete"}})",
         R"({"call_id": "c1", "state": "complete", "type_question": {"state": "open", "before": "customer"}})",
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CallDetail> record = decoded<CallDetail>(c.record);
        const std::optional<CallList::Call> listed = decoded<CallList::Call>(c.listed);
        // The static rules are checked directly and again through the page, so the constructor has
        // to pass their results on unchanged.
        EXPECT_EQ(CallPage::TeamShare::shared(record, listed), c.shared);
        EXPECT_EQ(CallPage::TypeAsk::before(record, listed), c.askType);
        // Built without actions: whether the call is shared and whether to ask follow from the
        // data, not from onShare or onAnswerType being set.
        const CallPage page(record, listed, true);
        EXPECT_EQ(page.shared, c.shared);
        EXPECT_EQ(page.askType, c.askType);
    }
}

TEST_F(CallPageRules, NotesFromTheNoteAndTheInsights)
{
    using Notes = CallPage::Notes;
    // The next-call question takes its reason from the follow-up with the same question after
    // trimming: " Q2 " gets "Why two". "Q9" matches none and falls back to the first follow-up's
    // "Why one", or to an empty reason when there are no follow-ups. Without a next-call question
    // the first follow-up alone may supply one; if its question is blank, the second is not tried.
    struct Case {
        const char* name;
        const char* record;
        std::function<void(const Notes&)> check;
    } cases[] = {
        {"a blank summary is none; notes of blank texts are empty",
         R"({"call": {"note": {"summary": "  \n "}}})",
         [](const Notes& n) {
             // Blank text becomes none rather than an empty string, which is what lets isEmpty()
             // treat these notes as having no content.
             EXPECT_EQ(n.summary, std::nullopt);
             EXPECT_TRUE(n.isEmpty());
         }},
        {"the note's texts, trimmed",
         R"({"call": {"note": {"summary": " They want a pilot. ", "strongest_evidence": "\tBudget\n",
             "biggest_missed_thread": " Timing ", "coach_review": " Fine. "}},
             "insights": [{"kind": "strongest_evidence", "interpretation": "other"}]})",
         [](const Notes& n) {
             // The insight of the same kind says "other" and is ignored, because the note's own
             // text is not blank once trimmed.
             EXPECT_EQ(n.summary, "They want a pilot.");
             EXPECT_EQ(n.strongest, "Budget");
             EXPECT_EQ(n.missed, "Timing");
             EXPECT_EQ(n.coachReview, "Fine.");
         }},
        {"a blank note text falls back to the first insight of its kind alone",
         R"({"call": {"note": {"strongest_evidence": " ", "biggest_missed_thread": ""}},
             "insights": [{"kind": "strongest_evidence", "interpretation": " "},
                          {"kind": "strongest_evidence", "interpretation": "Later"},
                          {"kind": "missed_thread", "interpretation": " Who pays "}]})",
         [](const Notes& n) {
             // Only the first insight of the kind is looked at. It is blank, so the result is
             // none, and "Later" is not used.
             EXPECT_EQ(n.strongest, std::nullopt);
             EXPECT_EQ(n.missed, "Who pays");
         }},
        {"no next-call question: the first follow-up's question and meaning",
         R"({"insights": [{"kind": "follow_up_question", "interpretation": " Why one ", "details": {"question": " Q1 "}},
                          {"kind": "follow_up_question", "interpretation": "Why two", "details": {"question": "Q2"}}]})",
         [](const Notes& n) {
             // Both parts come from the same insight, the question from its details and the reason
             // from its interpretation, each trimmed.
             ASSERT_TRUE(n.askNext);
             EXPECT_EQ(n.askNext->question, "Q1");
             EXPECT_EQ(n.askNext->why, "Why one");
         }},
        {"the next-call question equals the second follow-up's",
         R"({"call": {"note": {"next_call_question": " Q2 "}},
             "insights": [{"kind": "follow_up_question", "interpretation": "Why one", "details": {"question": "Q1"}},
                          {"kind": "follow_up_question", "interpretation": "Why two", "details": {"question": "Q2"}}]})",
         [](const Notes& n) { EXPECT_EQ(n.askNext, (CallPage::AskNext{"Q2", "Why two"})); }},
        {"the next-call question equals none: the first follow-up's meaning",
         R"({"call": {"note": {"next_call_question": "Q9"}},
             "insights": [{"kind": "follow_up_question", "details": {"question": "Q1"}, "interpretation": "Why one"},
                          {"kind": "follow_up_question", "interpretation": "Why two", "details": {"question": "Q2"}}]})",
         [](const Notes& n) { EXPECT_EQ(n.askNext, (CallPage::AskNext{"Q9", "Why one"})); }},
        {"no follow-ups: why is empty", R"({"call": {"note": {"next_call_question": "Q9"}}})",
         [](const Notes& n) { EXPECT_EQ(n.askNext, (CallPage::AskNext{"Q9", ""})); }},
        {"only the first follow-up gives a question",
         R"({"insights": [{"kind": "follow_up_question", "details": {"question": " "}},
                          {"kind": "follow_up_question", "details": {"question": "Q2"}}]})",
         [](const Notes& n) { EXPECT_EQ(n.askNext, std::nullopt); }},
        {"findings: empty quotes dropped, my reading removed, all key when none is",
         R"({"call": {}, "turns": [{"id": "t1", "start_s": 12}, {"id": "t2", "start_s": 30}, {"id": "t2", "start_s": 40}],
             "insights": [
               {"id": "f1", "kind": "finding", "quote": "We need SSO", "interpretation": "  My Reading:  they need it",
                "turn_ids": ["t2", "t1"], "details": {"minute": 3}},
               {"id": "f2", "kind": "finding", "quote": ""},
               {"kind": "finding", "quote": " ", "interpretation": "my reading:"},
               {"kind": "finding", "quote": "q", "interpretation": "Reading: as is", "turn_ids": ["t9"]},
               {"kind": "finding", "quote": "q2", "interpretation": "MY READING:élan"}]})",
         [](const Notes& n) {
             // Five findings go in and four come out: just the one with a truly empty quote is
             // dropped, while a quote of one space stays.
             ASSERT_EQ(n.findings.size(), 4u);
             // The time comes from the first entry in turn_ids, t2, not from the earliest turn.
             // Two turns share that id, at 30 and 40 s, and the later one in the record wins,
             // hence 40. The "My Reading:" prefix goes whatever its case, and the rest is trimmed
             // and starts with a capital.
             EXPECT_EQ(n.findings[0], (CallPage::Finding{"f1", "We need SSO", "They need it", 3, true, 40}));
             EXPECT_EQ(n.findings[1].quote, " ");
             EXPECT_EQ(n.findings[1].meaning, "");
             // A finding without an id is identified by its quote.
             EXPECT_EQ(n.findings[1].identity(), " ");
             // Only the full "my reading:" prefix is removed; a similar opening stays untouched.
             EXPECT_EQ(n.findings[2].meaning, "Reading: as is");
             // t9 names no turn of the record, so the finding is kept but has no time.
             EXPECT_EQ(n.findings[2].at, std::nullopt);
             // Capitalising must work beyond ASCII: é becomes É.
             EXPECT_EQ(n.findings[3].meaning, "Élan");
             // No finding in this record is marked as key, so all of them count as key.
             for (const auto& f : n.findings)
                 EXPECT_TRUE(f.key);
         }},
        {"findings: one key finding is the only key one",
         R"({"insights": [{"kind": "finding", "quote": "a"}, {"kind": "finding", "quote": "b", "details": {"key": true}}]})",
         [](const Notes& n) {
             // As soon as one finding is marked, the fallback no longer applies and the unmarked
             // one is not key.
             ASSERT_EQ(n.findings.size(), 2u);
             EXPECT_FALSE(n.findings[0].key);
             EXPECT_TRUE(n.findings[1].key);
         }},
        {"feedback: bug, then ask, then question, each in record order",
         R"({"insights": [{"id": "q", "kind": "feedback", "interpretation": "How?", "details": {"type": "question"}},
                          {"kind": "feedback", "interpretation": " Praise ", "details": {"type": "praise", "minute": 2}},
                          {"id": "b1", "kind": "feedback", "interpretation": "Crash", "details": {"type": "bug"}},
                          {"id": "b2", "kind": "feedback", "interpretation": "Lag", "details": {"type": "bug"}},
                          {"id": "x", "kind": "feedback", "interpretation": " "}]})",
         [](const Notes& n) {
             // Five entries go in, and the one with a blank text is dropped.
             ASSERT_EQ(n.feedback.size(), 4u);
             EXPECT_EQ(n.feedback[0].id, "b1");
             EXPECT_EQ(n.feedback[1].id, "b2");
             // An unknown type such as "praise" is treated as "ask", which places it between the
             // bugs and the question. Without an id, the trimmed text serves as one.
             EXPECT_EQ(n.feedback[2], (CallPage::Feedback{"Praise", "ask", "Praise", 2, std::nullopt}));
             EXPECT_EQ(n.feedback[3].type, "question");
         }},
        {"chapters in record order; one without any time is dropped",
         R"({"turns": [{"id": "t1", "start_s": 95}],
             "insights": [{"id": "c1", "kind": "chapter", "interpretation": " Pricing ", "details": {"start_s": 300}},
                          {"kind": "chapter", "interpretation": "Intro", "turn_ids": ["t1"]},
                          {"kind": "chapter", "interpretation": "Lost", "turn_ids": ["t9"]},
                          {"kind": "chapter", "interpretation": " ", "details": {"start_s": 1}}]})",
         [](const Notes& n) {
             // A chapter needs both a title and a time. "Lost" points to a turn that doesn't
             // exist, and the blank one is dropped despite its start.
             ASSERT_EQ(n.chapters.size(), 2u);
             // The chapter at 300 s stays ahead of the one at 95 s, so code using this list cannot
             // assume ascending times.
             EXPECT_EQ(n.chapters[0], (CallPage::Chapter{"c1", "Pricing", 300}));
             // Has no start of its own, so it takes that of its turn t1.
             EXPECT_EQ(n.chapters[1], (CallPage::Chapter{"Intro", "Intro", 95}));
         }},
        {"next steps: owners and confirmation",
         R"({"call": {"participant": "  Maria Lopez, Acme"},
             "insights": [{"id": "s1", "kind": "next_step", "interpretation": "Send deck", "details": {"owner": "you", "who": "Ada"}},
                          {"kind": "next_step", "interpretation": " Sign ", "details": {"owner": "customer", "who": " Ben "}},
                          {"kind": "next_step", "interpretation": "Review", "details": {"owner": "customer", "confirmed": false}},
                          {"kind": "next_step", "interpretation": "Call back", "details": {"owner": "You"}}]})",
         [](const Notes& n) {
             ASSERT_EQ(n.nextSteps.size(), 4u);
             // Owner "you" gives "You" even though `who` names Ada. A step counts as confirmed
             // unless the record says otherwise.
             EXPECT_EQ(n.nextSteps[0], (CallPage::NextStep{"s1", "You", "Send deck", true, std::nullopt, std::nullopt}));
             // A named `who`, trimmed, goes before the participant.
             EXPECT_EQ(n.nextSteps[1].owner, "Ben");
             // Without an id the trimmed text takes its place, so two steps with the same text
             // would share one.
             EXPECT_EQ(n.nextSteps[1].id, "Sign");
             // Nobody is named, so the participant's first name is used: "  Maria Lopez, Acme" is
             // trimmed and cut at the first space.
             EXPECT_EQ(n.nextSteps[2].owner, "Maria");
             EXPECT_FALSE(n.nextSteps[2].confirmed);
             EXPECT_EQ(n.nextSteps[3].owner, "Maria"); // only "you" exactly is the user
         }},
        {"next steps: a first name up to the first space, a comma kept",
         R"({"call": {"participant": "Maria, Acme"}, "insights": [{"kind": "next_step", "interpretation": "x"}]})",
         [](const Notes& n) { EXPECT_EQ(n.nextSteps.at(0).owner, "Maria,"); }},
        {"next steps: nobody named is Them",
         R"({"call": {"participant": "   "}, "insights": [{"kind": "next_step", "interpretation": "x"}]})",
         [](const Notes& n) { EXPECT_EQ(n.nextSteps.at(0).owner, "Them"); }},
        {"one-sided alone is no content", R"({"call": {"note": {"one_sided": true}}})",
         [](const Notes& n) {
             // The flag describes the call and is kept, but it does not count as something to
             // show.
             EXPECT_TRUE(n.oneSided);
             EXPECT_TRUE(n.isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made straight from the record, without a page, so the call's state plays no part in
        // these cases.
        c.check(CallPage::notes(detail(c.record)));
    }
}

TEST_F(CallPageRules, TranscriptLines)
{
    using Line = CallPage::Line;
    // Turns are ordered by seq with ties left in record order: 2, none, 1, none gives a, d, c, b.
    // Blank turns go before runs are joined, so Eve's empty turn does not split Ben's: " one " and
    // "two" become "one two" at 5 s, the start of the first. The "you" channel is shown as You
    // whatever the speaker's name. An unnamed speaker takes the participant's name when the brief
    // lists one person, and is Them when it lists three or the participant is blank.
    struct Case {
        const char* name;
        const char* record;
        // The first value of each line is its position after sorting and joining, not the turn's
        // seq; a line without a start gets 0.
        std::vector<Line> lines;
    } cases[] = {
        {"sorted by seq, a missing seq counting as 0, stable",
         R"({"turns": [{"seq": 2, "text": "b", "speaker": "B"}, {"text": "a", "speaker": "A", "start_s": 1},
                       {"seq": 1, "text": "c", "speaker": "C"}, {"text": "d", "speaker": "D"}]})",
         {{0, "A", 1, "a"}, {1, "D", 0, "d"}, {2, "C", 0, "c"}, {3, "B", 0, "b"}}},
        {"one speaker's run is one line; blank turns neither show nor split",
         R"({"turns": [{"seq": 1, "text": " one ", "speaker": "Ben", "start_s": 5},
                       {"seq": 2, "text": "  \n", "speaker": "Ben"}, {"seq": 3, "speaker": "Eve"},
                       {"seq": 4, "text": "two", "speaker": " Ben ", "start_s": 9},
                       {"seq": 5, "text": "three", "channel": "you", "speaker": "Ada", "start_s": 12}]})",
         {{0, "Ben", 5, "one two"}, {1, "You", 12, "three"}}},
        {"the participant names the other side of a one-person brief",
         R"({"call": {"participant": " Maria Lopez ", "brief": {"people": [{}]}},
             "turns": [{"text": "hi", "channel": "customer"}, {"text": "hello", "channel": "you"}]})",
         {{0, "Maria Lopez", 0, "hi"}, {1, "You", 0, "hello"}}},
        {"a brief of three people is Them",
         R"({"call": {"participant": "Maria", "brief": {"people": [{}, {}, {}]}}, "turns": [{"text": "hi"}]})",
         {{0, "Them", 0, "hi"}}},
        {"no participant is Them", R"({"call": {"participant": " "}, "turns": [{"text": "hi"}]})",
         {{0, "Them", 0, "hi"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallPage::transcriptOf(detail(c.record)), c.lines);
    }
}

TEST_F(CallPageRules, ViewsReadThePageAsPlainValues)
{
    const CallDetail record = detail(R"({"call": {"state": "complete", "title": "Pricing", "visibility": "only_me",
        "note": {"summary": "Pilot"}}, "insights": [{"id": "f1", "kind": "finding", "quote": "q", "details": {"minute": 2}}],
        "turns": [{"text": "hi", "channel": "you"}]})");
    // Views receive a map of plain values, and a field without a value arrives as null.
    const QVariantMap page = CallPage(record, std::nullopt, true, everyAction()).forViews();
    EXPECT_EQ(page["title"].toString(), "Pricing");
    EXPECT_TRUE(page["people"].isNull());
    EXPECT_EQ(page["state"].toString(), "ready");
    // Must stay distinct from null: false means the call can be shared but isn't, while null, as
    // for askType, means there is nothing to ask or offer.
    EXPECT_EQ(page["shared"], QVariant(false));
    EXPECT_TRUE(page["askType"].isNull());
    // Actions reach the views as flags: this one is true because the state is complete and the
    // owner supplied the action.
    EXPECT_TRUE(page["canShareLink"].toBool());
    const QVariantMap notes = page["notes"].toMap();
    EXPECT_EQ(notes["summary"].toString(), "Pilot");
    EXPECT_FALSE(notes["isEmpty"].toBool());
    const QVariantMap finding = notes["findings"].toList().at(0).toMap();
    // The insight's id goes by the key insightId in the map, not id as in the struct.
    EXPECT_EQ(finding["insightId"].toString(), "f1");
    EXPECT_EQ(finding["minute"].toInt(), 2);
    // The finding has a minute but no turn_ids, so no exact time can be found; the two are
    // separate values.
    EXPECT_TRUE(finding["at"].isNull());
    EXPECT_EQ(page["transcript"].toList().at(0).toMap()["who"].toString(), "You");

    const QVariantMap loading = CallPage(std::nullopt, std::nullopt, false).forViews();
    EXPECT_EQ(loading["state"].toString(), "loading");
    // Notes exist as a map only in the ready state here; while loading they are null, so a view
    // should check the state first.
    EXPECT_TRUE(loading["notes"].isNull());
    EXPECT_FALSE(loading["canDelete"].toBool());
}

} // namespace
} // namespace lumaret::testing
