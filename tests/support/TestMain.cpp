// The main of every test program: a Qt application (offscreen) and an environment in which
// nothing touches the user's settings, log or keyring.
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "support/FakeTime.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    const int result = RUN_ALL_TESTS();

    lumaret::SystemLog::setShared(nullptr);
    lumaret::Defaults::setShared(nullptr);
    lumaret::Paths::setShared(nullptr);
    return result;
}
