#include "calendar/SignInReturn.h"

#include "calendar/GoogleCalendar.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <memory>

namespace lumaret {

void returnToSignInWindow(GoogleCalendar& google)
{
    // Taken when the connection begins: by the time the browser is done, the program has no
    // focus window any more.
    auto startedFrom = std::make_shared<QPointer<QWindow>>();
    QObject::connect(&google, &GoogleCalendar::connectingChanged, &google, [&google, startedFrom] {
        if (google.connecting())
            *startedFrom = QGuiApplication::focusWindow();
    });
    google.bringToFront = [startedFrom] {
        QWindow* window = startedFrom->data();
        if (!window || !window->isVisible())
            return;
        window->raise();
        // Qt's own request may be refused as coming from an application that is not in front.
        WindowSystem::shared().activate(window->winId());
    };
}

} // namespace lumaret
