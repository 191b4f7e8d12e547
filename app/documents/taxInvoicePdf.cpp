/*
 * Prepares, draws and saves the tax invoice. prepareTaxInvoice gathers the texts, fonts and logo
 * into a PreparedDocument, documentPdf turns that into PDF bytes, and saveInvoice runs both and
 * hands the bytes to saveDocumentPdf. Drawing works from the prepared values alone, so everything
 * that can suspend or needs the store happens before it.
 */
#include "documents/taxInvoicePdf.h"

#include "models/invoice.h"
#include "models/userAuth.h"
#include "store/store.h"
#include "text/screenText.h"

#include <QDebug>

namespace tuvek {

namespace {

using Col = DocumentWriter::Column;
using Cell = DocumentWriter::Cell;
using Style = DocumentWriter::Style;

// Shared by the heading, item, subtotal, discount and total rows and by the rule under the
// heading, so a change here moves all of them together. Each row passes three cells, one for each
// column.
const std::vector<Col> kItemColumns{{1, 0}, {0, 100}, {1, 0}};
const std::vector<Col> kTaxColumns{{2, 0}, {2, 0}, {1.5, 0}};

}  // namespace

void paintTaxInvoice(DocumentWriter& w, const TaxInvoiceText& t, const QImage& logo) {
    // Header.
    w.image(logo, 72, 72);
    w.text(t.officeName, {24, true}, Qt::AlignHCenter);
    w.text(t.address, {16}, Qt::AlignHCenter, 16);
    w.text(t.phone, {16}, Qt::AlignHCenter);
    w.text(t.tin, {16}, Qt::AlignHCenter);
    // Tax info.
    w.space(8);
    w.text(QStringLiteral("Tax Invoice"), {20, true}, Qt::AlignLeft);
    w.space(8);
    w.twoEnds(t.left, t.right, {15}, 8);
    // Items.
    w.rule();
    w.row(kItemColumns,
          {{QStringLiteral("name"), Qt::AlignLeft}, {QStringLiteral("qty"), Qt::AlignHCenter},
           {QStringLiteral("amount (₦)"), Qt::AlignHCenter}},
          {15, false, 1.5});
    w.ruleRow(kItemColumns);
    // Each line must hold at least three texts, in the order name, quantity, final price, since
    // they are taken by index without a check; taxInvoiceText builds them so.
    for (const QStringList& line : t.lines)
        w.row(kItemColumns, {{line[0], Qt::AlignLeft, 2}, {line[1], Qt::AlignHCenter}, {line[2], Qt::AlignHCenter}},
              {11, false, 1.5});
    w.rule();
    // Summary.
    w.row(kItemColumns,
          {{QStringLiteral("Subtotal"), Qt::AlignLeft}, {t.quantity, Qt::AlignHCenter}, {t.subtotal, Qt::AlignHCenter}},
          {11, false, 1.5});
    w.row(kItemColumns, {{QString()}, {QStringLiteral("(-) Discount"), Qt::AlignHCenter}, {t.discount, Qt::AlignHCenter}},
          {11, false, 1.5});
    w.row(kTaxColumns,
          {{QString()}, {QStringLiteral("Consumption tax @ 5.00 %"), Qt::AlignLeft}, {t.consumptionTax, Qt::AlignHCenter}},
          {11, false, 1.5});
    w.row(kTaxColumns, {{QString()}, {QStringLiteral("VAT @ 7.5 %"), Qt::AlignLeft}, {t.vat, Qt::AlignHCenter}},
          {11, false, 1.5});
    w.rule();
    w.row(kItemColumns, {{QStringLiteral("Total"), Qt::AlignLeft}, {QString()}, {t.total, Qt::AlignHCenter}},
          {13, false, 1.5});
    w.rule();
    w.text(QStringLiteral("E & O.E"), {12}, Qt::AlignRight);
}

QByteArray documentPdf(const PreparedDocument& document) {
    return pdfDocument(document.fonts, QStringLiteral("Tax Invoice"),
                       [&document](DocumentWriter& writer) { document.paint(writer); });
}

// The invoice is held by shared_ptr so that it stays alive while the logo is being fetched. The
// objects that `services` refers to must outlive the task.
QCoro::Task<std::optional<PreparedDocument>> prepareTaxInvoice(DocumentServices services,
                                                               std::shared_ptr<const Invoice> invoice) {
    try {
        const auto user = signedInUser(services.store);
        if (!user || !invoice) co_return std::nullopt;
        auto fonts = DocumentFonts::load();
        if (!fonts) co_return std::nullopt;
        // User and fonts are checked and the texts built before the request goes out, so a
        // document that cannot be made costs no download.
        PreparedDocument document{taxInvoiceText(*invoice, user.get()), {}, *fonts};
        // A user without a logo address passes an empty text, which fetchLogo answers with a null
        // image; the document is then still prepared.
        document.logo = co_await fetchLogo(services.http, orEmpty(user->logoUrl));
        co_return document;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("tax invoice: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QString> saveInvoice(DocumentServices services, std::shared_ptr<const Invoice> invoice) {
    const auto document = co_await prepareTaxInvoice(services, invoice);
    if (!document) co_return QString();
    // A null invoice has already ended in nullopt above, so `invoice` can be dereferenced here.
    co_return saveDocumentPdf(services, orNull(invoice->invoiceNumber), documentPdf(*document));
}

}  // namespace tuvek
