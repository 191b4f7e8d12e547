#pragma once

// A labelled one-line input of the login page. Its width follows the window:
// 0.2 of it from 1600 pixels on, else 0.3.

#include <QString>
#include <QWidget>

class QLineEdit;

namespace tuvek {

class LoginTextField : public QWidget {
    Q_OBJECT
public:
    LoginTextField(const QString& label, bool obscure = false, bool autocorrect = true, QWidget* parent = nullptr);

    // The field holds the typed text (the page's text controller).
    QLineEdit* input() const { return input_; }
    QString text() const;

    // Re-sizes the field for a window of that width.
    void fitWindowWidth(int windowWidth);
    static int widthFor(int windowWidth);

private:
    QLineEdit* input_;
};

}  // namespace tuvek
