#include "pages/components/popup.h"

#include "pages/dialogs.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace tuvek {

void showPopup(QDialog* dialog, bool keepSize) {
    // A popup takes every click while it is up; one outside it closes it
    // (QWidget's own rule for popups), which rejects the dialog.
    dialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    dialog->setProperty("popup", true);
    dialog->setAttribute(Qt::WA_StyledBackground);
    if (!keepSize) dialog->adjustSize();
    if (QWidget* parent = dialog->parentWidget()) {
        QWidget* window = parent->window();
        const QPoint centre = window->mapToGlobal(window->rect().center());
        dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    dialog->show();
}

QDialog* openDatePicker(QWidget* parent, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("dateDialog"));
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(choice.first, choice.last);
    calendar->setSelectedDate(choice.initial);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    QObject::connect(dialog, &QDialog::finished, dialog, [calendar, chosen = std::move(chosen)](int result) {
        if (chosen) chosen(result == QDialog::Accepted ? std::optional<QDate>(calendar->selectedDate()) : std::nullopt);
    });
    showPopup(dialog);
    return dialog;
}

}  // namespace tuvek
