// The main of every test program: a Qt application (offscreen) and an environment in which
// nothing touches the user's home, settings, log or keyring.
#include "platform/Accessibility.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/MotionPreference.h"
#include "platform/OutsideClicks.h"
#include "platform/Paths.h"
#include "platform/SettingsPanes.h"
#include "platform/SystemLog.h"
#include "platform/Typeface.h"
#include "platform/UrlOpener.h"
#include "platform/WindowSystem.h"
#include "support/FakeTime.h"
#include "support/PrivateNetwork.h"
#include "support/Supervisor.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {
// The exit status of a test program whose tests passed but for some that skipped; tests/CMakeLists.txt
// tells ctest so.
constexpr int kSkippedExitCode = 77;

// Opens nothing: a test never starts the user's browser.
class NoBrowser final : public lumaret::UrlOpener {
protected:
    bool openChecked(const QUrl&) override { return true; }
};

// Whether `file`, as the compiler named it (absolute, or relative to the build), is `source`,
// which is relative to the tests folder.
bool isSource(const std::string& file, const std::string& source)
{
    return file == source
        || (file.size() > source.size() && file.compare(file.size() - source.size(), source.size(), source) == 0
            && file[file.size() - source.size() - 1] == '/');
}

// The tests of a folder are linked into one program; each ctest entry names its own sources in
// LUMARET_TEST_SOURCES (separated by ':') and runs only the suites defined in them, within any
// --gtest_filter given. Without it the program runs all its tests. A suite whose tests sit both in
// and out of the entry's sources could not be told apart by name, so it is refused.
bool selectTests()
{
    const char* listed = std::getenv("LUMARET_TEST_SOURCES");
    if (!listed || !*listed)
        return true;
    std::vector<std::string> sources;
    for (std::string rest = listed; !rest.empty();) {
        const auto colon = rest.find(':');
        sources.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    const auto selected = [&](const ::testing::TestInfo& test) {
        for (const auto& source : sources) {
            if (isSource(test.file(), source))
                return true;
        }
        return false;
    };

    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::string own;
    std::string others;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        std::set<bool> sides;
        for (int t = 0; t < suite.total_test_count(); ++t)
            sides.insert(selected(*suite.GetTestInfo(t)));
        if (sides.empty())
            continue;
        if (sides.size() > 1) {
            std::fprintf(stderr, "test suite %s is defined both in and outside %s\n", suite.name(), listed);
            return false;
        }
        std::string& list = *sides.begin() ? own : others;
        list += std::string(list.empty() ? "" : ":") + suite.name() + ".*";
    }
    if (others.empty())
        return true;
    // A filter is "positive-negative": the entry's suites make the positive part unless one was
    // given, and then the other suites join the negative part.
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter == "*") {
        // An entry none of whose sources holds a test runs none, and so fails.
        GTEST_FLAG_SET(filter, own.empty() ? "-*" : own);
        return true;
    }
    const auto dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    GTEST_FLAG_SET(filter, positive + "-" + (negative.empty() ? "" : negative + ":") + others);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything else, while the program is still one thread: no service a test starts
    // outlives the program.
    lumaret::testing::superviseTestProcess();
    lumaret::testing::enterPrivateNetworkIfAsked();
    // A home of its own, set before anything (the toolkit, the sound-server client, the program's
    // paths) reads it: nothing a test does lands in the developer's home. The runtime folder is
    // left alone; the private buses and sound servers that need one make their own.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the test home\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    const struct {
        const char* variable;
        const char* below;
    } xdg[] = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
    };
    for (const auto& d : xdg) {
        const QString path = home.path() + QLatin1String(d.below);
        QDir().mkpath(path);
        qputenv(d.variable, QFile::encodeName(path));
    }

    ::testing::InitGoogleTest(&argc, argv);
    if (!selectTests())
        return 1;
    // A widgets application, so that tests can build menus and tray items as the program does.
    QApplication app(argc, argv);
    // Views are drawn in the program's typeface, so the pictures show what users see.
    lumaret::Typeface::install();

    lumaret::BundleInfo info = lumaret::BundleInfo::program();
    info.identifier = QStringLiteral("com.veltrana.lumaret.tests");
    lumaret::BundleInfo::setCurrent(info);

    QTemporaryDir root;
    lumaret::RootedPaths paths(root.path());
    lumaret::Paths::setShared(&paths);
    lumaret::Defaults defaults;
    lumaret::Defaults::setShared(&defaults);
    lumaret::testing::RecordingSystemLog systemLog;
    lumaret::SystemLog::setShared(&systemLog);
    // Nothing reaches the developer's keyring, accessibility bus, settings or browser unless a
    // test starts a private one.
    lumaret::MemoryKeychain keychain;
    lumaret::Keychain::setShared(&keychain);
    lumaret::FakeAccessibility accessibility;
    lumaret::Accessibility::setShared(&accessibility);
    lumaret::RecordingSettingsPanes panes;
    lumaret::SettingsPanes::setShared(&panes);
    NoBrowser browser;
    lumaret::UrlOpener::setShared(&browser);
    lumaret::FakeMotionPreference motion;
    lumaret::MotionPreference::setShared(&motion);
    lumaret::FakeWindowSystem windows;
    lumaret::WindowSystem::setShared(&windows);
    lumaret::FakeOutsideClicks outsideClicks;
    lumaret::OutsideClicks::setShared(&outsideClicks);

    const int result = RUN_ALL_TESTS();
    lumaret::testing::requestsSettled();

    lumaret::OutsideClicks::setShared(nullptr);
    lumaret::WindowSystem::setShared(nullptr);
    lumaret::MotionPreference::setShared(nullptr);
    lumaret::UrlOpener::setShared(nullptr);
    lumaret::SettingsPanes::setShared(nullptr);
    lumaret::Accessibility::setShared(nullptr);
    lumaret::Keychain::setShared(nullptr);
    lumaret::SystemLog::setShared(nullptr);
    lumaret::Defaults::setShared(nullptr);
    lumaret::Paths::setShared(nullptr);
    // A test that could not run (no sound server, bus or display) passed nothing: ctest says it
    // was skipped (the exit status ctest is told means so), unless another test failed.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    // Nor did a program that ran no test at all (a source renamed or misnamed in its entry, a
    // filter that matches nothing): it fails, or the tests it was meant to run would silently
    // stop being run. Listing the tests runs none by design.
    if (result == 0 && unit.test_to_run_count() == 0 && !GTEST_FLAG_GET(list_tests)) {
        const char* sources = std::getenv("LUMARET_TEST_SOURCES");
        std::fprintf(stderr, "no test ran (sources: %s; filter: %s)\n", sources && *sources ? sources : "all",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    if (result == 0 && unit.skipped_test_count() > 0) {
        std::fprintf(stderr, "%d test(s) skipped\n", unit.skipped_test_count());
        return kSkippedExitCode;
    }
    return result;
}
