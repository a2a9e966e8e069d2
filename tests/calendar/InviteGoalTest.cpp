/*
 * Checks how a meeting's purpose is read from its notes and, when they hold none, from its title.
 * Most tests run a table of cases through InviteGoal::goal and compare the optional result, where
 * no value means that no goal was found. The cases cover labels, skipped lines, filler words,
 * names, HTML and line breaks; separate tests cover the 140-character cut and very long broken
 * markup. The last test covers the text-length helpers, one of which measures that cut.
 */
#include "calendar/InviteGoal.h"
#include "foundation/TextLength.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// One table row. Company and names come last with defaults, so rows that need neither can leave
// them out. An empty pair of braces for the title or notes means none at all, which differs from
// an empty text.
struct GoalCase {
    const char* what;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QString> expected;
    std::optional<QString> company = std::nullopt;
    QStringList names = {};
};

// Decodes as UTF-8, so that the dashes, separators and typographic apostrophes written as escapes
// in the tables arrive as single characters.
QString str(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The notes alone decide here, since no row has a title to fall back on.
TEST(InviteGoalTest, ReadsTheInvitesPurposeLineByLine)
{
    // What follows a label must reach 8 characters: "ok thx" has 6 and gives nothing, "ok thanks"
    // has 9 and is kept. The label ends at the last colon followed by a space, so the colons
    // inside 10:00 and 11:00 do not count. A dropped link leaves one space between its two
    // neighbours, hence the three spaces in one expected text; inner runs of spaces are not
    // collapsed.
    const std::vector<GoalCase> cases = {
        {"agenda label", {}, str("Agenda: Review the pricing proposal"), str("Review the pricing proposal")},
        {"the line after the join line", {}, str("Join Zoom Meeting\nDiscuss the migration timeline"),
         str("Discuss the migration timeline")},
        {"meeting id skipped by its whole line", {}, str("Meeting ID: 123 456 7890"), std::nullopt},
        {"only numbers after the label", {}, str("Notes: 42 100 7000 9"), std::nullopt},
        {"shorter than 8 after the label", {}, str("Notes: ok thx"), std::nullopt},
        {"8 or more after the label", {}, str("Notes: ok thanks"), str("ok thanks")},
        {"label phrase read after the label, skip phrase in the rest", {},
         str("Please share: anything that will help us prepare"), std::nullopt},
        {"cut at the last colon and space, all filler", {}, str("Time: 10:00 to 11:00: Intro call"), std::nullopt},
        {"a question label", {}, str("What would you like to cover?: Rollout of the new pricing"),
         str("Rollout of the new pricing")},
        {"punctuation trimmed at both ends", {}, str("Agenda: \"Review the pricing proposal!\""),
         str("Review the pricing proposal")},
        {"company and attendee names say nothing", {}, str("Acme and Jane Doe, Bob Stone"), std::nullopt,
         str("Acme"), {str("Jane Doe"), str("Bob Stone")}},
        {"the program's own name says nothing", {}, str("Veltrana with Acme"), std::nullopt, str("Acme")},
        {"a bracketed link and a bare link are dropped", {},
         str("Agenda: <https://acme.com/doc> Review https://acme.com/x the pricing proposal"),
         str("Review   the pricing proposal")},
        {"no notes and no title", {}, {}, std::nullopt},
    };
    for (const GoalCase& c : cases)
        EXPECT_EQ(InviteGoal::goal(c.title, c.notes, c.company, c.names), c.expected) << c.what;
}

// The title is split at a bar, a colon or a dash, and the last part is tested; a title without a
// separator is taken whole.
TEST(InviteGoalTest, FallsBackToTheLastPartOfTheTitle)
{
    const std::vector<GoalCase> cases = {
        {"after a bar", str("Acme | Security review"), {}, str("Security review")},
        {"after a colon, with spaces and tabs around", str(" Acme: \tRenewal terms "), {}, str("Renewal terms")},
        {"after an em dash", str("Acme \u2014 Pricing workshop"), {}, str("Pricing workshop")},
        {"after an en dash", str("Acme \u2013 Pricing workshop"), {}, str("Pricing workshop")},
        {"all filler", str("Intro call"), {}, std::nullopt},
        {"only the company and names", str("Acme x Jane Doe"), {}, std::nullopt, str("Acme"), {str("Jane Doe")}},
        {"a notes goal wins", str("Acme | Security review"), str("Agenda: Review the pricing proposal"),
         str("Review the pricing proposal")},
        {"notes without a goal leave the title", str("Acme | Security review"), str("Join Zoom Meeting"),
         str("Security review")},
        {"blank title", str(" \t "), {}, std::nullopt},
        // Neither held to the notes' 8 characters nor cut to 140.
        {"short title goal", str("Q3 plan"), {}, str("Q3 plan")},
    };
    for (const GoalCase& c : cases)
        EXPECT_EQ(InviteGoal::goal(c.title, c.notes, c.company, c.names), c.expected) << c.what;

    // This title has 7 + 40 × 7 + 4 = 291 characters and comes back uncut, so the notes' limit of
    // 140 must not be applied to it.
    const QString longTitle = QStringLiteral("Review ") + QStringLiteral("budget ").repeated(40) + QStringLiteral("plan");
    EXPECT_EQ(InviteGoal::goal(longTitle, std::nullopt, std::nullopt, {}), longTitle);
}

// The order of the steps matters. Tags go before entities are decoded, or the escaped "<pricing>"
// would be removed as a tag. The ampersand is decoded last, or "&amp;lt;" would turn into "<"
// rather than "&lt;".
TEST(InviteGoalTest, CleansHtmlEntitiesAndEveryKindOfLineBreak)
{
    const std::vector<GoalCase> cases = {
        {"a br tag splits lines", {}, str("Discuss renewal terms<BR/>Join Zoom Meeting"), str("Discuss renewal terms")},
        {"block ends split lines", {}, str("<div>Join Zoom Meeting</div><p>Discuss renewal terms</p>"),
         str("Discuss renewal terms")},
        {"other tags become spaces", {}, str("<b>Agenda:</b> <i>Review</i> the pricing proposal"),
         str("Review  the pricing proposal")},
        {"numeric apostrophe", {}, str("Agenda: Review Globex&#39;s security posture"),
         str("Review Globex\u2019s security posture")},
        {"named apostrophe, quote, space, brackets", {},
         str("Agenda: Review&nbsp;Globex&apos;s &quot;tier&quot; &lt;pricing&gt;"),
         str("Review Globex\u2019s \"tier\" <pricing>")},
        {"ampersand", {}, str("Agenda: Pricing &amp; packaging review"), str("Pricing & packaging review")},
        {"an escaped entity stays the text it stands for", {}, str("Agenda: Compare &amp;lt;tier&amp;gt; pricing"),
         str("Compare &lt;tier&gt; pricing")},
        {"CRLF", {}, str("Join Zoom Meeting\r\nDiscuss the migration timeline"), str("Discuss the migration timeline")},
        {"CR alone", {}, str("Join Zoom Meeting\rDiscuss the migration timeline"), str("Discuss the migration timeline")},
        {"next line", {}, str("Join Zoom Meeting\u0085Discuss the migration timeline"), str("Discuss the migration timeline")},
        {"line separator", {}, str("Join Zoom Meeting\u2028Discuss the migration timeline"),
         str("Discuss the migration timeline")},
        {"paragraph separator", {}, str("Join Zoom Meeting\u2029Discuss the migration timeline"),
         str("Discuss the migration timeline")},
        {"vertical tab and form feed", {}, str("Join Zoom\vDial in\fDiscuss the migration timeline"),
         str("Discuss the migration timeline")},
    };
    for (const GoalCase& c : cases)
        EXPECT_EQ(InviteGoal::goal(c.title, c.notes, c.company, c.names), c.expected) << c.what;
}

TEST(InviteGoalTest, ALongLineGivesItsFirst140UserPerceivedCharacters)
{
    const QString words = QStringLiteral("Review the pricing proposal ");
    // The phrase has 28 characters, so eight copies make 224, cut here to 200. The first 140 are
    // exactly five copies and end in a space, which the expected text keeps: the result is not
    // trimmed again after the cut.
    const QString line = words.repeated(8).left(200);
    ASSERT_EQ(line.size(), 200);
    EXPECT_EQ(InviteGoal::goal(std::nullopt, line, std::nullopt, {}), line.left(140));

    // Emoji with a skin tone are one character each and are never cut in half.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    // The prefix has 14 characters, so the goal should hold 126 of the 200 emoji. Each emoji is
    // two code points in four UTF-16 units, so counting either of those would cut much earlier.
    const QString emoji = QStringLiteral("Review budget ") + thumbs.repeated(200);
    const std::optional<QString> goal = InviteGoal::goal(std::nullopt, emoji, std::nullopt, {});
    ASSERT_TRUE(goal);
    EXPECT_EQ(graphemeCount(*goal), 140);
    // Ending in the whole emoji shows that the skin tone was not separated from its thumb at the
    // cut.
    EXPECT_TRUE(goal->endsWith(thumbs));
}

// A search for the closing bracket that starts afresh at each opening one would take quadratic
// time here, because these notes contain no closing bracket at all. The goal must still be found
// on the third line.
TEST(InviteGoalTest, OddHtmlIsReadInOnePass)
{
    // Unclosed tags and broken links by the hundred thousand: no tag or link to remove, no stall.
    const QString notes = QStringLiteral("<a").repeated(100000) + QLatin1Char('\n')
        + QStringLiteral("<http://x").repeated(100000) + QLatin1Char('\n')
        + QStringLiteral("Agenda: Review the pricing proposal");
    EXPECT_EQ(InviteGoal::goal(std::nullopt, notes, std::nullopt, {}), QStringLiteral("Review the pricing proposal"));
    // Brackets alone leave no words, so there is no goal.
    EXPECT_EQ(InviteGoal::goal(std::nullopt, QStringLiteral("<>< <<< >> <"), std::nullopt, {}), std::nullopt);
}

TEST(TextLengthTest, GraphemesAndScalarsCountDifferently)
{
    // "é" as e + combining accent, then a thumbs-up with a skin tone: two characters a person
    // sees, four scalars, six UTF-16 units.
    const QString text = QStringLiteral("e\u0301\U0001F44D\U0001F3FD");
    EXPECT_EQ(graphemeCount(text), 2);
    EXPECT_EQ(scalarCount(text), 4);
    EXPECT_EQ(graphemePrefix(text, 1), QStringLiteral("e\u0301"));
    // Three scalars end between the thumb and its skin tone: a scalar prefix may split a visible
    // character but not a surrogate pair.
    EXPECT_EQ(scalarPrefix(text, 3), QStringLiteral("e\u0301\U0001F44D"));
    // A limit beyond the end returns the whole text, and a limit of zero returns an empty one.
    EXPECT_EQ(scalarPrefix(text, 10), text);
    EXPECT_EQ(graphemePrefix(text, 0), QString());

    // A lone surrogate is one scalar and is kept whole.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("ab");
    EXPECT_EQ(scalarCount(lone), 3);
    EXPECT_EQ(scalarPrefix(lone, 1), QString(QChar(0xD800)));

    // A no-break space counts as horizontal space, a line break does not. Trimming from the end
    // therefore stops at the line break, and the space before it stays.
    EXPECT_EQ(trimmedHorizontally(QStringLiteral(" \t\u00A0Ann \n")), QStringLiteral("Ann \n"));
}
