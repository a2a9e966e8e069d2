#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The rows of a page's list, from a plain list of values (a row reads its value as `row`). A new
// list changes only what differs: the rows kept at both ends stay, those between are removed and
// inserted, and rows changed in place are reported as changed. A list view over it thus keeps its
// place and its built rows when one value changes, where a new list would start it afresh at the
// top. Main thread only.
class PageRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit PageRows(QObject* parent = nullptr);

    const QVariantList& rows() const { return rows_; }
    void setRows(const QVariantList& rows);
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();

private:
    QVariantList rows_;
};

} // namespace lumaret
