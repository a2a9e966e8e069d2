// The desktop entry: the program's name, its command with a link, and the sign-in's link scheme
// only when a Google client id is configured; valid for the desktop's own checker.
#include "support/BuildPaths.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the CMake script that fills in the desktop entry template and checks the text it writes.
// entryFor gives back the written bytes, or an empty array if cmake fails, takes over 30 seconds
// or leaves no readable file. The test does this without and with a client id, then hands each
// file to the desktop's checker where that is installed.
QByteArray entryFor(const QString& clientId, const QString& out)
{
    QProcess cmake;
    cmake.start(QStringLiteral(LUMARET_CMAKE),
                {QStringLiteral("-DCLIENT_ID=") + clientId,
                 QStringLiteral("-DTEMPLATE=") + lumaret::test::sourcePath(QStringLiteral("src/app/lumaret.desktop.in")),
                 QStringLiteral("-DOUT=") + out,
                 QStringLiteral("-P"), lumaret::test::sourcePath(QStringLiteral("src/app/DesktopEntry.cmake"))});
    if (!cmake.waitForFinished(30000) || cmake.exitCode() != 0)
        return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DesktopEntry, NamesTheProgramAndItsLinkScheme)
{
    QTemporaryDir dir;
    // The second id has a space before it and a tab after it: the script must trim them and turn
    // 123-abc.apps.googleusercontent.com into com.googleusercontent.apps.123-abc.
    const struct {
        QString clientId;
        QByteArray mime;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral(" 123-abc.apps.googleusercontent.com\t"), "MimeType=x-scheme-handler/com.googleusercontent.apps.123-abc;\n"},
    };
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    int n = 0;
    for (const auto& c : cases) {
        // Each case writes its own file, so a result left by the case before cannot be read by
        // mistake.
        const QString out = dir.filePath(QStringLiteral("lumaret%1.desktop").arg(n++));
        const QByteArray entry = entryFor(c.clientId, out);
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(entry.contains("\nName=Veltrana Norvane\n"));
        EXPECT_TRUE(entry.contains("\nExec=lumaret %u\n"));
        EXPECT_EQ(entry.contains("MimeType="), !c.mime.isEmpty());
        if (!c.mime.isEmpty()) {
            EXPECT_TRUE(entry.endsWith(c.mime));
        }
        if (validator.isEmpty())
            continue;
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {out});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        // The message above is read only on failure, so after exit code 0 the output is still
        // here, and even a warning fails the test.
        EXPECT_EQ(validate.readAll(), QByteArray());
    }
    // Skips only at the end, once the text checks have run for both cases.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup --tests installs it)";
}

} // namespace
