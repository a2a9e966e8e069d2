// The main of every test program: a Qt application (offscreen) and an environment in which
// nothing touches the user's settings, log or keyring.
#include "platform/Accessibility.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/MotionPreference.h"
#include "platform/Paths.h"
#include "platform/SettingsPanes.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "support/FakeTime.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Opens nothing: a test never starts the user's browser.
class NoBrowser final : public lumaret::UrlOpener {
protected:
    bool openChecked(const QUrl&) override { return true; }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);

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

    const int result = RUN_ALL_TESTS();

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
