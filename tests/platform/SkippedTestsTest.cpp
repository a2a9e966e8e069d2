// A test that could not run (its sound server, bus or display missing) passed nothing: its ctest
// entry is said to have skipped, and scripts/test names it at the end and fails the run under CI.
// A program that ran no test at all (a source misnamed in its entry, a filter matching nothing)
// passed nothing either, and fails.
// The test program, its ctest entry and scripts/test each carry a piece of that: here they run for
// real on a test that skips, with the entry's own properties as ctest has them.
#include "support/BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The entry of this file (platform/harness.cmake).
const QString kEntry = QStringLiteral("platform_skipped_tests");
const QString kChild = QStringLiteral("DISABLED_SkippedTestsChild.");

struct Outcome {
    int status = -1;
    QString output;
};

Outcome runProgram(const QString& program, const QStringList& arguments, const QString& directory = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    Outcome result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(240000)) {
        result.output = process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    return result;
}

QStringList childArguments(const QStringList& tests)
{
    QStringList names;
    for (const QString& test : tests)
        names << kChild + test;
    return {QStringLiteral("--gtest_filter=") + names.join(QLatin1Char(':')), QStringLiteral("--gtest_also_run_disabled_tests")};
}

// Runs this file's ctest entry as the build made it, with the given filter, in a tree of its own
// (`tree`, made here), so that the build's own ctest logs stay as they are.
Outcome runEntry(const QString& tree, const QString& filter)
{
    if (!QDir().mkpath(tree)
        || !QFile::copy(lumaret::test::buildPath(QStringLiteral("tests/CTestTestfile.cmake")), tree + QStringLiteral("/CTestTestfile.cmake")))
        return {-1, QStringLiteral("no copy of the build's ctest entries in ") + tree};
    QProcessEnvironment only = QProcessEnvironment::systemEnvironment();
    only.insert(QStringLiteral("GTEST_FILTER"), filter);
    only.insert(QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS"), QStringLiteral("1"));
    return runProgram(QStringLiteral(LUMARET_CTEST),
                      {QStringLiteral("-R"), QLatin1Char('^') + kEntry + QLatin1Char('$'), QStringLiteral("--output-on-failure")},
                      tree, only);
}

} // namespace

// Run only by the tests below.
TEST(DISABLED_SkippedTestsChild, Skips)
{
    GTEST_SKIP() << "as a test whose sound server is missing";
}
TEST(DISABLED_SkippedTestsChild, Passes)
{
}
TEST(DISABLED_SkippedTestsChild, Fails)
{
    ADD_FAILURE() << "as a test that failed";
}

TEST(SkippedTests, ATestProgramWhoseTestsAllSkipFailsCI)
{
    const QString self = QCoreApplication::applicationFilePath();

    // The program: 77 when tests passed but some skipped; a failure wins.
    const struct {
        QStringList tests;
        int status;
    } programs[] = {
        {{QStringLiteral("Skips")}, 77},
        {{QStringLiteral("Skips"), QStringLiteral("Passes")}, 77},
        {{QStringLiteral("Skips"), QStringLiteral("Fails")}, 1},
        {{QStringLiteral("Passes")}, 0},
    };
    for (const auto& p : programs) {
        const Outcome r = runProgram(self, childArguments(p.tests));
        EXPECT_EQ(r.status, p.status) << p.tests.join(QLatin1Char(' ')).toStdString() << "\n" << r.output.toStdString();
    }

    // Its ctest entry, as the build made it, with only the skipping test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const Outcome tested = runEntry(tree, kChild + QStringLiteral("Skips"));
    EXPECT_EQ(tested.status, 0) << tested.output.toStdString(); // ctest takes a skip for no failure
    QFile log(tree + QStringLiteral("/ctest-output.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(tested.output.toUtf8());
    log.close();

    // scripts/test's account of it: named at the end, and a failed run under CI.
    const QString script = lumaret::test::sourcePath(QStringLiteral("scripts/skipped-tests"));
    for (const bool ci : {false, true}) {
        SCOPED_TRACE(ci ? "CI=true" : "not CI");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("CI"));
        if (ci)
            env.insert(QStringLiteral("CI"), QStringLiteral("true"));
        const Outcome said = runProgram(script, {log.fileName()}, {}, env);
        EXPECT_EQ(said.status, ci ? 1 : 0) << said.output.toStdString();
        EXPECT_TRUE(said.output.contains(QRegularExpression(QStringLiteral("\\*\\*\\* +tree: \\d+ - ") + kEntry + QStringLiteral(" \\(Skipped\\)"))))
            << said.output.toStdString() << "\nctest said:\n" << tested.output.toStdString();
    }
}

TEST(SkippedTests, ATestProgramThatRunsNoTestFailsCI)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment misnamed = own;
    misnamed.insert(QStringLiteral("LUMARET_TEST_SOURCES"), QStringLiteral("platform/NoSuchTest.cpp"));

    const struct {
        const char* what;
        QStringList arguments;
        QProcessEnvironment env;
        int status;
    } programs[] = {
        {"an entry whose source holds no test", {}, misnamed, 1},
        {"a filter that matches nothing", {QStringLiteral("--gtest_filter=NoSuchSuite.*")}, own, 1},
        {"a filter that matches only disabled tests", {QStringLiteral("--gtest_filter=") + kChild + QStringLiteral("*")}, own, 1},
        {"a filter that matches a test", childArguments({QStringLiteral("Passes")}), own, 0},
        {"the tests listed", {QStringLiteral("--gtest_list_tests")}, own, 0},
    };
    for (const auto& p : programs) {
        const Outcome r = runProgram(self, p.arguments, {}, p.env);
        EXPECT_EQ(r.status, p.status) << p.what << "\n" << r.output.toStdString();
        if (p.status == 1)
            EXPECT_TRUE(r.output.contains(QStringLiteral("no test ran"))) << p.what << "\n" << r.output.toStdString();
    }

    // ctest, and so CI, takes it for a failure.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome tested = runEntry(dir.filePath(QStringLiteral("tree")), QStringLiteral("NoSuchSuite.*"));
    EXPECT_NE(tested.status, 0) << tested.output.toStdString();
    EXPECT_TRUE(tested.output.contains(QRegularExpression(QStringLiteral("\\d+ - ") + kEntry + QStringLiteral(" \\(Failed\\)"))))
        << tested.output.toStdString();
}
