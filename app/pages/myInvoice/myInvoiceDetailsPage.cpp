#include "pages/myInvoice/myInvoiceDetailsPage.h"

#include "documents/billPdf.h"
#include "documents/billText.h"
#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "pages/components/button.h"
#include "pages/components/documentPreview.h"
#include "pages/components/snackBar.h"
#include "pages/myInvoice/bankListDialog.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollArea>

namespace tuvek {

namespace {

constexpr int kLogo = 80;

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

QPixmap circled(const QImage& image) {
    QPixmap out(kLogo, kLogo);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, kLogo, kLogo);
    p.setClipPath(clip);
    const QImage fitted = image.scaled(kLogo, kLogo, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint((kLogo - fitted.width()) / 2, (kLogo - fitted.height()) / 2), fitted);
    return out;
}

}  // namespace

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
    contentLayout_->addStretch();
    scroll->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    connect(&invoices_, &InvoiceStateProvider::changed, this, &MyInvoiceDetailsPage::rebuild);
    rebuild();
}

void MyInvoiceDetailsPage::rebuild() {
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    logo_ = nullptr;
    const std::shared_ptr<const MyInvoices> bill = invoices_.selectedMyInvoice();
    if (!bill) return;
    sheet_ = new QWidget(content_);
    auto* sheet = new QVBoxLayout(sheet_);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(8);
    contentLayout_->insertWidget(0, sheet_);
    std::shared_ptr<UserAuth> user;
    try {
        user = signedInUser(documents_.store.openBox("user_auth"));
    } catch (const std::exception&) {
    }
    const BillText t = billText(*bill, user.get(), documents_.settings);
    QPointer<MyInvoiceDetailsPage> self(this);

    auto* card = new QFrame(sheet_);
    card->setObjectName(QStringLiteral("billCard"));
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);

    auto* header = new QFrame(card);
    header->setObjectName(QStringLiteral("billHeader"));
    auto* h = new QHBoxLayout(header);
    h->setSpacing(16);
    logo_ = new QLabel(header);
    logo_->setObjectName(QStringLiteral("billLogo"));
    logo_->setFixedSize(kLogo, kLogo);
    h->addWidget(logo_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(t.officeName, "billOfficeName", header));
    for (const QString& line : t.authorityAddress) names->addWidget(text(line, "billAddressLine", header));
    names->addStretch();
    h->addLayout(names, 1);
    auto* print = new Button(
        QStringLiteral("Print"), [self, bill] { if (self) self->printInvoice(bill); }, true, theme::accent(), 8, header);
    print->setObjectName(QStringLiteral("billPrintButton"));
    h->addWidget(print, 0, Qt::AlignTop);
    c->addWidget(header);

    c->addWidget(text(QString::fromUtf8(kBillTitle), "billTitle", card));
    auto* parties = new QHBoxLayout;
    parties->addWidget(text(t.billedParty, "billedParty", card));
    parties->addStretch();
    parties->addWidget(text(t.pid, "billPid", card));
    c->addLayout(parties);
    for (const QString& line : t.issuerAddress) c->addWidget(text(line, "billIssuerLine", card));

    auto* details = new QFrame(card);
    details->setObjectName(QStringLiteral("billShaded"));
    auto* d = new QVBoxLayout(details);
    d->setContentsMargins(0, 6, 0, 6);
    for (const auto& row : t.details) d->addWidget(infoRow(row, "billDetailRow", details));
    c->addWidget(details);
    c->addWidget(infoRow(t.previousOutstanding, "billAmountRow", card));
    c->addWidget(infoRow(t.currentTotal, "billAmountRow", card));
    auto* due = new QFrame(card);
    due->setObjectName(QStringLiteral("billShaded"));
    auto* dl = new QVBoxLayout(due);
    dl->setContentsMargins(0, 6, 0, 6);
    dl->addWidget(infoRow(t.totalDue, "billTotalDueRow", due));
    c->addWidget(due);
    sheet->addWidget(card);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* download = new Button(
        QStringLiteral("Download"), [self, bill] { if (self) self->saveInvoice(bill); }, false, theme::white(), 8,
        sheet_);
    download->setObjectName(QStringLiteral("billDownloadButton"));
    actions->addWidget(download);
    if (bill->open()) {
        auto* pay = new Button(
            QStringLiteral("Proceed to Pay"),
            [self, bill] { if (self) openBankListDialog(bill, self->launcher_, self->documents_.settings, self); }, false, theme::white(), 8,
            sheet_);
        pay->setObjectName(QStringLiteral("proceedToPayButton"));
        actions->addWidget(pay);
    }
    sheet->addLayout(actions);

    if (!t.logoUrl.isEmpty()) fetchLogo(t.logoUrl);
}

void MyInvoiceDetailsPage::fetchLogo(QString url) {
    QPointer<QLabel> target(logo_);
    // Not awaited: the page shows at once and the logo follows.
    [](HttpClient& http, QString address, QPointer<QLabel> label) -> QCoro::Task<void> {
        try {
            const QImage image = co_await tuvek::fetchLogo(http, address);
            if (label && !image.isNull()) label->setPixmap(circled(image));
        } catch (const std::exception& e) {
            qDebug() << "bill logo:" << e.what();
        }
    }(documents_.http, std::move(url), target);
}

QCoro::Task<void> MyInvoiceDetailsPage::saveInvoice(std::shared_ptr<const MyInvoices> bill) {
    QPointer<MyInvoiceDetailsPage> self(this);
    try {
        const QString path = co_await saveBill(documents_, bill);
        if (!self || path.isEmpty()) co_return;
        showSnackBar(self, QStringLiteral("Invoice saved to ") + path);
    } catch (const std::exception& e) {
        qDebug() << "saveInvoice:" << e.what();
    }
}

QCoro::Task<void> MyInvoiceDetailsPage::printInvoice(std::shared_ptr<const MyInvoices> bill) {
    QPointer<MyInvoiceDetailsPage> self(this);
    std::optional<PreparedBill> prepared;
    try {
        prepared = co_await prepareBill(documents_, bill);
    } catch (const std::exception& e) {
        qDebug() << "printInvoice:" << e.what();
    }
    if (!self || !prepared) co_return;
    auto document = std::make_shared<PreparedBill>(std::move(*prepared));
    openDocumentPreview(self, [document](QPrinter& target) {
        DocumentWriter writer(target, document->fonts);
        paintBill(writer, document->text, document->logo);
    });
}

}  // namespace tuvek
