#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/EdsCalendarStore.h"
#include "platform/Paths.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"

#include <QApplication>

using namespace lumaret;

int main(int argc, char** argv)
{
    BundleInfo::setCurrent(BundleInfo::program());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrana Norvane"));
    QApplication::setQuitOnLastWindowClosed(false);

    Paths::shared().ensureCreated();
    Defaults defaults(Paths::shared().defaultsFile());
    Defaults::setShared(&defaults);

    // The sound server is reached only by the program itself, never by default, so that tests
    // and tools do not touch the desktop's audio.
    AudioSystem::setShared(&PulseAudioSystem::instance());
    AudioInventory::setShared(&PulseInventory::instance());
    NorvaneClient::setTokenProvider(&AuthSession::shared());
    // Like the sound server, the calendar server is reached only by the program itself.
    EdsCalendarStore calendars;
    CalendarStore::setShared(&calendars);

    Log::write(QStringLiteral("launched %1 (%2)").arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber));
    const int code = app.exec();

    Analytics::shared().flushBeforeQuit();
    CalendarStore::setShared(nullptr);
    NorvaneClient::setTokenProvider(nullptr);
    defaults.flush();
    Defaults::setShared(nullptr);
    return code;
}
