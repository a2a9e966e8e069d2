#include "foundation/Log.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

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
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&defaults] { defaults.flush(); });

    Log::write(QStringLiteral("launched %1 (%2)").arg(BundleInfo::current().shortVersion, BundleInfo::current().buildNumber));
    const int code = app.exec();
    defaults.flush();
    Defaults::setShared(nullptr);
    return code;
}
