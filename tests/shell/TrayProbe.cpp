// The status-bar menu as the program runs it, for the tray test: on the X display and session
// bus it is given, it shows the tray item with the menu controller's menu, says "ready" and runs
// until its standard input closes.
#include "foundation/AuthSession.h"
#include "indicator/IndicatorPanel.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/WindowSystem.h"
#include "session/CoachController.h"
#include "session/IndicatorModel.h"
#include "shell/MenuBarController.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

using namespace lumaret;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Defaults defaults; // in memory: nothing of the developer's settings
    Defaults::setShared(&defaults);
    MemoryKeychain keychain;
    Keychain::setShared(&keychain);
    FakeWindowSystem windows;

    IndicatorModel model;
    CoachController controller(model);
    IndicatorPanelController panel(model, windows, R"(
import QtQuick
Rectangle { property var model; implicitWidth: 200; implicitHeight: 60 }
)");
    AuthSession auth;
    MenuBarController::Options options;
    options.auth = &auth;
    options.modifiers = [] { return Qt::KeyboardModifiers(); };
    MenuBarController menu(controller, panel, std::move(options));

    const QByteArray line = "ready " + QByteArray(QSystemTrayIcon::isSystemTrayAvailable() ? "tray" : "none") + "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    const int result = app.exec();
    Keychain::setShared(nullptr);
    Defaults::setShared(nullptr);
    return result;
}
