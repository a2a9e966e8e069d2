#pragma once

// The program's one item in the desktop's status area (the system tray): an icon, a tooltip and
// a menu. On Linux a StatusNotifierItem where the desktop hosts one (the menu exported over
// dbusmenu), else an XEmbed tray icon; with neither the item is simply not shown.

#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace lumaret {

class StatusItem {
public:
    virtual ~StatusItem() = default;

    // The menu opened from the item; not owned.
    virtual void setMenu(QMenu* menu) = 0;
    // `description` is what a screen reader says of the icon.
    virtual void setIcon(const QIcon& icon, const QString& description) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void show() = 0;
    // Where the item sits on the screen, when the host tells (StatusNotifier hosts do not).
    virtual std::optional<QRect> geometry() const = 0;
    // A desktop shows status items at all.
    virtual bool available() const = 0;

    // The user activated the item itself (a click beside the menu).
    std::function<void()> onActivated;
};

// The Qt tray icon. Needs a QApplication.
class TrayStatusItem final : public StatusItem {
public:
    TrayStatusItem();
    ~TrayStatusItem() override;
    void setMenu(QMenu* menu) override;
    void setIcon(const QIcon& icon, const QString& description) override;
    void setToolTip(const QString& text) override;
    void show() override;
    std::optional<QRect> geometry() const override;
    bool available() const override;

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
};

// Keeps what it is given, for tests.
class FakeStatusItem final : public StatusItem {
public:
    void setMenu(QMenu* m) override { menu = m; }
    void setIcon(const QIcon& i, const QString& d) override
    {
        icon = i;
        description = d;
        ++iconChanges;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void show() override { shown = true; }
    std::optional<QRect> geometry() const override { return rect; }
    bool available() const override { return true; }

    QMenu* menu = nullptr;
    QIcon icon;
    QString description;
    QString toolTip;
    bool shown = false;
    int iconChanges = 0;
    std::optional<QRect> rect;
};

} // namespace lumaret
