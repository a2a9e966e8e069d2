// The notes reader: lines, headings, the first section and the inline runs, including outside
// input that must show as its characters.
#include "meetings/NotesMarkdown.h"


#include <gtest/gtest.h>

#include <algorithm>

using namespace lumaret;
using namespace lumaret::NotesMarkdown;

namespace {

using K = Line::Kind;

// These helpers fill Run by position: text, bold, italic, code, strike. The four flags are all
// bool, so reordering the fields of Run would still compile and quietly change what each helper
// builds.
Run plain(const QString& t) { return Run{t}; }
Run bold(const QString& t) { return Run{t, true}; }
Run italic(const QString& t) { return Run{t, false, true}; }
Run code(const QString& t) { return Run{t, false, false, true}; }
Run strike(const QString& t) { return Run{t, false, false, false, true}; }

} // namespace

TEST(NotesMarkdownLines, HeadingsBulletsAndPlainLinesAsTheSubsetSays)
{
    struct Case {
        QString text;
        std::vector<Line> lines;
    };
    // A heading needs a space after its marks, and seven marks leave the line plain. A line bold
    // as a whole is a heading too and keeps its inner spaces, while "###   Title  " loses its
    // outer ones; with nothing visible between the stars it stays plain. A tab counts as one
    // character of indent, just as a space does: one of either gives level 0, two give level 1.
    const std::vector<Case> cases{
        {"#Title", {Line::plain("#Title")}},
        {"####### x", {Line::plain("####### x")}},
        {"###   Title  ", {Line::heading("Title")}},
        {"# A", {Line::heading("A")}},
        {"**Bold**", {Line::heading("Bold")}},
        {"** padded **", {Line::heading(" padded ")}},
        {"**a** and **b**", {Line::plain("**a** and **b**")}},
        {"****", {Line::plain("****")}},
        {"**  **", {Line::plain("**  **")}},
        {"-x", {Line::plain("-x")}},
        {"- x", {Line::bullet("x", 0)}},
        {" - x", {Line::bullet("x", 0)}},
        {"\t- x", {Line::bullet("x", 0)}},
        {"  - x", {Line::bullet("x", 1)}},
        {"\t\t* x", {Line::bullet("x", 1)}},
        {"\u2022   x  ", {Line::bullet("x", 0)}},
        {"  plain  ", {Line::plain("plain")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(c.text), c.lines) << c.text.toStdString();
}

TEST(NotesMarkdownLines, GapsOnlyBetweenBlocksAndNeverBeforeAHeading)
{
    // Blank lines at the start, after a heading, before a heading and at the end leave nothing.
    // The two between "body" and "more" become a single gap.
    EXPECT_EQ(lines("\n\n# H\n\nbody\n\n\nmore\n\n## Next\n- b\n\n\n"),
              (std::vector<Line>{Line::heading("H"), Line::plain("body"), Line::gap(), Line::plain("more"),
                                 Line::heading("Next"), Line::bullet("b", 0)}));
    EXPECT_EQ(lines("# H\n\n# I"), (std::vector<Line>{Line::heading("H"), Line::heading("I")}));
    // Empty text gives no lines at all, not one empty line.
    EXPECT_EQ(lines(""), std::vector<Line>{});
    // Windows line ends read like line feeds.
    const QString unix = "# H\nbody\n\n- a\n  - b";
    QString windows = unix;
    windows.replace("\n", "\r\n");
    EXPECT_EQ(lines(windows), lines(unix));
    // The section from the Windows text must equal the one from the Unix text, so the line ends
    // inside it come back as line feeds.
    EXPECT_EQ(firstSection(windows + "\r\n# Two\r\nx"), firstSection(unix + "\n# Two\nx"));
}

// Each line says where it came from in the text as written (line ends of either kind), and where
// its own text starts there, after the indent and the marks: a click on a drawn line puts the
// editor's caret there.
TEST(NotesMarkdownLines, SpansSayWhereEachLineAndItsOwnTextStand)
{
    const struct {
        const char* name;
        QString text;
        // Each span is the line's start, the start of its own text, and its end without the line
        // end. In "# H\r\n  - b" the carriage return at 3 and the line feed at 4 both count, so
        // the bullet line starts at 5, its text at 9, and it ends at 10. Trailing spaces and
        // closing stars stay inside the span although the line's text drops them. A gap has all
        // three positions equal.
        std::vector<Span> spans;
    } cases[] = {
        {"every kind, Windows line ends", "# H\r\n  - b\n\ntext\n", {{0, 2, 3}, {5, 9, 10}, {11, 11, 11}, {12, 12, 16}}},
        {"a heading's text after spaces", "##   Title  ", {{0, 5, 12}}},
        {"a heading bold as a whole", "  **Bold**", {{0, 4, 10}}},
        {"a heading's marks in its text", "# # x", {{0, 2, 5}}},
        {"a bullet's spaces after its mark", "*   star\n\u2022 dot", {{0, 4, 8}, {9, 11, 14}}},
        {"no gap before a heading, none at the end", "a\n\n\n# B\nc\n\n", {{0, 0, 1}, {4, 6, 7}, {8, 8, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Span> spans;
        const std::vector<Line> parsed = lines(c.text, &spans);
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(parsed, lines(c.text)) << "the lines are the same with their spans";
        // A failed EXPECT above does not end the test, so the shorter of the two lists bounds the
        // loop. A gap has empty text, and any string starts with an empty one.
        for (size_t i = 0; i < std::min(parsed.size(), spans.size()); ++i)
            EXPECT_TRUE(c.text.mid(spans[i].text, spans[i].to - spans[i].text).startsWith(parsed[i].text.left(1))) << i;
    }
}

TEST(NotesMarkdownLines, FirstSection)
{
    // Blank lines before the next heading are dropped. A subheading directly under the first
    // heading stays in the section, text before the first heading is a section of its own, and
    // when nothing follows the section the result is nullopt.
    EXPECT_EQ(firstSection("# One\nbody a\nbody b\n\n# Two\nmore"), QString("# One\nbody a\nbody b"));
    EXPECT_EQ(firstSection("# Only\nbody\nmore body"), std::nullopt);
    EXPECT_EQ(firstSection("\n  intro text\n# Then\nx"), QString("intro text"));
    EXPECT_EQ(firstSection("# One\n## Sub\nbody\n# Three\nx"), QString("# One\n## Sub\nbody"));
    EXPECT_EQ(firstSection("no headings\nat all"), std::nullopt);
}

TEST(NotesMarkdownInline, EmphasisCodeStrikeAndLinksAsText)
{
    struct Case {
        QString text;
        // Run needs its namespace here: the test body belongs to a class derived from
        // testing::Test, whose own member Run would be found first.
        std::vector<NotesMarkdown::Run> runs;
    };
    // A link or an image leaves only its text, which joins its neighbours in one run when the
    // format is the same. Marks inside code stay characters, underscores within a word open
    // nothing, and marks without a partner are kept as written. Bold inside italic splits the text
    // in three, the middle run carrying both flags.
    const std::vector<Case> cases{
        {"plain", {plain("plain")}},
        {"**a** and __b__", {bold("a"), plain(" and "), bold("b")}},
        {"*i* _j_", {italic("i"), plain(" "), italic("j")}},
        {"`x **y**`", {code("x **y**")}},
        {"~~gone~~ kept", {strike("gone"), plain(" kept")}},
        {"see [the board](https://x.test/b) now", {plain("see the board now")}},
        {"![a chart](https://x.test/c.png)", {plain("a chart")}},
        {"[**bold link**](javascript:alert(1))", {bold("bold link")}},
        {"\\*not italic\\*", {plain("*not italic*")}},
        {"*a **b** c*", {italic("a "), NotesMarkdown::Run{"b", true, true}, italic(" c")}},
        {"snake_case_name", {plain("snake_case_name")}},
        {"lone * star and ** two and ` tick and ~~ and [ bracket", {plain("lone * star and ** two and ` tick and ~~ and [ bracket")}},
        {"****", {plain("****")}},
        {"[text](unclosed", {plain("[text](unclosed")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inlineRuns(c.text), c.runs) << c.text.toStdString();
}

TEST(NotesMarkdownInline, OutsideInputShowsAsItsCharacters)
{
    EXPECT_EQ(inlineRuns("<b>x</b> &amp; <script>alert(1)</script>"),
              (std::vector<NotesMarkdown::Run>{plain("<b>x</b> &amp; <script>alert(1)</script>")}));

    // A megabyte of marks that open and never close, and deep brackets: read as characters.
    QString marks;
    // Each round adds 17 characters and five opening marks, so the text has 1,020,000 characters
    // and 300,000 marks. A reader that searched to the end for every partner would need quadratic
    // time.
    for (int i = 0; i < 60000; ++i)
        marks += QStringLiteral("*a _a **a ~~a [a ");
    const auto runs = inlineRuns(marks);
    // Characters that format nothing gather in one run instead of one run per failed mark.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, marks);
    EXPECT_EQ(lines(marks).size(), 1u);

    // A reader that called itself once per bracket would go 100,000 calls deep here and could
    // exhaust the stack.
    const QString deep = QString(100000, '[') + "x" + QString(100000, ']') + "(u)";
    QString shown;
    for (const NotesMarkdown::Run& run : inlineRuns(deep))
        shown += run.text;
    // How the remaining brackets show is left open: only the text must survive and the link's
    // target must go.
    EXPECT_TRUE(shown.contains("x"));
    EXPECT_FALSE(shown.contains("(u)"));
}
