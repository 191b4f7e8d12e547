#pragma once

// The tax invoice drawn with the shared document writer, and the services
// that prepare and save it (logo fetch, fonts, the Downloads file).

#include "documents/documentWriter.h"
#include "documents/taxInvoiceText.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tuvek {

class BuildSettings;
class Clock;
class HttpClient;
struct Invoice;
namespace store {
class Store;
}

void paintTaxInvoice(DocumentWriter& writer, const TaxInvoiceText& text, const QImage& logo);

struct PreparedDocument {
    TaxInvoiceText text;
    QImage logo;  // null: the document has no logo
    DocumentFonts fonts;
};

// The PDF bytes of a prepared document; empty when it could not be drawn.
QByteArray documentPdf(const PreparedDocument& document);

// The logo at `url`: only http and https addresses are fetched; a missing,
// unfetchable or undecodable logo gives a null image. Never throws.
QCoro::Task<QImage> fetchLogo(HttpClient& http, QString url);

struct DocumentServices {
    HttpClient& http;
    store::Store& store;
    const Clock& clock;
    QString downloadsDir;
    const BuildSettings& settings;  // the bill's address blocks
};

// Reads the signed-in user, fetches the logo and loads the fonts; nullopt
// without a signed-in user or when the font cannot be loaded. Never throws.
QCoro::Task<std::optional<PreparedDocument>> prepareTaxInvoice(DocumentServices services,
                                                               std::shared_ptr<const Invoice> invoice);

// Writes "invoice_<number>_<day>_<ms>.pdf" into the Downloads folder,
// replacing a file of that name; the path, or empty when nothing was written.
QCoro::Task<QString> saveInvoice(DocumentServices services, std::shared_ptr<const Invoice> invoice);

}  // namespace tuvek
