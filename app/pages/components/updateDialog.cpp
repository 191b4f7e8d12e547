/*
 * Shows the update offer and keeps it open until its button is pressed. updateDialog makes the
 * dialog and opens it; the button accepts it and then runs the callback. The other ways out are
 * blocked one by one: the window flags ask for no close button, reject does nothing, and
 * closeEvent refuses to close before acceptance.
 */
#include "pages/components/updateDialog.h"

#include "pages/components/button.h"
#include "theme/theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tuvek {

QString UpdateDialog::message(const QString& currentVersion, const QString& version) {
    return QStringLiteral("Your on ") + currentVersion + QStringLiteral(", Update to Version ") + version;
}

UpdateDialog::UpdateDialog(const QString& currentVersion, const QString& version, std::function<void()> onUpdate,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), onUpdate_(std::move(onUpdate)) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("New Update Available"));
    setModal(true);
    auto* title = new QLabel(QStringLiteral("New Update Available"), this);
    title->setObjectName(QStringLiteral("updateTitle"));
    auto* text = new QLabel(message(currentVersion, version), this);
    text->setObjectName(QStringLiteral("updateMessage"));
    // No handler is passed to the button: the click is connected below, where closing and callback
    // have a fixed order.
    auto* update = new Button(QStringLiteral("Update"), nullptr, false, theme::white(), 8, this);
    update->setObjectName(QStringLiteral("updateButton"));
    update->setIcon(theme::updateIcon(theme::white()));
    connect(update, &QPushButton::clicked, this, [this] {
        // Copied first, so that the call after accept() does not depend on a member of a dialog
        // that deletes itself on close.
        auto action = onUpdate_;
        accept();
        if (action) action();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    setMinimumWidth(380);
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    // accept() sets the result before it closes the dialog; until then result() is 0, which is
    // Rejected.
    if (result() == QDialog::Accepted) {
        event->accept();
        return;
    }
    event->ignore();
}

UpdateDialog* updateDialog(const QString& currentVersion, const QString& version, QWidget* parent,
                           std::function<void()> onUpdate) {
    auto* dialog = new UpdateDialog(currentVersion, version, std::move(onUpdate), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // setModal(true) in the constructor would block the whole application; this narrows it to the
    // parent's window.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}

}  // namespace tuvek
