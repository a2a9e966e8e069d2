/*
 * Pins how the service records are written and read in their two JSON forms. Wire uses snake_case
 * keys for the service, Plain uses camelCase keys for the stored copy, and both go through the
 * same record types. The tests compare encoded texts byte for byte, read records back, and check
 * that a missing required key or a wrong type throws DecodeError. Absent optionals leave no key in
 * either form, and long texts are cut when read.
 */
#include "foundation/ServiceRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

TEST(ServiceRecordsJson, MeetingContextKeepsLongNotesAndCutsItsLines)
{
    // Has to be longer than both kNotes and kLine, or the cuts below would not happen.
    const QString huge(200000, QChar('n'));
    const QString ellipsis = QStringLiteral("\u2026");
    const QJsonObject o{{"meeting_key", "k"}, {"state", "ready"}, {"notes", huge}, {"headline", huge}, {"goal", huge}};
    // The first round reads snake_case bytes through Wire, the second a camelCase object through
    // Plain. The bounds must hold on both ways in, so that a stored copy cannot bring a long text
    // back.
    for (const bool stored : {false, true}) {
        const MeetingContext c = stored ? Plain::fromJson<MeetingContext>(QJsonObject{{"meetingKey", "k"}, {"state", "ready"},
                                                                                      {"notes", huge}, {"headline", huge},
                                                                                      {"goal", huge}})
                                        : Wire::decode<MeetingContext>(QJsonDocument(o).toJson(QJsonDocument::Compact));
        EXPECT_EQ(c.notes, QString(TextBound::kNotes - 1, QChar('n')) + ellipsis);
        EXPECT_EQ(c.headline, QString(TextBound::kLine - 1, QChar('n')) + ellipsis);
        EXPECT_EQ(c.goal, QString(TextBound::kLine - 1, QChar('n')) + ellipsis);
        EXPECT_EQ(c.meetingKey, QStringLiteral("k"));
    }
    // The declaration still writes every field as before.
    MeetingContext c;
    c.meetingKey = QStringLiteral("k");
    c.state = QStringLiteral("ready");
    c.notes = QStringLiteral("n");
    // Fields that were not set, such as headline and goal, leave no key at all, and the rest come
    // out sorted.
    EXPECT_EQ(Wire::encode(c), R"({"meeting_key":"k","notes":"n","state":"ready"})");
}

TEST(ServiceRecordsJson, CoachFeedback)
{
    // An empty list is still written, as [], whereas a text that is nullopt has no key.
    EXPECT_EQ(Wire::encode(CoachFeedbackRequest{"down", {}, std::nullopt}), R"({"rating":"down","reasons":[]})");
    EXPECT_EQ(Wire::encode(CoachFeedbackRequest{"up", {"on_time", "sharp"}, QString("Nice/clear")}),
              R"({"rating":"up","reasons":["on_time","sharp"],"text":"Nice\/clear"})");
}

TEST(ServiceRecordsJson, CalendarClassify)
{
    // Filled by position, so the order of the fields in the record counts: true, 2 and 45 become
    // repeats, per_week and minutes. The empty notes and guest name are plain texts, not
    // optionals, and are written as "".
    const CalendarClassifyRequest request{
        "me@acme.com",
        {{"0123456789abcdef01234567", "Demo", "", {{"a@b.c", "", true}}, true, 2, 45}},
    };
    EXPECT_EQ(Wire::encode(request),
              R"({"events":[{"guests":[{"email":"a@b.c","name":"","teammate":true}],"id":"0123456789abcdef01234567",)"
              R"("minutes":45,"notes":"","per_week":2,"repeats":true,"title":"Demo"}],"own_email":"me@acme.com"})");

    // A customer_p of null reads as nullopt, the whole number 1 as 1.0, and the extra key model is
    // ignored.
    const auto response = Wire::decode<CalendarClassifyResponse>(
        R"({"events":[{"id":"e1","customer_p":0.8},{"id":"e2","customer_p":null},{"id":"e3","customer_p":1}],)"
        R"("names":[{"email":"a@b.c","name":"Ann"},{"email":"x@y.z"}],"model":"v2"})");
    EXPECT_EQ(response.events.at(0).customerP, 0.8);
    EXPECT_EQ(response.events.at(1).customerP, std::nullopt);
    EXPECT_EQ(response.events.at(2).customerP, 1.0);
    EXPECT_EQ(response.names.at(1), (CalendarClassifyResponse::Name{"x@y.z", std::nullopt}));

    // Both lists must be present even when they have nothing in them. Inside them an event needs
    // its id and a name its email, while the name itself may be missing.
    const char* failing[] = {
        R"({"events":[]})",
        R"({"names":[]})",
        R"({"events":[{"customer_p":0.5}],"names":[]})",
        R"({"events":[{"id":"e","customer_p":"high"}],"names":[]})",
        R"({"events":[],"names":[{"name":"Ann"}]})",
    };
    for (const char* text : failing)
        EXPECT_THROW(Wire::decode<CalendarClassifyResponse>(text), DecodeError) << text;
}

TEST(ServiceRecordsJson, MeetingContextBothForms)
{
    // Holds an unknown key and leaves out internal_calls, to tell a list that is absent (nullopt)
    // from one that is empty, like parallel_calls.
    const QByteArray wire =
        R"({"meeting_key":"k1","state":"ready","notes":"## Plan","notes_source":"norvane","edited":false,)"
        R"("written_at":"2024-05-01T10:00:00.123Z","sources":{"previous_calls":[{"call_id":"c1","when":"May"}],)"
        R"("parallel_calls":[],"graph":"g"},"unknown":1})";
    const auto context = Wire::decode<MeetingContext>(wire);
    EXPECT_EQ(context.sources->previousCalls->at(0).callId, "c1");
    EXPECT_EQ(context.sources->internalCalls, std::nullopt);
    // The time is kept as the text that was sent, milliseconds included, so writing it back loses
    // nothing.
    EXPECT_EQ(context.writtenAt, "2024-05-01T10:00:00.123Z");

    const QByteArray stored = Plain::encode(context);
    EXPECT_TRUE(stored.contains(R"("meetingKey":"k1")"));
    EXPECT_TRUE(stored.contains(R"("previousCalls":[{"callId":"c1","when":"May"}])"));
    // Looks for the letters anywhere in the stored text; absent optionals must be left out, not
    // stored as null.
    EXPECT_FALSE(stored.contains("null"));
    EXPECT_EQ(Plain::decode<MeetingContext>(stored), context);
    EXPECT_EQ(Wire::decode<MeetingContext>(Wire::encode(context)), context);

    EXPECT_THROW(Wire::decode<MeetingContext>(R"({"meeting_key":"k1"})"), DecodeError);
    EXPECT_THROW(Wire::decode<MeetingContext>(R"({"meeting_key":"k1","state":"none","edited":"no"})"), DecodeError);
    // A wrong type deep inside sources fails the whole record.
    EXPECT_THROW(Wire::decode<MeetingContext>(R"({"meeting_key":"k1","state":"none","sources":{"graph":1}})"),
                 DecodeError);
}

TEST(ServiceRecordsJson, MeetingGoals)
{
    MeetingGoalsRequest request{"learn pricing", {}};
    // The last field is the optional last call. It starts as nullopt, so the first text has no
    // last_call key at all.
    MeetingGoalsRequest::Meeting meeting{"k1", "Demo", "", true, false, {{"Ann", "customer", "Acme"}}, std::nullopt};
    request.meetings.push_back(meeting);
    EXPECT_EQ(Wire::encode(request),
              R"({"meetings":[{"customer_call":true,"id":"k1","notes":"","people":[{"company":"Acme","name":"Ann",)"
              R"("role":"customer"}],"repeats":false,"title":"Demo"}],"objective":"learn pricing"})");
    // Again filled by position: when, goal, strongest evidence, missed thread, ask next. The five
    // different values would show two fields swapped.
    request.meetings[0].lastCall = MeetingGoalsRequest::LastCall{"2024-05-01", "g", "e", "m", "a"};
    EXPECT_TRUE(Wire::encode(request).contains(
        R"("last_call":{"ask_next":"a","goal":"g","missed_thread":"m","strongest_evidence":"e","when":"2024-05-01"})"));

    EXPECT_EQ(Wire::decode<MeetingGoalsResponse>(R"({"goals":[{"id":"k1","goal":"Close"}]})").goals.at(0).goal, "Close");
    for (const char* text : {R"({})", R"({"goals":[{"id":"k1"}]})", R"({"goals":[{"goal":"x"}]})"})
        EXPECT_THROW(Wire::decode<MeetingGoalsResponse>(text), DecodeError) << text;
}

// Shared by the checks below, whose expected texts repeat these values; change both together.
// notOfferedReason stays unset, which the last comparison needs.
MeetingRecord sampleRecord()
{
    MeetingRecord record;
    record.meetingKey = "k1";
    record.source = "google";
    record.repeats = false;
    record.startsAt = "2024-05-01T10:00:00Z";
    record.endsAt = "2024-05-01T10:30:00Z";
    record.attendees = {{"Ann", "ann@acme.com", true, true}};
    record.customerCall = true;
    record.customerCallSource = "classifier";
    record.notes = "Ask about Q3";
    record.notesSource = "user";
    record.offerAnswer = "accepted";
    return record;
}

TEST(MeetingRecordForms, WireStoredAndEquality)
{
    const MeetingRecord record = sampleRecord();
    // The two forms hold the same values and differ just in how the keys are spelled.
    EXPECT_EQ(Wire::encode(record),
              R"({"attendees":[{"email":"ann@acme.com","name":"Ann","named":true,"outside":true}],)"
              R"("customer_call":true,"customer_call_source":"classifier","ends_at":"2024-05-01T10:30:00Z",)"
              R"("meeting_key":"k1","notes":"Ask about Q3","notes_source":"user","offer_answer":"accepted",)"
              R"("repeats":false,"source":"google","starts_at":"2024-05-01T10:00:00Z"})");
    EXPECT_EQ(Plain::encode(record),
              R"({"attendees":[{"email":"ann@acme.com","name":"Ann","named":true,"outside":true}],)"
              R"("customerCall":true,"customerCallSource":"classifier","endsAt":"2024-05-01T10:30:00Z",)"
              R"("meetingKey":"k1","notes":"Ask about Q3","notesSource":"user","offerAnswer":"accepted",)"
              R"("repeats":false,"source":"google","startsAt":"2024-05-01T10:00:00Z"})");
    EXPECT_EQ(Plain::decode<MeetingRecord>(Plain::encode(record)), record);

    // The stored copy needs its required keys, and all four of every attendee's.
    const char* required[] = {"meetingKey", "source", "startsAt", "endsAt", "attendees", "customerCall",
                              "customerCallSource"};
    const QJsonObject whole = Plain::toJson(record).toObject();
    for (const char* key : required) {
        // A fresh copy for each key, so that every failure comes from one missing key and not from
        // those removed before.
        QJsonObject partial = whole;
        partial.remove(key);
        EXPECT_THROW(Plain::fromJson<MeetingRecord>(partial), DecodeError) << key;
    }
    // replace must find these exact bytes. If the encoder spelled them differently, nothing would
    // be removed, decoding would succeed and this check would fail.
    EXPECT_THROW(Plain::decode<MeetingRecord>(QByteArray(Plain::encode(record)).replace(R"("named":true,)", "")),
                 DecodeError);
    // The key repeats is not in the list above, but when it is there its value must be a Boolean.
    EXPECT_THROW(Plain::decode<MeetingRecord>(QByteArray(Plain::encode(record)).replace(R"("repeats":false)",
                                                                                         R"("repeats":"no")")),
                 DecodeError);

    // Equality looks at every field, absent and present optionals differ.
    MeetingRecord changed = record;
    changed.attendees[0].outside = false;
    EXPECT_NE(changed, record);
    changed = record;
    changed.notes.reset();
    EXPECT_NE(changed, record);
    changed = record;
    // An optional that holds an empty text is not equal to one that holds nothing.
    changed.notOfferedReason = QString();
    EXPECT_NE(changed, record);
}

} // namespace
