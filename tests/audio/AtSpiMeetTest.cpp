// Reads a real accessibility tree: a Chromium window showing a page built like a Meet call, on a
// private session bus and accessibility bus, through the same adapter the reader uses.
#include "support/BuildPaths.h"
#include "audio/CallSpeakers.h"
#include "platform/Accessibility.h"
#include "audio/MeetReader.h"
#include "platform/atspi/AXMeetBrowser.h"
#include "platform/atspi/AXMeetNode.h"
#include "platform/atspi/AtSpiBus.h"
#include "platform/audio/AudioInventory.h"
#include "peers/HttpPeer.h"
#include "support/ChildProcess.h"
#include "support/FakeTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

// Stands in for the system's list of programs: no audio streams, and just the apps the test puts
// in, so that the lookup finds the test's own browser and no other on the machine.
class OneBrowserInventory final : public AudioInventory {
public:
    std::vector<AudioStreamProcess> processes() override { return {}; }
    std::vector<RunningApp> runningApps() override { return apps; }
    std::vector<RunningApp> apps;
};

// Starts a program and reads the first line it prints.
bool startAndReadLine(QProcess& p, const QString& program, const QStringList& args, QString& line)
{
    p.start(program, args);
    // An empty first line counts as a failure too, since the caller needs the address printed
    // there.
    return p.waitForStarted(5000) && lumaret::testing::readChildLine(p, line, 50) && !line.isEmpty();
}

// Builds a private desktop for the browser: home directory, session bus, accessibility bus and
// display. SetUp() goes in order of need, as each step adds to env_ what the next programs
// inherit. What is not installed or cannot start here skips the test instead of failing it.
// GoogleTest runs TearDown() after a skip as well, so that must cope with processes never started.
class AtSpiMeet : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"dbus-daemon", "Xvfb"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        chromium_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium_.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        // Looked up by its full path, as the launcher lies outside the usual search path for
        // programs.
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            GTEST_SKIP() << "at-spi2-core is not installed (scripts/setup installs it)";

        const QString runtime = dir_.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // The XDG rules ask for a runtime directory that its owner alone can enter.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env_.insert(QStringLiteral("HOME"), dir_.path());
        // An inherited address would lead the children to the desktop's accessibility bus instead
        // of the private one.
        env_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

        bus_.setProcessEnvironment(env_);
        QString address;
        // With --nofork the daemon stays the child held by bus_, so TearDown() can stop it;
        // --print-address=1 puts its address on standard output, where it is read as the first
        // line.
        if (!startAndReadLine(bus_, QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                              address))
            GTEST_SKIP() << "a private session bus could not start here";
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // This program's own connections go to the private bus too.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        // Qt opens the session bus connection at its first use and keeps it, so the environment
        // has to be changed before this call.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "the private session bus cannot be reached";

        // The accessibility bus, as a desktop session starts it; assistive technologies on.
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        // Set takes its value as a D-Bus variant. A bare bool would go out with the wrong
        // signature, hence the QDBusVariant.
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
        // The first message to org.a11y.Bus makes the session bus start that service, so the reply
        // may take a while: up to 10 s.
        const QDBusMessage setReply = QDBusConnection::sessionBus().call(set, QDBus::Block, 10000);
        if (setReply.type() != QDBusMessage::ReplyMessage || !AtSpiBus::connection().isConnected())
            GTEST_SKIP() << "the accessibility bus could not start here: " << setReply.errorMessage().toStdString();

        display_.setProcessEnvironment(env_);
        const QString display = lumaret::testing::startXvfb(display_, QStringLiteral("1024x768x24"));
        if (display.isEmpty())
            GTEST_SKIP() << "a virtual display could not start here";
        // Known only once the display runs, so it reaches just the programs started later, here
        // the browser.
        env_.insert(QStringLiteral("DISPLAY"), display);
    }

    void TearDown() override
    {
        // The host and the inventory are shared by the whole program. They are put back so that
        // later tests do not see them, and the inventory before inventory_ is destroyed with the
        // fixture.
        MeetReader::setMeetHost(QStringLiteral("meet.google.com"));
        AudioInventory::setShared(nullptr);
        // Clients stop before the servers they use: the browser, then its display, then the bus.
        lumaret::testing::stopChild(browser_);
        lumaret::testing::stopChild(display_);
        lumaret::testing::stopChild(bus_);
    }

    // Needs the environment SetUp() completed, and a page server already listening on `port`.
    void startBrowser(quint16 port)
    {
        env_.insert(QStringLiteral("ACCESSIBILITY_ENABLED"), QStringLiteral("1"));
        browser_.setProcessEnvironment(env_);
        browser_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser_.setStandardOutputFile(QProcess::nullDevice());
        // The profile lies in the temporary directory, so the browser neither touches nor joins
        // one the user has open. The resolver rule sends meet.test to the local server's port,
        // which lets the address look like a Meet call's without a port in it. The HTTPS upgrades
        // are off because that server speaks plain HTTP.
        browser_.start(chromium_, {
            QStringLiteral("--no-sandbox"), QStringLiteral("--force-renderer-accessibility"),
            QStringLiteral("--user-data-dir=") + dir_.path() + QStringLiteral("/profile"),
            QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable,Translate"),
            QStringLiteral("--host-resolver-rules=MAP meet.test 127.0.0.1:%1").arg(port),
            QStringLiteral("http://meet.test/abc-defg-hij"),
        });
        browser_.waitForStarted(5000);
        // The process id is valid only after the start was waited for. The entry carries Chrome's
        // identifier although Chromium runs, to match the one the test asks readers for.
        inventory_.apps = {RunningApp{QStringLiteral("com.google.Chrome"), qint32(browser_.processId()),
                                      QStringLiteral("Chromium"), true}};
        AudioInventory::setShared(&inventory_);
    }

    // Declared first and so destroyed last, after the processes that keep files in it.
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QString chromium_;
    QProcess bus_;
    QProcess display_;
    QProcess browser_;
    OneBrowserInventory inventory_;
};

} // namespace

TEST_F(AtSpiMeet, ReadsAMeetPageInChromium)
{
    QFile page(lumaret::test::sourcePath(QStringLiteral("tests/audio/fixtures/meet_page.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    lumaret::testing::HttpPeer server;
    // Any GET path gets the page, so the call code in the address is free to choose.
    server.route("GET", "/*", lumaret::testing::PeerAnswer::text(200, page.readAll(), "text/html; charset=utf-8"));
    // The real host is preloaded as HTTPS-only in the browser; a stand-in host keeps the page local.
    MeetReader::setMeetHost(QStringLiteral("meet.test"));
    startBrowser(server.port());

    // The permission is the private accessibility bus's own status.
    AtSpiAccessibility accessibility;
    Accessibility* previousAccessibility = Accessibility::setShared(&accessibility);
    // Declared after `accessibility`, so it runs first on leaving and the shared pointer never
    // points to a destroyed object, also when an ASSERT ends the test early.
    auto restore = qScopeGuard([previousAccessibility] { Accessibility::setShared(previousAccessibility); });
    EXPECT_TRUE(CallSpeakers::defaultPermitted());
    auto reader = CallSpeakers::readerFor(QStringLiteral("com.google.Chrome"));
    ASSERT_EQ(reader->app(), QStringLiteral("meet"));
    reader->ownNames({QStringLiteral("Zoë Smith")});

    std::optional<SpeakerReading> last;
    // The browser needs time to start, load the page and build its tree, so readings other than
    // `seen` are expected at first. The latest one is kept for the failure message and the checks
    // below.
    const bool read = lumaret::testing::waitUntil([&] {
        last = reader->read();
        return last->kind() == SpeakerReading::Kind::seen;
    }, 25000);
    ASSERT_TRUE(read) << "no Meet page was read; last reading kind " << int(last ? int(last->kind()) : -1)
                      << ", " << reader->reads().value_or(QString()).toStdString();
    const SpeakerSnapshot snap = last->snapshot();
    // The comparison covers order as well as names. The user's own name, given above, is not among
    // those present.
    EXPECT_EQ(snap.present, (std::vector<QString>{QStringLiteral("Alice"), QStringLiteral("Ann Lee"), QStringLiteral("bob")}));
    EXPECT_EQ(snap.speaking, std::vector<QString>{QStringLiteral("Ann Lee")});
    EXPECT_EQ(snap.mark, SpeakerMark::last);
    EXPECT_FALSE(snap.partial);
    EXPECT_EQ(reader->reads(), QStringLiteral("reading the page"));

    // The held page is the same element when listed again.
    auto* meet = static_cast<MeetReader*>(reader.get());
    // The cast relies on the check above that the reader's app is "meet".
    ASSERT_TRUE(meet->held());
    // A second listing, made apart from the reader's, so its nodes are new objects. same() must
    // therefore recognise the element on the bus, not the pointer.
    AXMeetBrowser browser(QStringLiteral("com.google.Chrome"));
    const auto windows = browser.windows();
    ASSERT_TRUE(windows);
    const auto pages = MeetReader::pages(*windows);
    ASSERT_EQ(pages.meet.size(), 1u);
    EXPECT_TRUE(pages.meet.front()->same(*meet->held()));
    const auto look = pages.meet.front()->look();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->role, QStringLiteral("AXWebArea"));
    EXPECT_TRUE(look->url && look->url->startsWith(QStringLiteral("http://meet.test/")));

    // Class lists of the tiles read on their own.
    ASSERT_FALSE(meet->currentTiles().empty());
    const auto classes = meet->currentTiles().front().node->classList();
    ASSERT_TRUE(classes);
    EXPECT_EQ(*classes, (std::vector<QString>{QStringLiteral("dkjMxf"), QStringLiteral("kssMZb")}));

    // The browser quits: its windows read as none, and nothing of Meet is listed.
    lumaret::testing::stopChild(browser_);
    // The end of the process shows on the bus only after a moment, so the reading is repeated for
    // up to 10 s.
    const bool gone = lumaret::testing::waitUntil([&] {
        return reader->read() == SpeakerReading::unavailable(SpeakerState::notFound);
    }, 10000);
    EXPECT_TRUE(gone);
}
