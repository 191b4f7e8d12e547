/*
 * Builds the changelog as a scrollable column of bulleted entries inside a panel and shows it as a
 * popup. The layers are dialog, panel, scroll area and content; each but the dialog is owned by
 * the one around it, and closing the dialog deletes them all.
 */
#include "pages/dashboard/changelogDialog.h"

#include "pages/components/popup.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tuvek {

QDialog* showChangelog(QWidget* parent, const QStringList& entries) {
    QWidget* window = parent ? parent->window() : nullptr;
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("changelogDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Lets the page show through wherever the panel does not paint; it has to be set before the
    // native window is made, which showing the dialog does.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    // A window of 1020 by 720 gives 600 by 600. Without a parent there is no window to measure,
    // and the size is left to Qt.
    if (window) dialog->resize(static_cast<int>(window->width() / 1.7), static_cast<int>(window->height() / 1.2));

    auto* panel = new QFrame(dialog);
    panel->setObjectName(QStringLiteral("changelogPanel"));
    auto* scroll = new QScrollArea(panel);
    // Makes the content follow the viewport's width, which the wrapped entries need.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("changelogContent"));
    scroll->setWidget(content);

    auto* title = new QLabel(QStringLiteral("QOVA  TUVEK"), content);
    title->setObjectName(QStringLiteral("changelogTitle"));
    auto* close = new QPushButton(QStringLiteral("\u2715"), content);
    close->setObjectName(QStringLiteral("changelogClose"));
    close->setAccessibleName(QStringLiteral("Close"));  // a screen reader would say the cross's name
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(close);

    auto* heading = new QLabel(QStringLiteral("Changelog"), content);
    heading->setObjectName(QStringLiteral("changelogHeading"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->addLayout(titleRow);
    column->addSpacing(8);
    column->addWidget(heading);
    for (const QString& entry : entries) {
        auto* line = new QLabel(QStringLiteral("\u2022 ") + entry, content);
        line->setObjectName(QStringLiteral("changelogEntry"));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch();

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(scroll);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    // The `true` keeps the size set above; showPopup would otherwise fit the dialog to its
    // contents.
    showPopup(dialog, true);
    return dialog;
}

}  // namespace tuvek
