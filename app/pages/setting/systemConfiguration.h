#pragma once

// The system configuration page: the title with the developer tap target,
// "Save Error Logs", the integration settings form, the history of saves in
// developer mode, the "Test", "Cancel" and "Save" buttons and the
// unsaved-changes notice. What it does is SystemConfigurationState's.

#include "pages/setting/components/systemConfigurationCard.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace tuvek {

class SystemConfigurationState;
struct ScreenServices;

class SystemConfiguration : public QWidget {
    Q_OBJECT
public:
    explicit SystemConfiguration(ScreenServices& services, QWidget* parent = nullptr);

    SystemConfigurationState& state() const { return *state_; }
    SystemConfigurationCard* card() const { return card_; }

    // Re-evaluates everything the page shows from the state.
    void redraw();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* buildHeader(QWidget* content);
    QWidget* buildHistory(QWidget* content);
    QHBoxLayout* buildButtons(QWidget* content);
    // Sizes the text boxes from the room beside the history column.
    void fitFields();

    SystemConfigurationState* state_;
    SystemConfigurationCard* card_;
    QPushButton* saveErrorLogs_;
    QWidget* history_;
    QListWidget* historyList_;
    QPushButton* test_;
    QLabel* notice_;
    QScrollArea* scroll_;
    QHBoxLayout* body_;  // the form and the history column
};

}  // namespace tuvek
