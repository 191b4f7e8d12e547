/*
 * Names a finished PDF by its document number and the current time and saves it; empty bytes stop
 * before any folder is looked up.
 */
#include "documents/documentFile.h"

#include "runtime/clock.h"
#include "services/downloads.h"
#include "text/screenText.h"

namespace tuvek {

QString saveDocumentPdf(const DocumentServices& services, const QString& number, const QByteArray& pdf) {
    if (pdf.isEmpty()) return {};
    return saveDownload(downloadsFolder(services.downloadsDir),
                        savedFileName(QStringLiteral("invoice"), number, services.clock.now(), QStringLiteral("pdf")), pdf);
}

}  // namespace tuvek
