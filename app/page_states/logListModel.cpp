/*
 * Turns the positions of LogRows, oldest first, into list rows, newest first. The signals of
 * LogRows drive the insert, remove, change and reset calls that views rely on, and rows_ moves in
 * step with those calls. data() reads one record at a time through card() or entry(), and the open
 * row decides which card also gives its full text to a screen reader.
 */
#include "page_states/logListModel.h"

#include "models/boxNames.h"
#include "models/requestLogModal.h"
#include "page_states/logRows.h"

#include <utility>

namespace tuvek {

namespace {

QString text(const std::optional<std::string>& field) { return field ? QString::fromStdString(*field) : QString(); }

}  // namespace

// Gives 3 entries for a closed card and 7 for an open one. An entry can itself hold line breaks,
// so entries are not the same as lines on the screen.
QStringList requestCardLines(const RequestLogCardData& d, bool open) {
    QStringList lines{d.title, QStringLiteral("Request Method : ") + d.method, QStringLiteral("Status : ") + d.status};
    if (open)
        lines << QStringLiteral("Requset URL : ") + d.url << QStringLiteral("Body : \n\n") + d.requestBody
              << QStringLiteral("Token \n\n") + d.headers << QStringLiteral("Response : \n\n") + d.responseBody;
    return lines;
}

LogListModel::LogListModel(store::Store& store, Kind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind),
      source_(new LogRows(store, kind == Kind::requests ? boxes::kRequestLog : boxes::kErrors, this)),
      rows_(static_cast<int>(source_->count())) {
    // The source has already changed when it tells: rows count from what the
    // views were last told.
    connect(source_, &LogRows::inserted, this, [this](std::size_t position) {
        // rows_ is still the old count here. With 5 rows, a record appended at position 5 becomes
        // row 0, and one inserted at position 0 becomes row 5, below all others.
        const int row = rows_ - static_cast<int>(position);
        beginInsertRows({}, row, row);
        ++rows_;
        endInsertRows();
    });
    connect(source_, &LogRows::removed, this, [this](std::size_t position) {
        // The removed row is still counted in rows_: of 5 rows, position 4 is row 0 and position 0
        // is row 4.
        const int row = rows_ - 1 - static_cast<int>(position);
        beginRemoveRows({}, row, row);
        --rows_;
        endRemoveRows();
    });
    connect(source_, &LogRows::replaced, this, [this](std::size_t position) {
        const QModelIndex changed = index(rows_ - 1 - static_cast<int>(position));
        Q_EMIT dataChanged(changed, changed);
    });
    connect(source_, &LogRows::reset, this, [this] {
        beginResetModel();
        // A reset may stand for many changes at once, so the count is taken from the source
        // instead of being stepped.
        rows_ = static_cast<int>(source_->count());
        endResetModel();
    });
}

int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

// A record that has gone from the box, or is of another type, gives an empty card, just as a row
// out of range does.
RequestLogCardData LogListModel::card(int row) const {
    if (kind_ != Kind::requests || row < 0 || row >= rows_) return {};
    const auto record = source_->at(positionOf(row)).record<RequestLogModal>();
    if (!record) return {};
    return {text(record->title),       text(record->method),       text(record->statusCode), text(record->url),
            text(record->requestBody), text(record->responseBody), text(record->headers)};
}

// A value that is not a string reads as an empty entry.
QString LogListModel::entry(int row) const {
    if (kind_ != Kind::errors || row < 0 || row >= rows_) return {};
    const store::Value value = source_->at(positionOf(row));
    const auto* s = value.getIf<std::string>();
    return s ? QString::fromStdString(*s) : QString();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    const bool spoken = role == Qt::AccessibleTextRole;
    if ((role != Qt::DisplayRole && !spoken) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Other rows are read as they are shown, by DisplayRole.
    if (spoken && (kind_ != Kind::requests || index.row() != openRow_)) return {};
    if (kind_ == Kind::errors) return entry(index.row());
    // Past the checks above, spoken can be true only for the open card, so it also serves as the
    // open flag.
    return requestCardLines(card(index.row()), spoken).join(QLatin1Char('\n'));
}

void LogListModel::setOpenRow(int row) {
    if (row == openRow_) return;
    // openRow_ changes before the signals, so a view that asks again at once gets the new texts.
    // Going from row 2 to row 5 reports both; going from 2 to -1 reports row 2 alone.
    const int was = std::exchange(openRow_, row);
    // What a screen reader says of the two rows changed.
    for (int changed : {was, row})
        if (changed >= 0 && changed < rows_)
            Q_EMIT dataChanged(index(changed), index(changed), {Qt::AccessibleTextRole});
}

}  // namespace tuvek
