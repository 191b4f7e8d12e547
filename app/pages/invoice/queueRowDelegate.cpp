/*
 * Styles each cell just before it is painted: rows the model flags as selected get a tint, and the
 * state column gets bold text in its state's colour.
 */
#include "pages/invoice/queueRowDelegate.h"

#include "page_states/invoiceListModel.h"
#include "theme/theme.h"

namespace tuvek {

void QueueRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(InvoiceListModel::kSelectedRole).toBool())
        option->backgroundBrush = QColor(theme::accent().red(), theme::accent().green(), theme::accent().blue(), 40);
    if (index.column() != InvoiceListModel::stateColumn) return;
    const auto state = InvoiceListModel::State(index.data(InvoiceListModel::kStateRole).toInt());
    const QColor colour = state == InvoiceListModel::State::synced    ? theme::online()
                          : state == InvoiceListModel::State::pending ? theme::warning()
                                                                      : QColor(Qt::gray);
    // Both palette roles are set, so the state colour also holds where the view itself paints the
    // cell as selected.
    option->palette.setColor(QPalette::Text, colour);
    option->palette.setColor(QPalette::HighlightedText, colour);
    option->font.setBold(true);
}

}  // namespace tuvek
