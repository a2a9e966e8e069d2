// The built program's image switches that run on its own clock: "--start" with images of its
// windows, and the onboarding walk. Kept apart from the hand-over tests so that each entry stays
// short under the sanitizers.
#include "support/BuildPaths.h"
#include "support/BuiltProgram.h"

#include <QImage>

namespace lumaret {
namespace {

using ProgramImages = testing::BuiltProgramTest;

// The quick-start panel opens 0.5 s after launch, and 1.5 s after it the visible windows are
// written from the prefix; the program stays until it is asked to quit.
TEST_F(ProgramImages, StartWithPrefixWritesTheQuickStartPanel)
{
    QProcess program;
    start(program, {QStringLiteral("--start"), dir_.filePath(QStringLiteral("qs"))});
    const QString first = dir_.filePath(QStringLiteral("qs-0.png"));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || QFile::exists(first); }));
    ASSERT_EQ(program.state(), QProcess::Running);
    QImage image;
    // The file may still be being written.
    ASSERT_TRUE(waitFor([&] { return image.load(first, "PNG"); }, 5000));
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(image.height(), 100);
    image.save(lumaret::test::buildPath(QStringLiteral("shell-start-qs-0.png")));
    terminate(program);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The walk prints its line on standard output and quits, also after onboarding was done.
TEST_F(ProgramImages, OnboardingWalkPrintsItsLineAndQuits)
{
    for (const bool done : {false, true}) {
        if (done) {
            ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})"));
        }
        QProcess program;
        start(program, {QStringLiteral("--onboarding-walk"), dir_.filePath(QStringLiteral("walk"))});
        finish(program);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(program.readAllStandardOutput(), QByteArray("walked through onboarding\n")) << done;
    }
}
} // namespace
} // namespace lumaret
