#include "platform/WindowSystem.h"

#include "platform/Shared.h"
#include "platform/X11WindowSystem.h"

#include <QWindow>

namespace lumaret {

WindowSystem& WindowSystem::shared()
{
    if (auto* w = SharedSlot<WindowSystem>::get())
        return *w;
    static X11WindowSystem system;
    return system;
}

WindowSystem* WindowSystem::setShared(WindowSystem* windows)
{
    return SharedSlot<WindowSystem>::set(windows);
}

void WindowSystem::startSystemMove(QWindow& window)
{
    window.startSystemMove();
}

void setRefusesFocus(QWindow& window, bool refuses)
{
    window.setFlag(Qt::WindowDoesNotAcceptFocus, refuses);
}

void FakeWindowSystem::makeFloating(QWindow&)
{
    calls << QStringLiteral("floating");
}

void FakeWindowSystem::takeKeyboard(QWindow& window)
{
    calls << QStringLiteral("takeKeyboard");
    setRefusesFocus(window, false);
}

void FakeWindowSystem::returnKeyboard(QWindow& window)
{
    calls << QStringLiteral("returnKeyboard");
    setRefusesFocus(window, true);
}

void FakeWindowSystem::startSystemMove(QWindow&)
{
    calls << QStringLiteral("systemMove");
}

void FakeWindowSystem::setInputArea(QWindow&, const QRect& area)
{
    calls << (area.isEmpty() ? QStringLiteral("inputArea all")
                             : QStringLiteral("inputArea %1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
}

void FakeWindowSystem::activate(WindowId id)
{
    calls << QStringLiteral("activate %1").arg(id);
}

} // namespace lumaret
