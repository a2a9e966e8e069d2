#include "platform/StatusItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace lumaret {

TrayStatusItem::TrayStatusItem() : tray_(std::make_unique<QSystemTrayIcon>())
{
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu opens by itself; anything else is the item being clicked.
        if (reason != QSystemTrayIcon::Context && onActivated)
            onActivated();
    });
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setMenu(QMenu* menu)
{
    tray_->setContextMenu(menu);
}

void TrayStatusItem::setIcon(const QIcon& icon, const QString&)
{
    // The tray protocols carry no description of the icon itself; the tooltip names the item.
    tray_->setIcon(icon);
}

void TrayStatusItem::setToolTip(const QString& text)
{
    tray_->setToolTip(text);
}

void TrayStatusItem::show()
{
    tray_->show();
}

std::optional<QRect> TrayStatusItem::geometry() const
{
    const QRect rect = tray_->geometry();
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

bool TrayStatusItem::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace lumaret
