#pragma once

#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lumaret {

// Lays its children left to right, each at its implicit size, in rows that wrap at the layout's
// width. Without a width set it takes one row. A child wider than the width alone gets a row of
// its own; children are aligned to the top of their row.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowCountChanged)
public:
    struct Row {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;
        bool operator==(const Row&) const = default;
    };

    explicit FlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    int rowCount() const { return rowCount_; }

    // The rows of items of these sizes within `width` (infinity: one row).
    static std::vector<Row> rows(const std::vector<QSizeF>& sizes, qreal width, qreal spacing);
    // The widest row by the rows' heights and the spacing between them; zero without rows.
    static QSizeF size(const std::vector<Row>& rows, qreal spacing);

signals:
    void spacingChanged();
    void rowCountChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    std::vector<QQuickItem*> laidOut() const;

    qreal spacing_ = 0;
    int rowCount_ = 0;
};

} // namespace lumaret
