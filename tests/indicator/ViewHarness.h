#pragma once

// Renders QML of the indicator module offscreen: builds a snippet in a window, draws it to an
// image, writes PNGs into the build folder, finds items and moves the pointer.

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace lumaret::testing {

class ViewHarness {
public:
    ViewHarness();
    ~ViewHarness();

    // Builds `qml` (a snippet that may use QtQuick, QtQuick.Controls and Lumaret.Indicator, also as
    // `Lumaret`) with
    // the initial properties, on a panel-coloured window of the given size. Fails the test on
    // QML errors (returns nullptr).
    QQuickItem* load(const QString& qml, const QVariantMap& properties = {}, QSize size = {120, 80});
    QQuickItem* root() const { return root_; }
    QQuickWindow& window() { return *window_; }
    QQmlEngine& engine() { return engine_; }

    // The first item below the root (the root included) with that objectName.
    QQuickItem* find(const QString& objectName) const;
    // The tooltip of a control (its HelpTip), or nullptr.
    static QObject* tooltip(QQuickItem* control);
    // Draws the window now.
    QImage render();
    // render(), also written to <build>/indicator-views/<name>.png; returns the image.
    QImage snapshot(const QString& name);
    static QString outputDir();

    // Moves the pointer to a point of the window (outside it: leaves).
    void hover(QPointF windowPoint);
    void hover(QQuickItem* item); // its centre, where the window shows it
    // Lets the pointer rest where it is until the tips it points at show: the rest delay on the
    // fake clock when a test runs one, else until every tip pointed at has come.
    void rest();
    void click(QQuickItem* item);

    // Every QML warning seen since the last load.
    QStringList warnings() const { return warnings_; }

private:
    // The item's centre in the window once the frame showing the latest changes is drawn.
    QPointF centreShown(QQuickItem* item);

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
    QStringList warnings_;
};

// The colour of a pixel, as an opaque comparison helper.
bool near(QColor a, QColor b, int tolerance = 6);

} // namespace lumaret::testing
