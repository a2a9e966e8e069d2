#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// A line one device pixel thick along the item's top edge (or its left edge, `vertical`), at any
// scale; the rest of the item is clear. The item is at least a whole point thick: the software
// renderer draws a rectangle thinner than that a whole point thick, two device pixels at 2x.
class PixelLine : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool vertical READ vertical WRITE setVertical NOTIFY changed)
public:
    explicit PixelLine(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool vertical() const { return vertical_; }
    void setVertical(bool vertical);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor color_;
    bool vertical_ = false;
};

} // namespace lumaret
