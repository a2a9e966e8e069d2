// The built program with "--snapshot" and "--demo".
#include "support/BuiltProgram.h"

#include "indicator/DemoMode.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>

namespace lumaret {
namespace {

class Launch : public testing::BuiltProgramTest {
protected:
    // What the program said on its error output, less the offscreen platform's own notice that
    // it cannot raise a window.
    static std::string errors(QProcess& program)
    {
        QStringList lines = QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeAll(QStringLiteral("This plugin does not support raise()"));
        lines.removeAll(QStringLiteral("qt.core.qobject.connect: QObject::connect: No such signal "
                                       "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)"));
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    bool launched() const { return logged(" launched "); }
};

// "--snapshot" writes the gallery at two pixels per point and quits with 0 before anything else is
// made: no settings, no log. A path that cannot be written leaves nothing and says nothing.
TEST_F(Launch, SnapshotWritesTheGalleryAndQuits)
{
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> scene(DemoMode::snapshotScene(engine));
    ASSERT_TRUE(scene);

    QProcess program;
    start(program, {QStringLiteral("--snapshot"), QStringLiteral("out.png"), QStringLiteral("--snapshot"), QStringLiteral("other.png")});
    finish(program);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QImage image;
    ASSERT_TRUE(image.load(dir_.filePath(QStringLiteral("out.png")), "PNG"));
    EXPECT_EQ(image.size(), (scene->size() * 2).toSize());
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("other.png"))));
    EXPECT_FALSE(QDir(config()).exists());
    EXPECT_FALSE(QDir(state()).exists());
    EXPECT_EQ(errors(program), "");

    start(program, {QStringLiteral("--snapshot"), QStringLiteral("missing/out.png")});
    finish(program);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("missing"))).exists());
    EXPECT_EQ(errors(program), "");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
}

// "--snapshot" given last renders nothing; the launch goes on.
TEST_F(Launch, SnapshotWithoutAPathLaunchesAsUsual)
{
    QProcess program;
    start(program, {QStringLiteral("--snapshot")});
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || launched(); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    terminate(program);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.png")}).size(), 0);
}

// "--demo" plays in the panel and keeps running without a warning until it is asked to quit.
TEST_F(Launch, DemoKeepsRunning)
{
    QProcess program;
    start(program, {QStringLiteral("--demo")});
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning || launched(); }));
    ASSERT_EQ(program.state(), QProcess::Running);
    // A few steps of the script, real time: the program has to live through them.
    EXPECT_FALSE(waitFor([&] { return program.state() == QProcess::NotRunning; }, 5000));
    terminate(program);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(errors(program), "");
}

} // namespace
} // namespace lumaret
