#include "pages/components/documentPreview.h"

#include "documents/documentWriter.h"

#include <QPrintPreviewDialog>

#include <memory>

namespace tuvek {

void openDocumentPreview(QWidget* parent, std::function<void(QPrinter& target)> paint) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Document"));
    printer->setFullPage(true);
    setDocumentPage(*printer);
    auto* preview = new QPrintPreviewDialog(printer.get(), parent);
    preview->setObjectName(QStringLiteral("printPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [paint = std::move(paint)](QPrinter* target) {
                         // The page format the dialog passes does not change the document.
                         setDocumentPage(*target);
                         paint(*target);
                     });
    // The printer lives as long as the dialog.
    QObject::connect(preview, &QObject::destroyed, preview, [printer] {});
    preview->open();
}

}  // namespace tuvek
