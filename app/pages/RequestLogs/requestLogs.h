#pragma once

// The request and error log page: both logs newest first, following the
// store live; copy parts of an exchange, empty either log or the invoice
// queue, save the error list, leave for the configuration page.

#include <QPersistentModelIndex>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace tuvek {

namespace store {
class Store;
}
class CreateInvoice;
class EnableDev;
class HomeStateProvider;
class LogListView;
class Logs;
class RequestLogCard;
class RequestLogsState;

struct RequestLogsServices {
    store::Store& store;
    Logs& logs;
    EnableDev& dev;
    HomeStateProvider& home;
    CreateInvoice& invoiceQueue;
};

class RequestLogs : public QWidget {
    Q_OBJECT
public:
    explicit RequestLogs(RequestLogsServices services, QWidget* parent = nullptr);

    RequestLogsState& state() const { return *state_; }
    QWidget* list() const;  // the list shown now: "requestList" or "errorList"
    LogListView* requestView() const { return requests_; }
    LogListView* errorView() const { return errors_; }
    // The card shown open over its row; null while every card is closed.
    RequestLogCard* openCard() const;
    // The page's redraw: header, list and the open card.
    void build();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* buildHeader();
    QWidget* buildRequestList();
    QWidget* buildErrorList();
    // The detail flag belongs to a position: one card widget stands over
    // that row and shows whichever record is there now.
    void placeOpenCard();
    void moveOpenCard();

    RequestLogsState* state_;
    QLabel* count_;
    QPushButton* toggle_;
    QWidget* gap_;
    QStackedWidget* lists_;
    LogListView* requests_;
    QWidget* errorList_;
    LogListView* errors_;
    RequestLogCard* openCard_ = nullptr;
    QPersistentModelIndex openIndex_;  // the row made tall for the card
    int openHeight_ = 0;
    int openWidth_ = 0;
};

}  // namespace tuvek
