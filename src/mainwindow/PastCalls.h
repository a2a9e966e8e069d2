#pragma once

#include "foundation/CallRecords.h"
#include "history/CallHistory.h"
#include "mainwindow/HomeSetup.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lumaret {

// The past calls of the home page, one row per call, for a ListView that builds only the rows in
// view. A history can hold thousands of calls, so an update keeps what did not change: rows are
// inserted and removed where the list differs, and only rows whose text or colour changed are
// reported. Main thread only.
class PastCalls : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page's state makes it.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        CallIdRole = Qt::UserRole + 1,
        DayRole,
        MonthRole,
        TitleRole,
        PeopleRole,
        DetailRole,
        DimRole,
        EmphasisRole,
        TintRole,
        TrailingRole,
        DividerRole,
        DeletableRole,
    };

    // What a row shows.
    struct Row {
        CallList::Call call;
        QString day;
        QString month;
        QString title;
        QString people;
        QString trailing;
        HomeSetup::PastStatus status;
        bool divider = false;
        bool deletable = true;
        // The start could not be read, so the badge shows today.
        bool datedNow = false;
    };

    // What every row's status depends on besides its call.
    struct Inputs {
        const CallHistory::Summaries* summaries = nullptr;
        std::optional<QString> endedCall;
        QDateTime now;
    };

    explicit PastCalls(QObject* parent = nullptr);

    // Brings the rows to `calls` less the call `left` (the one being coached).
    void update(const std::vector<CallList::Call>& calls, const std::optional<QString>& left, const Inputs& inputs);
    void clear();

    int count() const { return int(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }
    // The row of a call; none when it is not listed.
    const Row* find(const QString& callId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    static Row make(const CallList::Call& call, const Inputs& inputs);
    // Fills the parts of a row that follow its status and place; true when any of them changed.
    static bool settle(Row& row, int index, const Inputs& inputs);
    static QVariant value(const Row& row, int role);
    void reindex();

    std::vector<Row> rows_;
    QHash<QString, int> byId_;
};

} // namespace lumaret
