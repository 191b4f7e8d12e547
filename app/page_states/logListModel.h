#pragma once

// One log as a list, newest first: the request log's exchanges or the error
// log's entries. Rows are read from the box when a view asks for them, and a
// record added while the list is shown adds one row, so a log of 100,000
// records costs no more than the rows in view.

#include <QAbstractListModel>
#include <QStringList>

#include <string>

namespace tuvek {

namespace store {
class Store;
}
class LogRows;

// One logged exchange as a card shows it; a missing field is "".
struct RequestLogCardData {
    QString title, method, status, url, requestBody, responseBody, headers;
};

// The texts of a card, top to bottom, as it shows them: the title, method
// and status; open, also the URL, body, token and response.
QStringList requestCardLines(const RequestLogCardData& d, bool open);

class LogListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { requests, errors };

    LogListModel(store::Store& store, Kind kind, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: an error entry's text, or a card's title, method and
    // status (what a screen reader says of a closed card). AccessibleTextRole
    // of the open card's row: all its lines.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row whose card is shown open; -1: none.
    void setOpenRow(int row);

    // The request record of a row; every field "" when the row is not one.
    RequestLogCardData card(int row) const;
    // The error entry of a row; "" when the row is not one.
    QString entry(int row) const;

private:
    std::size_t positionOf(int row) const { return static_cast<std::size_t>(rows_ - 1 - row); }

    Kind kind_;
    LogRows* source_;
    int rows_ = 0;  // what the views were last told
    int openRow_ = -1;
};

}  // namespace tuvek
