// Reading the launch switches and the links among the arguments.
#include "shell/LaunchSwitches.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using Render = LaunchSwitches::Render;

// One row of the switch table. The arguments begin with the first real argument and not with the
// program's path: in the row "snapshot" the switch itself is element 0. The rows fill the fields
// by position, so a field added in the middle shifts the meaning of every row below.
struct SwitchCase {
    const char* name;
    QStringList arguments;
    // Membership in two separate lists. "--start", "--onboarding-walk" and "--meeting-page" belong
    // to the first list only, so alone they give true and false; "--onboarding-snapshot" next to
    // the walk turns the second one true as well.
    bool anyOfEight;
    bool prohibited;
    Render render;
    std::optional<QString> value; // of the rendering switch, or of "--start"
    bool demo;
    // Expected true in the rows with "--start" or "--onboarding-walk", even where the switch comes
    // last and so has no value.
    bool keepClosed;
};

class Switches : public ::testing::TestWithParam<SwitchCase> { };

TEST_P(Switches, AreReadAsTheLaunchUsesThem)
{
    const SwitchCase& c = GetParam();
    const LaunchSwitches s(c.arguments);
    EXPECT_EQ(s.anyOfEight(), c.anyOfEight);
    EXPECT_EQ(s.prohibited(), c.prohibited);
    EXPECT_EQ(s.render(), c.render);
    std::optional<QString> value;
    // Only the getter that belongs to the expected rendering is read. With no rendering the start
    // prefix is compared instead, so "snapshot_last" expects no value because "--start" is absent;
    // snapshotPath() is not asked in that row.
    switch (c.render) {
    case Render::snapshot: value = s.snapshotPath(); break;
    case Render::walk: value = s.walkPrefix(); break;
    case Render::onboardingSnapshot: value = s.onboardingSnapshotPath(); break;
    case Render::none: value = s.startPrefix(); break;
    }
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(s.demo(), c.demo);
    EXPECT_EQ(s.keepMainWindowClosed(), c.keepClosed);
}

const QString snap = QStringLiteral("--snapshot");
const QString onbSnap = QStringLiteral("--onboarding-snapshot");
const QString walk = QStringLiteral("--onboarding-walk");
const QString start = QStringLiteral("--start");
const QString demo = QStringLiteral("--demo");

// GoogleTest builds each test's name from the row's name, so names must be unique and hold only
// letters, digits and underscores. The row "near_miss" fixes that switches match whole and by
// case: neither a value after "=" nor a capital letter is accepted.
INSTANTIATE_TEST_SUITE_P(
    Launch, Switches,
    ::testing::Values(
        SwitchCase{"none", {}, false, false, Render::none, std::nullopt, false, false},
        SwitchCase{"plain_argument", {QStringLiteral("hello")}, false, false, Render::none, std::nullopt, false, false},
        SwitchCase{"near_miss", {QStringLiteral("--snapshot=x.png"), QStringLiteral("--Demo")}, false, false, Render::none,
                   std::nullopt, false, false},
        SwitchCase{"snapshot", {snap, QStringLiteral("a.png")}, true, true, Render::snapshot, QStringLiteral("a.png"), false, false},
        // Given last it renders nothing, but stays one of both lists.
        SwitchCase{"snapshot_last", {snap}, true, true, Render::none, std::nullopt, false, false},
        // The first switch of the order wins, wherever it stands.
        SwitchCase{"both_galleries", {onbSnap, QStringLiteral("o.png"), snap, QStringLiteral("s.png")}, true, true,
                   Render::snapshot, QStringLiteral("s.png"), false, false},
        SwitchCase{"walk_before_onboarding_gallery", {onbSnap, QStringLiteral("o.png"), walk, QStringLiteral("w")}, true,
                   true, Render::walk, QStringLiteral("w"), false, true},
        SwitchCase{"onboarding_snapshot", {onbSnap, QStringLiteral("o.png")}, true, true, Render::onboardingSnapshot,
                   QStringLiteral("o.png"), false, false},
        SwitchCase{"walk_last", {walk}, true, false, Render::none, std::nullopt, false, true},
        // A value switch takes the next argument whatever it is: "--demo" is the prefix and
        // also starts the demo.
        SwitchCase{"start_then_demo", {start, demo}, true, false, Render::none, demo, true, true},
        SwitchCase{"start_last", {start}, true, false, Render::none, std::nullopt, false, true},
        // Only the first occurrence has a value.
        SwitchCase{"start_twice", {start, QStringLiteral("a"), start, QStringLiteral("b")}, true, false, Render::none,
                   QStringLiteral("a"), false, true},
        SwitchCase{"main_snapshot", {QStringLiteral("--main-snapshot")}, true, true, Render::none, std::nullopt, false, false},
        SwitchCase{"panel_sizing", {QStringLiteral("--panel-sizing")}, true, true, Render::none, std::nullopt, false, false},
        SwitchCase{"meeting_page", {QStringLiteral("--meeting-page")}, true, false, Render::none, std::nullopt, false, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(LaunchLinks, AreArgumentsWithASchemeThatNoSwitchTakes)
{
    // The scheme has dots, digits and a hyphen, and a single slash follows the colon. A link test
    // that looked for "://" would lose this one.
    const QString redirect = QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s");
    // Values are set aside before links are looked for: in {snap, redirect, redirect} the first
    // redirect is the snapshot's path, and only the second is left as a link. "C:foo" fails
    // because its scheme is one letter long, "1abc:x" because its scheme starts with a digit.
    const struct {
        QStringList arguments;
        QStringList links;
    } cases[] = {
        {{redirect}, {redirect}},
        {{QStringLiteral("https://example.com/a"), demo}, {QStringLiteral("https://example.com/a")}},
        // A switch's value is never a link.
        {{start, QStringLiteral("https://example.com/a")}, {}},
        {{snap, redirect, redirect}, {redirect}},
        // Paths, drive-letter look-alikes, words and empty arguments are not.
        {{QStringLiteral("/tmp/x.png"), QStringLiteral("C:foo"), QStringLiteral("plain"), QString(),
          QStringLiteral("1abc:x")},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchSwitches(c.arguments).links(), c.links) << c.arguments.join(QLatin1Char(' ')).toStdString();
}

// "--help" and the switches nobody knows: a switch's value and the toolkit's own options (one or
// two dashes, the value after them or after "=") are neither.
TEST(LaunchSwitches, HelpAndUnknownSwitches)
{
    // The two answers are independent: "--help" with "--verbose" gives both. Values are skipped
    // first, so in {"-style", "--odd", "-display", ":1", "--x"} the toolkit options swallow
    // "--odd" and ":1", and "--x" is the one reported. After "--snapshot", "--help" is a path and
    // asks for nothing.
    const struct {
        QStringList arguments;
        bool help;
        // The switch as it was typed, dashes included. A lone "-" and links do not count as
        // switches, so they leave this empty.
        std::optional<QString> unknown;
    } cases[] = {
        {{}, false, std::nullopt},
        {{"--help"}, true, std::nullopt},
        {{"--demo", "--help"}, true, std::nullopt},
        {{"--snapshot", "--help"}, false, std::nullopt},
        {{"--start", "-x"}, false, std::nullopt},
        {{"--verbose"}, false, "--verbose"},
        {{"-h"}, false, "-h"},
        {{"--help", "--verbose"}, true, "--verbose"},
        {{"-platform", "offscreen", "--platform", "xcb", "-style=fusion", "--reverse", "-qmljsdebugger=port:1"}, false, std::nullopt},
        {{"-style", "--odd", "-display", ":1", "--x"}, false, "--x"},
        {{"-", "https://example.com/a", "com.googleusercontent.apps.1:/oauth2redirect?code=c"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const LaunchSwitches switches(c.arguments);
        EXPECT_EQ(switches.help(), c.help);
        EXPECT_EQ(switches.unknown(), c.unknown);
    }
}

} // namespace
} // namespace lumaret
