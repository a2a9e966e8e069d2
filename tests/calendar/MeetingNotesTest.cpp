// The user's own meeting notes and goals in the user defaults.
#include "calendar/MeetingGoals.h"
#include "calendar/MeetingNotes.h"

#include "WatcherKit.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

class MeetingNotesTest : public ::testing::Test {
protected:
    // Notes, pending resets and goals live in the shared defaults, so they are cleared on both
    // sides of a test: leftovers neither reach its first expectation nor stay behind for whatever
    // runs next.
    void SetUp() override { resetDefaults(); }
    void TearDown() override { resetDefaults(); }

    // A running total for the whole test, not the number since the last step: an expected 2 after
    // two writes means one sync for each.
    int syncs() { return services->count("sync.syncSoon"); }

    // `count` entries keyed "m<i>|<1000 + i>".
    static QVariantMap full(int count)
    {
        // Starts rise with i, so "m0|1000" is the oldest entry and "m299|1299" the newest. The map
        // itself sorts its keys as text, "m10|1010" before "m2|1002", so its order says nothing
        // about age.
        QVariantMap entries;
        for (int i = 0; i < count; ++i)
            entries.insert(QStringLiteral("m%1|%2").arg(i).arg(1000 + i), QStringLiteral("text %1").arg(i));
        return entries;
    }

    ScopedFakeMeetingServices services;
};

// A nullopt for the notes means a record that carries none, which differs from a record with empty
// notes.
MeetingRecord record(const QString& key, std::optional<QString> notes, std::optional<QString> source)
{
    MeetingRecord r;
    r.meetingKey = key;
    r.notes = std::move(notes);
    r.notesSource = std::move(source);
    return r;
}

} // namespace

TEST_F(MeetingNotesTest, NotesAreTrimmedAndWrittenOnlyWhenTheyChange)
{
    // Blank text for a meeting without an entry changes nothing, so not even an empty map is
    // written and no sync is asked for.
    MeetingNotes::set("  \n", "a|1");
    EXPECT_FALSE(Defaults::shared().contains(MeetingNotes::kNotesKey));
    EXPECT_EQ(syncs(), 0);

    MeetingNotes::set("  Ask about churn \n", "a|1");
    // Equals the stored text once that is trimmed, so the count below stays at 1.
    MeetingNotes::set("Ask about churn", "a|1");
    EXPECT_EQ(MeetingNotes::notes(), (QVariantMap{{"a|1", "Ask about churn"}}));
    EXPECT_EQ(syncs(), 1);

    // Emptied notes stay as "".
    MeetingNotes::set(" ", "a|1");
    // An entry exists this time, so blank text is a change: it is stored as "" and asks for the
    // second sync.
    EXPECT_EQ(MeetingNotes::notes(), (QVariantMap{{"a|1", ""}}));
    EXPECT_EQ(syncs(), 2);

    // A store of another type reads as empty.
    Defaults::shared().set(MeetingNotes::kNotesKey, QVariantMap{{"a|1", 5}});
    EXPECT_TRUE(MeetingNotes::notes().isEmpty());
}

TEST_F(MeetingNotesTest, AFullStoreGivesUpItsOldestMeetingButNeverTheOneJustWritten)
{
    Defaults::shared().set(MeetingNotes::kNotesKey, full(300));
    // The 301st entry pushes out the one with the lowest start, 1000, which brings the store back
    // to 300.
    MeetingNotes::set("newest", "new|5000");
    QVariantMap notes = MeetingNotes::notes();
    EXPECT_EQ(notes.size(), 300);
    EXPECT_FALSE(notes.contains("m0|1000"));
    EXPECT_TRUE(notes.contains("m1|1001"));
    EXPECT_EQ(notes.value("new|5000"), "newest");

    // A meeting older than all others stays, and so do the others: 301.
    MeetingNotes::set("oldest", "old|10");
    notes = MeetingNotes::notes();
    // The store was at 300 again and start 10 is now the lowest. Dropping the entry just written
    // is ruled out and no other goes in its place, so 300 is not a hard limit.
    EXPECT_EQ(notes.size(), 301);
    EXPECT_TRUE(notes.contains("old|10"));
    EXPECT_TRUE(notes.contains("m1|1001"));
}

TEST_F(MeetingNotesTest, ResetsStayPendingUntilARecordCarriesTheServiceText)
{
    MeetingNotes::set("mine", "a|1");
    // A reset removes the user's entry and remembers the service's text under the same key, with
    // one sync of its own after that of the set.
    MeetingNotes::reset("a|1", "Service text");
    EXPECT_TRUE(MeetingNotes::notes().isEmpty());
    EXPECT_EQ(MeetingNotes::pendingResets(), (QVariantMap{{"a|1", "Service text"}}));
    EXPECT_EQ(syncs(), 2);

    // Other sources, absent notes or other notes leave it pending.
    MeetingNotes::sent({record("a|1", "Service text", "user"), record("a|1", std::nullopt, "norvane"),
                        record("a|1", "Other", "norvane"), record("b|2", "Service text", "norvane")});
    // Each of the four records misses in one respect: the source, the absent notes, the text, the
    // key.
    EXPECT_EQ(MeetingNotes::pendingResets().size(), 1);
    MeetingNotes::sent({record("a|1", "Service text", "norvane")});
    EXPECT_TRUE(MeetingNotes::pendingResets().isEmpty());

    // A long text is confirmed by its first 8000 scalars; a pair counts as one.
    QString longText = QString(7999, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    // The text has 7999 + 1 + 4 = 8004 scalars but 8005 UTF-16 units, as the emoji takes two. Its
    // first 8000 scalars are therefore 8001 units: left(7999) is one scalar short and left(8001)
    // matches exactly.
    MeetingNotes::reset("c|3", longText);
    MeetingNotes::sent({record("c|3", longText.left(7999), "norvane")});
    EXPECT_EQ(MeetingNotes::pendingResets().size(), 1);
    MeetingNotes::sent({record("c|3", longText.left(8001), "norvane")});
    EXPECT_TRUE(MeetingNotes::pendingResets().isEmpty());

    // The user's own notes drop a pending reset; so does forgetting.
    MeetingNotes::reset("d|4", "Service");
    MeetingNotes::set("my own", "d|4");
    EXPECT_TRUE(MeetingNotes::pendingResets().isEmpty());
    MeetingNotes::reset("d|4", "Service");
    MeetingNotes::forget("d|4");
    EXPECT_TRUE(MeetingNotes::pendingResets().isEmpty());
    EXPECT_FALSE(MeetingNotes::notes().contains("d|4"));
}

TEST_F(MeetingNotesTest, ForgetRemovesNotesAndDoesNothingForAnUnknownMeeting)
{
    MeetingNotes::set("keep", "k|1");
    MeetingNotes::set("drop", "d|2");
    MeetingNotes::forget("d|2");
    EXPECT_EQ(MeetingNotes::notes(), (QVariantMap{{"k|1", "keep"}}));
    Defaults::shared().remove(MeetingNotes::kNotesKey);
    // With the whole store gone, forgetting must not bring it back as an empty map.
    MeetingNotes::forget("x|3");
    EXPECT_FALSE(Defaults::shared().contains(MeetingNotes::kNotesKey));
}

TEST_F(MeetingNotesTest, StartIsTheNumberAfterTheLastBar)
{
    // Only the text after the last bar counts, or the whole key if it has no bar. Whatever is not
    // a plain number there gives 0, spaces around it included; "nan" does too, since a NaN
    // compares unequal even to itself.
    const struct {
        const char* key;
        double start;
    } cases[] = {
        {"series|1772442000", 1772442000}, {"a|b|12.5", 12.5}, {"mic|us.zoom.xos|-3", -3}, {"ends with|", 0},
        {"trailing||", 0},                 {"12345", 12345},   {"demo-call", 0},         {"", 0},
        {"x| 12", 0},                      {"x|12 ", 0},       {"x|nan", 0},             {"x|1e3", 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingNotes::start(QString::fromUtf8(c.key)), c.start) << c.key;
}

TEST_F(MeetingNotesTest, GoalsAreTrimmedKeptWhenEmptyAndAFullStorePrunesItsOldest)
{
    // A goal never set is nullopt, while one that was cleared reads as "" below.
    EXPECT_EQ(MeetingGoals::goal("a|1"), std::nullopt);
    MeetingGoals::set("  Budget \n", "a|1");
    EXPECT_EQ(MeetingGoals::goal("a|1"), "Budget");
    MeetingGoals::set("  ", "a|1");
    EXPECT_EQ(MeetingGoals::goal("a|1"), "");
    EXPECT_EQ(syncs(), 2);

    // 300 goals and one more: the goals of the meetings still to come stay.
    Defaults::shared().set(MeetingGoals::kGoalsKey, full(300));
    MeetingGoals::set("newest", "new|5000");
    QVariantMap goals = *Defaults::shared().map(MeetingGoals::kGoalsKey);
    EXPECT_EQ(goals.size(), 300);
    EXPECT_FALSE(goals.contains("m0|1000"));
    EXPECT_EQ(goals.value("m299|1299"), "text 299");
    EXPECT_EQ(MeetingGoals::goal("new|5000"), "newest");

    MeetingGoals::set("oldest", "old|1");
    goals = *Defaults::shared().map(MeetingGoals::kGoalsKey);
    // Start 1 is the lowest of all, so as with the notes the store grows to 301 instead of losing
    // the goal just set.
    EXPECT_EQ(goals.size(), 301);
    EXPECT_EQ(MeetingGoals::goal("old|1"), "oldest");
}
