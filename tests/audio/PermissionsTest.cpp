/*
 * Tests how audio and accessibility permissions are requested, how a settings pane is opened, and
 * how the accessibility bus is read and switched on. The permission tests that touch process-wide
 * objects replace them through setShared and put the previous ones back before the replacements
 * are destroyed. The settings pane test passes in its own program lookup and launcher, so it
 * records what would run and starts nothing. The last test reaches a private D-Bus daemon through
 * two connections, one for the code under test and one for a status object living in a second
 * thread.
 */
#include "audio/AudioPermission.h"

#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/SettingsPanes.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "support/PrivateBus.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Installs fakes of the accessibility status and the settings panes for its lifetime.
struct PermissionFakes {
    PermissionFakes()
    {
        // setShared returns the object it replaces, which the destructor needs. The fakes are
        // members, so they are already constructed when this body runs.
        previousAccessibility = Accessibility::setShared(&accessibility);
        previousPanes = SettingsPanes::setShared(&panes);
    }
    // The body runs before the members are destroyed, so the shared pointers stop referring to the
    // fakes while these still exist.
    ~PermissionFakes()
    {
        Accessibility::setShared(previousAccessibility);
        SettingsPanes::setShared(previousPanes);
    }
    FakeAccessibility accessibility;
    RecordingSettingsPanes panes;
    Accessibility* previousAccessibility;
    SettingsPanes* previousPanes;
};

} // namespace

TEST(AudioPermission, CallAudioCannotBeCheckedAndAnswersFalseAtOnce)
{
    EXPECT_FALSE(AudioPermission::canCheckCallAudio());
    EXPECT_EQ(AudioPermission::callAudio(), AudioPermission::Status::notAsked);
    int calls = 0;
    // Starts as true so that the final false can only have come from the callback.
    bool answer = true;
    AudioPermission::requestCallAudio([&](bool granted) {
        ++calls;
        answer = granted;
    });
    EXPECT_EQ(calls, 1); // before it returned
    EXPECT_FALSE(answer);
}

TEST(AudioPermission, OpensThePaneItIsGiven)
{
    PermissionFakes fakes;
    AudioPermission::openSettings(AudioPermission::audioCapturePane);
    EXPECT_EQ(fakes.panes.opened, QStringList{QStringLiteral("Privacy_AudioCapture")});
}

TEST(AudioPermission, PromptsForAccessibilityOnceEvenAcrossARelaunch)
{
    PermissionFakes fakes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    Defaults* previous = nullptr;
    {
        // The first run of the program. The inner scope ends its Defaults before a second one
        // opens the same file.
        Defaults first(file);
        previous = Defaults::setShared(&first);
        AudioPermission::requestAccessibility();
        EXPECT_EQ(fakes.accessibility.prompts, 1);
        EXPECT_TRUE(fakes.panes.opened.isEmpty());
        EXPECT_EQ(first.boolean(QStringLiteral("accessibilityAsked")), true);
        // Writes the accessibilityAsked mark to the file, the only thing the two Defaults objects
        // share.
        first.flush();
        Defaults::setShared(previous);
    }
    Defaults relaunched(file);
    Defaults::setShared(&relaunched);
    AudioPermission::requestAccessibility();
    Defaults::setShared(previous);
    // Still 1: the second request found the stored mark and opened the settings pane instead of
    // prompting.
    EXPECT_EQ(fakes.accessibility.prompts, 1);
    EXPECT_EQ(fakes.panes.opened, QStringList{QStringLiteral("Privacy_Accessibility")});
}

TEST(SettingsPanes, StartsTheFirstInstalledSettingsProgramWithoutAShell)
{
    struct Case {
        const char* pane;
        QStringList installed;
        // Programs the lookup finds but whose launch reports failure, so that the next candidate
        // has to be tried.
        QStringList failing;
        QStringList expected; // path then arguments; empty: nothing started
    };
    // In the fourth row gnome-control-center is found but fails to start, so pavucontrol is
    // started with --tab=2. In the last row nothing may start although gnome-control-center is
    // installed: extra text after a known pane name must not open that pane.
    const Case cases[] = {
        {"Privacy_Accessibility", {"gnome-control-center", "systemsettings"}, {}, {"/usr/bin/gnome-control-center", "universal-access"}},
        {"Privacy_Accessibility", {"systemsettings"}, {}, {"/usr/bin/systemsettings", "kcm_access"}},
        {"Privacy_Microphone", {"pavucontrol"}, {}, {"/usr/bin/pavucontrol", "--tab=4"}},
        {"Privacy_AudioCapture", {"gnome-control-center", "pavucontrol"}, {"gnome-control-center"}, {"/usr/bin/pavucontrol", "--tab=2"}},
        {"Privacy_Calendars", {"gnome-control-center"}, {}, {"/usr/bin/gnome-control-center", "online-accounts"}},
        {"Privacy_Calendars", {}, {}, {}},
        {"InternetAccounts", {"systemsettings"}, {}, {"/usr/bin/systemsettings", "kcm_kaccounts"}},
        {"Privacy_Microphone; rm -rf ~", {"gnome-control-center"}, {}, {}},
    };
    for (const Case& c : cases) {
        systemLog().clear();
        QStringList started;
        DesktopSettingsPanes panes(
            [&](const QString& program) {
                return c.installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
            },
            [&](const QString& path, const QStringList& arguments) {
                // Takes the part after the last slash, so /usr/bin/pavucontrol is looked up as
                // pavucontrol. A failing launch returns before `started` is set and leaves no
                // trace in it.
                if (c.failing.contains(path.section(QLatin1Char('/'), -1)))
                    return false;
                started = QStringList{path} + arguments;
                return true;
            });
        panes.open(QString::fromUtf8(c.pane));
        EXPECT_EQ(started, c.expected) << c.pane;
        // Separates two reasons for starting nothing: a pane that has commands but no usable
        // program must be logged, while a pane without commands must not be.
        const bool known = !DesktopSettingsPanes::commands(QString::fromUtf8(c.pane)).empty();
        const bool unopened = known && c.expected.isEmpty();
        EXPECT_EQ(systemLog().contains(QStringLiteral("no settings program could show")), unopened) << c.pane;

        // Told instead of the log line, with what to open by hand, when someone listens.
        systemLog().clear();
        QStringList told;
        panes.unopened = [&](const QString& pane, const QString& byHand) { told << pane + "|" + byHand; };
        panes.open(QString::fromUtf8(c.pane));
        EXPECT_EQ(told, unopened ? QStringList{QString::fromUtf8(c.pane) + "|" + DesktopSettingsPanes::byHand(QString::fromUtf8(c.pane))}
                                 : QStringList{})
            << c.pane;
        EXPECT_FALSE(systemLog().contains(QStringLiteral("no settings program could show"))) << c.pane;
    }
}

namespace {

// The AT-SPI bus's status object, served from its own thread so that the program's blocking
// calls can be answered.
class A11yStatus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setEnabled)
public:
    bool isEnabled() const { return enabled; }
    void setEnabled(bool on) { enabled = on; }
    // Atomic because the serving thread writes it while the test thread reads it directly.
    std::atomic<bool> enabled = false;
};

using lumaret::testing::PrivateBus;

} // namespace

TEST(AtSpiAccessibility, ReadsAndEnablesTheAccessibilityBus)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("a11y-client"));
    QDBusConnection server = QDBusConnection::connectToBus(bus.address, QStringLiteral("a11y-server"));
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(server.isConnected());

    AtSpiAccessibility accessibility(client);
    // No AT-SPI bus at all: not trusted.
    EXPECT_FALSE(accessibility.isTrusted());

    QThread thread;
    // Has no parent, since Qt does not move an object with a parent to another thread. The
    // finished connection below deletes it.
    auto* status = new A11yStatus;
    status->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, status, &QObject::deleteLater);
    thread.start();
    // Registered before the service name, so whoever sees the name also finds the object.
    // ExportAllProperties makes IsEnabled readable and writable over D-Bus.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/a11y/bus"), status, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.a11y.Bus")));

    // The service now answers, but IsEnabled is still false, so presence alone does not count as
    // trusted.
    EXPECT_FALSE(accessibility.isTrusted());
    accessibility.prompt();
    EXPECT_TRUE(status->enabled);
    EXPECT_TRUE(accessibility.isTrusted());

    // Must come before the thread ends, because `status` is deleted as the thread finishes.
    server.unregisterObject(QStringLiteral("/org/a11y/bus"));
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-server"));
}

#include "PermissionsTest.moc"
