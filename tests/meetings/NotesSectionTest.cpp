// The notes section of a meeting page: which notes show, the status line, the refresh control
// and the time in the line. Local days are New York's.
#include "meetings/NotesSection.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// 2026-06-04 13:00 in New York (a Thursday).
const QDateTime kNow = QDateTime::fromString("2026-06-04T17:00:00Z", Qt::ISODate);
// These are stored in UTC, and New York is four hours behind in June, so 13:07 shows as 09:07. The
// expected lines hold only while the process runs in that time zone.
const QString kToday = "2026-06-04T13:07:00Z";     // 09:07 local
const QString kYesterday = "2026-06-03T15:00:00Z"; // Wed 3 Jun

// The defaults describe service notes without a written time. The source is set even when there
// are no notes, so entry("empty") also shows that a source without text does not count as one.
MeetingContextEntry entry(const QString& state, std::optional<QString> notes = std::nullopt,
                          std::optional<QString> source = QString("norvane"), std::optional<QString> writtenAt = std::nullopt)
{
    MeetingContextEntry e;
    e.context.meetingKey = "k|1";
    e.context.state = state;
    e.context.notes = std::move(notes);
    e.context.notesSource = std::move(source);
    e.context.writtenAt = std::move(writtenAt);
    return e;
}

struct Input {
    std::optional<QString> mine;
    std::optional<MeetingContextEntry> entry;
    std::optional<QDateTime> refreshed;
    std::optional<QDateTime> waitUntil;
    bool refused = false;
    bool coached = false;
};

// The order follows the fields of Input. In the tables an empty {} stands for a time that is not
// there, which lets a row reach the flags behind it.
Input I(std::optional<QString> mine, std::optional<MeetingContextEntry> entry, std::optional<QDateTime> refreshed = std::nullopt,
        std::optional<QDateTime> waitUntil = std::nullopt, bool refused = false, bool coached = false)
{
    Input in;
    in.mine = std::move(mine);
    in.entry = std::move(entry);
    in.refreshed = std::move(refreshed);
    in.waitUntil = std::move(waitUntil);
    in.refused = refused;
    in.coached = coached;
    return in;
}

// The seventh argument stays false and the clock stays at kNow, so a result depends on the Input
// alone.
NotesSection section(const Input& in)
{
    return NotesSection(in.mine, in.entry, in.refreshed, in.waitUntil, in.refused, in.coached, false, kNow);
}

} // namespace

TEST(NotesSection, NothingAtAll)
{
    const NotesSection s = section(Input{});
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.source, std::nullopt);
    EXPECT_EQ(s.line, std::nullopt);
    EXPECT_EQ(s.firstSection, std::nullopt);
    // With no entry the refresh control is hidden, not merely at rest.
    EXPECT_EQ(s.refresh, NotesSection::Refresh::hidden());
    EXPECT_FALSE(s.canReset || s.asksFirst || s.replaces);
}

TEST(NotesSection, LinesAndFlagsOfTheEdgeCases)
{
    MeetingContextEntry edited = entry("ready", "service text", "norvane", kToday);
    edited.context.edited = true;
    MeetingContextEntry resettable = entry("ready", "service text", "norvane", kToday);
    // The service's own text is kept beside the notes with its time. With it the user's notes can
    // be reset; the copied entry below has no such text, and its row expects canReset to be false.
    resettable.norvane = "old service text";
    resettable.norvaneAt = kToday;
    MeetingContextEntry copied = entry("ready", "service text", "norvane", kToday);
    copied.copiedAt = kToday;
    // This starts as a copy of resettable and differs only in its state, so the lost reset in its
    // row comes from the writing state alone.
    MeetingContextEntry writingWithText = resettable;
    writingWithText.context.state = "writing";

    struct Case {
        const char* name;
        Input in;
        // No value means that no status line shows. "Your notes" appears only where a service
        // entry stands beside the user's notes; own notes without an entry have no line.
        std::optional<QString> line;
        std::optional<QString> source;
        // In these rows asksFirst is set wherever the shown text is the user's or was edited, so
        // that it is not overwritten unasked. Blank own notes over service notes hold nothing to
        // lose: they set replaces instead, though the source is still the user.
        bool canReset, asksFirst, replaces;
    };
    // A time of today shows as the hour and an earlier day as the date: kToday gives "at 09:07",
    // kYesterday gives "on Wed 3 Jun". A time that can't be parsed does not remove the line: the
    // stale row falls back to "earlier". A state the program does not know reads as ready, so its
    // notes still show.
    const std::vector<Case> cases{
        {"written today", I(std::nullopt, entry("ready", "# A\nx\n# B\ny", "norvane", kToday)), QString("Prepared by Norvane at 09:07"), QString("norvane"), false, false, false},
        {"written yesterday", I(std::nullopt, entry("ready", "n", "norvane", kYesterday)), QString("Prepared by Norvane on Wed 3 Jun"), QString("norvane"), false, false, false},
        {"no written time", I(std::nullopt, entry("ready", "n")), QString("Prepared by Norvane"), QString("norvane"), false, false, false},
        {"unknown state reads as ready", I(std::nullopt, entry("fresh-new-state", "n")), QString("Prepared by Norvane"), QString("norvane"), false, false, false},
        {"stale, unparsable time", I(std::nullopt, entry("stale", "n", "norvane", QString("yesterday"))), QString("Couldn\u2019t update; showing notes from earlier"), QString("norvane"), false, false, false},
        {"stale, known time", I(std::nullopt, entry("stale", "n", "norvane", kToday)), QString("Couldn\u2019t update; showing notes from 09:07"), QString("norvane"), false, false, false},
        {"blank own notes over service notes", I(QString("  "), entry("ready", "n", "norvane", kToday)), std::nullopt, QString("user"), false, false, true},
        {"own notes, service text current", I(QString("mine"), resettable), QString("Your notes"), QString("user"), true, true, false},
        {"own notes after a copy", I(QString("mine"), copied), QString("Your notes"), QString("user"), false, true, false},
        {"own notes only", I(QString("mine"), std::nullopt), std::nullopt, QString("user"), false, true, false},
        {"service notes marked edited", I(std::nullopt, edited), std::nullopt, QString("norvane"), false, true, false},
        {"backend notes of the user", I(std::nullopt, entry("ready", "n", QString("user"))), std::nullopt, QString("user"), false, true, false},
        {"writing overrides own notes", I(QString("mine"), writingWithText), QString("Writing notes from your earlier calls\u2026"), QString("user"), false, true, false},
        {"nothing yet", I(std::nullopt, entry("empty")), QString("Nothing from earlier calls yet"), std::nullopt, false, false, false},
        {"blank service notes", I(std::nullopt, entry("ready", " \n ")), std::nullopt, std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        const NotesSection s = section(c.in);
        EXPECT_EQ(s.line, c.line) << c.name;
        EXPECT_EQ(s.source, c.source) << c.name;
        EXPECT_EQ(s.canReset, c.canReset) << c.name;
        EXPECT_EQ(s.asksFirst, c.asksFirst) << c.name;
        EXPECT_EQ(s.replaces, c.replaces) << c.name;
    }
    // Only the service's notes are cut to their first section.
    EXPECT_EQ(section(cases[0].in).firstSection, QString("# A\nx"));
    EXPECT_EQ(section(I(QString("# A\nx\n# B\ny"), std::nullopt)).firstSection, std::nullopt);
    // Index 10 is the row "service notes marked edited". Rows are picked by position, so a row
    // added above it would move this index.
    EXPECT_EQ(section(cases[10].in).firstSection, std::nullopt);
}

TEST(NotesSection, RefreshControlInOrderOfItsRules)
{
    using R = NotesSection::Refresh;
    const auto ready = entry("ready", "n");
    struct Case {
        const char* name;
        Input in;
        R refresh;
    };
    // Several rows meet more than one rule, and the expected value shows which one wins. Disabled
    // and none hide the control even when coached or refused. A wait still ahead wins over the
    // rest after a refresh 10 s ago. The rest lasts 300 s from the refresh: after 100 s it ends at
    // kNow + 200 s, after 299 s one second remains, and at exactly 300 s the control is available
    // again.
    const std::vector<Case> cases{
        {"disabled wins over coached", I(std::nullopt, entry("disabled"), {}, {}, false, true), R::hidden()},
        {"none", I(std::nullopt, entry("none"), {}, {}, true), R::hidden()},
        {"refused", I(std::nullopt, ready, {}, {}, true), R::locked()},
        {"coached", I(std::nullopt, ready, {}, {}, false, true), R::locked()},
        {"writing", I(std::nullopt, entry("writing", "n")), R::writing()},
        {"wait ahead", I(std::nullopt, ready, kNow.addSecs(-10), kNow.addSecs(30)), R::wait(kNow.addSecs(30))},
        {"wait past, refreshed 100 s ago", I(std::nullopt, ready, kNow.addSecs(-100), kNow.addSecs(-1)), R::resting(kNow.addSecs(200))},
        {"refreshed 299 s ago", I(std::nullopt, ready, kNow.addSecs(-299)), R::resting(kNow.addSecs(1))},
        {"refreshed 300 s ago", I(std::nullopt, ready, kNow.addSecs(-300)), R::available()},
        {"never refreshed", I(std::nullopt, ready), R::available()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(section(c.in).refresh, c.refresh) << c.name;
}

TEST(NotesSection, ParsingTimes)
{
    // Fractions of a second do not count, and an offset is converted: 15:07 at +02:00 is the same
    // moment as 13:07 UTC.
    EXPECT_EQ(NotesSection::parse("2026-06-04T13:07:00.123456Z"), NotesSection::parse("2026-06-04T13:07:00Z"));
    EXPECT_EQ(NotesSection::parse("2026-06-04T15:07:00+02:00"), NotesSection::parse("2026-06-04T13:07:00Z"));
    // Seconds, the letter T and a zone are all required. A time without a zone is refused, since
    // reading it as local would place it four hours off here.
    for (const char* bad : {"2026-06-04T13:07:00", "2026-06-04T13:07Z", "2026-06-04 13:07:00Z", "2026-06-04", "", "nonsense"})
        EXPECT_EQ(NotesSection::parse(bad), std::nullopt) << bad;
    EXPECT_EQ(NotesSection::when(std::nullopt, kNow), std::nullopt);
}
