// The indicator panel as the program runs it on X11, for the X11 test: it shows the panel, says
// its window id, and on its standard input takes "type" (an inline field starts taking the
// keyboard), "done" (it stops), "prompt" (a call prompt shows; its window id is said) and
// "drawn" (answered once the panel has drawn its first frame), "grow" and "shrink" (the card
// becomes 300 x 260 points or 220 x 64 again; answered once the panel has drawn it at that size),
// answering each once the X server has seen what it did.
#include "indicator/CallPrompt.h"
#include "indicator/IndicatorPanel.h"
#include "platform/Defaults.h"
#include "platform/X11WindowSystem.h"
#include "session/IndicatorModel.h"
#include "support/FrameDrawn.h"
#include "support/ProbeCommands.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

#include "support/ImportIndicatorViews.h"

using namespace lumaret;

using lumaret::testing::say;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    Defaults defaults; // in memory: nothing of the developer's settings
    Defaults::setShared(&defaults);
    X11WindowSystem windows;
    IndicatorModel model;
    IndicatorPanelController panel(model, windows, R"(
import QtQuick
Rectangle {
    property var model
    property bool tall: false
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight
    radius: 14
    color: "#1D1F24"
    // Sized by a positioner, as the panel's own card is: the card takes its new size as a frame
    // lays it out, before the window can follow.
    Column {
        id: content
        Item {
            width: tall ? 300 : 220
            height: tall ? 260 : 64
        }
    }
}
)");
    lumaret::testing::FrameDrawn drawn(panel.panel());
    panel.show();
    QGuiApplication::sync();
    say("panel " + QByteArray::number(panel.panel().winId()));
    CallPromptController prompt(windows);
    // The size the card was last asked to take, and what to say once a frame shows it.
    QSize resized;
    QByteArray resizedAnswer;
    QObject::connect(&panel.panel(), &QQuickWindow::frameSwapped, [&] {
        if (resizedAnswer.isEmpty() || panel.panel().size() != resized)
            return;
        QGuiApplication::sync();
        say(std::exchange(resizedAnswer, QByteArray()));
    });

    lumaret::testing::ProbeCommands commands([&](const QByteArray& command) {
        if (command == "type") {
            model.announceEditing(true);
            QGuiApplication::sync();
            say("typing");
        } else if (command == "done") {
            model.announceEditing(false);
            QGuiApplication::sync();
            say("done");
        } else if (command == "prompt") {
            CustomerCall call;
            call.key = QStringLiteral("probe|1");
            call.title = QStringLiteral("Discovery with Acme");
            call.isCustomer = true;
            prompt.show(call, [] {});
            QGuiApplication::sync();
            say("prompt " + QByteArray::number(prompt.panel() ? prompt.panel()->winId() : 0));
        } else if (command == "grow" || command == "shrink") {
            const bool tall = command == "grow";
            resized = tall ? QSize(300, 260) : QSize(220, 64);
            resizedAnswer = tall ? "grown" : "shrunk";
            panel.root()->setProperty("tall", tall);
        } else if (command == "drawn") {
            drawn.answer("drawn");
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });
    const int code = app.exec();
    Defaults::setShared(nullptr);
    return code;
}
