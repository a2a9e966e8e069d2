/*
 * Wraps the visible children into rows during the scene's polish step. Changes to the spacing, the
 * width or the children only request a polish, so several of them before a frame share one layout.
 * The polish measures the children, works out the rows from the sizes alone, then sets the
 * layout's implicit size, places the children and reports the row count.
 */
#include "indicator/FlowLayout.h"

#include <algorithm>
#include <limits>

namespace lumaret {

FlowLayout::FlowLayout(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void FlowLayout::setSpacing(qreal spacing)
{
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

std::vector<FlowLayout::Row> FlowLayout::rows(const std::vector<QSizeF>& sizes, qreal width, qreal spacing)
{
    std::vector<Row> rows;
    for (int i = 0; i < int(sizes.size()); ++i) {
        const qreal w = sizes[size_t(i)].width();
        const qreal h = sizes[size_t(i)].height();
        // Spacing counts only between items: within a width of 100 and a spacing of 10, items 40,
        // 50 and 30 wide put the first two in one row, at exactly 100, and the third in a second.
        // A row's first item is not tested against the width.
        if (!rows.empty() && rows.back().width + spacing + w <= width) {
            Row& row = rows.back();
            row.indices.push_back(i);
            row.width += spacing + w;
            row.height = std::max(row.height, h);
        } else {
            rows.push_back(Row{{i}, w, h});
        }
    }
    return rows;
}

QSizeF FlowLayout::size(const std::vector<Row>& rows, qreal spacing)
{
    // Must come first: the size is unsigned, and 0 - 1 would wrap round to a huge number of gaps.
    if (rows.empty())
        return {0, 0};
    qreal width = 0;
    qreal height = spacing * qreal(rows.size() - 1);
    for (const Row& row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    return {width, height};
}

std::vector<QQuickItem*> FlowLayout::laidOut() const
{
    std::vector<QQuickItem*> items;
    for (QQuickItem* child : childItems())
        // A Repeater sits among the children it makes but is no part of the flow.
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items.push_back(child);
    return items;
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem* child = data.item;
        // Only implicit sizes are watched, since the layout sets the actual sizes itself.
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Otherwise a child moved to another parent would go on asking this layout to polish.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The wrapping depends on the width alone, so a new height needs no layout.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    const std::vector<QQuickItem*> items = laidOut();
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem* item : items)
        sizes.emplace_back(item->implicitWidth(), item->implicitHeight());

    // Without a width of its own the layout proposes none to its children: one row.
    const qreal available = widthValid() ? width() : std::numeric_limits<qreal>::infinity();
    const std::vector<Row> laid = rows(sizes, available, spacing_);
    const QSizeF total = size(laid, spacing_);
    // An implicit width does not count as a set one, so a layout without its own width still takes
    // one row at the next polish.
    setImplicitSize(total.width(), total.height());

    qreal y = 0;
    for (const Row& row : laid) {
        qreal x = 0;
        // The indices count the laid-out items, not all children; `items` and `sizes` share that
        // order.
        for (int index : row.indices) {
            QQuickItem* item = items[size_t(index)];
            const QSizeF s = sizes[size_t(index)];
            item->setPosition({x, y});
            item->setSize(s);
            x += s.width() + spacing_;
        }
        y += row.height + spacing_;
    }
    // Signalled last, so a listener finds the children already in place.
    if (rowCount_ != int(laid.size())) {
        rowCount_ = int(laid.size());
        emit rowCountChanged();
    }
}

} // namespace lumaret
