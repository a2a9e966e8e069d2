// The meeting record: how a calendar meeting, the user's goal and notes and the ledger's outcome
// become the record, its caps in Unicode scalars, its times, equality and both JSON forms.
#include "meetings/MeetingRecords.h"

#include "calendar/MeetingGoals.h"
#include "calendar/MeetingNotes.h"
#include "foundation/TextLength.h"

#include "MeetingsKit.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// 1772463600 in seconds since 1970, the number at the end of the meeting keys in the golden texts.
const QDateTime kStart = QDateTime::fromString("2026-03-02T15:00:00Z", Qt::ISODate);

// Defaults are cleared for each test because MeetingRecords::make() looks up the user's goal and
// notes there, by the meeting's key.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { resetDefaults(); }

    // Built anew on each call but with the same key, so a goal or notes stored under call().key
    // are found by a record made from another call().
    static CustomerCall call()
    {
        CustomerCall c = meetingAt("ev1", kStart);
        c.title = "Pilot review / Acme";
        c.guests = {CustomerCall::Guest{"ann@acme.com", "Ann Lee", true, true}};
        c.isCustomer = true;
        c.goal = "Agree on the pilot";
        c.goalSource = "invite";
        return c;
    }
    static QByteArray wire(const MeetingRecord& record) { return Wire::encode(record); }
};

// A ledger outcome put together by hand, without running a ledger. The offer lies 29.75 s before
// the start, at 14:59:30.250, so the wire text also shows the fraction being cut off.
MeetingLedger::Entry offered(const QString& answer)
{
    MeetingLedger::Entry entry;
    entry.start = kStart;
    entry.end = kStart.addSecs(1800);
    entry.offeredAt = kStart.addMSecs(-29750);
    entry.via = "calendar";
    entry.answer = answer;
    return entry;
}

} // namespace

// The texts are compared byte for byte, so a renamed key, a changed order or a null in place of an
// absent value fails here. Keys are sorted, and the slash in the title is written as \/.
TEST_F(RecordTest, GoldenWireTexts)
{
    EXPECT_EQ(wire(MeetingRecords::make(call(), offered("skip"))),
              R"({"attendees":[{"email":"ann@acme.com","name":"Ann Lee","named":true,"outside":true}],)"
              R"("customer_call":true,"customer_call_source":"rule","ends_at":"2026-03-02T15:30:00Z",)"
              R"("goal":"Agree on the pilot","goal_source":"invite","meeting_key":"ev1|1772463600",)"
              R"("offer_answer":"skip","offer_via":"calendar","offered_at":"2026-03-02T14:59:30Z","repeats":false,)"
              R"("series":"ev1","source":"mac","starts_at":"2026-03-02T15:00:00Z","title":"Pilot review \/ Acme"})");

    // No title, series, guests, goal or notes: no keys and never a null, but "repeats" and
    // "attendees" are always there.
    CustomerCall bare = meetingAt("g", kStart);
    bare.key = "g|1772463600";
    bare.title.clear();
    bare.series.clear();
    bare.repeats = true;
    bare.calendar = "google";
    bare.customerSource = "classifier";
    // Without an outcome none of the offer keys appear, which keeps "no entry in the ledger"
    // distinct from an offer without an answer.
    EXPECT_EQ(wire(MeetingRecords::make(bare, std::nullopt)),
              R"({"attendees":[],"customer_call":false,"customer_call_source":"classifier",)"
              R"("ends_at":"2026-03-02T15:30:00Z","meeting_key":"g|1772463600","repeats":true,"source":"google",)"
              R"("starts_at":"2026-03-02T15:00:00Z"})");
}

// Scalars are not QString units: an emoji beyond the basic plane is one scalar but two units.
// Cutting by units could leave half of a surrogate pair, which has no valid UTF-8 form.
TEST_F(RecordTest, CapsCountUnicodeScalars)
{
    CustomerCall c = call();
    c.guests.clear();
    // One guest over the cap of 30. They are numbered from 0, so the last one kept is g29.
    for (int i = 0; i < 31; ++i)
        c.guests.push_back(CustomerCall::Guest{QStringLiteral("g%1@x.com").arg(i), QStringLiteral("G%1").arg(i), false, false});
    c.guests[0].name = QString(250, 'n');
    c.guests[0].email = QString(400, 'e');
    // A two-scalar emoji (thumbs up, skin tone) whose first half is the 300th scalar.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    // 299 letters and two emoji scalars make 301 scalars in 303 units. One scalar has to go, and
    // the cut falls between the two halves of the emoji.
    c.title = QString(299, 't') + thumbs;
    c.goal = QString(599, 'o') + thumbs;
    const MeetingRecord r = MeetingRecords::make(c, std::nullopt);
    ASSERT_EQ(r.attendees.size(), 30u);
    EXPECT_EQ(r.attendees.back().email, "g29@x.com");
    EXPECT_EQ(r.attendees[0].name, QString(200, 'n'));
    EXPECT_EQ(r.attendees[0].email, QString(320, 'e'));
    // left(2) is the thumb alone, one scalar in two units. The skin tone is lost, and the title is
    // 301 units long but 300 scalars.
    EXPECT_EQ(*r.title, QString(299, 't') + thumbs.left(2));
    EXPECT_EQ(scalarCount(*r.title), 300);
    EXPECT_EQ(*r.goal, QString(599, 'o') + thumbs.left(2));
    // Valid UTF-8 on the wire: the cut never falls inside a surrogate pair.
    EXPECT_TRUE(wire(r).contains("\xF0\x9F\x91\x8D\""));

    // One scalar over the cap and exactly at it: the first is shortened, the second is left as it
    // is.
    c.title = QString(301, 't');
    EXPECT_EQ(MeetingRecords::make(c, std::nullopt).title, QString(300, 't'));
    c.title = QString(300, 't');
    EXPECT_EQ(MeetingRecords::make(c, std::nullopt).title, QString(300, 't'));
}

// A goal the user cleared is still the user's decision: the record has no goal but names "user" as
// the source, so the invite's goal does not come back.
TEST_F(RecordTest, GoalTheUsersOwnEvenClearedWinsOverTheMeetings)
{
    struct Case {
        const char* name;
        std::optional<QString> userGoal;
        std::optional<QString> callGoal;
        std::optional<QString> callSource;
        std::optional<QString> goal;
        std::optional<QString> source;
    };
    // Empty text means different things by origin. From the user it removes the goal, while from
    // the meeting it is passed on as an empty goal with its own source.
    const Case cases[] = {
        {"cleared", QString(), "From the invite", "invite", std::nullopt, "user"},
        {"typed", "Close it", "From the invite", "invite", "Close it", "user"},
        {"invite", std::nullopt, "From the invite", "invite", "From the invite", "invite"},
        {"emptyCallGoal", std::nullopt, QString(), "norvane", QString(), "norvane"},
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one meeting key, so a goal stored by the previous row would otherwise
        // still apply.
        resetDefaults();
        CustomerCall m = call();
        // Nothing is stored for nullopt: never having set a goal differs from having set an empty
        // one.
        if (c.userGoal)
            MeetingGoals::set(*c.userGoal, m.key);
        m.goal = c.callGoal;
        m.goalSource = c.callSource;
        const MeetingRecord r = MeetingRecords::make(m, std::nullopt);
        EXPECT_EQ(r.goal, c.goal);
        EXPECT_EQ(r.goalSource, c.source);
    }
    // The cap of 600 holds for a goal typed by the user as well as for one from the meeting.
    MeetingGoals::set(QString(700, 'u'), call().key);
    EXPECT_EQ(MeetingRecords::make(call(), std::nullopt).goal, QString(600, 'u'));
}

// A pending reset comes first, then the user's notes, then nothing. The source follows the text
// chosen: "norvane" for a reset, "user" for the user's own.
TEST_F(RecordTest, NotesAPendingResetWinsOverTheUsersOwn)
{
    const QString key = call().key;
    EXPECT_FALSE(MeetingRecords::make(call(), std::nullopt).notes);
    EXPECT_FALSE(MeetingRecords::make(call(), std::nullopt).notesSource);

    // Stored directly: the user's notes may be empty texts.
    Defaults::shared().set(MeetingNotes::kNotesKey, QVariantMap{{key, QString()}});
    // Unlike a cleared goal, empty notes stay in the record as an empty text and go out on the
    // wire.
    MeetingRecord r = MeetingRecords::make(call(), std::nullopt);
    EXPECT_EQ(r.notes, QString());
    EXPECT_EQ(r.notesSource, "user");
    EXPECT_TRUE(wire(r).contains(R"("notes":"","notes_source":"user")"));

    Defaults::shared().set(MeetingNotes::kNotesKey, QVariantMap{{key, QStringLiteral("mine")}});
    // Both texts are now stored under the same key. The reset one wins and is cut from 9000 to
    // 8000.
    Defaults::shared().set(MeetingNotes::kResetKey, QVariantMap{{key, QString(9000, 's')}});
    r = MeetingRecords::make(call(), std::nullopt);
    EXPECT_EQ(r.notes, QString(8000, 's'));
    EXPECT_EQ(r.notesSource, "norvane");

    // Notes stored in another shape count as none.
    Defaults::shared().remove(MeetingNotes::kResetKey);
    // The reset is gone, so the lookup reaches the user's notes and finds a number there, which is
    // treated as if nothing were stored.
    Defaults::shared().set(MeetingNotes::kNotesKey, QVariantMap{{key, 3}});
    EXPECT_FALSE(MeetingRecords::make(call(), std::nullopt).notes);
}

TEST_F(RecordTest, TheLedgersOutcomeOverwritesTheOfferFields)
{
    MeetingRecord r = MeetingRecords::make(call(), offered("expired"));
    EXPECT_EQ(r.offeredAt, "2026-03-02T14:59:30Z");
    EXPECT_EQ(r.offerVia, "calendar");
    EXPECT_FALSE(r.offerAnswer); // "expired" is never sent
    EXPECT_FALSE(wire(r).contains("offer_answer"));

    // Starts from an offered entry and takes the offer away, leaving what the ledger holds for a
    // call that got a reason instead.
    MeetingLedger::Entry missed = offered("coach");
    missed.offeredAt.reset();
    missed.via.reset();
    missed.answer.reset();
    missed.reason = "missed";
    missed.callId = "call-1";
    // Applied to the record that already carries the earlier offer. Absent values have to
    // overwrite too, or the record would claim an offer and a reason for its absence at once.
    MeetingRecords::apply(r, missed);
    EXPECT_FALSE(r.offeredAt || r.offerVia || r.offerAnswer);
    EXPECT_EQ(r.notOfferedReason, "missed");
    EXPECT_FALSE(wire(r).contains("offered_at"));
    EXPECT_FALSE(wire(r).contains("call-1")); // the call id stays in the ledger
}

TEST_F(RecordTest, EqualityAndTheStoredForm)
{
    const MeetingRecord a = MeetingRecords::make(call(), std::nullopt);
    MeetingRecord b = a;
    EXPECT_EQ(a, b);
    // The difference sits inside a guest, so equality has to compare the attendees by their
    // contents.
    b.attendees[0].named = false;
    EXPECT_NE(a, b);
    // Back to an equal copy, so that the next inequality rests on offerVia alone.
    b = a;
    b.offerVia = "calendar";
    EXPECT_NE(a, b);

    // Stored with the field names; round trip.
    const QByteArray stored = Plain::encode(a);
    EXPECT_TRUE(stored.contains(R"("customerCallSource":"rule")"));
    EXPECT_EQ(Plain::decode<MeetingRecord>(stored), a);
    QJsonObject noTitle = Plain::toJson(a).toObject();
    noTitle.remove("title");
    EXPECT_FALSE(Plain::fromJson<MeetingRecord>(noTitle).title);
    // The title may be missing, the source may not. Without it a record cannot be decoded.
    QJsonObject noSource = Plain::toJson(a).toObject();
    noSource.remove("customerCallSource");
    using Sent = std::map<QString, MeetingRecord>;
    // One bad record makes decoding the whole map throw, even though the other is good. The
    // ledger's own entries behave differently: there only the unreadable ones are dropped.
    EXPECT_THROW(Plain::fromJson<Sent>(QJsonObject{{"k|1", Plain::toJson(a)}, {"k|2", noSource}}), DecodeError);
}

TEST_F(RecordTest, TimesAreWholeUtcSecondsReadBackInThatShapeOnly)
{
    // Five seconds and 999 ms past 10:00 in New York is 15:00:05 in UTC. The fraction is cut, not
    // rounded up to :06.
    const QDateTime ny = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 5, 999), QTimeZone("America/New_York"));
    EXPECT_EQ(MeetingRecords::formatTime(ny), "2026-03-02T15:00:05Z");
    EXPECT_EQ(MeetingRecords::parseTime("2026-03-02T15:00:05Z"), ny.addMSecs(-999).toUTC());
    // Other spellings of a valid time are refused along with impossible ones: a fraction, a
    // numeric offset, a small z, a space for the T, 30 February, an empty text and a one-digit
    // second.
    for (const char* text : {"2026-03-02T15:00:05.000Z", "2026-03-02T15:00:05+00:00", "2026-03-02T15:00:05z",
                             "2026-03-02 15:00:05Z", "2026-02-30T15:00:05Z", "", "2026-03-02T15:00:5Z"})
        EXPECT_FALSE(MeetingRecords::parseTime(text)) << text;
    // Digits other than ASCII ones are no time either.
    EXPECT_FALSE(MeetingRecords::parseTime(QString::fromUtf8("\xD9\xA2") + "026-03-02T15:00:05Z"));
}
