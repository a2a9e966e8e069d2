// The built program opens its main window once onboarding is done, and keeps its frame when it
// is stopped by signal.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

class MainWindowProgram : public lumaret::testing::BuiltProgramTest { };

TEST_F(MainWindowProgram, OpensTheWindowAndStoresItsFrameOnSigterm)
{
    ASSERT_TRUE(QDir().mkpath(config()));
    {
        QFile f(defaultsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})");
    }
    QProcess program;
    launch(program);
    if (HasFatalFailure())
        return;

    ::kill(pid_t(program.processId()), SIGTERM);
    awaitQuit(program);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(program.exitCode(), 0);

    const QJsonObject values = QJsonDocument::fromJson(lumaret::testing::readWholeFile(defaultsFile())).object().value("values").toObject();
    ASSERT_TRUE(values.contains("NorvaneMainWindow")) << lumaret::testing::readWholeFile(defaultsFile()).constData();
    const QByteArray frame = QJsonDocument(values.value("NorvaneMainWindow").toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(frame.contains("780")) << frame.constData();
    EXPECT_TRUE(frame.contains("520")) << frame.constData();
}

} // namespace
