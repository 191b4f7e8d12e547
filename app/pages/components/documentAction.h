#pragma once

// "Print" and "Download" of one of our documents (the tax invoice, the bill)
// from the page that shows it. "Print" opens Qt's print preview over the page
// once the document is ready, on the document's own page box; "Download"
// tells "Invoice saved to <path>" once the file is written. A document that
// cannot be made or written shows nothing; a page gone meanwhile drops it.

#include "documents/documentWriter.h"

#include <QDebug>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tuvek {

// Opens the preview over `page`; `paint` draws the document in `fonts` on the
// printer the dialog passes (every time the preview or a print asks for it).
void openDocumentPreview(QWidget* page, DocumentFonts fonts, std::function<void(DocumentWriter&)> paint);

// Awaits `preparing` (a document made ready: its `fonts` and `paint(writer)`)
// and opens the preview of it over `page`. Catches everything.
template <class Prepared>
QCoro::Task<void> printDocument(QWidget* page, QCoro::Task<std::optional<Prepared>> preparing) {
    QPointer<QWidget> self(page);
    try {
        std::optional<Prepared> prepared = co_await std::move(preparing);
        if (!self || !prepared) co_return;
        auto document = std::make_shared<const Prepared>(std::move(*prepared));
        openDocumentPreview(self, document->fonts, [document](DocumentWriter& writer) { document->paint(writer); });
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("print: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug() << "print: unknown failure";
    }
}

// Awaits `saving` (the saved file's path, empty when nothing was written) and
// tells the path in the snack bar of `page`'s window. Catches everything.
QCoro::Task<void> saveDocument(QWidget* page, QCoro::Task<QString> saving);

}  // namespace tuvek
