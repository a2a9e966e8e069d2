#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The dial's needle: a slim rhombus split at the middle, the tip half pointing up in `tip`, the
// other half in `tail`, turned `angle` degrees clockwise about the item's centre. It turns itself
// inside its own antialiased paint: the software renderer turns a rotated item's image without
// smoothing, which leaves stair steps along the needle's edges.
class Needle : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor tip READ tip WRITE setTip NOTIFY colorsChanged)
    Q_PROPERTY(QColor tail READ tail WRITE setTail NOTIFY colorsChanged)
    Q_PROPERTY(qreal angle READ angle WRITE setAngle NOTIFY angleChanged)
public:
    explicit Needle(QQuickItem* parent = nullptr);

    QColor tip() const { return tip_; }
    void setTip(const QColor& color);
    QColor tail() const { return tail_; }
    void setTail(const QColor& color);
    qreal angle() const { return angle_; }
    void setAngle(qreal degrees);

    void paint(QPainter* painter) override;

signals:
    void colorsChanged();
    void angleChanged();

private:
    QColor tip_;
    QColor tail_;
    qreal angle_ = 0;
};

} // namespace lumaret
