#pragma once

// One total of the dashboard: a coloured card with a title above its value;
// the theme's sheet colours it by its object name. When the total could not
// be fetched the card says so, with a "Retry" button, instead of a value.

#include <QFrame>

class QLabel;
class QPushButton;

namespace tuvek {

class InfoCard : public QFrame {
    Q_OBJECT
public:
    explicit InfoCard(const QString& title, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // Shows `message` in place of the value, and "Retry".
    void setFailed(const QString& message);
    QString value() const;
    bool failed() const;
    QPushButton* retryButton() const { return retry_; }

Q_SIGNALS:
    void retryRequested();

private:
    QLabel* value_;
    QLabel* message_;
    QPushButton* retry_;
};

}  // namespace tuvek
