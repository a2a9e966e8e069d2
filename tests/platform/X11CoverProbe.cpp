// A window of the program on the X11 test's private display: it says its id, then "covered" and
// "shown" as other windows come to cover all of it and part of it shows again. "stop" ends the
// watch ("stopped"), "watch" starts it again ("watching").
#include "platform/X11WindowSystem.h"
#include "support/ProbeCommands.h"

#include <QGuiApplication>
#include <QWindow>

using namespace lumaret;

using lumaret::testing::say;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    X11WindowSystem windows;
    QWindow window;
    window.setGeometry(100, 100, 200, 120);
    window.show();
    QGuiApplication::sync();
    std::unique_ptr<WindowSystem::Watch> watch;
    const auto start = [&] {
        watch = windows.watchCovered(window, [](bool covered) { say(covered ? "covered" : "shown"); });
    };
    start();
    say("window " + QByteArray::number(window.winId()));

    lumaret::testing::ProbeCommands commands([&](const QByteArray& command) {
        if (command == "stop") {
            watch.reset();
            say("stopped");
        } else if (command == "watch") {
            start();
            say("watching");
        }
    });
    return app.exec();
}
