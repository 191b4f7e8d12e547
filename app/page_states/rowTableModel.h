#pragma once

// The model under every table page: a list of typed rows and the columns that
// read them. A page state owns one, fills it with setRows() when its fetch
// ends, and the page's QTableView shows it. Qt thread only.

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace tuvek {

template <class Row>
struct TableColumn {
    QString header;
    std::function<QVariant(const Row&)> display;  // the cell's text or number
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

template <class Row>
class RowTableModel final : public QAbstractTableModel {
public:
    using Column = TableColumn<Row>;

    explicit RowTableModel(std::vector<Column> columns, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        const Column& column = columns_[static_cast<std::size_t>(index.column())];
        switch (role) {
        case Qt::DisplayRole: return column.display ? column.display(rows_[static_cast<std::size_t>(index.row())]) : QVariant();
        case Qt::TextAlignmentRole: return QVariant::fromValue(column.alignment);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        if (section < 0 || section >= columnCount()) return {};
        return columns_[static_cast<std::size_t>(section)].header;
    }

    // Replaces every row (views keep no selection across it).
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<Row>& rows() const { return rows_; }
    // The row behind a view's index; the index must be valid.
    const Row& row(int r) const { return rows_.at(static_cast<std::size_t>(r)); }

private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

}  // namespace tuvek
