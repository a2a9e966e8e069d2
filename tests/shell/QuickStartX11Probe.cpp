// The quick-start panel as the program runs it on X11, for the X11 test: it opens the panel
// without taking the keyboard and says where the card is and its window ("panel x y w h id");
// every log line goes to standard output as "log <line>"; on its standard input "state" answers
// "open" or "closed" once the events already sent to it are handled, "drawn" answers "drawn" once
// the panel has drawn its first frame, "close" closes the panel ("shut"), "open" opens it again
// ("opened <id>"), "indicator" shows the indicator panel, or hides and shows it again
// ("indicator <id>"), "alert" opens an alert ("alert <id>"), and "quit" ends it.
#include "foundation/Log.h"
#include "indicator/IndicatorPanel.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/SystemLog.h"
#include "platform/X11OutsideClicks.h"
#include "platform/X11WindowSystem.h"
#include "session/IndicatorModel.h"
#include "shell/AlertWindow.h"
#include "shell/QuickStartController.h"
#include "shell/QuickStartPanel.h"
#include "support/FrameDrawn.h"
#include "support/ProbeCommands.h"

#include <QGuiApplication>

#include <cstdio>
#include <mutex>

#include "support/ImportIndicatorViews.h"
#include "support/ImportShellViews.h"

using namespace lumaret;

namespace {

std::mutex output;

void say(const QByteArray& line)
{
    const std::lock_guard lock(output);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class StdoutLog final : public SystemLog {
public:
    void write(const QString& text) override { say("log " + text.toUtf8()); }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    BundleInfo info = BundleInfo::program();
    info.identifier = QStringLiteral("com.veltrana.lumaret.tests"); // no log file
    BundleInfo::setCurrent(info);
    StdoutLog log;
    SystemLog::setShared(&log);
    Defaults defaults; // in memory: nothing of the developer's settings
    Defaults::setShared(&defaults);
    X11WindowSystem windows;
    X11OutsideClicks clicks(windows);

    auto controller = std::make_unique<QuickStartController>(StartSessionModel::Started(), windows, clicks);
    controller->show(std::nullopt, false, false);
    lumaret::testing::FrameDrawn drawn(*controller->panel());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::sync();
    const QRect card = controller->cardGeometry();
    const auto id = [](QWindow* window) { return QByteArray::number(window ? window->winId() : 0); };
    say("panel " + QByteArray::number(card.x()) + ' ' + QByteArray::number(card.y()) + ' '
        + QByteArray::number(card.width()) + ' ' + QByteArray::number(card.height()) + ' ' + id(controller->panel()));

    IndicatorModel model;
    std::unique_ptr<IndicatorPanelController> indicator;
    std::unique_ptr<AlertWindow> alert;
    lumaret::testing::ProbeCommands commands([&](const QByteArray& command) {
        if (command == "state") {
            // The presses the test made reached the monitor's connection before it asked.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            say(controller->panel() ? "open" : "closed");
        } else if (command == "drawn") {
            drawn.answer("drawn");
        } else if (command == "close") {
            controller->close();
            QGuiApplication::sync();
            say("shut");
        } else if (command == "open") {
            controller->show(std::nullopt, false, false);
            QGuiApplication::sync();
            say("opened " + id(controller->panel()));
        } else if (command == "indicator") {
            // At the screen's top-right corner, as the quick-start panel is.
            if (!indicator)
                indicator = std::make_unique<IndicatorPanelController>(model, windows, R"(
import QtQuick
Rectangle { property var model; implicitWidth: 220; implicitHeight: 64; radius: 14; color: "#1D1F24" }
)");
            indicator->panel().hide();
            indicator->show();
            QGuiApplication::sync();
            say("indicator " + id(&indicator->panel()));
        } else if (command == "alert") {
            alert = std::make_unique<AlertWindow>(QStringLiteral("Norvane is up to date"), QString(), QStringList{QStringLiteral("OK")});
            alert->show();
            QGuiApplication::sync();
            say("alert " + id(alert->window()));
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });
    const int code = app.exec();
    alert.reset();
    indicator.reset();
    controller.reset();
    Log::writer().drain();
    Defaults::setShared(nullptr);
    SystemLog::setShared(nullptr);
    return code;
}
