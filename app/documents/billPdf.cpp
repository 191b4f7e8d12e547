/*
 * Gets a taxpayer's bill from stored data to a saved PDF. saveBill awaits prepareBill, which
 * collects the texts, fonts and logo first, so billPdf can then draw without waiting on the
 * network. paintBill holds the whole layout and takes only finished strings and the image. Failure
 * travels as an empty value: nullopt from preparing, empty bytes from drawing, an empty path to
 * the caller.
 */
#include "documents/billPdf.h"

#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "store/store.h"
#include "text/screenText.h"

#include <QDebug>

namespace tuvek {

namespace {

using Style = DocumentWriter::Style;

const QColor kShade(0xF1, 0xF2, 0xFE);

// Equal flex shares give each text half the width, so a long label or value wraps inside its own
// half.
void infoRow(DocumentWriter& w, const std::pair<QString, QString>& row, Style style) {
    w.row({{1, 0}, {1, 0}}, {{row.first, Qt::AlignLeft}, {row.second, Qt::AlignRight}}, style);
}

}  // namespace

void paintBill(DocumentWriter& w, const BillText& t, const QImage& logo) {
    w.box({1, QColor(0xB0, 0xB0, 0xB0), 10, Qt::transparent, 10}, [&] {
        w.beside(
            80, 16, [&] { w.image(logo, 80, 80, true); },
            [&] {
                w.text(t.officeName, {18, true});
                for (const QString& line : t.authorityAddress) w.text(line, {11});
            });
    });
    w.space(16);
    w.text(QString::fromUtf8(kBillTitle), {16});
    w.space(6);
    w.row({{1, 0}, {1, 0}}, {{t.billedParty, Qt::AlignLeft}, {t.pid, Qt::AlignRight}}, {12});
    for (const QString& line : t.issuerAddress) w.text(line, {11});
    w.space(12);
    // The writer runs this lambda twice, to measure and then to draw, so it must do nothing but
    // add blocks.
    w.box({0, Qt::transparent, 6, kShade, 10}, [&] {
        for (const auto& row : t.details) infoRow(w, row, {12, false, 1.6});
    });
    w.space(8);
    // No frame and no fill: the box is there for its padding of 10, which lines these rows up with
    // those in the shaded boxes.
    w.box({0, Qt::transparent, 0, Qt::transparent, 10}, [&] {
        infoRow(w, t.previousOutstanding, {12, false, 1.6});
        infoRow(w, t.currentTotal, {12, false, 1.6});
    });
    w.space(8);
    w.box({0, Qt::transparent, 6, kShade, 10}, [&] { infoRow(w, t.totalDue, {14, true, 1.6}); });
}

QByteArray billPdf(const PreparedBill& bill) {
    return pdfDocument(bill.fonts, QString::fromUtf8(kBillTitle),
                       [&bill](DocumentWriter& writer) { bill.paint(writer); });
}

// `services` is copied into the coroutine, but its http, store, clock and settings members are
// references and must outlive the task.
QCoro::Task<std::optional<PreparedBill>> prepareBill(DocumentServices services, std::shared_ptr<const MyInvoices> bill) {
    try {
        const auto user = signedInUser(services.store);
        if (!user || !bill) co_return std::nullopt;
        auto fonts = DocumentFonts::load();
        if (!fonts) co_return std::nullopt;
        PreparedBill prepared{billText(*bill, user.get(), services.settings), {}, *fonts};
        if (!prepared.text.logoUrl.isEmpty()) {
            prepared.logo = co_await fetchLogo(services.http, prepared.text.logoUrl);
            if (prepared.logo.isNull()) co_return std::nullopt;
        }
        co_return prepared;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("bill document: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QString> saveBill(DocumentServices services, std::shared_ptr<const MyInvoices> bill) {
    const auto prepared = co_await prepareBill(services, bill);
    // Also covers a null `bill`, for which prepareBill gives nullopt, so the dereference below is
    // sound.
    if (!prepared) co_return QString();
    co_return saveDocumentPdf(services, orNull(bill->billNumber), billPdf(*prepared));
}

}  // namespace tuvek
