// The built program and the meeting ledger: installed at launch, it stores its beginning once.
#include "support/BuiltProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace lumaret::testing {
namespace {

class MeetingsProgram : public BuiltProgramTest {
protected:
    // Launches the program, stops it by SIGTERM and returns the stored user defaults.
    QJsonObject launchAndQuit()
    {
        // The launch is awaited in the log: start each launch with none.
        QFile::remove(logFile());
        QProcess program;
        launch(program);
        if (HasFatalFailure())
            return {};
        ::kill(pid_t(program.processId()), SIGTERM);
        awaitQuit(program);
        EXPECT_EQ(program.exitCode(), 0);
        return QJsonDocument::fromJson(readWholeFile(defaultsFile())).object().value("values").toObject();
    }
};

TEST_F(MeetingsProgram, TheLedgerStoresItsBeginningAtTheFirstLaunchOnly)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QJsonObject first = launchAndQuit();
    if (HasFatalFailure())
        return;
    // A real number of seconds since 1970, as the store writes reals: {"r": ...}.
    const QJsonValue stored = first.value("meetingLedgerSince").toObject().value("r");
    ASSERT_TRUE(stored.isDouble()) << QJsonDocument(first).toJson().constData();
    const double since = stored.toDouble();
    EXPECT_GE(since, double(before));
    EXPECT_LE(since, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);

    const QJsonObject second = launchAndQuit();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(second.value("meetingLedgerSince").toObject().value("r").toDouble(), since);
}

} // namespace
} // namespace lumaret::testing
