// The built program and the call history's stored data.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lumaret::testing {
namespace {

class HistoryProgram : public BuiltProgramTest { };

// Summaries of an older format are removed at launch; the current ones stay.
TEST_F(HistoryProgram, RemovesOlderSummariesAtLaunch)
{
    ASSERT_NO_FATAL_FAILURE(writeDefaults(R"({"version": 1, "values": {"callSummaries3": {"m": {"c1": {"s": "old"}}},)"
                                          R"( "callSummaries6": {"m": {"c1": {"s": "h|Pilot agreed"}}}}})"));
    // The demo launch: it makes the call history but starts no calendar, whose first refresh
    // would empty the history of a user who is signed out.
    ASSERT_NO_FATAL_FAILURE(launchAndTerminate({QStringLiteral("--demo")}));

    const QJsonObject values = storedValues();
    EXPECT_FALSE(values.contains("callSummaries3"));
    EXPECT_EQ(values.value("callSummaries6").toObject(),
              (QJsonObject{{"m", QJsonObject{{"c1", QJsonObject{{"s", "h|Pilot agreed"}}}}}}));
}

} // namespace
} // namespace lumaret::testing
