/*
 * Wraps a line edit and an error label in one column, handing the user's edits to a callback while
 * text and error are set from outside.
 */
#include "pages/setting/components/borderTextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tuvek {

BorderTextField::BorderTextField(std::function<void(const QString&)> onChanged, const QString& text, bool obscureText,
                                 QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(text, this)), error_(new QLabel(this)) {
    edit_->setObjectName(QStringLiteral("borderTextField"));
    edit_->setFixedHeight(48);
    edit_->setEchoMode(obscureText ? QLineEdit::Password : QLineEdit::Normal);
    error_->setObjectName(QStringLiteral("fieldError"));
    error_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_);
    layout->addWidget(error_);
    // textEdited is emitted for typing but not for setText(), so a text set by the page does not
    // come back as an edit. `onChanged` must not be empty, as it is called unchecked.
    connect(edit_, &QLineEdit::textEdited, this, [onChanged = std::move(onChanged)](const QString& t) { onChanged(t); });
}

void BorderTextField::setText(const QString& text) {
    // QLineEdit::setText() moves the cursor to the end, even for an equal text.
    if (edit_->text() != text) edit_->setText(text);
}

void BorderTextField::setError(const QString& error) {
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

void BorderTextField::setFieldWidth(int width) { edit_->setFixedWidth(width); }

}  // namespace tuvek
