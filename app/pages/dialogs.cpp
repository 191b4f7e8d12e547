/*
 * Opens each dialog without blocking and delivers its answer when the dialog finishes. File
 * choices and questions follow one pattern: a shared holder starts out as "no answer", a choice
 * overwrites it, and finished() hands its content to the callback. Dates and update offers are
 * passed on to their own components. The dialogs built here delete themselves on closing, so
 * nothing may keep a pointer to them.
 */
#include "pages/dialogs.h"

#include "pages/components/popup.h"
#include "pages/components/updateDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tuvek {

namespace {

// Shared by openFile() and saveFile(), which differ only in the accept mode. Cancelling also ends
// in finished(), with the holder still empty, so the callback then gets nullopt.
void pickFile(QWidget* parent, const FileChoice& choice, QFileDialog::AcceptMode mode,
              std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(parent, choice.caption, choice.suggested, choice.filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    // Opening needs a file that exists; saving must also accept a name that does not exist yet.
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
    // A dialog of our own: a message box refuses to close without an escape
    // button, so a click outside it would leave it up.
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("questionDialog"));
    dialog->setWindowTitle(question.title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 16, 20, 12);
    // An empty title gets no label, so it leaves no gap above the text.
    if (!question.title.isEmpty()) {
        auto* title = new QLabel(question.title, dialog);
        title->setObjectName(QStringLiteral("questionTitle"));
        column->addWidget(title);
    }
    auto* text = new QLabel(question.text, dialog);
    text->setObjectName(QStringLiteral("questionText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Held by shared_ptr because the button handlers and the finished() handler run after ask()
    // has returned.
    auto chosen = std::make_shared<int>(-1);
    for (int i = 0; i < question.buttons.size(); ++i) {
        auto* button = new QPushButton(question.buttons[i], dialog);
        button->setObjectName(QStringLiteral("questionButton"));
        // `i` is captured by value, so each button keeps its own index: of two buttons, the right
        // one answers 1. The index must be stored before accept(), which emits finished() and so
        // reads it straight away.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, i] {
            *chosen = i;
            dialog->accept();
        });
        row->addWidget(button);
    }
    column->addSpacing(8);
    column->addLayout(row);
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, answered = std::move(answered)](int) {
        if (answered) answered(*chosen);
    });
    showPopup(dialog);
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
    openDatePicker(parent, choice, std::move(chosen));
}

void WidgetDialogs::offerUpdate(QWidget* parent, const QString& currentVersion, const QString& version,
                                std::function<void()> onUpdate) {
    updateDialog(currentVersion, version, parent, std::move(onUpdate));
}

}  // namespace tuvek
