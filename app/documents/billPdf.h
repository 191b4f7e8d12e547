#pragma once

// The taxpayer's bill as a document, drawn with the shared document writer,
// and the services that prepare and save it.

#include "documents/billText.h"
#include "documents/documentWriter.h"
#include "documents/taxInvoicePdf.h"

#include <QByteArray>
#include <QImage>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tuvek {

struct MyInvoices;

void paintBill(DocumentWriter& writer, const BillText& text, const QImage& logo);

struct PreparedBill {
    BillText text;
    QImage logo;  // null: the user has no logo address
    DocumentFonts fonts;

    void paint(DocumentWriter& writer) const { paintBill(writer, text, logo); }
};

// The PDF bytes; empty when it could not be drawn.
QByteArray billPdf(const PreparedBill& bill);

// Reads the signed-in user, loads the fonts and fetches the logo; nullopt
// without a signed-in user, without the font, or when a logo address is set
// and its image cannot be fetched. Never throws.
QCoro::Task<std::optional<PreparedBill>> prepareBill(DocumentServices services, std::shared_ptr<const MyInvoices> bill);

// Writes "invoice_<bill number>_<day>_<ms>.pdf" into the Downloads folder
// (saveDocumentPdf); the path, or empty when nothing was written.
QCoro::Task<QString> saveBill(DocumentServices services, std::shared_ptr<const MyInvoices> bill);

}  // namespace tuvek
