/*
 * Connects the log page's actions to the boxes and services behind them: two list models read the
 * logs, and errorView_ picks the box that deleteShownLog() empties. Exceptions from opening or
 * clearing a box end in the debug output and do not reach the page. A failed invoice deletion is
 * also added to the error log.
 */
#include "page_states/requestLogsState.h"

#include "models/boxNames.h"
#include "models/createInvoice.h"
#include "models/invoice.h"
#include "page_states/enableDev.h"
#include "services/logs.h"
#include "states/homeStateProvider.h"
#include "store/box.h"
#include "store/store.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

RequestLogsState::RequestLogsState(store::Store& store, Logs& logs, EnableDev& dev, HomeStateProvider& home,
                                   CreateInvoice& queue, QObject* parent)
    : QObject(parent), store_(store), logs_(logs), dev_(dev), home_(home), queue_(queue),
      requests_(new LogListModel(store, LogListModel::Kind::requests, this)),
      errors_(new LogListModel(store, LogListModel::Kind::errors, this)) {
    // If the count fails it stays 0, which makes deleteInvoices() do nothing, and the state is
    // still constructed.
    try {
        syncedInvoices_ = static_cast<int>(syncedInvoiceCount(store_.openBox(boxes::kInvoice)));
    } catch (const std::exception& e) {
        qDebug().noquote() << "RequestLogs:" << e.what();
    }
}

std::size_t RequestLogsState::requestCount() const { return static_cast<std::size_t>(requests_->rowCount()); }

QStringList RequestLogsState::errorEntries() const {
    QStringList entries;
    const int rows = errors_->rowCount();
    entries.reserve(rows);
    for (int row = 0; row < rows; ++row) entries << errors_->entry(row);
    return entries;
}

void RequestLogsState::toggleView() {
    errorView_ = !errorView_;
    emit changed();
}

// With card 1 open, a press on card 2 closes the detail and moves the selection; a second press on
// card 2 opens it.
void RequestLogsState::onShowDetailPress(int position) {
    detailOpen_ = !detailOpen_;
    selectedCard_ = position;
    emit changed();
}

void RequestLogsState::deleteShownLog() {
    try {
        store_.openBox(errorView_ ? boxes::kErrors : boxes::kRequestLog).clear();
    } catch (const std::exception& e) {
        qDebug().noquote() << "Emptying the log:" << e.what();
    }
}

void RequestLogsState::deleteInvoices() {
    if (syncedInvoices_ <= 0) return;
    emptyQueue();
}

// The queue keeps what must outlive the invoices (the numbers accepted, the
// count) durably before it lets them go.
QCoro::Task<void> RequestLogsState::emptyQueue() {
    // deleteInvoices() does not await this task, so a failure has to be handled here, and this
    // object may be destroyed while the queue is working.
    QPointer<RequestLogsState> self(this);
    try {
        auto emptying = queue_.emptyQueue();
        co_await emptying;
    } catch (const std::exception& e) {
        // logs_ is reached through this object, so the check must come before createLog().
        if (!self) co_return;
        qDebug().noquote() << "Emptying the invoices:" << e.what();
        // Shown in the error list: the user must not take the queue for emptied.
        logs_.createLog(QStringLiteral("Delete invoices ::"),
                        QStringLiteral("Deleting the invoices failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool RequestLogsState::saveErrorList() { return logs_.saveFile(errorEntries()); }

void RequestLogsState::closeTab() {
    dev_.resetCount();
    home_.setActivePage(HomePages::systemConfiguration);
}

}  // namespace tuvek
