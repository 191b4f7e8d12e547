#pragma once

// One total of the dashboard: a coloured card with a title above its value;
// the theme's sheet colours it by its object name.

#include <QFrame>

class QLabel;

namespace tuvek {

class InfoCard : public QFrame {
    Q_OBJECT
public:
    explicit InfoCard(const QString& title, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

private:
    QLabel* value_;
};

}  // namespace tuvek
