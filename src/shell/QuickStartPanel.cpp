#include "shell/QuickStartPanel.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace lumaret {

QuickStartPanel::QuickStartPanel()
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setColor(Qt::transparent);
    setObjectName(QStringLiteral("quickStartPanel"));
    setTitle(QStringLiteral("Start a call"));
}

void QuickStartPanel::keyPressEvent(QKeyEvent* event)
{
    // An open menu (the call audio's) holds the keyboard in the window's overlay: its Escape is
    // its own, and closes only the menu.
    bool inMenu = false;
    for (const QQuickItem* item = activeFocusItem(); item && !inMenu; item = item->parentItem())
        inMenu = item->inherits("QQuickOverlay");
    if (event->key() == Qt::Key_Escape && !inMenu) {
        event->accept();
        // Copied: the action closes the panel, which may drop this very function.
        if (const std::function<void()> cancel = onCancel)
            cancel();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

} // namespace lumaret
