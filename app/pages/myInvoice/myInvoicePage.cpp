/*
 * Shows the taxpayer's bills as cards in a three-column grid, under a period selector and a tax
 * total. The page owns a MyInvoiceState: the menu, the drop-down and a tap on a card call that
 * state, while a card's pay button opens the bank list. The state answers with its changed signal,
 * on which rebuild() reads it again and replaces all the cards. The body is a stack of progress,
 * cards and message, so one of the three is visible at a time. A card knows nothing of the page
 * and just runs the callbacks it was given.
 */
#include "pages/myInvoice/myInvoicePage.h"

#include "documents/billText.h"
#include "models/myInvoice/myInvoices.h"
#include "pages/components/button.h"
#include "pages/components/dropDown.h"
#include "pages/components/profileMenu.h"
#include "pages/myInvoice/bankListDialog.h"
#include "text/isoTime.h"
#include "text/screenText.h"
#include "theme/theme.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>

namespace tuvek {

namespace {

// Dates as the back end wrote them, day first.
QString cardDate(const DateTime& t) {
    const CivilTime c = civilTime(t);
    return QDate(c.year, c.month, c.day).toString(QStringLiteral("dd-MM-yyyy"));
}

QLabel* text(const QString& s, const char* name, QWidget* parent) {
    auto* l = new QLabel(s, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
}

// A small printer, drawn: the card's print mark has no action.
QPixmap printerMark(const QColor& colour) {
    // 40 device pixels at a ratio of 2 make a mark of 20 by 20 logical units, and the coordinates
    // below are in those units. The ratio is set before the painter opens, because the painter
    // takes its scale from it.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 2.5, 8, 5));
    p.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);
    // The white fill hides the lower edge of the printer's body where the sheet crosses it: the
    // body spans 7.5 to 14.5 downwards, the sheet 12 to 18.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 12, 8, 6));
    return pixmap;
}

}  // namespace

StatusBadge::StatusBadge(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("statusBadge"));
    setProperty("pending", text == QStringLiteral("Pending"));
    setAlignment(Qt::AlignCenter);
}

QString cardAmountText(const MyInvoices& bill) {
    return QStringLiteral("Invoice Amount: ₦ ") + (bill.totalAmount ? QString::number(*bill.totalAmount) : QStringLiteral("null")) +
           u' ';
}

MyInvoiceListItem::MyInvoiceListItem(std::shared_ptr<MyInvoices> bill, std::function<void()> onTap,
                                     std::function<void()> onPay, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("myInvoiceCard"));
    setCursor(Qt::PointingHandCursor);
    // Read once, so the badge and the choice between the pay button and the paid amount cannot
    // disagree. The card never updates itself; the page makes a new one when the bills change.
    const bool open = bill->open();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(6);

    auto* first = new QHBoxLayout;
    first->addWidget(text(QStringLiteral("Invoice no. ") + orEmpty(bill->billNumber), "cardNumber", this), 1);
    // At the top of its row, at its own size, however many lines the number takes.
    auto* badge = new StatusBadge(open ? QStringLiteral("Pending") : QStringLiteral("Paid"), this);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    first->addWidget(badge, 0, Qt::AlignTop);
    v->addLayout(first);

    // Amounts never wrap: "₦" stays with its figure.
    auto* amount = text(cardAmountText(*bill), "cardAmount", this);
    amount->setWordWrap(false);
    amount_ = amount;
    if (open) {
        auto* pay = new Button(QStringLiteral("Pay Now"), std::move(onPay), false, theme::white(), 4, this);
        pay->setObjectName(QStringLiteral("payNowButton"));
        amountEnd_ = pay;
    } else {
        auto* paid = text(QStringLiteral("Paid Amount: ₦ ") +
                              (bill->totalAmount ? QString::number(*bill->totalAmount) : QStringLiteral("null")),
                          "cardPaid", this);
        paid->setWordWrap(false);
        amountEnd_ = paid;
    }
    // Neither widens the card: it is a third of the page, and the row
    // stacks when the two do not fit side by side (resizeEvent).
    for (QWidget* w : {amount_, amountEnd_}) w->setMinimumWidth(1);
    amountRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    amountRow_->addWidget(amount_, 0, Qt::AlignLeft);
    amountRow_->addWidget(amountEnd_, 0, Qt::AlignRight);
    v->addLayout(amountRow_);
    v->addWidget(text(QStringLiteral("Invoice Date:  ") + cardDate(bill->startDate), "cardDate", this));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("cardDivider"));
    v->addWidget(line);
    auto* last = new QHBoxLayout;
    last->addWidget(text(QStringLiteral("Due Date: : ") + cardDate(bill->dueDate), "cardDue", this), 1);
    auto* printer = new QLabel(this);
    printer->setObjectName(QStringLiteral("cardPrinter"));
    printer->setPixmap(printerMark(theme::accent()));
    last->addWidget(printer);
    v->addLayout(last);
}

// Keeps the two amounts side by side while their size hints and the spacing fit between the
// margins, and stacks them otherwise. With hints of 150 and 90, a spacing of 6 and margins of 12
// on each side, 246 is needed: a card 280 wide offers 256 and keeps the row, one 260 wide offers
// 236 and stacks. The hints do not depend on the present width, so the choice cannot swing back
// and forth.
void MyInvoiceListItem::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    const bool fits = amount_->sizeHint().width() + amountRow_->spacing() + amountEnd_->sizeHint().width() <=
                      width() - m.left() - m.right();
    const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (amountRow_->direction() != direction) amountRow_->setDirection(direction);
}

// A release outside the card cancels the tap, and buttons other than the left are ignored. The
// callback runs last, since it may change the state and so lead to rebuild(), which schedules this
// card for deletion.
void MyInvoiceListItem::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// The state is a child of the page and dies with it. The launcher and the settings are kept as
// references, so both must outlive the page. The widgets that rebuild() touches have to exist
// before its first call at the end; the changed signal reports later changes only.
MyInvoicePage::MyInvoicePage(MyInvoiceServices services, UrlLauncher& launcher, QWidget* parent)
    : QWidget(parent), state_(new MyInvoiceState(services, this)), launcher_(launcher), settings_(services.settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 8);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addWidget(new ProfileMenu(
        false, true, [this] { state_->onProfileSelected(); }, [this] { state_->onMysInvoiceSelected(); }, this));
    top->addStretch();
    period_ = new DropDown(MyInvoiceState::periods(), [this](const QString& p) { state_->onDropDownSelection(p); },
                           state_->selectedPeriod(), 30, this);
    period_->setObjectName(QStringLiteral("billPeriodDropDown"));
    period_->setMinimumWidth(140);
    top->addWidget(period_);
    layout->addLayout(top);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("billsHeader"));
    auto* h = new QVBoxLayout(header);
    h->addWidget(text(QStringLiteral("Invoice"), "billsTitle", header));
    auto* facts = new QHBoxLayout;
    facts->addWidget(text(QStringLiteral("Next Billing Date:  01/03/2022"), "nextBillingDate", header));
    facts->addStretch();
    tax_ = text(QString(), "taxCollected", header);
    facts->addWidget(tax_);
    // Has to follow the creation of the header's labels, as it undoes the wrapping that text()
    // gave them; a label added afterwards would keep it.
    for (auto* fact : header->findChildren<QLabel*>()) fact->setWordWrap(false);
    h->addLayout(facts);
    layout->addWidget(header);

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("billsBody"));
    auto* progressHost = new QWidget(body_);
    auto* ph = new QVBoxLayout(progressHost);
    auto* progress = new QProgressBar(progressHost);
    progress->setObjectName(QStringLiteral("billsProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    ph->addWidget(progress, 0, Qt::AlignTop);
    // The order of the three addWidget() calls on the stack fixes the indices used in rebuild(): 0
    // progress, 1 cards, 2 message.
    body_->addWidget(progressHost);
    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Three cards to a row at any width: their texts wrap instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("billCards"));
    auto* column = new QVBoxLayout(cards_);
    column->setContentsMargins(0, 0, 0, 0);
    grid_ = new QGridLayout;
    grid_->setSpacing(12);
    for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 1);
    column->addLayout(grid_);
    column->addStretch();
    scroll->setWidget(cards_);
    body_->addWidget(scroll);
    message_ = text(QString(), "billsMessage", body_);
    message_->setAlignment(Qt::AlignCenter);
    body_->addWidget(message_);
    layout->addWidget(body_, 1);

    connect(state_, &MyInvoiceState::changed, this, &MyInvoicePage::rebuild);
    rebuild();
}

void MyInvoicePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->firstShown();
}

void MyInvoicePage::rebuild() {
    period_->setValue(state_->selectedPeriod());
    tax_->setText(QStringLiteral("Tax Collected So Far for The Month:  ₦ ") + fixed2(state_->taxTotal()) + u' ');
    message_->setText(state_->message());
    // takeAt() hands over the layout item only, so the card and its item are disposed of
    // separately. The card goes through deleteLater() because this can run inside a tap on that
    // very card, whose handler must still return to a live object.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto& bills = state_->bills();
    // The callbacks hold a guarded pointer to the page, null once the page is gone, and a shared
    // pointer to the bill, which keeps the bill alive even if the state replaces its list.
    QPointer<MyInvoicePage> self(this);
    for (std::size_t i = 0; i < bills.size(); ++i) {
        const std::shared_ptr<MyInvoices> bill = bills[i];
        auto* card = new MyInvoiceListItem(
            bill, [self, bill] { if (self) self->state_->openMyInvoiceDetails(bill); },
            [self, bill] { if (self) openBankListDialog(bill, self->launcher_, self->settings_, self); }, cards_);
        grid_->addWidget(card, int(i / 3), int(i % 3));
    }
    // Loading wins over the contents: even with bills in the list the progress bar shows until
    // loading ends. The message is for an empty list only.
    body_->setCurrentIndex(state_->loading() ? 0 : (bills.empty() ? 2 : 1));
}

}  // namespace tuvek
