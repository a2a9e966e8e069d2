/*
 * Holds a list of plain values as a Qt model and turns each new list into the smallest block of
 * changes between a common start and a common end. setRows() finds that block, overwrites, removes
 * or inserts rows, and tells the views; the other methods only read the result.
 */
#include "indicator/PageRows.h"

#include <QJSValue>

#include <algorithm>

namespace lumaret {

namespace {

// A list handed over from QML may hold script values; rows compare as plain values.
QVariantList plain(const QVariantList& rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const QVariant& row : rows)
        out.push_back(row.userType() == qMetaTypeId<QJSValue>() ? row.value<QJSValue>().toVariant() : row);
    return out;
}

} // namespace

PageRows::PageRows(QObject* parent)
    : QAbstractListModel(parent)
{
}

// From A B C D to A X D, one row matches at each end, leaving two old rows against one new: row 1
// becomes X in place and row 2 is removed.
void PageRows::setRows(const QVariantList& given)
{
    QVariantList rows = plain(given);
    const qsizetype before = rows_.size();
    const qsizetype after = rows.size();
    qsizetype head = 0;
    while (head < before && head < after && rows_[head] == rows[head])
        ++head;
    if (head == before && head == after)
        return;
    // The bounds leave out the rows counted in head, so none is matched twice. From A A to A, head
    // is 1 and tail must stay 0, or the spans would turn negative.
    qsizetype tail = 0;
    while (tail < before - head && tail < after - head && rows_[before - 1 - tail] == rows[after - 1 - tail])
        ++tail;

    // Between the ends kept, as many rows as both lists share change in place; the rest go or come.
    const qsizetype removedSpan = before - head - tail;
    const qsizetype addedSpan = after - head - tail;
    const qsizetype kept = std::min(removedSpan, addedSpan);
    for (qsizetype i = head; i < head + kept; ++i)
        rows_[i] = rows[i];
    if (removedSpan > kept) {
        // Views must hear of the removal before rows_ shrinks; the last index is inclusive.
        beginRemoveRows({}, int(head + kept), int(head + removedSpan - 1));
        rows_.remove(head + kept, removedSpan - kept);
        endRemoveRows();
    } else if (addedSpan > kept) {
        beginInsertRows({}, int(head + kept), int(head + addedSpan - 1));
        // Makes room with empty values first, then fills them before endInsertRows() lets views
        // read them.
        rows_.insert(head + kept, addedSpan - kept, QVariant());
        std::copy(rows.begin() + head + kept, rows.begin() + head + addedSpan, rows_.begin() + head + kept);
        endInsertRows();
    }
    // The overwritten rows lie before those removed or inserted, so their indexes still hold here.
    if (kept > 0)
        emit dataChanged(index(int(head)), index(int(head + kept - 1)));
    emit rowsChanged();
}

// A valid parent is a row, and rows of a flat list have no children.
int PageRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PageRows::data(const QModelIndex& index, int role) const
{
    if (role != RowRole || !index.isValid() || index.row() >= rows_.size())
        return {};
    return rows_[index.row()];
}

QHash<int, QByteArray> PageRows::roleNames() const
{
    return {{RowRole, "row"}};
}

} // namespace lumaret
