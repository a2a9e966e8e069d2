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

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {
// Opens nothing: a test never starts the user's browser.
class NoBrowser final : public lumaret::UrlOpener {
protected:
    bool openChecked(const QUrl&) override { return true; }
};
} // namespace

int main(int argc, char** argv)
{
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
    return result;
}
