#include "shell/QuickStartPanel.h"

#include <QKeyEvent>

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
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Copied: the action closes the panel, which may drop this very function.
        if (const std::function<void()> cancel = onCancel)
            cancel();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

} // namespace lumaret
