#pragma once

// Draws the local queue's rows: the state mark green when synced, grey while
// posting, red for "Post now", and the selected invoice's row shaded.

#include <QStyledItemDelegate>

namespace tuvek {

// Reads InvoiceListModel's kStateRole and kSelectedRole.
class QueueRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace tuvek
