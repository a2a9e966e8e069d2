#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The dial's needle: a slim rhombus split at the middle, the tip half pointing up in `tip`, the
// other half in `tail`. Rotated by the dial.
class Needle : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor tip READ tip WRITE setTip NOTIFY colorsChanged)
    Q_PROPERTY(QColor tail READ tail WRITE setTail NOTIFY colorsChanged)
public:
    explicit Needle(QQuickItem* parent = nullptr);

    QColor tip() const { return tip_; }
    void setTip(const QColor& color);
    QColor tail() const { return tail_; }
    void setTail(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void colorsChanged();

private:
    QColor tip_;
    QColor tail_;
};

} // namespace lumaret
