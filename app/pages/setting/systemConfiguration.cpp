/*
 * Builds the configuration page once and afterwards only refreshes it from its state object.
 * Clicks go to methods of state_, and its changed signal leads back to redraw(), which sets what
 * is visible, refills the history list and ends by fitting the text boxes to the room left.
 * Messages from the state appear as snack bars on the main window. The constructor builds the
 * widgets first, then connects the signals and only then starts the state, because redraw() uses
 * the widgets built before.
 */
#include "pages/setting/systemConfiguration.h"

#include "page_states/systemConfigurationState.h"
#include "pages/components/button.h"
#include "pages/components/snackBar.h"
#include "pages/mainWindow.h"
#include "pages/screenServices.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace tuvek {

namespace {

constexpr int kHistoryGap = 16;  // between the form and the history column

// Picks what the state works with, in the order SystemConfigurationServices takes it. The window
// and the dialogs are left out: the page and the card use those themselves.
SystemConfigurationServices stateServices(ScreenServices& s) {
    return {s.store, s.logs, s.http, s.clock, s.env, s.dev, s.engine};
}

}  // namespace

SystemConfiguration::SystemConfiguration(ScreenServices& services, QWidget* parent)
    : QWidget(parent), state_(new SystemConfigurationState(stateServices(services), this)) {
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("systemConfigurationContent"));

    QHBoxLayout* header = buildHeader(content);
    card_ = new SystemConfigurationCard(*state_, services.dialogs, content);
    body_ = new QHBoxLayout;
    body_->addWidget(card_, 1, Qt::AlignTop);
    body_->addSpacing(kHistoryGap);
    body_->addWidget(buildHistory(content), 0, Qt::AlignTop);
    QHBoxLayout* buttons = buildButtons(content);
    notice_ = new QLabel(QStringLiteral("* Changes not saved yet!"), content);
    notice_->setObjectName(QStringLiteral("unsavedNotice"));

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addLayout(body_);
    column->addLayout(buttons);
    column->addWidget(notice_, 0, Qt::AlignRight);
    column->addStretch();

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("systemConfigurationScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // QScrollArea wants the content to have its layout before it is given the widget, so this
    // comes after the column is filled.
    scroll_->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    connect(state_, &SystemConfigurationState::changed, this, &SystemConfiguration::redraw);
    // The window is held weakly, so a message that comes after it has been destroyed is dropped
    // instead of reaching a dangling pointer.
    QPointer<QWidget> window(&services.window);
    connect(state_, &SystemConfigurationState::message, this, [window](const QString& text) {
        if (window) showSnackBar(window, text);
    });
    // Started after both connections, so that a change or message sent during the start is not
    // lost. The redraw after it fills the page even if the start reports no change.
    state_->initState();
    redraw();
}

// Title: "POS System " and the tap target; "Save Error Logs" while an error was logged.
QHBoxLayout* SystemConfiguration::buildHeader(QWidget* content) {
    SystemConfigurationState* s = state_;
    auto* title = new QLabel(QStringLiteral("POS System "), content);
    title->setObjectName(QStringLiteral("configurationHeading"));
    auto* tapTarget = new QPushButton(QStringLiteral("Configuration"), content);
    tapTarget->setObjectName(QStringLiteral("configurationTitle"));
    // Flat and with the plain arrow cursor, the button looks like the second half of the heading;
    // the zero spacing of the row below joins the two into one title.
    tapTarget->setFlat(true);
    tapTarget->setCursor(Qt::ArrowCursor);
    connect(tapTarget, &QPushButton::clicked, this, [s] { s->tapTitle(); });
    saveErrorLogs_ = new Button(QStringLiteral("Save Error Logs"), [s] { s->saveErrorLogs(); }, true, theme::accent(), 8, content);
    saveErrorLogs_->setObjectName(QStringLiteral("saveErrorLogs"));
    saveErrorLogs_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(title);
    header->addWidget(tapTarget);
    header->addStretch();
    header->addWidget(saveErrorLogs_);
    return header;
}

// History of saves (developer mode).
QWidget* SystemConfiguration::buildHistory(QWidget* content) {
    SystemConfigurationState* s = state_;
    history_ = new QWidget(content);
    history_->setObjectName(QStringLiteral("historyColumn"));
    history_->setFixedWidth(220);
    auto* close = new Button(QStringLiteral("Close"), [s] { s->closeHistory(); }, true, theme::accent(), 6, history_);
    close->setObjectName(QStringLiteral("closeHistory"));
    historyList_ = new QListWidget(history_);
    historyList_->setObjectName(QStringLiteral("historyList"));
    historyList_->setMinimumHeight(160);
    // The row number serves as the index into the state's history, so the list has to keep the
    // order in which redraw() fills it. The row is read before the call, since a redraw during it
    // would clear the list and delete the item.
    connect(historyList_, &QListWidget::itemClicked, this, [this, s](QListWidgetItem* item) {
        s->loadHistory(static_cast<std::size_t>(historyList_->row(item)));
    });
    auto* historyLayout = new QVBoxLayout(history_);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(close, 0, Qt::AlignLeft);
    historyLayout->addWidget(historyList_, 1);
    return history_;
}

// "Test", "Cancel" and "Save", right-aligned.
QHBoxLayout* SystemConfiguration::buildButtons(QWidget* content) {
    SystemConfigurationState* s = state_;
    test_ = new Button(QStringLiteral("Test"), [s] {
        auto task = s->onTestButtonPress();  // not awaited: the state says how it went
    }, true, theme::accent(), 10, content);
    test_->setObjectName(QStringLiteral("testButton"));
    auto* cancel = new Button(QStringLiteral("Cancel"), [s] { s->onCancel(); }, true, theme::accent(), 10, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new Button(QStringLiteral("Save"), [s] { s->onConfigSave(); }, false, theme::white(), 10, content);
    save->setObjectName(QStringLiteral("saveButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test_);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    return buttons;
}

// Runs on every change the state reports. The fields are fitted last, because the room for them
// depends on whether the history shows.
void SystemConfiguration::redraw() {
    card_->redraw();
    saveErrorLogs_->setVisible(state_->showsSaveErrorLogs());
    history_->setVisible(state_->showsHistory());
    // The list is filled afresh only while it shows; clearing it first avoids doubled rows, but
    // also drops the selection.
    if (state_->showsHistory()) {
        historyList_->clear();
        for (const auto& line : state_->history()) {
            auto* item = new QListWidgetItem(line.time, historyList_);
            item->setToolTip(line.summary);
        }
    }
    test_->setVisible(state_->showsTestButton());
    notice_->setVisible(state_->hasUnsavedChanges());
    fitFields();
}

void SystemConfiguration::fitFields() {
    // What the page takes beside the card: its margins, the history column
    // while it shows, and the vertical bar's room whether it shows or not, so
    // that its coming never brings a horizontal one.
    const QMargins margins = scroll_->widget()->layout()->contentsMargins();
    int beside = margins.left() + margins.right() + scroll_->verticalScrollBar()->sizeHint().width();
    // The row holds the form, a spacer and the history, hence two spacings besides the gap. body_
    // sets no spacing and takes the column's 12, so the history costs 2 * 12 + 16 + 220 = 260
    // pixels on top of the margins and the bar.
    if (state_->showsHistory()) beside += 2 * body_->spacing() + kHistoryGap + history_->width();
    card_->fitFields(window()->width(), width() - beside);
}

void SystemConfiguration::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitFields();
}

}  // namespace tuvek
