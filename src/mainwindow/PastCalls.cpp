/*
 * Keeps the rows in step with a fresh list of calls. update() matches old and new by call id from
 * both ends, replaces the stretch between, then walks the kept rows and reports runs of changed
 * ones. make() fills what follows from the call, and settle() what follows from summaries, time
 * and place, so a kept row is settled on every update but made again only when its call differs.
 * byId_ maps ids to row numbers and is rebuilt when rows are inserted or removed.
 */
#include "mainwindow/PastCalls.h"

#include <iterator>

namespace lumaret {

namespace {

bool sameStatus(const HomeSetup::PastStatus& a, const HomeSetup::PastStatus& b)
{
    // A further status field that rows draw has to be compared here too, or its changes are not
    // reported to the view.
    return a.detail == b.detail && a.dim == b.dim && a.emphasis == b.emphasis && a.tint == b.tint;
}

// The badge's day and month.
std::pair<QString, QString> badge(const std::optional<QDateTime>& start, const QDateTime& now)
{
    // The day is the local one: a call started at 23:30 UTC on 3 March gives "4" and "Mar" at
    // UTC+1.
    const QDateTime date = start.value_or(now).toLocalTime();
    return {HomeSetup::english().toString(date, QStringLiteral("d")),
            HomeSetup::english().toString(date, QStringLiteral("MMM"))};
}

} // namespace

PastCalls::PastCalls(QObject* parent)
    : QAbstractListModel(parent)
{
}

PastCalls::Row PastCalls::make(const CallList::Call& call, const Inputs& inputs)
{
    // Status, divider and deletable keep their defaults here, so settle() has to follow before the
    // row is shown.
    Row row;
    row.call = call;
    const CallName name(call.title, call.participant, call.company);
    row.title = name.title;
    row.people = name.people.value_or(QString());
    const auto start = HomeSetup::readTime(call.startedAt);
    row.datedNow = !start;
    std::tie(row.day, row.month) = badge(start, inputs.now);
    row.trailing = HomeSetup::length(call).value_or(QString());
    return row;
}

bool PastCalls::settle(Row& row, int index, const Inputs& inputs)
{
    std::optional<CallHistory::Summary> summary;
    if (inputs.summaries)
        if (const auto it = inputs.summaries->find(row.call.callId); it != inputs.summaries->end())
            summary = it->second;
    const HomeSetup::PastStatus status = HomeSetup::status(row.call, summary, inputs.endedCall, inputs.now);
    // The first row has none. When row 0 is removed, the row after it moves up and loses its
    // divider, which counts as a change.
    const bool divider = index > 0;
    const bool deletable = !HomeSetup::isSaving(row.call, inputs.endedCall);
    bool changed = false;
    if (!sameStatus(status, row.status)) {
        row.status = status;
        changed = true;
    }
    if (divider != row.divider || deletable != row.deletable) {
        row.divider = divider;
        row.deletable = deletable;
        changed = true;
    }
    if (row.datedNow) {
        // A call without a readable start shows today, and today moves on.
        auto day = badge(std::nullopt, inputs.now);
        if (day.first != row.day || day.second != row.month) {
            std::tie(row.day, row.month) = std::move(day);
            changed = true;
        }
    }
    return changed;
}

void PastCalls::update(const std::vector<CallList::Call>& calls, const std::optional<QString>& left, const Inputs& inputs)
{
    // Points into the caller's vector, so the pointers hold only during this call.
    std::vector<const CallList::Call*> listed;
    listed.reserve(calls.size());
    for (const CallList::Call& call : calls)
        if (!left || call.callId != *left)
            listed.push_back(&call);

    // Only the stretch between the rows that stay at both ends is replaced.
    const size_t before = rows_.size();
    const size_t after = listed.size();
    // With rows A B C D and a new list A X D, head and tail are both 1, so two rows are removed at
    // 1 and one is inserted there.
    size_t head = 0;
    while (head < before && head < after && rows_[head].call.callId == listed[head]->callId)
        ++head;
    size_t tail = 0;
    // Both limits leave out the head, so no row is counted at both ends. Going from A A to A, tail
    // stays 0; counting A again would make the unsigned added wrap below zero.
    while (tail < before - head && tail < after - head
           && rows_[before - 1 - tail].call.callId == listed[after - 1 - tail]->callId)
        ++tail;
    const size_t removed = before - head - tail;
    const size_t added = after - head - tail;

    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        rows_.erase(rows_.begin() + qsizetype(head), rows_.begin() + qsizetype(head + removed));
        endRemoveRows();
    }
    if (added > 0) {
        // Rows are made and settled before the insert is announced, so a view that asks for them
        // at once gets finished values.
        std::vector<Row> made;
        made.reserve(added);
        for (size_t i = head; i < head + added; ++i) {
            made.push_back(make(*listed[i], inputs));
            settle(made.back(), int(i), inputs);
        }
        beginInsertRows({}, int(head), int(head + added - 1));
        rows_.insert(rows_.begin() + qsizetype(head), std::make_move_iterator(made.begin()),
                     std::make_move_iterator(made.end()));
        endInsertRows();
    }
    // Kept rows match by id, so without an insert or removal the index still holds.
    if (removed > 0 || added > 0)
        reindex();

    // The rows kept: a call may have changed in place, and a status follows the summaries and time.
    int run = -1;
    // Ends the open run, if there is one, before row end: with rows 2 to 4 changed and 5 not,
    // report(5) emits 2 to 4.
    const auto report = [&](int end) {
        if (run >= 0)
            emit dataChanged(index(run), index(end - 1));
        run = -1;
    };
    for (size_t i = 0; i < after; ++i) {
        if (i >= head && i < head + added) {
            // Inserted rows are already up to date, and a run must not stretch across them.
            report(int(i));
            continue;
        }
        Row& row = rows_[i];
        bool changed = false;
        if (!(row.call == *listed[i])) {
            row = make(*listed[i], inputs);
            changed = true;
        }
        // settle() stands first so that it also runs for a row just made again; the other way
        // round, || would skip it.
        changed = settle(row, int(i), inputs) || changed;
        if (changed && run < 0)
            run = int(i);
        else if (!changed)
            report(int(i));
    }
    report(int(after));
    // Replacing one call by another keeps the count, so nothing is emitted then.
    if (before != after)
        emit countChanged();
}

void PastCalls::clear()
{
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    byId_.clear();
    endResetModel();
    emit countChanged();
}

void PastCalls::reindex()
{
    // insert() overwrites an existing key, which is why the loop below runs from the last row to
    // the first.
    byId_.clear();
    byId_.reserve(qsizetype(rows_.size()));
    // A call listed twice is found at its first row.
    for (int i = int(rows_.size()) - 1; i >= 0; --i)
        byId_.insert(rows_[size_t(i)].call.callId, i);
}

const PastCalls::Row* PastCalls::find(const QString& callId) const
{
    const auto it = byId_.constFind(callId);
    // The pointer goes into rows_, so it must not be kept past the next update() or clear().
    return it == byId_.constEnd() ? nullptr : &rows_[size_t(*it)];
}

int PastCalls::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PastCalls::value(const Row& row, int role)
{
    switch (role) {
    case CallIdRole: return row.call.callId;
    case DayRole: return row.day;
    case MonthRole: return row.month;
    case TitleRole: return row.title;
    case PeopleRole: return row.people;
    case DetailRole: return row.status.detail;
    case DimRole: return row.status.dim;
    case EmphasisRole: return row.status.emphasis;
    case TintRole: return row.status.tint;
    case TrailingRole: return row.trailing;
    case DividerRole: return row.divider;
    case DeletableRole: return row.deletable;
    default: return {};
    }
}

QVariant PastCalls::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size()))
        return {};
    return value(rows_[size_t(index.row())], role);
}

QHash<int, QByteArray> PastCalls::roleNames() const
{
    return {{CallIdRole, "callId"},     {DayRole, "day"},         {MonthRole, "month"},
            {TitleRole, "title"},       {PeopleRole, "people"},   {DetailRole, "detail"},
            {DimRole, "dim"},           {EmphasisRole, "emphasis"}, {TintRole, "tint"},
            {TrailingRole, "trailing"}, {DividerRole, "divider"}, {DeletableRole, "deletable"}};
}

} // namespace lumaret
