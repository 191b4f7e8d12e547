#include "pages/dialogs.h"

#include "pages/components/updateDialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>  // addButton() gives a QPushButton, kept as a QAbstractButton

namespace tuvek {

namespace {

void pickFile(QWidget* parent, const FileChoice& choice, QFileDialog::AcceptMode mode,
              std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(parent, choice.caption, choice.suggested, choice.filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // finished() comes once, after fileSelected() when a file was chosen.
    auto picked = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [picked](const QString& path) { *picked = path; });
    QObject::connect(dialog, &QDialog::finished, dialog, [picked, chosen = std::move(chosen)](int) {
        if (chosen) chosen(*picked);
    });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

}  // namespace

void WidgetDialogs::ask(QWidget* parent, const Question& question, std::function<void(int)> answered) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("questionDialog"));
    box->setWindowTitle(question.title);
    box->setText(question.text);
    QList<QAbstractButton*> buttons;
    for (const QString& label : question.buttons) buttons << box->addButton(label, QMessageBox::AcceptRole);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)](int) {
        if (answered) answered(static_cast<int>(buttons.indexOf(box->clickedButton())));
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void WidgetDialogs::openFile(QWidget* parent, const FileChoice& choice,
                             std::function<void(std::optional<QString>)> chosen) {
    pickFile(parent, choice, QFileDialog::AcceptOpen, std::move(chosen));
}

void WidgetDialogs::saveFile(QWidget* parent, const FileChoice& choice,
                             std::function<void(std::optional<QString>)> chosen) {
    pickFile(parent, choice, QFileDialog::AcceptSave, std::move(chosen));
}

void WidgetDialogs::pickDate(QWidget* parent, const DateChoice& choice,
                             std::function<void(std::optional<QDate>)> chosen) {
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
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void WidgetDialogs::offerUpdate(QWidget* parent, const QString& currentVersion, const QString& version,
                                std::function<void()> onUpdate) {
    updateDialog(currentVersion, version, parent, std::move(onUpdate));
}

}  // namespace tuvek
