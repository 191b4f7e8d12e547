#pragma once

// Qt's print preview of one of our documents, on the document's own page box.

#include <QPrinter>
#include <QWidget>

#include <functional>

namespace tuvek {

// Opens the preview over `parent`; `paint` draws the document on the printer
// the dialog passes (every time the preview or a print asks for it).
void openDocumentPreview(QWidget* parent, std::function<void(QPrinter& target)> paint);

}  // namespace tuvek
