/*
 * Shows a document in a print preview, or reports where it was saved. The preview paints on
 * request through a callback, while saving is awaited and then reported in the snack bar if the
 * page still exists.
 */
#include "pages/components/documentAction.h"

#include "pages/components/snackBar.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace tuvek {

void openDocumentPreview(QWidget* page, DocumentFonts fonts, std::function<void(DocumentWriter&)> paint) {
    // The dialog does not own a printer passed to it. The shared pointer is kept by the lambda on
    // the destroyed signal below, because open() returns while the preview is still in use.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Document"));
    printer->setFullPage(true);
    setDocumentPage(*printer);
    auto* preview = new QPrintPreviewDialog(printer.get(), page);
    preview->setObjectName(QStringLiteral("printPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [fonts = std::move(fonts), paint = std::move(paint)](QPrinter* target) {
                         // The page format the dialog passes does not change the document.
                         setDocumentPage(*target);
                         DocumentWriter writer(*target, fonts);
                         paint(writer);
                     });
    // The printer lives as long as the dialog.
    QObject::connect(preview, &QObject::destroyed, preview, [printer] {});
    preview->open();
}

QCoro::Task<void> saveDocument(QWidget* page, QCoro::Task<QString> saving) {
    // The page can be deleted during the await; the QPointer then turns null and the result is
    // dropped.
    QPointer<QWidget> self(page);
    try {
        const QString path = co_await std::move(saving);
        if (!self || path.isEmpty()) co_return;
        showSnackBar(self, QStringLiteral("Invoice saved to ") + path);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("download: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug() << "download: unknown failure";
    }
}

}  // namespace tuvek
