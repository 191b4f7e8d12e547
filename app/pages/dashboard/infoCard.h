#pragma once

// One total of the dashboard: a coloured card with a title above its value.

#include <QColor>
#include <QFrame>

class QLabel;

namespace tuvek {

class InfoCard : public QFrame {
    Q_OBJECT
public:
    InfoCard(const QColor& colour, const QString& title, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

private:
    QLabel* value_;
};

}  // namespace tuvek
