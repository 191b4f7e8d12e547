/*
 * Paints and measures a history row from three texts that the item keeps under its own roles.
 * Painting and sizing both take their geometry from layout(), so the height a list reserves
 * matches the rectangles the text is drawn into. layout() asks `wide_` afresh, chooses between
 * side by side and stacked, and works downwards from the row's top edge.
 */
#include "pages/invoice/historyRowDelegate.h"

#include "theme/theme.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>

namespace tuvek {

HistoryRowDelegate::HistoryRowDelegate(QAbstractItemView* view, std::function<bool()> wide)
    : QStyledItemDelegate(view), view_(view), wide_(std::move(wide)) {}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Layout l = layout(option, index);
    painter->save();
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QColor(0xD0, 0xD0, 0xD0));
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the focus frame on
        // the row's outermost pixels and inside its rectangle.
        painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(QColor(0x20, 0x20, 0x20));
    painter->drawText(l.number, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, index.data(kNumberRole).toString());
    painter->setFont(option.font);
    painter->drawText(l.time, (l.stacked ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                      index.data(kTimeRole).toString());
    painter->drawText(l.amounts, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(kAmountsRole).toString());
    painter->setFont(bold);
    painter->setPen(theme::online());
    painter->drawText(l.mark, Qt::AlignCenter, QStringLiteral("✔"));
    painter->restore();
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A list asks before it has placed the row: take the width it has.
    QStyleOptionViewItem placed = option;
    // layout() reads only the left, top and width of this rectangle, so the height of 1 has no
    // effect on the result.
    placed.rect = QRect(0, 0, view_->viewport()->width(), 1);
    return {placed.rect.width(), layout(placed, index).height};
}

HistoryRowDelegate::Layout HistoryRowDelegate::layout(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const {
    constexpr int kPad = 8;
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics plain(option.font);
    const QFontMetrics strong(bold);
    const int width = std::max(option.rect.width(), 120);
    const int markWidth = strong.horizontalAdvance(QStringLiteral("✔")) + 2 * kPad;
    const int left = option.rect.left() + kPad;
    // What is left for text after both pads and the mark's column. With a width of 400 and a mark
    // column of 30 this is 400 - 16 - 30 = 354. The mark then starts at 8 + 354 = 362 and ends at
    // 392, one pad short of the edge.
    const int inner = std::max(40, width - 2 * kPad - markWidth);
    const QString number = index.data(kNumberRole).toString();
    const QString time = index.data(kTimeRole).toString();
    const QString amounts = index.data(kAmountsRole).toString();
    Layout l;
    // Even a wide window stacks the row when number, a gap of 12 and time don't fit on one line:
    // 100 + 12 + 250 = 362 is more than 354.
    l.stacked = !wide_() || strong.horizontalAdvance(number) + 12 + plain.horizontalAdvance(time) > inner;
    int y = option.rect.top() + kPad;
    // The 10000 only leaves the height open for measuring. The wrap flags must match those in
    // paint(), or the measured height would differ from the drawn one.
    const int numberHeight = strong.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWrapAnywhere, number).height();
    if (l.stacked) {
        l.number = QRect(left, y, inner, numberHeight);
        y += numberHeight;
        l.time = QRect(left, y, inner, plain.height());
        y += plain.height();
    } else {
        l.number = QRect(left, y, inner, numberHeight);
        l.time = QRect(left, y, inner, plain.height());
        y += std::max(numberHeight, plain.height());
    }
    y += 2;
    const int amountsHeight = plain.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, amounts).height();
    l.amounts = QRect(left, y, inner, amountsHeight);
    y += amountsHeight + kPad;
    l.height = y - option.rect.top();
    l.mark = QRect(left + inner, option.rect.top(), markWidth, l.height);
    return l;
}

}  // namespace tuvek
