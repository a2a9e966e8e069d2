// The built program: "--start" with images of its windows, the onboarding walk, and a second
// launch handing its link to the running one.
#include "support/BuiltProgram.h"

#include <QImage>

namespace lumaret {
namespace {

using ProgramLaunch = testing::BuiltProgramTest;

// The quick-start panel opens 0.5 s after launch, and 1.5 s after it the visible windows are
// written from the prefix; the program stays until it is asked to quit.
TEST_F(ProgramLaunch, StartWithPrefixWritesTheQuickStartPanel)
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
    image.save(QStringLiteral(LUMARET_BUILD_DIR "/shell-start-qs-0.png"));
    terminate(program);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The walk prints its line on standard output and quits, also after onboarding was done.
TEST_F(ProgramLaunch, OnboardingWalkPrintsItsLineAndQuits)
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

// A second launch hands its link to the running instance and ends with 0; the running one does
// not know the link and says so.
TEST_F(ProgramLaunch, SecondLaunchHandsItsLinkOver)
{
    QProcess running;
    launch(running);
    if (::testing::Test::HasFatalFailure())
        return;

    QProcess second;
    start(second, {QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s")});
    finish(second);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return logged("opened with an unknown link"); }));
    // The code of the link never reaches the log.
    EXPECT_FALSE(logged("code=c"));
    EXPECT_EQ(running.state(), QProcess::Running);

    terminate(running);
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
} // namespace lumaret
