#pragma once

// What the request and error log page does, apart from its widgets: both logs
// newest first and live, the one detail flag of the cards, emptying a log or
// the invoice queue, saving the error list, and leaving the page.

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tuvek {

namespace store {
class Store;
}
class EnableDev;
class HomeStateProvider;
class Logs;

// One logged exchange as a card shows it; a missing field is "".
struct RequestLogCardData {
    QString title, method, status, url, requestBody, responseBody, headers;
};

class RequestLogsState : public QObject {
    Q_OBJECT
public:
    // Counts the synced invoices once and starts listening to both logs.
    RequestLogsState(store::Store& store, Logs& logs, EnableDev& dev, HomeStateProvider& home,
                     QObject* parent = nullptr);
    ~RequestLogsState() override;

    bool errorView() const { return errorView_; }
    int syncedInvoices() const { return syncedInvoices_; }
    std::size_t requestCount() const;

    std::vector<RequestLogCardData> requests() const;  // newest first
    QStringList errors() const;                         // newest first
    bool cardOpen(int position) const { return detailOpen_ && position == selectedCard_; }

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
    void changed();      // the page redraws (view, detail)
    void logsChanged();  // a log gained or lost entries

private:
    store::Store& store_;
    Logs& logs_;
    EnableDev& dev_;
    HomeStateProvider& home_;
    bool detailOpen_ = false;
    bool errorView_ = false;
    int selectedCard_ = -1;
    int syncedInvoices_ = 0;
    std::uint64_t requestListener_ = 0;
    std::uint64_t errorListener_ = 0;
};

}  // namespace tuvek
