/*
 * Shows invoices in two panes: three tabbed lists at the left and the selected invoice at the
 * right. User actions go to the page state or the invoice provider, and their `changed` signals
 * lead back to rebuild() for the tabs and history, and to rebuildDetail() for the right pane.
 * Showing or resizing the page runs fitWidth(), which switches between the wide and narrow forms
 * at a window width of 1000 and sizes columns, rows and the item table. The upload tab's content
 * comes from a factory set from outside and lives only while that tab is shown.
 */
#include "pages/invoice/invoicePage.h"

#include "documents/taxInvoicePdf.h"
#include "models/invoice.h"
#include "models/syncedInvoice/invoiceSynced.h"
#include "models/userAuth.h"
#include "page_states/invoiceDetail.h"
#include "page_states/invoiceListModel.h"
#include "pages/components/button.h"
#include "pages/components/documentAction.h"
#include "pages/components/dropDown.h"
#include "pages/components/popup.h"
#include "pages/dialogs.h"
#include "pages/invoice/historyRowDelegate.h"
#include "pages/invoice/itemTableView.h"
#include "pages/invoice/queueRowDelegate.h"
#include "runtime/clock.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/screenText.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>

#include <optional>

namespace tuvek {

namespace {

constexpr int kCellPad = 10;  // a list cell's text margins, both sides, with room to spare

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

}  // namespace

InvoicePage::InvoicePage(InvoicePageServices services, DocumentServices documents, QWidget* parent)
    : QWidget(parent), services_(services), documents_(std::move(documents)),
      state_(new InvoicePageState(services, this)), model_(new InvoiceListModel(services.invoices, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(buildLeft(), 1);
    detailPane_ = buildRight();
    layout->addWidget(detailPane_, 2);
    // Connected after both panes are built, because the two rebuild methods write to their widgets
    // without checking for null. The two calls below then fill the panes from the current state,
    // without waiting for a first signal.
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
    v->addLayout(buildTabs(pane));
    v->addLayout(buildTitle(pane));
    v->addWidget(buildDates(pane));
    // A queue whose box could not be opened is not shown as an empty one.
    if (!services_.invoices.unreadable().isEmpty()) {
        QLabel* unreadable = label(services_.invoices.unreadable(), "queueUnreadable", pane);
        unreadable->setWordWrap(true);
        v->addWidget(unreadable);
    }

    // The pages are added in the order of the tab numbers, since rebuild() passes the selected tab
    // straight to setCurrentIndex(). A new page has to take the same place here as its button has
    // in buildTabs().
    content_ = new QStackedWidget(pane);
    content_->addWidget(buildLocalList());
    content_->addWidget(buildHistory());
    content_->addWidget(buildBulkHost());
    v->addWidget(content_, 1);
    return pane;
}

// "Local", "History" and "Upload Bulk Invoice".
QHBoxLayout* InvoicePage::buildTabs(QWidget* pane) {
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    const QString names[3] = {QStringLiteral("Local"), QStringLiteral("History"), QStringLiteral("Upload Bulk Invoice")};
    for (int i = 0; i < 3; ++i) {
        tabs_[i] = new QPushButton(names[i], pane);
        tabs_[i]->setObjectName(QStringLiteral("invoiceTab"));
        tabs_[i]->setProperty("tabIndex", i);
        tabs_[i]->setFlat(true);
        // The click only informs the state. Which button looks selected and which page is in front
        // is settled in rebuild(), from selectedTab().
        connect(tabs_[i], &QPushButton::clicked, this, [this, i] { state_->onTabChange(i); });
        bar->addWidget(tabs_[i], 1);
    }
    return bar;
}

// "Invoices" with the history's period.
QHBoxLayout* InvoicePage::buildTitle(QWidget* pane) {
    auto* title = new QHBoxLayout;
    title->addWidget(label(QStringLiteral("Invoices"), "invoicesTitle", pane, true));
    title->addStretch();
    period_ = new DropDown(InvoicePageState::periods(), [this](const QString& p) { state_->onDropDownSelection(p); },
                           state_->selectedPeriod(), 30, pane);
    period_->setObjectName(QStringLiteral("periodDropDown"));
    title->addWidget(period_);
    return title;
}

// The custom period's two dates, each with its picker.
QWidget* InvoicePage::buildDates(QWidget* pane) {
    dates_ = new QWidget(pane);
    auto* d = new QHBoxLayout(dates_);
    d->setContentsMargins(0, 0, 0, 0);
    // Runs once for "From" and once for "To". The flag is captured by value in the click handler,
    // so each button opens the picker for its own end of the period. The date labels start empty
    // and rebuild() fills them.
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
    return dates_;
}

// The local queue.
QWidget* InvoicePage::buildLocalList() {
    local_ = new QTableView(content_);
    local_->setObjectName(QStringLiteral("localInvoices"));
    // Uniform rows: the view never measures the whole queue. The row header
    // holds one section per row: its mode and size are set before the rows
    // come, so no section is visited for them.
    local_->verticalHeader()->hide();
    local_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    local_->verticalHeader()->setDefaultSectionSize(44);
    local_->setModel(model_);
    local_->setItemDelegate(new QueueRowDelegate(local_));
    local_->setSelectionBehavior(QAbstractItemView::SelectRows);
    local_->setSelectionMode(QAbstractItemView::SingleSelection);
    local_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    local_->setWordWrap(true);
    local_->setShowGrid(false);
    local_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    local_->horizontalHeader()->setStretchLastSection(true);
    // The columns are fitted to the pane (fitWidth): nothing to scroll to.
    local_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    local_->horizontalHeader()->setMinimumSectionSize(20);
    // A click selects the invoice wherever it lands in the row; on the state column it also asks
    // for posting. The lookup by row can come back empty, and then nothing happens.
    connect(local_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const auto invoice = model_->invoiceAt(index.row());
        if (!invoice) return;
        services_.invoices.setSelectedInvoice(invoice);
        if (index.column() == InvoiceListModel::stateColumn) state_->postNow(invoice);
    });
    // Covers moves of the current row that aren't clicks, such as the arrow keys. Invoice numbers
    // are compared first, so arriving at the invoice that is already selected doesn't set it
    // again. The connection belongs to the selection model that setModel() created above; setting
    // another model later would need a new connection.
    connect(local_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const auto invoice = model_->invoiceAt(current.row());
                const auto selected = services_.invoices.selectedInvoice();
                if (invoice && (!selected || selected->invoiceNumber != invoice->invoiceNumber))
                    services_.invoices.setSelectedInvoice(invoice);
            });
    return local_;
}

// The authority's history: "Loading…", then the list under a failure note.
QWidget* InvoicePage::buildHistory() {
    // Page 0 is the loading text and page 1 the list with its failure note. rebuild() picks
    // between them by these indexes.
    history_ = new QStackedWidget(content_);
    auto* spinner = label(QStringLiteral("Loading…"), "historyLoading", history_);
    spinner->setAlignment(Qt::AlignCenter);
    history_->addWidget(spinner);
    auto* historyHost = new QWidget(history_);
    // A failed load says so: an empty list would read as "no invoices".
    historyFailure_ = new QFrame(historyHost);
    historyFailure_->setObjectName(QStringLiteral("historyFailure"));
    auto* failureText = label(QStringLiteral("The history could not be loaded."), "historyFailureText", historyFailure_);
    failureText->setWordWrap(true);
    auto* retry = new QPushButton(QStringLiteral("Retry"), historyFailure_);
    retry->setObjectName(QStringLiteral("historyRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { state_->retryHistory(); });
    auto* failureRow = new QHBoxLayout(historyFailure_);
    failureRow->addWidget(failureText, 1);
    failureRow->addWidget(retry);
    historyList_ = new QListWidget(historyHost);
    historyList_->setObjectName(QStringLiteral("historyList"));
    historyList_->setWordWrap(true);
    historyList_->setResizeMode(QListView::Adjust);
    historyList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyList_->setItemDelegate(new HistoryRowDelegate(historyList_, [this] { return window()->width() >= 1000; }));
    auto* historyColumn = new QVBoxLayout(historyHost);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->addWidget(historyFailure_);
    historyColumn->addWidget(historyList_, 1);
    // The row is used as an index into the state's synced invoices, which works because rebuild()
    // adds the items in that same order. A row of -1 means there is no current item and must not
    // reach the cast, where it would become a huge index.
    connect(historyList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) state_->onSyncedInvoiceSelection(static_cast<std::size_t>(row));
    });
    // Clicking the row that is already current doesn't emit currentRowChanged. This connection
    // lets such a click select the invoice again, for example after one from the local queue was
    // shown in between.
    connect(historyList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        state_->onSyncedInvoiceSelection(static_cast<std::size_t>(historyList_->row(item)));
    });
    history_->addWidget(historyHost);
    return history_;
}

// The upload tab's host, holding the tab's name until the upload is made.
QWidget* InvoicePage::buildBulkHost() {
    bulkHost_ = new QWidget(content_);
    auto* bulkLayout = new QVBoxLayout(bulkHost_);
    bulkLayout->setContentsMargins(0, 0, 0, 0);
    auto* bulk = label(QStringLiteral("Upload Bulk Invoice"), "bulkUploadPlaceholder", bulkHost_);
    bulk->setAlignment(Qt::AlignCenter);
    // Has to stay the first item of this layout: showBulkUpload() finds the placeholder at index 0
    // to hide it.
    bulkLayout->addWidget(bulk);
    return bulkHost_;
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

// The columns are fitted before the state hears of the showing, so whatever it brings in arrives
// in a list that already has its widths. This runs on each show, not just the first.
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
    // The lists and the detail are built anew only when the window crosses the 1000 mark. Other
    // resizes go straight on to the column widths below, so dragging the window's edge doesn't
    // recreate the detail widgets at each step.
    if (wide_ != int(wide)) {
        wide_ = int(wide);
        rebuild();
        rebuildDetail();
    }
    model_->setStacked(!wide);
    local_->setColumnHidden(InvoiceListModel::timeColumn, !wide);
    local_->setColumnHidden(InvoiceListModel::amountsColumn, !wide);
    // Rows are one height for the whole queue (the view never measures it):
    // the height that the longest texts wrap to in these column widths.
    const QFontMetrics plain(local_->font());
    QFont boldFont = local_->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    // Measures the height a text needs once wrapped to a column. The cell's margins are taken off
    // first, with at least 1 left over, and 100000 merely leaves the height open.
    const auto wrapped = [&plain](int width, const QString& text) {
        return plain.boundingRect(QRect(0, 0, std::max(1, width - kCellPad), 100000), Qt::TextWordWrap, text).height();
    };
    const QString time = QStringLiteral("September 30, 2024 12:59 PM");
    const QString amounts = QStringLiteral("Total: ₦99999999.99, Tax: ₦9999999.99");
    // The mark's column is sized for the widest of its three texts in bold, so a change from one
    // state to another doesn't need new widths.
    int stateWidth = 0;
    for (const QString& mark : {QStringLiteral("✔ Synced"), QStringLiteral("⟳ Posting…"), QStringLiteral("⟳ Post now")})
        stateWidth = std::max(stateWidth, bold.horizontalAdvance(mark) + kCellPad);
    const int w = local_->viewport()->width();
    int height = 0;
    if (wide) {
        // The mark takes what it needs; the amounts take the rest.
        const int amountsWidth = std::max(80, w - w / 5 - w / 4 - stateWidth);
        local_->setColumnWidth(InvoiceListModel::numberColumn, w / 5);
        local_->setColumnWidth(InvoiceListModel::timeColumn, w / 4);
        local_->setColumnWidth(InvoiceListModel::amountsColumn, amountsWidth);
        height = std::max(wrapped(w / 4, time), wrapped(amountsWidth, amounts));
    } else {
        // Number, time and amounts stacked; the mark keeps what it needs.
        const int first = std::max(120, w - stateWidth);
        local_->setColumnWidth(InvoiceListModel::numberColumn, first);
        local_->setColumnWidth(InvoiceListModel::stateColumn, std::max(1, w - first));
        height = wrapped(first, QStringLiteral("INV-0000000000\n") + time + u'\n' + amounts);
    }
    // Adds 8 of vertical room to the tallest text, with a minimum of 40: a text 48 high gives rows
    // of 56, while one of 16 gives 40 and not 24.
    setRowHeight(std::max(40, height + 8));
    fitItemTable();
}

void InvoicePage::fitItemTable() {
    // There is no item table while no invoice is selected, yet each resize still comes through
    // here.
    if (!itemTable_) return;
    const QMargins margins = detailLayout_->contentsMargins();
    // Room is kept for the pane's scroll bar, which a tall invoice brings.
    auto* pane = static_cast<QScrollArea*>(detailPane_);
    itemTable_->fit(pane->width() - 2 * pane->frameWidth() - pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent) -
                    margins.left() - margins.right());
}

// A new height for every row. The header would announce each row's resize
// to the view, once per queued invoice: it is told once, after all of them.
void InvoicePage::setRowHeight(int height) {
    QHeaderView* rows = local_->verticalHeader();
    // Most resizes leave the wrapped height as it was, and this spares the queue a new layout for
    // them.
    if (rows->defaultSectionSize() == height) return;
    {
        QSignalBlocker quiet(rows);
        rows->setDefaultSectionSize(height);
    }
    local_->doItemsLayout();
}

void InvoicePage::rebuild() {
    const int tab = state_->selectedTab();
    for (int i = 0; i < 3; ++i) {
        tabs_[i]->setProperty("selected", i == tab);
        // A style sheet rule that depends on a property isn't evaluated again when the property
        // changes. Taking the style off and putting it back makes the new "selected" value show.
        tabs_[i]->style()->unpolish(tabs_[i]);
        tabs_[i]->style()->polish(tabs_[i]);
    }
    period_->setVisible(tab == InvoicePageState::historyTab);
    period_->setValue(state_->selectedPeriod());
    dates_->setVisible(state_->selectedPeriod() == QStringLiteral("Custom"));
    fromText_->setText(dateText(state_->fromDate()));
    toText_->setText(dateText(state_->toDate()));
    content_->setCurrentIndex(tab);
    // Guards the upload widget: showBulkUpload() destroys the present one and makes another, so
    // calling it on each state change would throw away the upload tab while it is in use.
    if (tab != shownTab_) {
        shownTab_ = tab;
        // The upload tab and its history take the whole width.
        detailPane_->setVisible(tab != InvoicePageState::bulkUploadTab || !bulkUploadFactory_);
        showBulkUpload(tab == InvoicePageState::bulkUploadTab);
    }
    history_->setCurrentIndex(state_->isLoading() ? 0 : 1);
    historyFailure_->setVisible(state_->historyFailed());

    const bool wide = window()->width() >= 1000;
    // Clearing and refilling can move the current row, and currentRowChanged would then report a
    // selection the user never made. Only the list widget's own signals are held back; its model
    // still tells the view what changed.
    QSignalBlocker block(historyList_);
    historyList_->clear();
    for (const InvoiceSynced& s : state_->syncedInvoices()) {
        const QString number = u'#' + orNull(s.invoiceNumber);
        const QString time = screenDateTime(s.createdAt);
        const QString amounts =
            QStringLiteral("Total: ₦") + shortest(s.total.amountTaxIncluded) + QStringLiteral(", Tax: ₦") + fixed2(s.total.taxAmount);
        // The text is what a screen reader says; the delegate draws the roles.
        auto* item = new QListWidgetItem(number + (wide ? QStringLiteral(" ") : QStringLiteral("\n")) + time +
                                             QStringLiteral("  ✔\n") + amounts,
                                         historyList_);
        item->setData(HistoryRowDelegate::kNumberRole, number);
        item->setData(HistoryRowDelegate::kTimeRole, time);
        item->setData(HistoryRowDelegate::kAmountsRole, amounts);
    }
}

// May be called while the upload tab is already in front. The widget is then made at once, since
// rebuild() acts only on a change of tab.
void InvoicePage::setBulkUploadFactory(std::function<QWidget*(QWidget*)> factory) {
    bulkUploadFactory_ = std::move(factory);
    if (shownTab_ == InvoicePageState::bulkUploadTab) {
        detailPane_->setVisible(!bulkUploadFactory_);
        showBulkUpload(true);
    }
}

void InvoicePage::showBulkUpload(bool shown) {
    // The old widget is hidden at once but deleted from the event loop, so a call that started in
    // one of its own signals can still return into it. The pointer is cleared first, so an early
    // return below leaves none behind.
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
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately; a stretch has no widget. The widgets go through deleteLater() because the change
    // may have begun in one of them.
    while (QLayoutItem* item = detailLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Cleared before the early return, so a resize with no invoice selected can't reach a table
    // that is waiting to be deleted.
    itemTable_ = nullptr;
    const auto invoice = services_.invoices.selectedInvoice();
    if (!invoice) return;
    std::shared_ptr<UserAuth> user;
    // A failure to read the signed-in user doesn't stop the detail from being shown: `user` stays
    // null and the text is made without it.
    try {
        user = signedInUser(services_.store);
    } catch (const std::exception&) {
    }
    const InvoiceDetailText text = invoiceDetailText(user.get(), *invoice);

    detailLayout_->addWidget(buildDetailHeader(text));
    detailLayout_->addWidget(buildDetailActions(invoice));
    detailLayout_->addWidget(buildItemTable(text.table));
    detailLayout_->addStretch();
    selectInList(*invoice);
}

// The number and date, then the customer.
QWidget* InvoicePage::buildDetailHeader(const InvoiceDetailText& text) {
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
    return header;
}

// "Print" and "Download" at the right.
QWidget* InvoicePage::buildDetailActions(const std::shared_ptr<const Invoice>& invoice) {
    auto* ribbon = new QWidget(detail_);
    auto* r = new QHBoxLayout(ribbon);
    r->setContentsMargins(0, 0, 0, 0);
    r->addStretch();
    // The handlers hold the page weakly, so a press handled after the page is gone does nothing.
    // They hold the invoice itself, so the buttons act on the one displayed beside them and don't
    // look up the current selection.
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
    return ribbon;
}

// The item table, fitted to the pane.
QWidget* InvoicePage::buildItemTable(const InvoiceItemTable& items) {
    // A narrow pane sets the table a size smaller, so more amounts fit.
    itemTable_ = new ItemTableView(items, window()->width() < 1000, detail_);
    // Works through the itemTable_ member, so that has to be assigned first. Fitting here gives a
    // new table its width without waiting for the next resize.
    fitItemTable();
    return itemTable_;
}

// Keeps the local list's marks and selection in step with the provider.
void InvoicePage::selectInList(const Invoice& invoice) {
    // An invoice without a number, or one that isn't in the queue, such as one picked from the
    // history, gives a negative row and clears the list's selection below.
    const int row = invoice.invoiceNumber ? model_->rowOf(*invoice.invoiceNumber) : -1;
    if (row >= 0 && local_->currentIndex().row() != row) {
        // Moving the current row would otherwise run the currentRowChanged handler from
        // buildLocalList(), which can write a selection back to the provider while this one is
        // still being shown.
        QSignalBlocker block(local_->selectionModel());
        local_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (row < 0) {
        local_->clearSelection();
    }
}

void InvoicePage::pickDate(bool from) {
    // Today is taken in local time and sets the upper limit, which is one day later: on 2024-09-30
    // the last date to pick is 2024-10-01. QDate carries the step over month and year ends.
    const CivilTime now = civilTime(toLocal(services_.clock.now()));
    const CivilTime current = civilTime(from ? state_->fromDate() : state_->toDate());
    QPointer<InvoicePage> self(this);
    openDatePicker(this,
                   {QDate(2015, 1, 1), QDate(now.year, now.month, now.day).addDays(1),
                    QDate(current.year, current.month, current.day)},
                   [self, from](std::optional<QDate> picked) {
                       // The picker answers through a callback, by which time the page may have
                       // been destroyed.
                       if (!self) return;
                       DateTime date = from ? self->state_->fromDate() : self->state_->toDate();
                       if (picked) {
                           // Only the day is replaced and the time of day stays: 2024-03-05 14:20
                           // with 2024-04-10 picked becomes 2024-04-10 14:20. If the fields don't
                           // make a valid time, the earlier date is kept.
                           CivilTime c = civilTime(date);
                           c.year = picked->year();
                           c.month = picked->month();
                           c.day = picked->day();
                           if (auto chosen = fromCivil(c, date.isUtc)) date = *chosen;
                       }
                       // Cancelled or not, the list loads again.
                       if (from) self->state_->onFromDateInvoiceSelected(date);
                       else self->state_->onToDateInvoiceSelected(date);
                   });
}

QCoro::Task<void> InvoicePage::saveInvoice(std::shared_ptr<const Invoice> invoice) {
    // The namespace has to be spelled out: inside the class, plain saveInvoice would find this
    // method and hide the free function that prepares the document.
    return saveDocument(this, tuvek::saveInvoice(documents_, std::move(invoice)));
}

QCoro::Task<void> InvoicePage::printInvoice(std::shared_ptr<const Invoice> invoice) {
    // Takes the same path as saving, with the tax invoice prepared first and then handed to the
    // printing step. This page serves as the parent for either.
    return printDocument(this, prepareTaxInvoice(documents_, std::move(invoice)));
}

}  // namespace tuvek
