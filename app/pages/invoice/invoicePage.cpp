#include "pages/invoice/invoicePage.h"

#include "documents/taxInvoicePdf.h"
#include "models/invoice.h"
#include "models/syncedInvoice/invoiceSynced.h"
#include "models/userAuth.h"
#include "page_states/invoiceDetail.h"
#include "page_states/invoiceListModel.h"
#include "pages/components/button.h"
#include "pages/components/documentPreview.h"
#include "pages/components/dropDown.h"
#include "pages/components/snackBar.h"
#include "runtime/clock.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/screenText.h"
#include "theme/theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>

namespace tuvek {

namespace {

QString dateText(const DateTime& t) {
    const CivilTime c = civilTime(t);
    return QDate(c.year, c.month, c.day).toString(QStringLiteral("yyyy-MM-dd"));
}

QLabel* label(const QString& text, const char* name, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Colours the state mark (green synced, grey posting, red "Post now") and the selected row.
class QueueRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(InvoiceListModel::kSelectedRole).toBool())
            option->backgroundBrush = QColor(theme::accent().red(), theme::accent().green(), theme::accent().blue(), 40);
        if (index.column() != InvoiceListModel::stateColumn) return;
        const auto state = InvoiceListModel::State(index.data(InvoiceListModel::kStateRole).toInt());
        const QColor colour = state == InvoiceListModel::State::synced    ? theme::online()
                              : state == InvoiceListModel::State::pending ? theme::warning()
                                                                          : QColor(Qt::gray);
        option->palette.setColor(QPalette::Text, colour);
        option->palette.setColor(QPalette::HighlightedText, colour);
        option->font.setBold(true);
    }
};

}  // namespace

InvoicePage::InvoicePage(InvoicePageServices services, DocumentServices documents, QWidget* parent)
    : QWidget(parent), services_(services), documents_(std::move(documents)),
      state_(new InvoicePageState(services, this)), model_(new InvoiceListModel(services.invoices, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(buildLeft(), 1);
    detailPane_ = buildRight();
    layout->addWidget(detailPane_, 2);
    connect(state_, &InvoicePageState::changed, this, &InvoicePage::rebuild);
    connect(&services_.invoices, &InvoiceStateProvider::changed, this, &InvoicePage::rebuildDetail);
    rebuild();
    rebuildDetail();
}

QWidget* InvoicePage::buildLeft() {
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("invoiceListPane"));
    auto* v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    const QString names[3] = {QStringLiteral("Local"), QStringLiteral("History"), QStringLiteral("Upload Bulk Invoice")};
    for (int i = 0; i < 3; ++i) {
        tabs_[i] = new QPushButton(names[i], pane);
        tabs_[i]->setObjectName(QStringLiteral("invoiceTab"));
        tabs_[i]->setProperty("tabIndex", i);
        tabs_[i]->setFlat(true);
        connect(tabs_[i], &QPushButton::clicked, this, [this, i] { state_->onTabChange(i); });
        bar->addWidget(tabs_[i], 1);
    }
    v->addLayout(bar);

    auto* title = new QHBoxLayout;
    title->addWidget(label(QStringLiteral("Invoices"), "invoicesTitle", pane, true));
    title->addStretch();
    period_ = new DropDown(InvoicePageState::periods(), [this](const QString& p) { state_->onDropDownSelection(p); },
                           state_->selectedPeriod(), 30, pane);
    period_->setObjectName(QStringLiteral("periodDropDown"));
    title->addWidget(period_);
    v->addLayout(title);

    dates_ = new QWidget(pane);
    auto* d = new QHBoxLayout(dates_);
    d->setContentsMargins(0, 0, 0, 0);
    for (bool from : {true, false}) {
        d->addWidget(new QLabel(from ? QStringLiteral("From:") : QStringLiteral("To:"), dates_));
        auto* pick = new QPushButton(QStringLiteral("Choose…"), dates_);
        pick->setObjectName(from ? QStringLiteral("fromDateButton") : QStringLiteral("toDateButton"));
        connect(pick, &QPushButton::clicked, this, [this, from] { pickDate(from); });
        d->addWidget(pick);
        QLabel* text = label(QString(), from ? "fromDateText" : "toDateText", dates_);
        (from ? fromText_ : toText_) = text;
        d->addWidget(text);
        d->addStretch();
    }
    v->addWidget(dates_);

    // A queue whose box could not be opened is not shown as an empty one.
    if (!services_.invoices.unreadable().isEmpty()) {
        QLabel* unreadable = label(services_.invoices.unreadable(), "queueUnreadable", pane);
        unreadable->setWordWrap(true);
        v->addWidget(unreadable);
    }

    content_ = new QStackedWidget(pane);
    local_ = new QTableView(content_);
    local_->setObjectName(QStringLiteral("localInvoices"));
    local_->setModel(model_);
    local_->setItemDelegate(new QueueRowDelegate(local_));
    local_->setSelectionBehavior(QAbstractItemView::SelectRows);
    local_->setSelectionMode(QAbstractItemView::SingleSelection);
    local_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    local_->setWordWrap(true);
    local_->setShowGrid(false);
    local_->verticalHeader()->hide();
    // Uniform rows: the view never measures the whole queue.
    local_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    local_->verticalHeader()->setDefaultSectionSize(44);
    local_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    local_->horizontalHeader()->setStretchLastSection(true);
    connect(local_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const auto invoice = model_->invoiceAt(index.row());
        if (!invoice) return;
        services_.invoices.setSelectedInvoice(invoice);
        if (index.column() == InvoiceListModel::stateColumn) state_->postNow(invoice);
    });
    connect(local_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const auto invoice = model_->invoiceAt(current.row());
                const auto selected = services_.invoices.selectedInvoice();
                if (invoice && (!selected || selected->invoiceNumber != invoice->invoiceNumber))
                    services_.invoices.setSelectedInvoice(invoice);
            });
    content_->addWidget(local_);

    history_ = new QStackedWidget(content_);
    auto* spinner = label(QStringLiteral("Loading…"), "historyLoading", history_);
    spinner->setAlignment(Qt::AlignCenter);
    history_->addWidget(spinner);
    historyList_ = new QListWidget(history_);
    historyList_->setObjectName(QStringLiteral("historyList"));
    historyList_->setWordWrap(true);
    connect(historyList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) state_->onSyncedInvoiceSelection(static_cast<std::size_t>(row));
    });
    connect(historyList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        state_->onSyncedInvoiceSelection(static_cast<std::size_t>(historyList_->row(item)));
    });
    history_->addWidget(historyList_);
    content_->addWidget(history_);

    bulkHost_ = new QWidget(content_);
    auto* bulkLayout = new QVBoxLayout(bulkHost_);
    bulkLayout->setContentsMargins(0, 0, 0, 0);
    auto* bulk = label(QStringLiteral("Upload Bulk Invoice"), "bulkUploadPlaceholder", bulkHost_);
    bulk->setAlignment(Qt::AlignCenter);
    bulkLayout->addWidget(bulk);
    content_->addWidget(bulkHost_);
    v->addWidget(content_, 1);
    return pane;
}

QWidget* InvoicePage::buildRight() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("invoiceDetailPane"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    detail_ = new QWidget(scroll);
    detail_->setObjectName(QStringLiteral("invoiceDetail"));
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(detail_);
    return scroll;
}

void InvoicePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitWidth();
    state_->firstShown();
}

void InvoicePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

void InvoicePage::fitWidth() {
    const bool wide = window()->width() >= 1000;
    if (wide_ != int(wide)) {
        wide_ = int(wide);
        rebuild();
        rebuildDetail();
    }
    model_->setStacked(!wide);
    local_->setColumnHidden(InvoiceListModel::timeColumn, !wide);
    local_->setColumnHidden(InvoiceListModel::amountsColumn, !wide);
    local_->verticalHeader()->setDefaultSectionSize(wide ? 40 : 64);
    const int w = local_->viewport()->width();
    if (wide) {
        local_->setColumnWidth(InvoiceListModel::numberColumn, w / 5);
        local_->setColumnWidth(InvoiceListModel::timeColumn, w / 4);
        local_->setColumnWidth(InvoiceListModel::amountsColumn, w * 3 / 10);
    } else {
        local_->setColumnWidth(InvoiceListModel::numberColumn, std::max(120, w - 100));
    }
}

void InvoicePage::rebuild() {
    const int tab = state_->selectedTab();
    for (int i = 0; i < 3; ++i) {
        tabs_[i]->setProperty("selected", i == tab);
        tabs_[i]->style()->unpolish(tabs_[i]);
        tabs_[i]->style()->polish(tabs_[i]);
    }
    period_->setVisible(tab == InvoicePageState::historyTab);
    period_->setValue(state_->selectedPeriod());
    dates_->setVisible(state_->selectedPeriod() == QStringLiteral("Custom"));
    fromText_->setText(dateText(state_->fromDate()));
    toText_->setText(dateText(state_->toDate()));
    content_->setCurrentIndex(tab);
    if (tab != shownTab_) {
        shownTab_ = tab;
        // The upload tab and its history take the whole width.
        detailPane_->setVisible(tab != InvoicePageState::bulkUploadTab || !bulkUploadFactory_);
        showBulkUpload(tab == InvoicePageState::bulkUploadTab);
    }
    history_->setCurrentIndex(state_->isLoading() ? 0 : 1);

    const bool wide = window()->width() >= 1000;
    QSignalBlocker block(historyList_);
    historyList_->clear();
    for (const InvoiceSynced& s : state_->syncedInvoices()) {
        const QString title = u'#' + orNull(s.invoiceNumber) + (wide ? QStringLiteral(" ") : QStringLiteral("\n")) +
                              screenDateTime(s.createdAt);
        auto* item = new QListWidgetItem(title + QStringLiteral("  ✔\nTotal: ₦") + shortest(s.total.amountTaxIncluded) +
                                             QStringLiteral(", Tax: ₦") + fixed2(s.total.taxAmount),
                                         historyList_);
        item->setForeground(QColor(0x20, 0x20, 0x20));
    }
}

void InvoicePage::setBulkUploadFactory(std::function<QWidget*(QWidget*)> factory) {
    bulkUploadFactory_ = std::move(factory);
    if (shownTab_ == InvoicePageState::bulkUploadTab) {
        detailPane_->setVisible(!bulkUploadFactory_);
        showBulkUpload(true);
    }
}

void InvoicePage::showBulkUpload(bool shown) {
    if (bulkUpload_) {
        bulkUpload_->hide();
        bulkUpload_->deleteLater();
        bulkUpload_ = nullptr;
    }
    if (!shown || !bulkUploadFactory_) return;
    bulkUpload_ = bulkUploadFactory_(bulkHost_);
    // In place of the tab's name.
    bulkHost_->layout()->itemAt(0)->widget()->hide();
    bulkHost_->layout()->addWidget(bulkUpload_);
    bulkUpload_->show();
}

void InvoicePage::rebuildDetail() {
    while (QLayoutItem* item = detailLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto invoice = services_.invoices.selectedInvoice();
    if (!invoice) return;
    std::shared_ptr<UserAuth> user;
    try {
        user = signedInUser(services_.store.openBox("user_auth"));
    } catch (const std::exception&) {
    }
    const InvoiceDetailText text = invoiceDetailText(user.get(), *invoice);

    auto* header = new QFrame(detail_);
    header->setObjectName(QStringLiteral("invoiceHeader"));
    auto* h = new QVBoxLayout(header);
    auto* first = new QHBoxLayout;
    first->addWidget(label(text.number, "detailNumber", header, true));
    first->addStretch();
    first->addWidget(label(text.date, "detailDate", header));
    h->addLayout(first);
    h->addWidget(label(QStringLiteral("Customer"), "detailCustomer", header, true));
    h->addWidget(label(text.name, "detailName", header));
    h->addWidget(label(text.email, "detailEmail", header));
    h->addWidget(label(text.phone, "detailPhone", header));
    detailLayout_->addWidget(header);

    auto* ribbon = new QWidget(detail_);
    auto* r = new QHBoxLayout(ribbon);
    r->setContentsMargins(0, 0, 0, 0);
    r->addStretch();
    QPointer<InvoicePage> self(this);
    auto* print = new Button(
        QStringLiteral("Print"), [self, invoice] { if (self) self->printInvoice(invoice); }, true, theme::accent(), 8,
        ribbon);
    print->setObjectName(QStringLiteral("printButton"));
    auto* download = new Button(
        QStringLiteral("Download"), [self, invoice] { if (self) self->saveInvoice(invoice); }, false, theme::white(), 8,
        ribbon);
    download->setObjectName(QStringLiteral("downloadButton"));
    r->addWidget(print);
    r->addWidget(download);
    detailLayout_->addWidget(ribbon);

    const int rows = static_cast<int>(text.table.size());
    auto* table = new QTableWidget(rows, 8, detail_);
    table->setObjectName(QStringLiteral("itemTable"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setShowGrid(false);
    for (int row = 0; row < rows; ++row) {
        const bool bold = row == 0 || row >= rows - 3;
        for (int col = 0; col < 8; ++col) {
            auto* cell = new QTableWidgetItem(text.table[static_cast<std::size_t>(row)][col]);
            cell->setTextAlignment(Qt::AlignCenter);
            if (bold && (row == 0 || col == 0 || row == rows - 1)) {
                QFont f = cell->font();
                f.setBold(true);
                cell->setFont(f);
            }
            if (row == 0) cell->setBackground(QColor(0xEE, 0xEE, 0xEE));
            table->setItem(row, col, cell);
        }
    }
    // Proportions 2.2, 2.5, 1.5, 2, fit, fit, 2, 2 where the pane is wide
    // enough; a narrow pane fits every column to its content and scrolls.
    const bool wide = window()->width() >= 1000;
    table->horizontalHeader()->setSectionResizeMode(wide ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    table->resizeRowsToContents();
    int height = wide ? 4 : 4 + table->horizontalScrollBar()->sizeHint().height();
    for (int row = 0; row < rows; ++row) height += table->rowHeight(row);
    table->setMinimumHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailLayout_->addWidget(table);
    detailLayout_->addStretch();

    // Keep the local list's marks and selection in step with the provider.
    const int row = invoice->invoiceNumber ? model_->rowOf(*invoice->invoiceNumber) : -1;
    if (row >= 0 && local_->currentIndex().row() != row) {
        QSignalBlocker block(local_->selectionModel());
        local_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (row < 0) {
        local_->clearSelection();
    }
}

void InvoicePage::pickDate(bool from) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("datePickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    const CivilTime now = civilTime(toLocal(services_.clock.now()));
    const CivilTime current = civilTime(from ? state_->fromDate() : state_->toDate());
    calendar->setMinimumDate(QDate(2015, 1, 1));
    calendar->setMaximumDate(QDate(now.year, now.month, now.day).addDays(1));
    calendar->setSelectedDate(QDate(current.year, current.month, current.day));
    v->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    v->addWidget(buttons);
    QPointer<InvoicePage> self(this);
    connect(dialog, &QDialog::finished, this, [self, calendar, from](int result) {
        if (!self) return;
        DateTime date = from ? self->state_->fromDate() : self->state_->toDate();
        if (result == QDialog::Accepted) {
            const QDate d = calendar->selectedDate();
            CivilTime c = civilTime(date);
            c.year = d.year();
            c.month = d.month();
            c.day = d.day();
            if (auto chosen = fromCivil(c, date.isUtc)) date = *chosen;
        }
        // Cancelled or not, the list loads again.
        if (from) self->state_->onFromDateInvoiceSelected(date);
        else self->state_->onToDateInvoiceSelected(date);
    });
    dialog->open();
}

QCoro::Task<void> InvoicePage::saveInvoice(std::shared_ptr<const Invoice> invoice) {
    QPointer<InvoicePage> self(this);
    const QString path = co_await tuvek::saveInvoice(documents_, invoice);
    if (!self || path.isEmpty()) co_return;
    showSnackBar(self, QStringLiteral("Invoice saved to ") + path);
}

QCoro::Task<void> InvoicePage::printInvoice(std::shared_ptr<const Invoice> invoice) {
    QPointer<InvoicePage> self(this);
    auto prepared = co_await prepareTaxInvoice(documents_, invoice);
    if (!self || !prepared) co_return;
    auto document = std::make_shared<PreparedDocument>(std::move(*prepared));
    openDocumentPreview(self, [document](QPrinter& target) {
        DocumentWriter writer(target, document->fonts);
        paintTaxInvoice(writer, document->text, document->logo);
    });
}

}  // namespace tuvek
