#pragma once

// The request and error log page: both logs newest first, following the
// store live; copy parts of an exchange, empty either log or the invoice
// queue, save the error list, leave for the configuration page.

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tuvek {

class RequestLogsState;
struct ScreenServices;

class RequestLogs : public QWidget {
    Q_OBJECT
public:
    explicit RequestLogs(ScreenServices& services, QWidget* parent = nullptr);

    RequestLogsState& state() const { return *state_; }
    QWidget* list() const { return list_; }  // the list shown now
    // The page's redraw: header and list.
    void build();
    // The list alone, as a change of a log asks.
    void buildList();

private:
    ScreenServices& services_;
    RequestLogsState* state_;
    QLabel* count_;
    QPushButton* toggle_;
    QWidget* gap_;
    QWidget* list_ = nullptr;
    QVBoxLayout* listHolder_;
};

}  // namespace tuvek
