// The built program's two onboarding render switches, offscreen in a private home.

#include "support/BuiltProgram.h"

#include <QImage>

using namespace lumaret::testing;

namespace {

// Starts the built program with a render switch, waits for it to end, then judges the exit code,
// the printed output and the images left in the test's directory.
class OnboardingProgramTest : public BuiltProgramTest {
protected:
    int run(const QStringList& arguments)
    {
        QProcess program;
        start(program, arguments);
        finish(program);
        output = program.readAllStandardOutput();
        // After a crash exitCode means nothing, so -1 keeps it from passing as success.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
    QByteArray output;
};

TEST_F(OnboardingProgramTest, WalkWritesEightScreensAndQuits)
{
    const QString prefix = dir_.filePath(QStringLiteral("w"));
    EXPECT_EQ(run({QStringLiteral("--onboarding-walk"), prefix}), 0);
    EXPECT_TRUE(output.contains("walked through onboarding"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(QImage(prefix + QStringLiteral("-%1.png").arg(i)).size(), QSize(420, 440)) << i;

    // An unwritable prefix still exits with 0, and the missing directory is not created.
    EXPECT_EQ(run({QStringLiteral("--onboarding-walk"), dir_.filePath(QStringLiteral("missing/w"))}), 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("missing"))));
}

TEST_F(OnboardingProgramTest, SnapshotWritesOneImageAtTwoPixelsPerPoint)
{
    const QString path = dir_.filePath(QStringLiteral("s.png"));
    EXPECT_EQ(run({QStringLiteral("--onboarding-snapshot"), path}), 0);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // At least 2 * 908 = 1816 pixels: two 420-point widths, 20 between them and 24 at either end.
    EXPECT_GE(image.width(), 2 * (24 + 420 + 20 + 420 + 24));
}

} // namespace
