#include "pages/RequestLogs/requestLogs.h"

#include "page_states/requestLogsState.h"
#include "pages/RequestLogs/components/logListView.h"
#include "pages/RequestLogs/components/requestLogCard.h"
#include "pages/components/snackBar.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tuvek {

namespace {

QPushButton* textButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setProperty("textButton", true);
    return button;
}

}  // namespace

RequestLogs::RequestLogs(RequestLogsServices services, QWidget* parent)
    : QWidget(parent), state_(new RequestLogsState(services.store, services.logs, services.dev, services.home,
                                                   services.invoiceQueue, this)) {
    QHBoxLayout* header = buildHeader();
    lists_ = new QStackedWidget(this);
    lists_->addWidget(buildRequestList());
    lists_->addWidget(buildErrorList());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->addLayout(header);
    layout->addWidget(lists_, 1);

    // A card's own button changes the state: redraw after its click is done.
    connect(state_, &RequestLogsState::changed, this, &RequestLogs::build, Qt::QueuedConnection);
    // Rows moving under the open position put another record's card there.
    LogListModel* model = &state_->requests();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &RequestLogs::placeOpenCard);
    connect(model, &QAbstractItemModel::modelReset, this, &RequestLogs::placeOpenCard);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                if (roles == QList<int>{Qt::AccessibleTextRole}) return;  // placeOpenCard's own
                const int open = state_->selectedCard();
                if (state_->cardOpen(open) && from.row() <= open && open <= to.row()) placeOpenCard();
            });
    build();
}

// The delete mark and the counts at the left; "Delete invoices", the other
// log and "Close Tab" at the right.
QHBoxLayout* RequestLogs::buildHeader() {
    RequestLogsState* s = state_;
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("deleteLog"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    remove->setToolTip(QStringLiteral("Empty this log"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [s] { s->deleteShownLog(); });
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("requestCount"));
    count_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);  // never cut
    auto* deleteInvoices = textButton(QStringLiteral("Delete invoices"), "deleteInvoices", this);
    connect(deleteInvoices, &QPushButton::clicked, this, [s] { s->deleteInvoices(); });
    gap_ = new QWidget(this);
    gap_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toggle_ = textButton(QString(), "toggleView", this);
    connect(toggle_, &QPushButton::clicked, this, [s] { s->toggleView(); });
    auto* closeTab = textButton(QStringLiteral("Close Tab"), "closeTab", this);
    // Leaving replaces this page: let the click finish first.
    connect(closeTab, &QPushButton::clicked, this, [s] { QMetaObject::invokeMethod(s, [s] { s->closeTab(); }, Qt::QueuedConnection); });

    auto* header = new QHBoxLayout;
    header->addWidget(remove);
    header->addWidget(count_);
    header->addStretch();
    header->addWidget(deleteInvoices);
    header->addWidget(gap_);
    header->addWidget(toggle_);
    header->addWidget(closeTab);
    return header;
}

// The request log: closed cards drawn by the delegate, the open one a widget.
QWidget* RequestLogs::buildRequestList() {
    RequestLogsState* s = state_;
    requests_ = new LogListView(lists_);
    requests_->setObjectName(QStringLiteral("requestList"));
    auto* cards = new RequestLogCardDelegate([s](int row) { s->onShowDetailPress(row); },
                                             [s](int row) { return s->cardOpen(row); }, [this] { return openHeight_; },
                                             requests_);
    requests_->setItemDelegate(cards);
    QStyleOptionViewItem usual;
    usual.font = requests_->font();
    usual.rect = QRect(0, 0, 1000, 1);
    // Titles are a first line and the time.
    requests_->setUsualRowHeight(cards->heightFor(usual, QStringLiteral("Title\nTime")));
    requests_->setModel(&state_->requests());
    connect(requests_, &LogListView::rowActivated, this, [s](int row) { s->onShowDetailPress(row); });
    connect(requests_, &LogListView::rowsMoved, this, &RequestLogs::moveOpenCard);
    return requests_;
}

// The error log with its save mark.
QWidget* RequestLogs::buildErrorList() {
    RequestLogsState* s = state_;
    errorList_ = new QWidget(lists_);
    errorList_->setObjectName(QStringLiteral("errorList"));
    auto* save = new QToolButton(errorList_);
    save->setObjectName(QStringLiteral("saveErrorList"));
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setToolTip(QStringLiteral("Save to logs.txt"));
    save->setAutoRaise(true);
    connect(save, &QToolButton::clicked, this, [s] { s->saveErrorList(); });
    errors_ = new LogListView(errorList_);
    errors_->setObjectName(QStringLiteral("errorEntries"));
    errors_->setItemDelegate(new ErrorEntryDelegate(errors_));
    // An entry is five lines: a blank, the version and time, the title, the error, the dashes.
    errors_->setUsualRowHeight(5 * errors_->fontMetrics().lineSpacing() + 2 * ErrorEntryDelegate::kPad + 1);
    errors_->setModel(&state_->errors());
    auto* errorColumn = new QVBoxLayout(errorList_);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->addWidget(save, 0, Qt::AlignRight);
    errorColumn->addWidget(errors_, 1);
    return errorList_;
}

QWidget* RequestLogs::list() const { return state_->errorView() ? errorList_ : static_cast<QWidget*>(requests_); }

RequestLogCard* RequestLogs::openCard() const {
    return openCard_ && !openCard_->isHidden() ? openCard_ : nullptr;
}

void RequestLogs::build() {
    count_->setText(QStringLiteral("Request Logs: ") + QString::number(state_->requestCount()) +
                    QStringLiteral("\t\tSynced invoices: ") + QString::number(state_->syncedInvoices()));
    toggle_->setText(state_->errorView() ? QStringLiteral("Request Logs") : QStringLiteral("Error Logs"));
    // A quarter of the window where there is room; narrower windows take it first.
    gap_->setMaximumWidth(window()->width() / 4);
    lists_->setCurrentWidget(list());
    placeOpenCard();
}

void RequestLogs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The open card's rows are as wide as the window allows.
    if (openIndex_.isValid() && window()->width() != openWidth_) placeOpenCard();
}

void RequestLogs::placeOpenCard() {
    const int position = state_->selectedCard();
    LogListModel& model = state_->requests();
    const bool open = state_->cardOpen(position) && position >= 0 && position < model.rowCount();
    if (open) {
        const RequestLogCardData data = model.card(position);
        if (!openCard_ || window()->width() != openWidth_) {
            // Made once (and again for a new window width): records arriving
            // while it is open only change what it shows.
            delete openCard_;
            RequestLogsState* s = state_;
            QPointer<RequestLogs> self(this);
            auto copied = [self](const QString& text) {
                if (self) showSnackBar(self, text);
            };
            openWidth_ = window()->width();
            openCard_ = new RequestLogCard(data, true, [s] { s->onShowDetailPress(s->selectedCard()); }, copied,
                                           openWidth_, requests_->viewport());
        } else {
            openCard_->setData(data);
        }
        const int width = requests_->viewport()->width();
        openHeight_ = (openCard_->hasHeightForWidth() ? openCard_->heightForWidth(width) : openCard_->sizeHint().height()) +
                      RequestLogCardDelegate::kGap;
        openCard_->show();
    } else if (openCard_) {
        openCard_->hide();
    }
    // The row that was tall for the card (it moves with its record) goes
    // back to its own height; the open position takes the card's.
    const QPersistentModelIndex wasTall = openIndex_;
    openIndex_ = open ? QPersistentModelIndex(model.index(position)) : QPersistentModelIndex();
    if (wasTall.isValid() && wasTall != openIndex_) requests_->resizeRowToContents(wasTall.row());
    if (open) requests_->setRowHeight(position, openHeight_);
    model.setOpenRow(open ? position : -1);
    requests_->fitVisibleRows();
    moveOpenCard();
}

void RequestLogs::moveOpenCard() {
    if (!openCard_ || openCard_->isHidden() || !openIndex_.isValid()) return;
    const QRect row = requests_->visualRect(openIndex_);
    openCard_->setGeometry(row.adjusted(0, RequestLogCardDelegate::kGap / 2, 0, -RequestLogCardDelegate::kGap / 2));
    openCard_->raise();
}

}  // namespace tuvek
