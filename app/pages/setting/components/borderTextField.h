#pragma once

// The bordered one-line text field of the settings form, with its error text
// in red under it. It keeps no value of its own: the page's working text is
// shown, and every edit is handed to the page.

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace tuvek {

class BorderTextField : public QWidget {
    Q_OBJECT
public:
    BorderTextField(std::function<void(const QString&)> onChanged, const QString& text, bool obscureText,
                    QWidget* parent = nullptr);

    // What the page holds now; the cursor stays where it is when nothing changed.
    void setText(const QString& text);
    void setError(const QString& error);  // "" hides the error line
    void setFieldWidth(int width);

    QLineEdit* lineEdit() const { return edit_; }
    QLabel* errorLabel() const { return error_; }

private:
    QLineEdit* edit_;
    QLabel* error_;
};

}  // namespace tuvek
