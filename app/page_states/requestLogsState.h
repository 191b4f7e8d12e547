#pragma once

// What the request and error log page does, apart from its widgets: both logs
// newest first and live, the one detail flag of the cards, emptying a log or
// the invoice queue, saving the error list, and leaving the page.

#include "page_states/logListModel.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace tuvek {

namespace store {
class Store;
}
class CreateInvoice;
class EnableDev;
class HomeStateProvider;
class Logs;

class RequestLogsState : public QObject {
    Q_OBJECT
public:
    // Counts the synced invoices once and starts following both logs.
    // `queue` is the app's invoice queue over `store`.
    RequestLogsState(store::Store& store, Logs& logs, EnableDev& dev, HomeStateProvider& home, CreateInvoice& queue,
                     QObject* parent = nullptr);

    bool errorView() const { return errorView_; }
    int syncedInvoices() const { return syncedInvoices_; }
    std::size_t requestCount() const;

    // Both logs newest first, read row by row as they are shown.
    LogListModel& requests() const { return *requests_; }
    LogListModel& errors() const { return *errors_; }
    // Every error entry, newest first.
    QStringList errorEntries() const;
    bool cardOpen(int position) const { return detailOpen_ && position == selectedCard_; }
    // The position the detail flag belongs to; -1 before any press.
    int selectedCard() const { return selectedCard_; }

    void toggleView();
    // One detail flag for all cards: inverts it and selects `position`.
    void onShowDetailPress(int position);
    // Empties the log shown.
    void deleteShownLog();
    // Empties the whole invoice queue, only when a synced invoice was counted.
    void deleteInvoices();
    // The error list, newest first, to "logs.txt".
    bool saveErrorList();
    // Developer mode off, back to the configuration page.
    void closeTab();

Q_SIGNALS:
    void changed();  // the page redraws (view, detail)

private:
    QCoro::Task<void> emptyQueue();

    store::Store& store_;
    Logs& logs_;
    EnableDev& dev_;
    HomeStateProvider& home_;
    CreateInvoice& queue_;
    LogListModel* requests_;
    LogListModel* errors_;
    bool detailOpen_ = false;
    bool errorView_ = false;
    int selectedCard_ = -1;
    int syncedInvoices_ = 0;
};

}  // namespace tuvek
