#pragma once

// The settings page offscreen: a window with the real page over a SettingsPage the test makes,
// item look-ups by name, clicks on items, and pictures written to renders/settings-*.png beside
// the test program.

#include "mainwindow/SettingsPage.h"
#include "support/ItemTree.h"
#include "support/SettleWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumaret::testing {

// Whether an item and every item above it show.
// Every visible text under `item`, in tree order.
inline QStringList visibleTexts(QQuickItem* item)
{
    QStringList out;
    if (!item || !item->isVisible())
        return out;
    if (item->metaObject()->indexOfProperty("text") >= 0 && item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            out << text;
    }
    for (QQuickItem* child : item->childItems())
        out << visibleTexts(child);
    return out;
}

// The page alone, or (`scrolled`) as the window shows it: the header of the list it scrolls as,
// `height` high.
class SettingsView {
public:
    explicit SettingsView(SettingsPage& page, int width = 560, bool scrolled = false, int height = 900)
    {
        QQmlComponent component(&engine);
        if (scrolled)
            component.setData("import QtQuick\nimport Lumaret.Indicator as Lumaret\nimport Lumaret.MainWindow\n"
                              "Lumaret.PageList { id: list; property QtObject settings\n"
                              "  page: Component { SettingsPage { page: list.settings } } }",
                              QUrl("qrc:/test/ScrolledSettings.qml"));
        else
            component.setData("import QtQuick\nimport Lumaret.MainWindow\nSettingsPage { }", QUrl("qrc:/test/Settings.qml"));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{scrolled ? "settings" : "page", QVariant::fromValue<QObject*>(&page)}})));
        if (!root)
            return;
        window.setColor(QColor(24, 26, 30));
        root->setParentItem(window.contentItem());
        if (scrolled) {
            root->setSize(QSizeF(width + 64, height));
        } else {
            root->setPosition(QPointF(32, 32));
            root->setWidth(width);
        }
        window.resize(width + 64, scrolled ? height : 1200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~SettingsView() { root.reset(); }

    // Lets the window lay out and draw what the last step changed, as its next frames would.
    void settle()
    {
        settleWindow([this] { return &window; }, [] {});
    }
    QQuickItem* find(const QString& name) const { return findItem(root.get(), name); }
    // An item named `name` under the item named `under`.
    QQuickItem* find(const QString& under, const QString& name) const { return findItem(find(under), name); }
    QStringList texts(const QString& under) const { return visibleTexts(find(under)); }
    // A click in the middle of an item, as the user makes it.
    void click(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        click(item);
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(shown(item)) << item->objectName().toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    // Writes renders/settings-<name>.png, cut to the page's height.
    void render(const QString& name)
    {
        QCoreApplication::processEvents();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
        QDir().mkpath(dir);
        QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        image = image.copy(0, 0, image.width(), std::min(image.height(), int(root->height()) + 64));
        EXPECT_TRUE(image.save(dir + QStringLiteral("/settings-") + name + QStringLiteral(".png")));
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace lumaret::testing
