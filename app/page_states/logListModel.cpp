#include "page_states/logListModel.h"

#include "models/boxNames.h"
#include "models/requestLogModal.h"
#include "page_states/logRows.h"

namespace tuvek {

namespace {

QString text(const std::optional<std::string>& field) { return field ? QString::fromStdString(*field) : QString(); }

}  // namespace

LogListModel::LogListModel(store::Store& store, Kind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind),
      source_(new LogRows(store, kind == Kind::requests ? boxes::kRequestLog : boxes::kErrors, this)),
      rows_(static_cast<int>(source_->count())) {
    // The source has already changed when it tells: rows count from what the
    // views were last told.
    connect(source_, &LogRows::inserted, this, [this](std::size_t position) {
        const int row = rows_ - static_cast<int>(position);
        beginInsertRows({}, row, row);
        ++rows_;
        endInsertRows();
    });
    connect(source_, &LogRows::removed, this, [this](std::size_t position) {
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
        rows_ = static_cast<int>(source_->count());
        endResetModel();
    });
}

int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

RequestLogCardData LogListModel::card(int row) const {
    if (kind_ != Kind::requests || row < 0 || row >= rows_) return {};
    const auto record = source_->at(positionOf(row)).record<RequestLogModal>();
    if (!record) return {};
    return {text(record->title),       text(record->method),       text(record->statusCode), text(record->url),
            text(record->requestBody), text(record->responseBody), text(record->headers)};
}

QString LogListModel::entry(int row) const {
    if (kind_ != Kind::errors || row < 0 || row >= rows_) return {};
    const store::Value value = source_->at(positionOf(row));
    const auto* s = value.getIf<std::string>();
    return s ? QString::fromStdString(*s) : QString();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (kind_ == Kind::errors) return entry(index.row());
    const RequestLogCardData d = card(index.row());
    return QString(d.title + QStringLiteral("\nRequest Method : ") + d.method + QStringLiteral("\nStatus : ") + d.status);
}

}  // namespace tuvek
