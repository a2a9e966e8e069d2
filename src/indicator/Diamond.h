#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// A square turned 45°, filled with `color`, its corners at the middles of the item's edges: the
// arrows of tips. Painted antialiased here rather than as a rectangle the scene graph turns: the
// software renderer turns a rectangle without smoothing, which leaves stair steps on its edges.
class Diamond : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit Diamond(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor color_;
};

} // namespace lumaret
