// The built program and the call history's stored data.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace lumaret::testing {
namespace {

class HistoryProgram : public BuiltProgramTest { };

// Summaries of an older format are removed at launch; the current ones stay.
TEST_F(HistoryProgram, RemovesOlderSummariesAtLaunch)
{
    ASSERT_TRUE(QDir().mkpath(config()));
    {
        QFile f(defaultsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "values": {"callSummaries3": {"m": {"c1": {"s": "old"}}},)"
                R"( "callSummaries6": {"m": {"c1": {"s": "h|Pilot agreed"}}}}})");
    }
    QProcess program;
    // The demo launch: it makes the call history but starts no calendar, whose first refresh
    // would empty the history of a user who is signed out.
    launch(program, {QStringLiteral("--demo")});
    if (HasFatalFailure())
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    awaitQuit(program);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(program.exitCode(), 0);

    const QJsonObject values = QJsonDocument::fromJson(readWholeFile(defaultsFile())).object().value("values").toObject();
    EXPECT_FALSE(values.contains("callSummaries3"));
    EXPECT_EQ(values.value("callSummaries6").toObject(),
              (QJsonObject{{"m", QJsonObject{{"c1", QJsonObject{{"s", "h|Pilot agreed"}}}}}}));
}

} // namespace
} // namespace lumaret::testing
