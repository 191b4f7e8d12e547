/*
 * Builds the dashboard's widgets once and from then on only refreshes them from a state object. A
 * chosen period, a retry or a download goes to DashboardState; its changed signal leads back to
 * rebuild, which copies totals, period and sales series into the widgets. Rebuild reads nothing
 * back from the widgets, so it can be repeated freely. The card sizes are separate and follow the
 * page's resize events.
 */
#include "pages/dashboard/dashboardPage.h"

#include "page_states/dashboardState.h"
#include "page_states/salesPoints.h"
#include "pages/components/button.h"
#include "pages/components/dropDown.h"
#include "pages/components/snackBar.h"
#include "pages/dashboard/changelogDialog.h"
#include "pages/dashboard/infoCard.h"
#include "pages/dashboard/salesChart.h"
#include "runtime/clock.h"
#include "text/isoTime.h"
#include "theme/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace tuvek {

namespace {

// Takes the date from the given clock, not from the system, so the chart's today agrees with that
// clock.
QDate todayOf(const Clock& clock) {
    const CivilTime now = civilTime(clock.now());
    return QDate(now.year, now.month, now.day);
}

}  // namespace

// The state is made in the initialiser list because the body already reads its selected period and
// connects to it. As a child of the page it is deleted with it.
DashboardPage::DashboardPage(DashboardServices services, QWidget* parent)
    : QWidget(parent), state_(new DashboardState(std::move(services), this)) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    scroll->setWidget(content);

    auto* title = new QLabel(QStringLiteral("Analysis"), content);
    title->setObjectName(QStringLiteral("dashboardTitle"));

    // Their colours (red, blue, green) come from the theme's sheet, by name.
    count_ = new InfoCard(QStringLiteral("Total Number of Invoice"), content);
    count_->setObjectName(QStringLiteral("cardInvoiceCount"));
    amount_ = new InfoCard(QStringLiteral("Total Invoices Amount"), content);
    amount_->setObjectName(QStringLiteral("cardInvoiceAmount"));
    tax_ = new InfoCard(QStringLiteral("Total Tax Amount Collected"), content);
    tax_->setObjectName(QStringLiteral("cardTaxAmount"));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    for (InfoCard* c : {count_, amount_, tax_}) {
        cards->addWidget(c);
        // All three cards share one retry: whichever asks for it, the totals as a whole are
        // requested again.
        connect(c, &InfoCard::retryRequested, state_, &DashboardState::retryTotals);
    }
    cards->addStretch();

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("salesBox"));
    auto* boxTitle = new QLabel(QStringLiteral("Daily Sales Graph"), box);
    boxTitle->setObjectName(QStringLiteral("salesTitle"));
    period_ = new DropDown(
        salesPeriods(), [this](const QString& p) { state_->onDropDownSelection(p); }, state_->selectedPeriod(), 30, box);
    period_->setObjectName(QStringLiteral("periodDropDown"));
    period_->setMinimumWidth(140);
    auto* download = new Button(QStringLiteral("Download"), [this] { saveExcel(); }, false, theme::white(), 8, box);
    download->setObjectName(QStringLiteral("downloadButton"));
    auto* header = new QHBoxLayout;
    header->addWidget(boxTitle);
    header->addStretch();
    header->addWidget(period_);
    header->addSpacing(8);
    header->addWidget(download);
    chart_ = new SalesChart(box);
    connect(chart_, &SalesChart::retryRequested, state_, &DashboardState::retryChart);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    boxLayout->addLayout(header);
    boxLayout->addWidget(chart_);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(16);
    column->addWidget(title);
    column->addLayout(cards);
    column->addWidget(box);
    column->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(state_, &DashboardState::changed, this, &DashboardPage::rebuild);
    connect(state_, &DashboardState::changelogDue, this,
            [this] { showChangelog(this, DashboardState::kChangelog); });
    // Drawn once before start(), and start() comes after the connections, so that a signal it
    // sends straight away is not missed.
    rebuild();
    state_->start();
}

void DashboardPage::rebuild() {
    // Failure is tested before loading, so it wins if both are reported.
    if (state_->totalsFailed()) {
        // Unknown figures are never shown as zeros.
        for (InfoCard* c : {count_, amount_, tax_}) c->setFailed(QStringLiteral("Could not load"));
    } else if (state_->totalsLoading()) {
        for (InfoCard* c : {count_, amount_, tax_}) c->setValue(QStringLiteral("\u2026"));
    } else {
        count_->setValue(state_->invoiceCount());
        amount_->setValue(QStringLiteral("\u20A6 ") + state_->totalAmount());
        tax_->setValue(QStringLiteral("\u20A6 ") + state_->totalTax());
    }
    // Sets the drop-down back to the state's choice, in case the two differ.
    period_->setValue(state_->selectedPeriod());
    // Today is worked out at each redraw, so a page left open past midnight gets the new date with
    // the next change.
    chart_->draw(state_->salesSeries(), state_->chartLoading(), state_->chartFailed(), state_->selectedPeriod(),
                 todayOf(state_->services().clock));
}

// Measures the window, not the page: 1200 wide gives cards of 300 by 80, 1000 gives 250 by 100, as
// the lower height starts above 1000.
void DashboardPage::fitCards() {
    const int width = window()->width();
    for (InfoCard* c : {count_, amount_, tax_}) c->setFixedSize(width / 4, width > 1000 ? 80 : 100);
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCards();
}

void DashboardPage::saveExcel() {
    // Without a path there is no file to name, and no message is shown.
    if (const std::optional<QString> path = state_->saveExcel())
        showSnackBar(this, QStringLiteral("Sales Report saved to ") + *path);
}

}  // namespace tuvek
