#pragma once

// What making and saving a document needs, and the one way a document's PDF
// reaches the Downloads folder.

#include <QByteArray>
#include <QString>

namespace tuvek {

struct BuildSettings;
class Clock;
class HttpClient;
namespace store {
class Store;
}

struct DocumentServices {
    HttpClient& http;
    store::Store& store;
    const Clock& clock;
    QString downloadsDir;
    const BuildSettings& settings;  // the bill's address blocks
};

// Writes `pdf` as "invoice_<number>_<day>_<ms>.pdf" into the Downloads folder
// (the home folder when it cannot be made), replacing a file of that name;
// the path, or empty when nothing was written (as for an empty `pdf`).
QString saveDocumentPdf(const DocumentServices& services, const QString& number, const QByteArray& pdf);

}  // namespace tuvek
