/*
 * Builds a captioned line edit and tells the input method what kind of text to expect; the width
 * is computed from the window's, not from the content.
 */
#include "pages/components/loginTextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tuvek {

LoginTextField::LoginTextField(const QString& label, bool obscure, bool autocorrect, QWidget* parent)
    : QWidget(parent) {
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("loginFieldCaption"));
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("loginFieldInput"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(caption);
    layout->addWidget(input_);
    input_->setMinimumHeight(36);
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    // Predictive text is off in every case; `autocorrect` only decides whether automatic capitals
    // are allowed, and an obscured field forbids them regardless.
    if (!autocorrect) hints |= Qt::ImhNoAutoUppercase;
    if (obscure) {
        input_->setEchoMode(QLineEdit::Password);
        hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoAutoUppercase;
    }
    input_->setInputMethodHints(hints);
    caption->setBuddy(input_);
}

QString LoginTextField::text() const { return input_->text(); }

// Truncates to whole pixels, and the width drops at the threshold: 1599 gives 479, 1600 gives 320.
int LoginTextField::widthFor(int windowWidth) {
    return windowWidth >= 1600 ? int(windowWidth * 0.2) : int(windowWidth * 0.3);
}

void LoginTextField::fitWindowWidth(int windowWidth) { setFixedWidth(widthFor(windowWidth)); }

}  // namespace tuvek
