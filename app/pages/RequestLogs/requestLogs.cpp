#include "pages/RequestLogs/requestLogs.h"

#include "page_states/requestLogsState.h"
#include "pages/RequestLogs/components/requestLogCard.h"
#include "pages/components/snackBar.h"
#include "pages/mainWindow.h"
#include "pages/screenServices.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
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

RequestLogs::RequestLogs(ScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      state_(new RequestLogsState(services.store, services.logs, services.dev, services.home, this)) {
    RequestLogsState* s = state_;
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("deleteLog"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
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

    auto* content = new QWidget;
    listHolder_ = new QVBoxLayout(content);
    listHolder_->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("logScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->addLayout(header);
    layout->addWidget(scroll, 1);

    // A card's own button changes the state: rebuild after its click is done.
    connect(state_, &RequestLogsState::changed, this, &RequestLogs::build, Qt::QueuedConnection);
    connect(state_, &RequestLogsState::logsChanged, this, &RequestLogs::buildList, Qt::QueuedConnection);
    build();
}

void RequestLogs::build() {
    count_->setText(QStringLiteral("Request Logs: ") + QString::number(state_->requestCount()) +
                    QStringLiteral("\t\tSynced invoices: ") + QString::number(state_->syncedInvoices()));
    toggle_->setText(state_->errorView() ? QStringLiteral("Request Logs") : QStringLiteral("Error Logs"));
    // A quarter of the window where there is room; narrower windows take it first.
    gap_->setMaximumWidth(window()->width() / 4);
    buildList();
}

void RequestLogs::buildList() {
    if (list_) {
        listHolder_->removeWidget(list_);
        list_->hide();
        list_->deleteLater();
    }
    list_ = new QWidget;
    list_->setObjectName(state_->errorView() ? QStringLiteral("errorList") : QStringLiteral("requestList"));
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    RequestLogsState* s = state_;
    if (state_->errorView()) {
        auto* save = new QToolButton(list_);
        save->setObjectName(QStringLiteral("saveErrorList"));
        save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
        save->setAutoRaise(true);
        connect(save, &QToolButton::clicked, this, [s] { s->saveErrorList(); });
        column->addWidget(save, 0, Qt::AlignRight);
        for (const QString& entry : state_->errors()) {
            auto* text = new QLabel(entry, list_);
            text->setObjectName(QStringLiteral("errorEntry"));
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(text);
        }
    } else {
        QPointer<QWidget> host(&services_.window);
        auto copied = [host](const QString& text) {
            if (host) showSnackBar(host, text);
        };
        const auto rows = state_->requests();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            column->addWidget(new RequestLogCard(rows[static_cast<std::size_t>(i)], state_->cardOpen(i),
                                                 [s, i] { s->onShowDetailPress(i); }, copied, window()->width(), list_));
    }
    column->addStretch();
    listHolder_->addWidget(list_);
}

}  // namespace tuvek
