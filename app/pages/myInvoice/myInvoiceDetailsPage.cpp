/*
 * Shows the bill selected in the InvoiceStateProvider as a card with action buttons below it, or a
 * blank page when none is selected. Each changed signal runs rebuild(), which drops the old
 * sheet_, turns the bill into a BillText and has the build methods lay that out. The buttons keep
 * the bill they were built for and lead to printInvoice(), saveInvoice() or the bank dialog. The
 * order counts: content_ and its layout exist before the first rebuild(), and sheet_ before the
 * card and the buttons that take it as parent.
 */
#include "pages/myInvoice/myInvoiceDetailsPage.h"

#include "documents/billPdf.h"
#include "documents/billText.h"
#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "pages/components/button.h"
#include "pages/components/documentAction.h"
#include "pages/components/logoLabel.h"
#include "pages/myInvoice/bankListDialog.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace tuvek {

namespace {

constexpr int kLogo = 80;

// The name becomes the object name, by which style sheets and lookups find the label; mouse
// selection lets the user copy a number or an amount.
QLabel* text(const QString& s, const char* name, QWidget* parent) {
    auto* l = new QLabel(s, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A label at the left and a value at the right.
QWidget* infoRow(const std::pair<QString, QString>& row, const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(12, 4, 12, 4);
    h->addWidget(text(row.first, "infoRowLabel", w));
    h->addStretch();
    h->addWidget(text(row.second, "infoRowValue", w));
    return w;
}

}  // namespace

// The provider and the launcher are kept as references, so both have to outlive the page.
MyInvoiceDetailsPage::MyInvoiceDetailsPage(InvoiceStateProvider& invoices, DocumentServices documents,
                                           UrlLauncher& launcher, QWidget* parent)
    : QWidget(parent), invoices_(invoices), documents_(std::move(documents)), launcher_(launcher) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("billDetails"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(24, 16, 24, 16);
    contentLayout_->setSpacing(8);
    // This stretch stays last: rebuild() inserts each sheet at position 0, above it, so a short
    // bill sits at the top.
    contentLayout_->addStretch();
    scroll->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    connect(&invoices_, &InvoiceStateProvider::changed, this, &MyInvoiceDetailsPage::rebuild);
    // A bill selected before the page was made sends no new signal, so it is shown here.
    rebuild();
}

void MyInvoiceDetailsPage::rebuild() {
    // The old sheet is hidden at once but deleted later, so a button whose own handler led to the
    // change still exists when that handler returns. Clearing sheet_ keeps the next call from
    // touching it again.
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    const std::shared_ptr<const MyInvoices> bill = invoices_.selectedMyInvoice();
    if (!bill) return;
    sheet_ = new QWidget(content_);
    auto* sheet = new QVBoxLayout(sheet_);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(8);
    contentLayout_->insertWidget(0, sheet_);
    // Looking up the user may throw; the bill is then still shown, with a null user passed to
    // billText().
    std::shared_ptr<UserAuth> user;
    try {
        user = signedInUser(documents_.store);
    } catch (const std::exception&) {
    }
    const BillText t = billText(*bill, user.get(), documents_.settings);

    sheet->addWidget(buildCard(t, bill));
    sheet->addLayout(buildActions(bill));
}

// The bill as the document draws it: the header, the parties and the amounts.
QWidget* MyInvoiceDetailsPage::buildCard(const BillText& t, const std::shared_ptr<const MyInvoices>& bill) {
    // As a child of sheet_, the card and all it holds go when rebuild() drops the sheet.
    auto* card = new QFrame(sheet_);
    card->setObjectName(QStringLiteral("billCard"));
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    c->addWidget(buildHeader(t, bill, card));
    c->addWidget(text(QString::fromUtf8(kBillTitle), "billTitle", card));
    auto* parties = new QHBoxLayout;
    parties->addWidget(text(t.billedParty, "billedParty", card));
    parties->addStretch();
    parties->addWidget(text(t.pid, "billPid", card));
    c->addLayout(parties);
    for (const QString& line : t.issuerAddress) c->addWidget(text(line, "billIssuerLine", card));
    buildAmounts(t, card, c);
    return card;
}

// The logo, the office and the authority's address, with "Print" at the right.
QWidget* MyInvoiceDetailsPage::buildHeader(const BillText& t, const std::shared_ptr<const MyInvoices>& bill,
                                           QWidget* card) {
    auto* header = new QFrame(card);
    header->setObjectName(QStringLiteral("billHeader"));
    auto* h = new QHBoxLayout(header);
    h->setSpacing(16);
    auto* logo = new LogoLabel(kLogo, LogoLabel::Fit::inside, header);
    logo->setObjectName(QStringLiteral("billLogo"));
    h->addWidget(logo, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(t.officeName, "billOfficeName", header));
    for (const QString& line : t.authorityAddress) names->addWidget(text(line, "billAddressLine", header));
    names->addStretch();
    // The factor of 1 gives the names the spare width, which pushes "Print" to the right edge.
    h->addLayout(names, 1);
    // The handler checks that the page still exists, and its copy of the shared pointer keeps this
    // bill alive even after another one is selected.
    QPointer<MyInvoiceDetailsPage> self(this);
    auto* print = new Button(
        QStringLiteral("Print"), [self, bill] { if (self) self->printInvoice(bill); }, true, theme::accent(), 8, header);
    print->setObjectName(QStringLiteral("billPrintButton"));
    h->addWidget(print, 0, Qt::AlignTop);
    logo->load(documents_.http, t.logoUrl);
    return header;
}

// The shaded details, the two totals and the shaded amount due.
void MyInvoiceDetailsPage::buildAmounts(const BillText& t, QWidget* card, QVBoxLayout* c) {
    auto* details = new QFrame(card);
    details->setObjectName(QStringLiteral("billShaded"));
    auto* d = new QVBoxLayout(details);
    d->setContentsMargins(0, 6, 0, 6);
    for (const auto& row : t.details) d->addWidget(infoRow(row, "billDetailRow", details));
    c->addWidget(details);
    c->addWidget(infoRow(t.previousOutstanding, "billAmountRow", card));
    c->addWidget(infoRow(t.currentTotal, "billAmountRow", card));
    auto* due = new QFrame(card);
    // The same object name as the details frame, so one style rule can shade both.
    due->setObjectName(QStringLiteral("billShaded"));
    auto* dl = new QVBoxLayout(due);
    dl->setContentsMargins(0, 6, 0, 6);
    dl->addWidget(infoRow(t.totalDue, "billTotalDueRow", due));
    c->addWidget(due);
}

// "Download" and, while the bill is unpaid, "Proceed to Pay", at the right.
QHBoxLayout* MyInvoiceDetailsPage::buildActions(const std::shared_ptr<const MyInvoices>& bill) {
    QPointer<MyInvoiceDetailsPage> self(this);
    // The layout is made without a parent and is owned once rebuild() adds it to the sheet's
    // layout. The buttons belong to sheet_ from the start, so they go with it.
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* download = new Button(
        QStringLiteral("Download"), [self, bill] { if (self) self->saveInvoice(bill); }, false, theme::white(), 8,
        sheet_);
    download->setObjectName(QStringLiteral("billDownloadButton"));
    actions->addWidget(download);
    // Decided when the sheet is built: a bill that gets paid keeps its button until the next
    // changed signal rebuilds the page.
    if (bill->open()) {
        auto* pay = new Button(
            QStringLiteral("Proceed to Pay"),
            [self, bill] { if (self) openBankListDialog(bill, self->launcher_, self->documents_.settings, self); }, false, theme::white(), 8,
            sheet_);
        pay->setObjectName(QStringLiteral("proceedToPayButton"));
        actions->addWidget(pay);
    }
    return actions;
}

// Not a coroutine itself: it starts from saveBill()'s result and returns the task of
// saveDocument(). The "Download" handler drops that task and so does not wait for the outcome,
// while other callers can await it.
QCoro::Task<void> MyInvoiceDetailsPage::saveInvoice(std::shared_ptr<const MyInvoices> bill) {
    return saveDocument(this, saveBill(documents_, std::move(bill)));
}

// Built like saveInvoice(), with prepareBill() supplying the document. The bill comes by value and
// is moved on, so the call has its own share of it whatever happens to the sheet.
QCoro::Task<void> MyInvoiceDetailsPage::printInvoice(std::shared_ptr<const MyInvoices> bill) {
    return printDocument(this, prepareBill(documents_, std::move(bill)));
}

}  // namespace tuvek
