#pragma once

// A long log as a one-column list that makes only what is in view: rows are
// painted by a delegate from the model as they scroll in, every row has the
// usual height until it is first shown and measured, and a record added
// while the list is open adds one row.

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace tuvek {

class LogListView : public QTableView {
    Q_OBJECT
public:
    explicit LogListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Measures the rows in view again (a row changed height).
    void fitVisibleRows();
    // The height rows have until they are measured: a typical row's.
    void setUsualRowHeight(int height);

Q_SIGNALS:
    // Return, Enter or Space on a row.
    void rowActivated(int row);
    // The rows moved in the viewport (a scroll, a resize, rows added or grown).
    void rowsMoved();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void scheduleFit();

    bool fitting_ = false;
    bool fitQueued_ = false;
};

// A closed request card: the title, "Request Method : " and "Status : ",
// and "Show More", which calls `onShowMore` with the row. The open row is
// left to the card widget over it, `openHeight` high.
class RequestLogCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    RequestLogCardDelegate(std::function<void(int)> onShowMore, std::function<bool(int)> isOpen,
                           std::function<int()> openHeight, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where "Show More" stands in a row's rectangle.
    QRect showMoreRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The height of a closed card with this title.
    int heightFor(const QStyleOptionViewItem& option, const QString& title) const;

    static constexpr int kGap = 10;  // between two cards

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Layout {
        QRect card, title, method, status, showMore;
    };
    Layout layout(const QStyleOptionViewItem& option, const QString& title) const;

    std::function<void(int)> onShowMore_;
    std::function<bool(int)> isOpen_;
    std::function<int()> openHeight_;
};

// An error entry as plain text, wrapped, with a thin line under it.
class ErrorEntryDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kPad = 6;  // above and below the text
};

}  // namespace tuvek
