#pragma once

// The shared drop-down list. It shows the value its owner gives it; choosing
// an item calls the handler, also when it is the item already shown.

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;

namespace tuvek {

class DropDown : public QFrame {
    Q_OBJECT
public:
    DropDown(QStringList items, std::function<void(const QString&)> onChanged, std::optional<QString> value,
             int height = 30, QWidget* parent = nullptr);

    // What the owner stores after a change; none shows an empty selection.
    void setValue(std::optional<QString> value);
    const std::optional<QString>& value() const { return value_; }

    QComboBox* comboBox() const { return combo_; }

private:
    void showValue();

    QComboBox* combo_;
    QStringList items_;
    std::function<void(const QString&)> onChanged_;
    std::optional<QString> value_;
};

}  // namespace tuvek
