// The built program opens its main window once onboarding is done, and keeps its frame when it
// is stopped by signal.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class MainWindowProgram : public lumaret::testing::BuiltProgramTest { };

TEST_F(MainWindowProgram, OpensTheWindowAndStoresItsFrameOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})"));
    ASSERT_NO_FATAL_FAILURE(launchAndTerminate());

    const QJsonObject values = storedValues();
    ASSERT_TRUE(values.contains("NorvaneMainWindow")) << lumaret::testing::readWholeFile(defaultsFile()).constData();
    const QByteArray frame = QJsonDocument(values.value("NorvaneMainWindow").toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(frame.contains("780")) << frame.constData();
    EXPECT_TRUE(frame.contains("520")) << frame.constData();
}

} // namespace
