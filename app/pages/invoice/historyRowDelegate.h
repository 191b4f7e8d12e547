#pragma once

// One entry of the authority's history: "#" and the number at the left with
// its time at the right end (under the number in a narrow window), the
// amounts under them, and a green mark at the right end. Never drawn as
// selected.

#include <QStyledItemDelegate>

#include <functional>

namespace tuvek {

class HistoryRowDelegate final : public QStyledItemDelegate {
public:
    // The texts an item holds, each drawn in its own place.
    static constexpr int kNumberRole = Qt::UserRole + 1;
    static constexpr int kTimeRole = Qt::UserRole + 2;
    static constexpr int kAmountsRole = Qt::UserRole + 3;

    // `view` is the list drawn into and the delegate's parent; `wide` tells
    // whether the window is at least 1000 wide, asked on every layout.
    HistoryRowDelegate(QAbstractItemView* view, std::function<bool()> wide);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout {
        QRect number, time, amounts, mark;
        int height = 0;
        bool stacked = false;
    };

    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QAbstractItemView* view_;
    std::function<bool()> wide_;
};

}  // namespace tuvek
